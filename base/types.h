// Enumerations and small definitions shared by every subsystem.
#pragma once

#include <cstdint>
#include <type_traits>

enum EAdapterType {
    eAdapter_Undef = 0,
    eAdapter_NotUsed = 1,
    eAdapter_M4 = 2,
    eAdapter_M8 = 3,
    eAdapter_Kramer = 4,
    eAdapter_R4R = 5,
    eAdapter_Vesna = 6,
    eAdapter_Greta = 7,
    eAdapter_TannerOnVesna = 8,
    eAdapter_Tanner = 9,
    eAdapter_MAX = 10
};

enum EBoardType { OEM_Unknown = 0, OEM_Veltro = 1, OEM_Dell = 2, OEM_HP = 3, OEM_IBM = 4 };

enum EComponentProtocolType {
    PrtcType_Undef = 0,
    is_FC = 1,
    is_FCoE = 2,
    is_SCSI = 3,
    is_NIC = 4,
    PrtcType_MAX = 5
};

enum ECheckSumSize { nCHECKSUM8 = 1, nCHECKSUM16 = 2, nCHECKSUM32 = 4 };

// A numeric option that was not given holds all ones in its width.
template <typename T> constexpr bool IS_UNDEFINED(T v) {
    return static_cast<std::make_unsigned_t<T>>(v) == static_cast<std::make_unsigned_t<T>>(~T(0));
}
