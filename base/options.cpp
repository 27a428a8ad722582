#include "base/options.h"

#include "base/console.h"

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

void SetPortNumberText(int portNumber) {
    if (portNumber < 0)
        s_portText[0] = '\0';
    else
        snprintf(s_portText, sizeof s_portText, " for port %u", static_cast<unsigned>(portNumber));
}

bool IsAdapterUsed() {
    return options.adapterType != eAdapter_NotUsed && !options.img_build_mode;
}

const char* GetAdapterFamilyId(EAdapterType type) {
    switch (type) {
    case eAdapter_M4:
        return "38xx";
    case eAdapter_M8:
        return "41xx";
    case eAdapter_Kramer:
        return "58xx";
    case eAdapter_R4R:
        return "61xx";
    case eAdapter_Vesna:
        return "42xx/64xx";
    case eAdapter_Greta:
        return "68xx";
    case eAdapter_TannerOnVesna:
        return "47xx on 42xx";
    case eAdapter_Tanner:
        return "47xx";
    default:
        return "xxx";
    }
}

const char* GetInpFileName() {
    return g_param;
}

const char* GetOptionalFileName() {
    return g_param[0] != '\0' ? g_param + 1 : nullptr;
}

void CheckPasswordParameter(const char* expected) {
    if (strcmp(g_param, expected) != 0) ThrowErr(99, "Invalid option password: %s", current_option);
}

void CheckAdapterType(bool ok) {
    if (!ok) ThrowErr(11, "Invalid adapter type for option: '%s'", current_option);
}
