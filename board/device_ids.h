// The device ids of the board: the index of a device object in the board
// controller. 1-15 are common devices, 16-31 the transmit path, 32-47 the
// first and 48-63 the second receive path; the low four bits name the
// function, so a receive-path object reaches its sibling as
// (own id & 0x30) | function.
#pragma once

#include <cstdint>

enum DeviceId : uint32_t {
    DEV_INVALID = 0,
    DEV_COMMON_EXT = 1,
    DEV_COMMON_02 = 2,
    DEV_COMMON_03 = 3,
    DEV_COMMON_04 = 4,
    DEV_COMMON_05 = 5,
    DEV_COMMON_06 = 6,
    DEV_COMMON_07 = 7,
    DEV_COMMON_08 = 8,
    DEV_COMMON_09 = 9,
    DEV_COMMON_0A = 10,
    DEV_COMMON_FAN = 11,
    DEV_COMMON_HDLC = 12,
    DEV_COMMON_ANTENNA = 13,
    DEV_COMMON_0E = 14,
    DEV_COMMON_0F = 15,
    DEV_TX_ODU = 16,
    DEV_TX_SYNTH = 17,
    DEV_TX_IQPHASE = 18,
    DEV_TX_IQOFFSET = 19,
    DEV_TX_IQPATTERN = 20,
    DEV_TX_LFC = 21,
    DEV_TX_DDS = 22,
    DEV_TX_EXPBRD = 23,
    DEV_TX_POWER = 24,
    DEV_TX_PLL = 25,
    DEV_TX_CRYPT = 26,
    DEV_TX_SECONDARY = 27,
    DEV_TX_LFO = 28,
    DEV_TX_SCPCFLL = 29,
    DEV_TX_ADRF6755 = 30,
    DEV_TX_TXCTRL = 31,
    DEV_RX1_ODU = 32,
    DEV_RX1_SYNTH = 33,
    DEV_RX1_AGC = 34,
    DEV_RX1_AGCFE = 35,
    DEV_RX1_HESTRAL = 36,
    DEV_RX1_DIAG = 37,
    DEV_RX1_DDS = 38,
    DEV_RX1_EXPBRD = 39,
    DEV_RX1_EXPPCI = 40,
    DEV_RX1_PLL = 41,
    DEV_RX1_CRYPT = 42,
    DEV_RX1_STV0900 = 43,
    DEV_RX1_STB6100 = 44,
    DEV_RX1_GDC = 45,
    DEV_RX1_STV6111 = 46,
    DEV_RX1_RXCTRL = 47,
    DEV_RX2_ODU = 48,
    DEV_RX2_31 = 49,
    DEV_RX2_AGC = 50,
    DEV_RX2_AGCFE = 51,
    DEV_RX2_HESTRAL = 52,
    DEV_RX2_35 = 53,
    DEV_RX2_DDS = 54,
    DEV_RX2_37 = 55,
    DEV_RX2_38 = 56,
    DEV_RX2_39 = 57,
    DEV_RX2_CRYPT = 58,
    DEV_RX2_STV0900 = 59,
    DEV_RX2_3C = 60,
    DEV_RX2_3D = 61,
    DEV_RX2_STV6111 = 62,
    DEV_RX2_RXCTRL = 63,
    DEV_COUNT = 64,
};

inline constexpr uint32_t kDevicePathMask = 0x30;

// The name of an id; DEV_COUNT for 64, "Unknown" above it.
const char* GetDeviceIdName(uint32_t id);
