/*
 * Defines the one global options record and the globals that name the running command, with
 * helpers that read them. These cover the port text for messages, the adapter-use test and the
 * parameter and adapter checks, which fail through ThrowErr naming current_option.
 */
#include "base/options.h"

#include "base/console.h"
#include "base/family.h"

#include <cstdio>
#include <cstring>

COptions options;
COptions::COptions() = default;

const char* current_option = "";
const char* g_param = "";
bool nothing_executed = true;

static char s_portText[100];

char* PortNumberText() {
    return s_portText;
}

// A port number of 3 gives " for port 3". The cast is done only for non-negative numbers, so the
// value is unchanged.
void SetPortNumberText(int portNumber) {
    if (portNumber < 0)
        s_portText[0] = '\0';
    else
        snprintf(s_portText, sizeof s_portText, " for port %u", static_cast<unsigned>(portNumber));
}

bool IsAdapterUsed() {
    return CurrentFamily().usesAdapter && !options.img_build_mode;
}

const char* GetAdapterFamilyId(EAdapterType type) {
    return Family(type).name;
}

const char* GetInpFileName() {
    return g_param;
}

const char* GetOptionalFileName() {
    // An optional parameter keeps its leading "=" or ":", so skipping one character yields the
    // name: "=dump.bin" gives "dump.bin".
    return g_param[0] != '\0' ? g_param + 1 : nullptr;
}

void CheckPasswordParameter(const char* expected) {
    if (strcmp(g_param, expected) != 0)
        ThrowErr(eExit_Internal, "Invalid option password: %s", current_option);
}

void CheckAdapterType(bool ok) {
    if (!ok) ThrowErr(eExit_FamilyOrFlashRead, "Invalid adapter type for option: '%s'", current_option);
}
