// Commands that are not built yet: each fails with code 3, "Option: %s is not implemented".
// A handler leaves this file (its one line) when its real definition is written.
#include "app/handlers.h"

#include "base/console.h"

// clang-format off
// Firmware images
void Option_LoadSuperImage() { ErrorNotImplemented(); }
void Option_CompareSuperImage() { ErrorNotImplemented(); }
void Option_SplitSuperImage() { ErrorNotImplemented(); }
void Option_LoadFcFirmware() { ErrorNotImplemented(); }
void Option_CompareFcFirmware() { ErrorNotImplemented(); }
void Option_LoadMpiFirmware() { ErrorNotImplemented(); }
void Option_CompareMpiFirmware() { ErrorNotImplemented(); }
void Option_LoadPepFirmware() { ErrorNotImplemented(); }
void Option_ComparePepFirmware() { ErrorNotImplemented(); }
void Option_LoadPepSoftRom() { ErrorNotImplemented(); }
void Option_ComparePepSoftRom() { ErrorNotImplemented(); }
void Option_LoadFcoeFirmware() { ErrorNotImplemented(); }
void Option_CompareFcoeFirmware() { ErrorNotImplemented(); }
void Option_LoadNicFirmware() { ErrorNotImplemented(); }
void Option_SaveNicFirmware() { ErrorNotImplemented(); }
void Option_CompareNicFirmware() { ErrorNotImplemented(); }
void Option_LoadSoftROMFirmware() { ErrorNotImplemented(); }
void Option_SaveSoftROMFirmware() { ErrorNotImplemented(); }
void Option_CompareSoftROMFirmware() { ErrorNotImplemented(); }
void Option_LoadCRBinit() { ErrorNotImplemented(); }
void Option_SaveCRBinit() { ErrorNotImplemented(); }
void Option_CompareCRBinit() { ErrorNotImplemented(); }
void Option_LoadBootloader() { ErrorNotImplemented(); }
void Option_SaveBootloader() { ErrorNotImplemented(); }
void Option_CompareBootloader() { ErrorNotImplemented(); }
void Option_LoadRaravoz() { ErrorNotImplemented(); }
void Option_SaveRaravoz() { ErrorNotImplemented(); }
void Option_CompareRaravoz() { ErrorNotImplemented(); }
void Option_LoadMiniDump() { ErrorNotImplemented(); }
void Option_SaveMiniDump() { ErrorNotImplemented(); }
void Option_CompareMiniDump() { ErrorNotImplemented(); }
void Option_LoadResetSequence() { ErrorNotImplemented(); }
void Option_SaveResetSequence() { ErrorNotImplemented(); }
void Option_CompareResetSequence() { ErrorNotImplemented(); }
void Option_EraseFcBios() { ErrorNotImplemented(); }
void Option_EraseFcoeBios() { ErrorNotImplemented(); }
void Option_EraseIscsBios() { ErrorNotImplemented(); }
void Option_ErasePxeBoot() { ErrorNotImplemented(); }
void Option_EraseBootloader() { ErrorNotImplemented(); }
void Option_EraseCrbInit() { ErrorNotImplemented(); }
void Option_EraseIFCB() { ErrorNotImplemented(); }
void Option_EraseMpiFirmware() { ErrorNotImplemented(); }
void Option_ErasePepFirmware() { ErrorNotImplemented(); }
void Option_EraseSoftRom() { ErrorNotImplemented(); }
void Option_LoadFcBios() { ErrorNotImplemented(); }
void Option_SaveFcBios() { ErrorNotImplemented(); }
void PrintFirmwareVersions() { ErrorNotImplemented(); }
void Option_InitImageStatusAreas() { ErrorNotImplemented(); }
void Option_CheckImageStatusAreas() { ErrorNotImplemented(); }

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
