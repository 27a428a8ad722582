// Whole-flash commands: save the flash into a dump file, load it from one, compare it with one,
// and erase it. A dump is the raw flash image, byte 0 of the file being flash address 0, exactly
// as long as the flash.
//
// Also the comparison step shared by every compare command of the program.
#pragma once

// Compares size bytes read from flash with the same number of bytes read from a file; address
// is the flash address of the first byte (used only in the mismatch lines). Prints at most 20
// mismatch lines and fails with code 5, "Flash compare failed!", when anything differs.
void FlashAndFileCompare(const char* flash, const char* file, unsigned size, unsigned address);

// Confirmation word of /EFE (an interlock against accidents, compared case-sensitively); the
// usage shows it as the command's parameter.
inline constexpr const char* kEraseFlashWord = "wipeentire";

// Command handlers.
void Option_EraseFlash();       // /EFE=wipeentire
void Option_LoadFlashDump();    // /FWR=file
void Option_SaveFlashDump();    // /EFD=file
void Option_CompareFlashDump(); // /FCM=file
