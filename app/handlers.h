// Command handlers of the option table. A handler takes its parameter from g_param and works on
// the current port g_adapter; every failure is raised with ThrowErr. The commands of the region
// and CNA tables are not here: each is its table's generic command for its row, declared beside
// the table (images/region_commands.h, config/cna_tables.h).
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
void Option_SetParallel();          // /PAR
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
void Option_LoadSuperImage();        // /SIL
void Option_CompareSuperImage();     // /SIC
void Option_SplitSuperImage();       // /SIS
void PrintFirmwareVersions();        // /PRV
void Option_InitImageStatusAreas();  // /ISI
void Option_CheckImageStatusAreas(); // /ISC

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
