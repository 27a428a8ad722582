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

// Identity data
void Option_ParseFruTemplate() { ErrorNotImplemented(); }

// clang-format on
