// Commands that are not built yet: each fails with code 3, "Option: %s is not implemented".
// A handler leaves this file (its one line) when its real definition is written.
#include "app/handlers.h"

#include "base/console.h"

// clang-format off
// Configuration data tables
void Option_LoadFirmwareArea() { ErrorNotImplemented(); }
void Option_SaveFirmwareArea() { ErrorNotImplemented(); }
void Option_CompareFirmwareArea() { ErrorNotImplemented(); }
void Option_LoadJumpTable() { ErrorNotImplemented(); }
void Option_SaveJumpTable() { ErrorNotImplemented(); }
void Option_CompareJumpTable() { ErrorNotImplemented(); }
void Option_LoadIscsiParams() { ErrorNotImplemented(); }
void Option_SaveIscsiParams() { ErrorNotImplemented(); }
void Option_CompareIscsiParams() { ErrorNotImplemented(); }
void Option_LoadIscsiFactoryDefault() { ErrorNotImplemented(); }
void Option_SaveIscsiFactoryDefault() { ErrorNotImplemented(); }
void Option_CompareIscsiFactDflt() { ErrorNotImplemented(); }
void Option_PopulateIFCB() { ErrorNotImplemented(); }
void Option_VerifyIFCB() { ErrorNotImplemented(); }
void Option_LoadEportConfigTable() { ErrorNotImplemented(); }
void Option_SaveEportConfigTable() { ErrorNotImplemented(); }
void Option_CompareEportConfigTable() { ErrorNotImplemented(); }
void Option_LoadDfltConfig() { ErrorNotImplemented(); }
void Option_SaveDfltConfig() { ErrorNotImplemented(); }
void Option_CompareDfltConfig() { ErrorNotImplemented(); }
void Option_LoadActiveConfig() { ErrorNotImplemented(); }
void Option_SaveActiveConfig() { ErrorNotImplemented(); }
void Option_CompareActiveConfig() { ErrorNotImplemented(); }
void Option_LoadFeatureConfig() { ErrorNotImplemented(); }
void Option_SaveFeatureConfigTable() { ErrorNotImplemented(); }
void Option_CompareFeatureConfig() { ErrorNotImplemented(); }
void Option_LoadUserInfo() { ErrorNotImplemented(); }
void Option_SaveUserInfo() { ErrorNotImplemented(); }
void Option_CompareUserInfo() { ErrorNotImplemented(); }
void Option_LoadAdditionalInput() { ErrorNotImplemented(); }

// Identity data

// clang-format on
