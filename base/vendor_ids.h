// The adapter vendor's PCI identity: its vendor id and the device ids of its chip functions.
// Every place that needs one of these values takes it from here.
#pragma once

#include <cstdint>

inline constexpr uint16_t kVeltroPciVendorId = 0x1F5C;

// Subsystem vendor ids accepted for boards of other makers.
inline constexpr uint16_t kDellPciVendorId = 0x1028;
inline constexpr uint16_t kDellAltPciVendorId = 0x1120;
inline constexpr uint16_t kHpPciVendorId = 0x103C;
inline constexpr uint16_t kIbmPciVendorId = 0x1014;

inline constexpr uint16_t kDidListEnd = 0xFFFF;

// Discovery lists: which sysfs hosts are ports of a family (terminated by kDidListEnd).
// 47xx: seven FC function ids and the family's management function. Their bit 10 is clear: the
// FCode boot image of a 47xx function carries the function's id with bit 10 set.
inline constexpr uint16_t tanner_did_list[] = {0x4B01, 0x4B02, 0x4B03, 0x4B04,     0x4B05,
                                               0x4B06, 0x4B07, 0x4B70, kDidListEnd};
// 47xx on a 42xx board: the FC and FCoE functions and the management function.
inline constexpr uint16_t tanner_on_vesna_did_list[] = {0x4721, 0x4722, 0x4723, kDidListEnd};
// 64xx/42xx: two FC and two FCoE function ids and the family's management function.
inline constexpr uint16_t vesna_did_list_fcoe[] = {0x6401, 0x4201, 0x6402, 0x4202, 0x6400, kDidListEnd};

// Function ids behind the protocol labels of the adapter list, by family.
inline constexpr uint16_t m8_fc_dids[] = {0x4101, kDidListEnd};
inline constexpr uint16_t vesna_fc_dids[] = {0x6401, 0x4201, kDidListEnd};
inline constexpr uint16_t tanner_fc_dids[] = {0x4B01, 0x4B02, 0x4B03, 0x4B04,
                                              0x4B05, 0x4B06, 0x4B07, kDidListEnd};
inline constexpr uint16_t kramer_fcoe_dids[] = {0x5801, kDidListEnd};
inline constexpr uint16_t r4r_fcoe_dids[] = {0x6101, kDidListEnd};
inline constexpr uint16_t vesna_fcoe_dids[] = {0x6402, 0x4202, kDidListEnd};
inline constexpr uint16_t greta_fcoe_dids[] = {0x6801, kDidListEnd};
inline constexpr uint16_t vesna_nic_dids[] = {0x6403, 0x4203, kDidListEnd};
inline constexpr uint16_t greta_nic_dids[] = {0x6803, kDidListEnd};

// Device ids written into the boot code of the 64xx/42xx families, one per boot protocol.
inline constexpr uint16_t kVesnaFcBootcodeDid = 0x6401;
inline constexpr uint16_t kVesnaFcoeBootcodeDid = 0x6402;
inline constexpr uint16_t kVesnaIscsiBootcodeDid = 0x6404;

// Functions whose NVRAM is the FC NVRAM (eleven ids) and the CNA functions whose NVRAM is the FCoE
// NVRAM (six ids).
inline constexpr uint16_t nvram_fc_dids[] = {0x4101, 0x6401, 0x4201, 0x4B01, 0x4B02, 0x4B03,
                                             0x4B04, 0x4B05, 0x4B06, 0x4B07, 0x4721, kDidListEnd};
inline constexpr uint16_t nvram_fcoe_dids[] = {0x6402, 0x4202, 0x4722, 0x5801, 0x6101, 0x6801, kDidListEnd};
