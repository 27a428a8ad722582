// Load, save, compare and erase commands of the firmware, boot-code and binary image regions.
//
// Every command works on one flash region located through the family's layout table. The commands
// of one region share one row of a table (region, file test, signature, erase-first, size cap,
// confirmation word of the erase); four generic operations do the work:
//   load     read the file (at most the size cap), run every test of the row, then write it at the
//            region's start: over the old contents, or, erase-first, as the whole region with
//            0xFF after the file, so that nothing of the old image remains
//   save     write the region (at most the size cap) into the file
//   compare  read and test the file as the load does, compare it with the flash over its length
//   erase    check the confirmation word, if the row has one, then fill the region with 0xFF
// A refused file never reaches the flash: every test runs before the first write.
#pragma once

void Option_LoadFcFirmware();         // /FWL
void Option_CompareFcFirmware();      // /FWC
void Option_LoadFcoeFirmware();       // /FFL
void Option_CompareFcoeFirmware();    // /FFC
void Option_LoadMpiFirmware();        // /MPL
void Option_CompareMpiFirmware();     // /MPC
void Option_LoadPepFirmware();        // /PFL
void Option_ComparePepFirmware();     // /PFC
void Option_LoadPepSoftRom();         // /POL
void Option_ComparePepSoftRom();      // /POC
void Option_LoadMiniDump();           // /MTL
void Option_SaveMiniDump();           // /MTS
void Option_CompareMiniDump();        // /MTC
void Option_LoadCRBinit();            // /CIL
void Option_SaveCRBinit();            // /CIS
void Option_CompareCRBinit();         // /CIC
void Option_LoadBootloader();         // /BLL
void Option_SaveBootloader();         // /BLS
void Option_CompareBootloader();      // /BLC
void Option_LoadRaravoz();            // no key of its own (the boot loader's keys are found first)
void Option_SaveRaravoz();            //
void Option_CompareRaravoz();         //
void Option_LoadResetSequence();      // /RSL
void Option_SaveResetSequence();      // /RSS
void Option_CompareResetSequence();   // /RSC
void Option_LoadNicFirmware();        // /NFL
void Option_SaveNicFirmware();        // /NFS
void Option_CompareNicFirmware();     // /NFC
void Option_LoadSoftROMFirmware();    // /SRL
void Option_SaveSoftROMFirmware();    // /SRS
void Option_CompareSoftROMFirmware(); // /SRC
void Option_LoadFcBios();             // /BFL
void Option_SaveFcBios();             // /BFS

void Option_EraseFcBios();      // /BFE
void Option_EraseFcoeBios();    // /BSE
void Option_EraseIscsBios();    // /IBE
void Option_ErasePxeBoot();     // /PBE
void Option_EraseBootloader();  // /BLE
void Option_EraseCrbInit();     // /CIE
void Option_EraseIFCB();        // /FCE
void Option_EraseMpiFirmware(); // /MPE
void Option_ErasePepFirmware(); // /PFE
void Option_EraseSoftRom();     // /SRE
