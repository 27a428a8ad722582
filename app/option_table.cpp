/*
 * Builds, entirely at compile time, the constant table that maps each command-line key to its
 * handler, flags and usage description, in the order the usage lists them. Rows with an empty key
 * and no handler carry the usage's titles and blank lines, and a row with a null key and handler
 * ends the table. Region and CNA commands are instances of the generic RegionLoad, RegionSave,
 * RegionCompare, RegionErase and CnaLoad, CnaSave, CnaCompare templates, one per row enum value.
 * Descriptions of erases that need a word are assembled from the very word their erase checks.
 * Three static_asserts then check duplicate keys, erase words and CNA order before g_OptInfoTable
 * exports the table.
 */
#include "app/option_table.h"

#include "app/handlers.h"
#include "app/option_table_check.h"
#include "config/cna_tables.h"
#include "flash/whole_flash.h"
#include "images/region_commands.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace {

// The text of a description, as a template argument.
template <size_t N> struct DescrText {
    // Holds the literal together with its terminating zero, so N is the literal's length plus one.
    // The member is public and the type has a constexpr constructor, which makes DescrText a
    // structural type that C++20 accepts as a class-type template parameter. That is how
    // kEraseDescr and kEraseFlashDescr take their text as a template argument and yield one static
    // array per distinct text.
    char text[N];
    // N is deduced from the string literal given as the template argument: "Erasing IFCB" gives N
    // = 13, and "Erasing CRB Init" gives N = 17. All N characters are copied, the zero included.
    // Because the zero is kept, Text.text can be handed to std::string_view as a C string, which
    // stops at that zero, while sizeof Text.text still counts it. The size arithmetic of the erase
    // descriptions relies on that extra one to leave room for the result's own terminator.
    constexpr DescrText(const char (&s)[N]) { std::copy_n(s, N, text); }
};

// "text$=word": the description of an erase with a confirmation word, so that the usage shows
// the word the erase checks; N counts the terminating zero.
template <size_t N> constexpr std::array<char, N> WithWord(std::string_view text, std::string_view word) {
    // The caller fixes N as the text's array size (its length plus one), plus 2 for "$=", plus the
    // word's length, so the three copies below fill every element but the last. Value-initialising
    // with {} zeroes all elements first, and that leftover final zero ends the string when .data()
    // is used as a C string in the table. Example: "Erasing IFCB" with a five-letter word gives N
    // = 13 + 2 + 5 = 20: 12 text characters, 2 marker characters, 5 word characters and one zero.
    std::array<char, N> descr{};
    // Copies the text without its zero, since the string_view built from Text.text stops there. at
    // then points just past the last text character, index 12 for "Erasing IFCB". Copying from the
    // string_view rather than the raw array keeps the text's zero out of the middle of the
    // description. A zero there would cut off the "$=word" part for every reader that treats the
    // result as a C string, including the usage printer and the table checks.
    auto at = std::copy(text.begin(), text.end(), descr.begin());
    // Writes exactly the two marker characters and not the literal's own zero, so the word follows
    // the marker directly. The usage takes the text after "$" as the parameter text, and
    // DescrParamText in the table checks finds the same "$". The "=" right after it is what
    // EraseWordFits demands before the word. For "Erasing IFCB", "$" lands at index 12, "=" at
    // index 13, and the word starts at index 14.
    at = std::copy_n("$=", 2, at);
    // The word must come last: SameWord compares it with the region's confirmation word character
    // by character up to the terminator, so any text after the word would make EraseWordsMatch
    // reject the row. For a five-letter word in a 20-element array, the word fills indexes 14 to
    // 18, and index 19 keeps its zero.
    std::copy(word.begin(), word.end(), at); // the last element stays the terminating zero
    return descr;
}

// The descriptions of the region erases and of /EFE: each word is kept where its erase checks it,
// in the region row or beside the whole-flash erase.
template <DescrText Text, ERegionRow R>
constexpr auto kEraseDescr = WithWord<sizeof Text.text + 2 + std::string_view(kRegionRows[R].confirm).size()>(
    Text.text, kRegionRows[R].confirm);
// Works like kEraseDescr above, but for the whole-flash erase /EFE. Its single word,
// kEraseFlashWord, sits beside Option_EraseFlash rather than in a region row, so only the text is
// a template parameter. For "Erasing the entire flash memory" (31 characters, array size 32), the
// result has 32 + 2 + the word's length elements. Each distinct text yields its own constexpr
// variable with static storage duration, so the pointer from .data() stored in the table stays
// valid for the whole run. A temporary array could not offer that.
template <DescrText Text>
constexpr auto kEraseFlashDescr =
    WithWord<sizeof Text.text + 2 + std::string_view(kEraseFlashWord).size()>(Text.text, kEraseFlashWord);

// clang-format off
constexpr COptionInfo s_OptTable[] = {
    {"", nullptr, 0, ""},
    {"", nullptr, 0, " - Adapter type options:   "},
    {"/TNR", Option_SetTanner, OPT_SETTER, "Set 47xx adapter type"},
    {"/VSN", Option_SetVesna, OPT_SETTER, "Set 64xx/42xx adapter type"},
    {"/GRT", Option_SetGreta, OPT_SETTER | OPT_HIDDEN, "Set 68xx Greta adapter type"},
    {"/R4R", Option_SetR4R, OPT_SETTER | OPT_HIDDEN, "Set 61xx adapter type"},
    {"/QUD", Option_SetQuadPort, OPT_SETTER | OPT_VESNA, "Set 42xx Quad port adapter mode"},
    {"/NOA", Option_SetNoAdapter, OPT_SETTER | OPT_FULL_USAGE, "Set 'No Adapter' mode for FRU template parsing"},
    {"", nullptr, 0, ""},
    {"", nullptr, 0, " - Adapter selection options:"},
    {"/HWR", Option_SetHardwareRev, OPT_SETTER | OPT_PARAM, "Filter adapter by Hardware Revision$=[XX]  "},
    {"/DID", Option_SetDIDCheck, OPT_SETTER | OPT_PARAM, "Filter adapter by PCI Device Id$=[xxxx]"},
    {"/VID", Option_SetVIDCheck, OPT_SETTER | OPT_PARAM, "Filter adapter by PCI Venfor Id$=[xxxx]"},
    {"/SID", Option_SetSSDIDCheck, OPT_SETTER | OPT_PARAM, "Filter adapter by SSDID Device Id$=[xxxx]"},
    {"", nullptr, 0, ""},
    {"", nullptr, 0, " - Mfg type options:   "},
    {"/KVB", Option_Set_Veltro, OPT_SETTER, "Set Veltro adapter mode%(default)"},
    {"/HPB", Option_Set_HP, OPT_SETTER, "Set HP adapter mode"},
    {"/DLB", Option_Set_Dell, OPT_SETTER, "Set Dell adapter mode"},
    {"/MLB", Option_Set_IBM, OPT_SETTER, "Set IBM adapter type"},
    {"", nullptr, 0, ""},
    {"", nullptr, 0, " - Multiboot image options"},
    {"/SIL", Option_LoadSuperImage, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM, "Loading Multi Boot Image%from a binary file"},
    {"/SIC", Option_CompareSuperImage, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM, "Comparing Multi Boot Image%with a binary file"},
    {"/SIS", Option_SplitSuperImage, OPT_COMMAND | OPT_PARAM | OPT_RUN_ONCE | OPT_IMG_BUILD | OPT_HIDDEN, "Split Multi Boot Image into components%from MBI file"},
    {"", nullptr, 0, " - FC Board Config options"},
    {"/FBL", Option_LoadFcBoardConfig, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM, "Loading FC Board Config%from file"},
    {"/FBS", Option_SaveFcBoardConfig, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_SAVES_FILE, "Saving FC Board Config%into file (template fcbrdcfg.dat)"},
    {"/FBC", Option_CompareFcBoardConfig, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM, "Comparing FC Board Config%with a file"},
    {"", nullptr, 0, " - FC NVRAM options"},
    {"/NVL", Option_LoadFcNvram, OPT_COMMAND | OPT_PARAM, "Loading FC NVRAM%from file"},
    {"/NVU", Option_UpdateFcNvram, OPT_COMMAND | OPT_PARAM, "Updating FC NVRAM%from file"},
    {"/NVS", Option_SaveFcNvram, OPT_COMMAND | OPT_PARAM | OPT_PORT_FILE | OPT_SAVES_FILE, "Saving FC NVRAM%into file (template file fcnvram.dat)"},
    {"/NVC", Option_CompareFcNvram, OPT_COMMAND | OPT_PARAM, "Comparing FC NVRAM%with a file"},
    {"", nullptr, 0, " - Flash Layout Table options"},
    {"/FLL", Option_LoadFltTable, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM, "Loading Flash Layout Table%from file"},
    {"/FLS", Option_SaveFltTable, OPT_COMMAND | OPT_FLASH_WIDE | OPT_OPT_PARAM | OPT_SAVES_FILE, "Saving Flash Layout Table%into file"},
    {"/FLC", Option_CompareFltTable, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM, "Verifying Flash Layout Table%with a file"},
    {"", nullptr, 0, " - Flash Descriptor options"},
    {"/FDL", Option_LoadFdtTable, OPT_COMMAND | OPT_FLASH_WIDE | OPT_OPT_PARAM, "Loading Flash Descriptor table%from file"},
    {"/FDS", Option_SaveFdtTable, OPT_COMMAND | OPT_FLASH_WIDE | OPT_OPT_PARAM | OPT_SAVES_FILE, "Saving Flash Descriptor table%into file"},
    {"/FDC", Option_CompareFdtTable, OPT_COMMAND | OPT_FLASH_WIDE | OPT_OPT_PARAM, "Comparing Flash Descriptor table%with a file"},
    {"", nullptr, 0, " - FC VPD options"},
    {"/VPL", Option_LoadFcVpd, OPT_COMMAND | OPT_PARAM, "Loading FC VPD%from file"},
    {"/VPS", Option_SaveFcVpd, OPT_COMMAND | OPT_PARAM | OPT_PORT_FILE | OPT_SAVES_FILE, "Saving FC VPD%into file"},
    {"/VPC", Option_CompareFcVpd, OPT_COMMAND | OPT_PARAM, "Comparing FC VPD%with a file"},
    {"/VPP", Option_PrintFcVpd, OPT_COMMAND | OPT_QUIET, "Printing FC VPD"},
    {"", nullptr, 0, " - FC Firmware options"},
    {"/FWL", RegionLoad<eRow_FcFirmware>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM, "Loading FC Firmware%from a binary file"},
    {"/FWC", RegionCompare<eRow_FcFirmware>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM, "Comparing FC Firmware with a binary file"},
    {"", nullptr, 0, " - FW Preload Table options"},
    {"/FAL", CnaLoad<eCna_FirmwareArea>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM, "Loading FW Preload Table%from file"},
    {"/FAS", CnaSave<eCna_FirmwareArea>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM, "Saving FW Preload Table%into FWAREA.SAV file$=[template-file]"},
    {"/FAC", CnaCompare<eCna_FirmwareArea>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM, "Comparing FW Preload Table%with a file"},
    {"", nullptr, 0, " - FW Jump Table options"},
    {"/FJL", CnaLoad<eCna_JumpTable>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM, "Loading FW Jump Table%from file"},
    {"/FJS", CnaSave<eCna_JumpTable>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_SAVES_FILE, "Saving Fw Jump Table%into file (template file fjt.dat)"},
    {"/FJC", CnaCompare<eCna_JumpTable>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM, "Verifying FW Jump Table%with a file"},
    {"", nullptr, OPT_TANNER, ""},
    {"", nullptr, OPT_TANNER, "    **** 47xx adapter flashing options ****"},
    {"", nullptr, OPT_TANNER, ""},
    {"", nullptr, OPT_TANNER, " - MPI Firmware options"},
    {"/MPL", RegionLoad<eRow_MpiFirmware>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_TANNER, "Loading MPI Firmware%from a binary file"},
    {"/MPC", RegionCompare<eRow_MpiFirmware>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_TANNER, "Comparing MPI Firmware%with a binary file"},
    {"", nullptr, OPT_TANNER, " - PEP Firmware options"},
    {"/PFL", RegionLoad<eRow_PepFirmware>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_TANNER, "Loading PEP Firmware%from a binary file"},
    {"/PFC", RegionCompare<eRow_PepFirmware>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_TANNER, "Comparing PEP Firmware%with a binary a file"},
    {"", nullptr, OPT_TANNER, " - PEP SoftROM options"},
    {"/POL", RegionLoad<eRow_PepSoftRom>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_TANNER, "Loading PEP SoftROM%from a binary file"},
    {"/POC", RegionCompare<eRow_PepSoftRom>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_TANNER, "Comparing PEP SoftROM%with a binary a file"},
    {"", nullptr, OPT_TANNER, " - PEP Board Config options"},
    {"/PCL", Option_LoadPepBrdConfig, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_TANNER, "Loading PEP Board Config%from file"},
    {"/PCS", Option_SavePepBrdConfig, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_TANNER | OPT_SAVES_FILE, "Saving PEP Board Config%into file (template pepcfg.dat)"},
    {"/PCC", Option_ComparePepBrdConfig, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_TANNER, "Verifying PEP Board Config%with a file"},
    {"", nullptr, OPT_VESNA, ""},
    {"", nullptr, OPT_VESNA, "    **** 64xx/42xx adapter flashing options ****"},
    {"", nullptr, OPT_VESNA, ""},
    {"", nullptr, OPT_VESNA, " - CNA Board Config options"},
    {"/CFL", Option_LoadCNABoardConfig, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Loading CNA Board Config%from file"},
    {"/CFU", Option_UpdateCNABoardConfig, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Updating CNA Board Config%from file"},
    {"/CFS", Option_SaveCNABoardConfig, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA | OPT_SAVES_FILE, "Saving CNA Board Config%into file (template brdcfg.dat)"},
    {"/CFC", Option_CompareCNABoardConfig, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Comparing CNA Board Config%with a file"},
    {"", nullptr, OPT_VESNA, " - FCoE Firmware options"},
    {"/FFL", RegionLoad<eRow_FcoeFirmware>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Loading FCoE Firmware%from a binary file"},
    {"/FFC", RegionCompare<eRow_FcoeFirmware>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Comparing FCoE Firmware%with a binary file"},
    {"", nullptr, OPT_VESNA, " - NIC Firmware options"},
    {"/NFL", RegionLoad<eRow_NicFirmware>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Loading NIC Firmware%from a binary file"},
    {"/NFS", RegionSave<eRow_NicFirmware>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA | OPT_SAVES_FILE, "Saving NIC Firmware%into a binary file"},
    {"/NFC", RegionCompare<eRow_NicFirmware>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Comparing NIC Firmware%with a binary file"},
    {"", nullptr, OPT_VESNA, " - Soft ROM Firmware options"},
    {"/SRL", RegionLoad<eRow_SoftRom>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Loading Soft ROM Firmware%from a binary file"},
    {"/SRS", RegionSave<eRow_SoftRom>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA | OPT_SAVES_FILE, "Saving Soft ROM Firmware%into a binary file"},
    {"/SRC", RegionCompare<eRow_SoftRom>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Comparing Soft ROM Firmware%with a binary file"},
    {"", nullptr, OPT_VESNA, " - CRBinit options"},
    {"/CIL", RegionLoad<eRow_CrbInit>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Loading CRBinit%from a binary file"},
    {"/CIS", RegionSave<eRow_CrbInit>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA | OPT_SAVES_FILE, "Saving CRBinit%into a binary file"},
    {"/CIC", RegionCompare<eRow_CrbInit>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Comparing CRBinit%with a binary file"},
    {"", nullptr, OPT_VESNA, " - Boot loader options"},
    {"/BLL", RegionLoad<eRow_BootLoader>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Loading Boot loader%from a binary file"},
    {"/BLS", RegionSave<eRow_BootLoader>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA | OPT_SAVES_FILE, "Saving Boot loader%into a binary file"},
    {"/BLC", RegionCompare<eRow_BootLoader>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Comparing Boot loader%with a binary file"},
    {"", nullptr, OPT_VESNA, " - Raravoz options"},
    {"/BLL", RegionLoad<eRow_Raravoz>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Loading Raravoz%from a binary file"},
    {"/BLS", RegionSave<eRow_Raravoz>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA | OPT_SAVES_FILE, "Saving Raravoz%into a binary file"},
    {"/BLC", RegionCompare<eRow_Raravoz>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Comparing Raravoz%with a binary file"},
    {"", nullptr, OPT_VESNA, " - NIC VPD options"},
    {"/EVL", Option_LoadNicVpd, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Loading NIC VPD%from file"},
    {"/EVS", Option_SaveNicVpd, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_PORT_FILE | OPT_VESNA | OPT_SAVES_FILE, "Saving NIC VPD%into file"},
    {"/EVC", Option_CompareNicVpd, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Comparing NIC VPD%with a file"},
    {"/EVP", Option_PrintNicVpd, OPT_COMMAND | OPT_FLASH_WIDE | OPT_QUIET | OPT_VESNA, "Printing NIC VPD"},
    {"", nullptr, OPT_VESNA, " - FCoE NVRAM options"},
    {"/FNL", Option_LoadFcoeNvram, OPT_COMMAND | OPT_PARAM | OPT_VESNA, "Loading FCoE NVRAM%from file"},
    {"/FNS", Option_SaveFcoeNvram, OPT_COMMAND | OPT_PARAM | OPT_PORT_FILE | OPT_VESNA | OPT_SAVES_FILE, "Saving FCoE NVRAM%into file (template file fcoenvr.dat)"},
    {"/FNC", Option_CompareFcoeNvram, OPT_COMMAND | OPT_PARAM | OPT_VESNA, "Comparing FCoE NVRAM%from file%with a file"},
    {"", nullptr, OPT_VESNA, " - iSCSI Parameters options"},
    {"/IPL", CnaLoad<eCna_IscsiParams>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Loading iSCSI Parameters%from file"},
    {"/IPS", CnaSave<eCna_IscsiParams>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA | OPT_SAVES_FILE, "Saving iSCSI Parameters%into file (template iptmplt.dat)"},
    {"/IPC", CnaCompare<eCna_IscsiParams>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Comparing iSCSI Parameters%with a file"},
    {"", nullptr, OPT_VESNA, " - iSCSI Factory Defaults options"},
    {"/IDL", CnaLoad<eCna_IscsiFactoryDefaults>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Loading iSCSI Factory Defaults%from file"},
    {"/IDS", CnaSave<eCna_IscsiFactoryDefaults>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA | OPT_SAVES_FILE, "Saving iSCSI Factory Defaults%into file (template iscsifd.dat)"},
    {"/IDC", CnaCompare<eCna_IscsiFactoryDefaults>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Comparing iSCSI Factory Defaults%with a file"},
    {"/IFC", Option_PopulateIFCB, OPT_COMMAND | OPT_FLASH_WIDE | OPT_VESNA, "Populating IFCB from iSCSI Factory Defaults"},
    {"/IFV", Option_VerifyIFCB, OPT_COMMAND | OPT_FLASH_WIDE | OPT_VESNA, "Verifying IFCB from iSCSI Factory Defaults"},
    {"", nullptr, OPT_VESNA, " - Eport Config Table options"},
    {"/ECL", CnaLoad<eCna_EportConfig>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Loading Eport Config Table%from file"},
    {"/ECS", CnaSave<eCna_EportConfig>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA | OPT_SAVES_FILE, "Saving Eport Config Table%into file (template eportcfg.dat)"},
    {"/ECC", CnaCompare<eCna_EportConfig>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Comparing Eport Config Table%with a file"},
    {"", nullptr, OPT_VESNA, " - Active/Default Configuration options"},
    {"/LDC", CnaLoad<eCna_DefaultConfig>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Loading Default Configuration%from file"},
    {"/SDC", CnaSave<eCna_DefaultConfig>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA | OPT_SAVES_FILE, "Saving Default Configuration%into file (template dconfig.dat)"},
    {"/CDC", CnaCompare<eCna_DefaultConfig>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Comparing Default Configuration%with a file"},
    {"/LAC", CnaLoad<eCna_ActiveConfig>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Loading Active Configuration%from file"},
    {"/SAC", CnaSave<eCna_ActiveConfig>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA | OPT_SAVES_FILE, "Saving Active Configuration%into file (template aconfig.dat)"},
    {"/CAC", CnaCompare<eCna_ActiveConfig>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Comparing Active Configuration%with a file"},
    {"", nullptr, OPT_VESNA, " - Feature Config Table options"},
    {"/FCL", CnaLoad<eCna_FeatureConfig>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Loading Feature Config Table%from file"},
    {"/FCS", CnaSave<eCna_FeatureConfig>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA | OPT_SAVES_FILE, "Saving Feature Config Table%into file (template fct.dat)"},
    {"/FCC", CnaCompare<eCna_FeatureConfig>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Comparing Feature Config Table%with a file"},
    {"", nullptr, OPT_VESNA, " - User Info options"},
    {"/UIL", CnaLoad<eCna_UserInfo>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Loading User Info%from file options"},
    {"/UIS", CnaSave<eCna_UserInfo>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA | OPT_SAVES_FILE, "Saving User Info%into file (template userinfo.dat)"},
    {"/UIC", CnaCompare<eCna_UserInfo>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Comparing User Info%with a file"},
    {"", nullptr, OPT_VESNA, " - Minidump Template options"},
    {"/MTL", RegionLoad<eRow_MiniDump>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Loading Minidump Template%from a binary file"},
    {"/MTS", RegionSave<eRow_MiniDump>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA | OPT_SAVES_FILE, "Saving Minidump Template%into a binary file"},
    {"/MTC", RegionCompare<eRow_MiniDump>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Comparing Minidump Template%with a binary file"},
    {"", nullptr, OPT_VESNA, " - Reset Sequence options"},
    {"/RSL", RegionLoad<eRow_ResetSequence>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Loading Reset Sequence%from a binary file"},
    {"/RSS", RegionSave<eRow_ResetSequence>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA | OPT_SAVES_FILE, "Saving Reset Sequence%into a binary file"},
    {"/RSC", RegionCompare<eRow_ResetSequence>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Comparing  Reset Sequence%with a binary file"},
    {"", nullptr, 0, ""},
    {"", nullptr, 0, "    **** Advanced User Options **** "},
    {"", nullptr, 0, ""},
    {"/FRU", Option_ParseFruTemplate, OPT_COMMAND | OPT_PARAM | OPT_RUN_ONCE | OPT_FULL_USAGE, "Parse FRU VPD Template%from a file"},
    {"", nullptr, 0, ""},
    {"/BFE", RegionErase<eRow_FcBootcode>, OPT_COMMAND | OPT_FLASH_WIDE, "Erasing FC BIOS area"},
    {"/BSE", RegionErase<eRow_FcoeBootcode>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_VESNA, "Erasing FCoE BIOS area"},
    {"/IBE", RegionErase<eRow_IscsiBootcode>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_VESNA, "Erasing iSCSI BIOS area"},
    {"/PBE", RegionErase<eRow_NicBootcode>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_VESNA, "Erasing NIC Bootcode area"},
    {"/BLE", RegionErase<eRow_BootLoader>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_VESNA, "Erasing Bootloader"},
    {"/CIE", RegionErase<eRow_CrbInit>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, kEraseDescr<"Erasing CRB Init", eRow_CrbInit>.data()},
    {"/FCE", RegionErase<eRow_IscsiFwControlBlock>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, kEraseDescr<"Erasing IFCB", eRow_IscsiFwControlBlock>.data()},
    {"/MPE", RegionErase<eRow_MpiFirmware>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_TANNER, kEraseDescr<"Erasing MPI Firmware", eRow_MpiFirmware>.data()},
    {"/PFE", RegionErase<eRow_PepFirmware>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_TANNER, kEraseDescr<"Erasing PEP Firmware", eRow_PepFirmware>.data()},
    {"/SRE", RegionErase<eRow_SoftRom>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM, kEraseDescr<"Erasing Soft ROM (PEP SoftROM for 47xx)", eRow_SoftRom>.data()},
    {"", nullptr, 0, " - FC BIOS options"},
    {"/BFL", RegionLoad<eRow_FcBootcode>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM, "Loading FC BIOS %from a binary file, replacing FC Bootcode"},
    {"/BFS", RegionSave<eRow_FcBootcode>, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_SAVES_FILE, "Saving FC BIOS (Bootcode)%into a binary file"},
    {"", nullptr, 0, ""},
    {"", nullptr, 0, " - Information Options  "},
    {"/PRV", PrintFirmwareVersions, OPT_COMMAND | OPT_FLASH_WIDE | OPT_QUIET, "Print FW versions"},
    {"/PRN", Option_PrnWWN, OPT_COMMAND | OPT_QUIET, "Print WWPNs"},
    {"/SVD", Option_SaveVitalData, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_SAVES_FILE, "Saving Board Vital Data%and MAC/WWPN into file"},
    {"", nullptr, 0, ""},
    {"", nullptr, 0, " - Entire flash memory operations"},
    {"/EFE", Option_EraseFlash, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM, kEraseFlashDescr<"Erasing the entire flash memory">.data()},
    {"/FWR", Option_LoadFlashDump, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM, "Loading the entire flash%from a binary dump file"},
    {"/EFD", Option_SaveFlashDump, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_PORT_FILE | OPT_SAVES_FILE, "Saving the entire flash dump%into a binary file"},
    {"/FCM", Option_CompareFlashDump, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM, "Comparing the entire flash%with a binary file"},
    {"", nullptr, 0, ""},
    {"/IDT", Option_LoadAdditionalInput, OPT_COMMAND | OPT_FLASH_WIDE | OPT_PARAM | OPT_VESNA, "Loading Additional Input Data File"},
    {"/ISI", Option_InitImageStatusAreas, OPT_COMMAND | OPT_FLASH_WIDE | OPT_TANNER, "Initializing Image Status Areas"},
    {"/ISC", Option_CheckImageStatusAreas, OPT_COMMAND | OPT_FLASH_WIDE | OPT_TANNER, "Verifing Image Status Areas"},
    {"", nullptr, 0, ""},
    {"/MAC", Option_SetMacAddress, OPT_SETTER | OPT_PARAM | OPT_VESNA, "Set MAC address $=[xxxxxxxxxxxx]    "},
    {"/MCD", Option_SetMacAddressDivider, OPT_SETTER | OPT_PARAM | OPT_FULL_USAGE, "Set MAC/WWPN address divider$=[2|4|8|16]"},
    {"/WPN", Option_SetWWPN, OPT_SETTER | OPT_PARAM | OPT_TANNER, "Set WWPN address $[=xxxxxxxxxxxxxxxx]"},
    {"/ADRS", Option_LoadPortAddrScheme, OPT_SETTER | OPT_PARAM | OPT_FULL_USAGE, "WWPN port addressing scheme"},
    {"/SCN", Option_ScanInputFile, OPT_SETTER | OPT_PARAM, "Reading Scanned Text File%to get MAC/WWPN and VPD tags"},
    {"/OVR", Option_SetOverride, OPT_SETTER | OPT_FULL_USAGE, "Override SSVID/SSDID  and checksum checks"},
    {"/IGN", Option_SetIgnore, OPT_SETTER | OPT_FULL_USAGE, "Ignore adapter DID for pilot cards"},
    {"/VFY", Option_SetVerify, OPT_SETTER, "Verify every flash write by reading it back"},
    {"", nullptr, 0, ""},
    {"", nullptr, 0, " - Auxiliary options"},
    {"", nullptr, 0, ""},
    {"/LST", Option_ListAll, OPT_COMMAND | OPT_QUIET | OPT_RUN_ONCE, "List adapters in system"},
    {"/VRB", Option_SetVerbose, OPT_SETTER, "Set verbose output"},
    {"/SLT", Option_SetSilent, OPT_SETTER, "Silence output"},
    {"/V", Option_SetVerbose, OPT_SETTER | OPT_FULL_USAGE, "Set verbose output"},
    {"/S", Option_SetSilent, OPT_SETTER | OPT_FULL_USAGE, "Silence output"},
    {"/DBG", Option_SetDebug, OPT_SETTER | OPT_OPT_PARAM | OPT_FULL_USAGE, "Verbose Debugging output"},
    {"/OPT", Option_SetOptions, OPT_SETTER | OPT_OPT_PARAM | OPT_FULL_USAGE, "Processing options (v|s|w|x) $[=s...]"},
    {"/REC", Option_SetRecord, OPT_SETTER | OPT_PARAM, "Append a record of the run%to a file (JSON Lines)"},
    {"", nullptr, 0, ""},
    {"/?", Option_Usage, OPT_SETTER, "Print usage (also: -h or /HLP). Use /TNR or /VSN to show only mode specific options."},
    {"/HELP", Option_Usage_Full, OPT_SETTER, "Print full usage (same as /? or /HLP)"},
    {"/HLP", Option_Usage, OPT_SETTER | OPT_HIDDEN, "Print usage"},
    {"-h", Option_Usage, OPT_SETTER | OPT_HIDDEN, "Print usage"},
    {nullptr, nullptr, 0, nullptr},
};
// clang-format on

static_assert(OptionKeysUnique(s_OptTable), "a key names two rows (beyond the shared boot-loader keys)");
// Checks every row whose handler is Option_EraseFlash or one of the RegionErase instances against
// the word that erase checks. A row for a region with a word, such as /CIE, must have OPT_PARAM
// and a description ending in "$=" followed by exactly that word. A row for a region without a
// word, such as /BFE, /BSE, /IBE, /PBE or /BLE, must have no "$" and neither OPT_PARAM nor
// OPT_OPT_PARAM. Building those descriptions with kEraseDescr and kEraseFlashDescr from the same
// words keeps the text in step, so removing OPT_PARAM from such a row is what would fail the
// build.
static_assert(EraseWordsMatch(s_OptTable), "an erase row does not show the word its erase checks");
// Requires every CNA load, save and compare handler to appear exactly once. A table's three
// handlers must sit in adjacent rows in load, save, compare order, and the tables must follow
// ECnaTable order. Title rows and other commands, such as /IFC after /IDC, may sit between tables
// but never inside one, because adjacency is only checked within a table. The rows here run from
// the FW Preload Table (eCna_FirmwareArea) to User Info: nine tables and 27 rows. So eCna_Count
// must be nine and the enum must follow that order; reordering a triple or splitting one fails the
// build.
static_assert(CnaTableCommandsInOrder(s_OptTable), "the CNA table commands are not in table order");

} // namespace

// Other files reach the table only through this pointer, since s_OptTable sits in an anonymous
// namespace. It points at the first row, a blank usage row, and readers walk forward from there
// until the row whose key and handler are both null. No row count is exported, so that terminating
// row must stay last. The rows are const, so readers can read them but not alter them.
const COptionInfo* g_OptInfoTable = s_OptTable;
// Starts null, before any row is chosen. Because the rows have static storage duration, a pointer
// to any of them stays valid for the whole run. Code that may run before a row is chosen has to
// allow for null.
const COptionInfo* g_OptInfo = nullptr;
