#include "tx/carrier/rx_power.h"

namespace Morvane {

namespace {

struct Point {
    int32_t m_power;  // hundredths of a dB
    int32_t m_reading;
};

// The detector's points, from its saturation down to its floor. The high band
// (above 1950 MHz) has its own table, with the same points.
constexpr Point kLowBand[] = {
    {2059, 65536},  {-500, 55631},  {-1000, 53696}, {-1300, 52608}, {-1600, 51656}, {-1900, 50623},
    {-2200, 49627}, {-2500, 48691}, {-2800, 47565}, {-3100, 46480}, {-3400, 45488}, {-3700, 44224},
    {-4000, 42875}, {-4300, 41059}, {-4600, 38744}, {-4900, 35484}, {-5200, 28690}, {-5500, 15901},
    {-5800, 9395},  {-6100, 5839},  {-6400, 3681},  {-6700, 1182},  {-6841, 0},
};
constexpr Point kHighBand[] = {
    {2059, 65536},  {-500, 55631},  {-1000, 53696}, {-1300, 52608}, {-1600, 51656}, {-1900, 50623},
    {-2200, 49627}, {-2500, 48691}, {-2800, 47565}, {-3100, 46480}, {-3400, 45488}, {-3700, 44224},
    {-4000, 42875}, {-4300, 41059}, {-4600, 38744}, {-4900, 35484}, {-5200, 28690}, {-5500, 15901},
    {-5800, 9395},  {-6100, 5839},  {-6400, 3681},  {-6700, 1182},  {-6841, 0},
};
constexpr uint32_t kHighBandHz = 1950000000;
constexpr int kPoints = sizeof(kLowBand) / sizeof(kLowBand[0]);

}  // namespace

double ComputeRxPower(uint32_t reading, uint32_t frequency_hz) {
    const Point* table = frequency_hz > kHighBandHz ? kHighBand : kLowBand;
    int32_t value = static_cast<uint16_t>(reading);
    int i = 1;
    while (i < kPoints - 1 && table[i].m_reading != 0 && value < table[i].m_reading) ++i;
    const Point& here = table[i];
    const Point& before = table[i - 1];
    int32_t step = (value - here.m_reading) * (before.m_power - here.m_power) /
                   (before.m_reading - here.m_reading);
    return (here.m_power + step) / 100.0;
}

}  // namespace Morvane
