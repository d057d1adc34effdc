/*
 * Turns a device id into its name by direct array index. The entries must therefore stand in the
 * order of the enum, four to a row: id 34 is the third entry of the ninth row, DEV_RX1_AGC. An
 * entry left out would still compile, shift the names after it and leave a null pointer at the
 * end.
 */
#include "board/device_ids.h"

namespace {

// Index = id; ids without a class are named all the same.
const char* const kDeviceNames[DEV_COUNT + 1] = {
    "DEV_INVALID",      "DEV_COMMON_EXT",     "DEV_COMMON_02",   "DEV_COMMON_03",
    "DEV_COMMON_04",    "DEV_COMMON_05",      "DEV_COMMON_06",   "DEV_COMMON_07",
    "DEV_COMMON_08",    "DEV_COMMON_09",      "DEV_COMMON_0A",   "DEV_COMMON_FAN",
    "DEV_COMMON_HDLC",  "DEV_COMMON_ANTENNA", "DEV_COMMON_0E",   "DEV_COMMON_0F",
    "DEV_TX_ODU",       "DEV_TX_SYNTH",       "DEV_TX_IQPHASE",  "DEV_TX_IQOFFSET",
    "DEV_TX_IQPATTERN", "DEV_TX_LFC",         "DEV_TX_DDS",      "DEV_TX_EXPBRD",
    "DEV_TX_POWER",     "DEV_TX_PLL",         "DEV_TX_CRYPT",    "DEV_TX_SECONDARY",
    "DEV_TX_LFO",       "DEV_TX_SCPCFLL",     "DEV_TX_ADRF6755", "DEV_TX_TXCTRL",
    "DEV_RX1_ODU",      "DEV_RX1_SYNTH",      "DEV_RX1_AGC",     "DEV_RX1_AGCFE",
    "DEV_RX1_HESTRAL",  "DEV_RX1_DIAG",       "DEV_RX1_DDS",     "DEV_RX1_EXPBRD",
    "DEV_RX1_EXPPCI",   "DEV_RX1_PLL",        "DEV_RX1_CRYPT",   "DEV_RX1_STV0900",
    "DEV_RX1_STB6100",  "DEV_RX1_GDC",        "DEV_RX1_STV6111", "DEV_RX1_RXCTRL",
    "DEV_RX2_ODU",      "DEV_RX2_31",         "DEV_RX2_AGC",     "DEV_RX2_AGCFE",
    "DEV_RX2_HESTRAL",  "DEV_RX2_35",         "DEV_RX2_DDS",     "DEV_RX2_37",
    "DEV_RX2_38",       "DEV_RX2_39",         "DEV_RX2_CRYPT",   "DEV_RX2_STV0900",
    "DEV_RX2_3C",       "DEV_RX2_3D",         "DEV_RX2_STV6111", "DEV_RX2_RXCTRL",
    "DEV_COUNT",
};

}  // namespace

const char* GetDeviceIdName(uint32_t id) {
    // The test is > and not >= because the array has an element for DEV_COUNT itself.
    if (id > DEV_COUNT) return "Unknown";
    return kDeviceNames[id];
}
