// Command handlers of the option table. A handler takes its parameter from g_param and works on
// the current port g_adapter; every failure is raised with ThrowErr. The commands of the CNA
// tables are not here: each is the tables' generic command for its row, declared beside the
// tables (config/cna_tables.h).
#pragma once

// Setters and usage (pass 1)
void Option_SetTanner();            // /TNR
void Option_SetVesna();             // /VSN
void Option_SetTannerOnVesna();     // (no key: the 47xx-on-42xx family)
void Option_SetGreta();             // /GRT
void Option_SetR4R();               // /R4R
void Option_SetQuadPort();          // /QUD
void Option_SetNoAdapter();         // /NOA
void Option_SetHardwareRev();       // /HWR
void Option_SetDIDCheck();          // /DID
void Option_SetVIDCheck();          // /VID
void Option_SetSSDIDCheck();        // /SID
void Option_Set_Veltro();           // /KVB
void Option_Set_HP();               // /HPB
void Option_Set_Dell();             // /DLB
void Option_Set_IBM();              // /MLB
void Option_SetMacAddress();        // /MAC
void Option_SetMacAddressDivider(); // /MCD
void Option_SetWWPN();              // /WPN
void Option_SetOverride();          // /OVR
void Option_SetIgnore();            // /IGN
void Option_SetVerify();            // /VFY
void Option_SetVerbose();           // /VRB, /V
void Option_SetSilent();            // /SLT, /S
void Option_SetDebug();             // /DBG
void Option_SetOptions();           // /OPT
void Option_SetRecord();            // /REC
void Option_Usage();                // /?, /HLP, -h
void Option_Usage_Full();           // /HELP

// Adapter and flash access
void Option_LoadFltTable();     // /FLL
void Option_SaveFltTable();     // /FLS
void Option_CompareFltTable();  // /FLC
void Option_LoadFdtTable();     // /FDL
void Option_SaveFdtTable();     // /FDS
void Option_CompareFdtTable();  // /FDC
void Option_EraseFlash();       // /EFE
void Option_LoadFlashDump();    // /FWR
void Option_SaveFlashDump();    // /EFD
void Option_CompareFlashDump(); // /FCM
void Option_ListAll();          // /LST

// Firmware images
void Option_LoadSuperImage();         // /SIL
void Option_CompareSuperImage();      // /SIC
void Option_SplitSuperImage();        // /SIS
void Option_LoadFcFirmware();         // /FWL
void Option_CompareFcFirmware();      // /FWC
void Option_LoadMpiFirmware();        // /MPL
void Option_CompareMpiFirmware();     // /MPC
void Option_LoadPepFirmware();        // /PFL
void Option_ComparePepFirmware();     // /PFC
void Option_LoadPepSoftRom();         // /POL
void Option_ComparePepSoftRom();      // /POC
void Option_LoadFcoeFirmware();       // /FFL
void Option_CompareFcoeFirmware();    // /FFC
void Option_LoadNicFirmware();        // /NFL
void Option_SaveNicFirmware();        // /NFS
void Option_CompareNicFirmware();     // /NFC
void Option_LoadSoftROMFirmware();    // /SRL
void Option_SaveSoftROMFirmware();    // /SRS
void Option_CompareSoftROMFirmware(); // /SRC
void Option_LoadCRBinit();            // /CIL
void Option_SaveCRBinit();            // /CIS
void Option_CompareCRBinit();         // /CIC
void Option_LoadBootloader();         // /BLL
void Option_SaveBootloader();         // /BLS
void Option_CompareBootloader();      // /BLC
void Option_LoadRaravoz();            // /BLL
void Option_SaveRaravoz();            // /BLS
void Option_CompareRaravoz();         // /BLC
void Option_LoadMiniDump();           // /MTL
void Option_SaveMiniDump();           // /MTS
void Option_CompareMiniDump();        // /MTC
void Option_LoadResetSequence();      // /RSL
void Option_SaveResetSequence();      // /RSS
void Option_CompareResetSequence();   // /RSC
void Option_EraseFcBios();            // /BFE
void Option_EraseFcoeBios();          // /BSE
void Option_EraseIscsBios();          // /IBE
void Option_ErasePxeBoot();           // /PBE
void Option_EraseBootloader();        // /BLE
void Option_EraseCrbInit();           // /CIE
void Option_EraseIFCB();              // /FCE
void Option_EraseMpiFirmware();       // /MPE
void Option_ErasePepFirmware();       // /PFE
void Option_EraseSoftRom();           // /SRE
void Option_LoadFcBios();             // /BFL
void Option_SaveFcBios();             // /BFS
void PrintFirmwareVersions();         // /PRV
void Option_InitImageStatusAreas();   // /ISI
void Option_CheckImageStatusAreas();  // /ISC

// Configuration data tables
void Option_LoadFcBoardConfig();     // /FBL
void Option_SaveFcBoardConfig();     // /FBS
void Option_CompareFcBoardConfig();  // /FBC
void Option_LoadFcNvram();           // /NVL
void Option_UpdateFcNvram();         // /NVU
void Option_SaveFcNvram();           // /NVS
void Option_CompareFcNvram();        // /NVC
void Option_LoadPepBrdConfig();      // /PCL
void Option_SavePepBrdConfig();      // /PCS
void Option_ComparePepBrdConfig();   // /PCC
void Option_LoadCNABoardConfig();    // /CFL
void Option_UpdateCNABoardConfig();  // /CFU
void Option_SaveCNABoardConfig();    // /CFS
void Option_CompareCNABoardConfig(); // /CFC
void Option_LoadFcoeNvram();         // /FNL
void Option_SaveFcoeNvram();         // /FNS
void Option_CompareFcoeNvram();      // /FNC

// Identity data
void Option_LoadFcVpd();          // /VPL
void Option_SaveFcVpd();          // /VPS
void Option_CompareFcVpd();       // /VPC
void Option_PrintFcVpd();         // /VPP
void Option_LoadNicVpd();         // /EVL
void Option_SaveNicVpd();         // /EVS
void Option_CompareNicVpd();      // /EVC
void Option_PrintNicVpd();        // /EVP
void Option_ParseFruTemplate();   // /FRU
void Option_PrnWWN();             // /PRN
void Option_SaveVitalData();      // /SVD
void Option_LoadPortAddrScheme(); // /ADRS
void Option_ScanInputFile();      // /SCN
