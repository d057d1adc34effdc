/*
 * Packs times, indexes and burst settings into 32-bit words and lays them out in an event page.
 * The command functions build the first word of an event, PageWriter stores command and data pairs
 * big-endian behind a header, and the BurstWord functions pack the burst's parameters. Index
 * fields are masked before they are shifted, so an oversized one loses its high bits instead of
 * altering its neighbour. PageWriter alone keeps state between calls.
 */
#include "tx/burst/burst_words.h"

#include <cmath>
#include <cstring>

#include "foundation/core/byte_order.h"

namespace Morvane::Burst {

// Adds a signed delta on a clock that wraps at kNcrWrap. Both operands are reduced first, and the
// remainder keeps delta's sign, so the sum is off by at most one wrap and a single correction is
// enough. Time 0 with delta -1 gives kNcrWrap - 1.
uint64_t NcrAdd(uint64_t time, int64_t delta) {
    const int64_t wrap = static_cast<int64_t>(kNcrWrap);
    int64_t base = static_cast<int64_t>(time % kNcrWrap);
    int64_t step = delta % wrap;
    int64_t sum = base + step;
    if (sum >= wrap) sum -= wrap;
    if (sum < 0) sum += wrap;
    return static_cast<uint64_t>(sum);
}

// Bit 31 marks the write, and a space other than the two tested leaves bits 8 and 10 clear. kBurst
// with the acquisition copy and address 5 gives 0x80000305.
uint32_t ConfigWriteCommand(Space space, bool acquisition_copy, uint8_t address) {
    uint32_t word = 0x80000000u | address;
    if (space == Space::kRegister) word |= 1u << 10;
    if (space == Space::kBurst) word |= 1u << 8;
    if (acquisition_copy) word |= 1u << 9;
    return word;
}

// Burst index 3 and carrier index 2 with no flags add 0xC0800 to the time's high part. Both
// indexes keep six bits, so 64 becomes 0.
uint32_t BurstEventCommand(const BurstCommand& fields, uint64_t time) {
    uint32_t word = NcrHigh(time);
    if (fields.m_flag20) word |= 1u << 29;
    word |= (fields.m_burst_index & 0x3Fu) << 18;
    if (fields.m_carrier_change) word |= 1u << 17;
    if (fields.m_fake_acquisition) word |= 1u << 16;
    word |= (fields.m_carrier_index & 0x3Fu) << 10;
    return word;
}

uint32_t KeyLineCommand(bool off, bool on, uint64_t time) {
    uint32_t word = 0x40000000u | NcrHigh(time);
    if (off) word |= 1u << 19;
    if (on) word |= 1u << 18;
    return word;
}

// A key line command with bits 10 and 11 set as well. The frame's low four bits go to bits 14-17,
// just below the on bit at 18, so frame 0x15 adds 0x14000.
uint32_t EndOfFrameCommand(bool key_line_disabled, uint16_t frame, uint64_t time) {
    uint32_t word = KeyLineCommand(false, key_line_disabled, time);
    return word | 0xC00u | (static_cast<uint32_t>(frame & 0xF) << 14);
}

// The count includes the header: 6 event words and end frame 0x12 give 0xA0020007.
uint32_t HandOverHeader(uint16_t end_frame, uint32_t words) {
    return 0xA0000000u | (static_cast<uint32_t>(end_frame & 0xF) << 16) | ((words + 1) & 0xFFFF);
}

// Stops at m_limit, while PutReserved goes on to kPageEvents; the events between the two are kept
// for callers that must still close a full page. Either refusal is counted in m_refused.
bool PageWriter::Put(uint32_t command, uint32_t data) {
    if (m_events >= m_limit) {
        ++m_refused;
        return false;
    }
    return PutReserved(command, data);
}

bool PageWriter::PutReserved(uint32_t command, uint32_t data) {
    if (m_events >= kPageEvents) {
        ++m_refused;
        return false;
    }
    // Four header bytes, then eight bytes an event: event 2 starts at byte 20.
    uint8_t* at = m_page + 4 + m_events * 8;
    StoreBe32(at, command);
    StoreBe32(at + 4, data);
    ++m_events;
    return true;
}

// Call it after the last event, since the header carries the word count at this moment and later
// events would not be announced.
void PageWriter::HandOver(uint16_t end_frame) {
    StoreBe32(m_page, HandOverHeader(end_frame, Words()));
}

uint32_t PageWriter::Header(const uint8_t* page) { return LoadBe32(page); }

void PageWriter::MarkFree(uint8_t* page) {
    StoreBe32(page, kPageFree);
    std::memset(page + 4, 0, kPageClearBytes);
}

// The power of two for 2 to 16; any other figure, 0, 1 and 32 included, gives 0.
uint32_t SpreadCode(uint32_t spread) {
    switch (spread) {
        case 2:
            return 1;
        case 4:
            return 2;
        case 8:
            return 3;
        case 16:
            return 4;
        default:
            return 0;
    }
}

// Rates 0 and 1 share code 0, the others keep their number. Rate 3, modulation 1, block size 2 and
// spread 8 give 0x3213.
uint32_t BurstWord1(uint32_t fec, uint32_t modulation, uint32_t block_size, uint32_t spread) {
    uint32_t fec_code = fec == 1 ? 0 : fec & 0xF;
    return fec_code | (modulation & 7) << 4 | (block_size & 3) << 8 | SpreadCode(spread) << 12;
}

// Stores the gap between pilots, not the period: block 10, period 60 and length 960 give
// 0x0A3203C0.
uint32_t BurstWord2(uint32_t pilot_block, uint32_t pilot_period, uint16_t length) {
    return (pilot_block & 0xFF) << 24 | ((pilot_period - pilot_block) & 0xFF) << 16 | length;
}

uint32_t BurstWord3(uint16_t pilot_init, uint16_t pilot_polynomial) {
    // Widened before the shift, because a 16-bit value would be promoted to int and 0x8000 would
    // reach the sign bit.
    return static_cast<uint32_t>(pilot_init) << 16 | pilot_polynomial;
}

// Offset 0x25 without the flag and band 2 give 0x205: the mask keeps bit 5 for the flag.
uint32_t BurstWord4(uint8_t offset, bool flag, uint8_t band_code) {
    return (offset & 0x1Fu) | (flag ? 1u << 5 : 0u) | (band_code & 7u) << 8;
}

uint16_t BurstLengthSymbols(uint32_t block_size, uint32_t fec, uint32_t modulation,
                            uint32_t pilot_block, uint32_t pilot_period, uint32_t spread) {
    static const float kBytes[] = {100, 170, 438};
    static const float kRates[] = {1.0f / 3, 1.0f / 2, 2.0f / 3, 3.0f / 4,
                                   4.0f / 5, 5.0f / 6, 6.0f / 7, 7.0f / 8};
    static const float kBits[] = {1, 2, 3};
    if (block_size > 2 || modulation > 2) return 0;
    const int64_t period = static_cast<int64_t>(pilot_period) - pilot_block;
    // Rejects a pilot block as long as the period or longer, which would otherwise divide by zero
    // or go negative below.
    if (period <= 0) return 0;
    const float rate = fec >= 1 && fec <= 8 ? kRates[fec - 1] : 1.0f;
    const float data = std::ceil(8 * kBytes[block_size] / (rate * kBits[modulation]));
    // data is at most 10,512 and period at least 1: every figure below fits.
    const auto symbols = static_cast<int64_t>(data);
    // Taking one off the rounded-up quotient leaves r between 1 and period, so the last stretch is
    // never empty. Block size 0, rate 2 and modulation 1 make 800 symbols; with pilot block 10 and
    // period 60, k is 15, r is 50 and the length 15 * 60 + 10 + 50 = 960. Spread 4 gives 15 * 54 +
    // 4 + 50 = 864.
    const int64_t k = static_cast<int64_t>(std::ceil(data / static_cast<float>(period))) - 1;
    const int64_t r = symbols - k * period;
    uint64_t length;
    if (spread == 0) {
        length = static_cast<uint64_t>(k * (period + pilot_block) + pilot_block + r);
    } else {
        length = static_cast<uint64_t>(k) * (uint64_t{spread} + static_cast<uint64_t>(period)) +
                 spread + static_cast<uint64_t>(r);
    }
    return static_cast<uint16_t>(length);
}

void AssignIqBands(const uint32_t* frequencies, size_t n, uint32_t cutoff_hz, IqBand* bands,
                   uint8_t* carrier_bands) {
    // With few carriers each gets a band of its own, and bands past n are not written. The high
    // flag carries over: once one frequency exceeds the cutoff, those after it in the list are
    // marked high too.
    if (n < kIqBands) {
        bool high = false;
        for (size_t i = 0; i < n; ++i) {
            high = high || frequencies[i] > cutoff_hz;
            bands[i] = {frequencies[i], high};
            carrier_bands[i] = static_cast<uint8_t>(i);
        }
        return;
    }
    uint32_t lo = frequencies[0], hi = frequencies[0];
    for (size_t i = 1; i < n; ++i) {
        if (frequencies[i] < lo) lo = frequencies[i];
        if (frequencies[i] > hi) hi = frequencies[i];
    }
    // The range is cut into thirds and each band takes its third's midpoint: 1000 to 1600 gives
    // 1100, 1300 and 1500.
    const uint32_t sixth = (hi - lo) / 6;
    const uint32_t third = (hi - lo) / 3;
    bands[0].m_frequency_hz = lo + sixth;
    bands[1].m_frequency_hz = lo + third + sixth;
    bands[2].m_frequency_hz = hi - sixth;
    bands[0].m_high_band = bands[0].m_frequency_hz > cutoff_hz;
    for (size_t b = 1; b < 3; ++b)
        bands[b].m_high_band = bands[b].m_frequency_hz > cutoff_hz || bands[0].m_high_band;
    // A frequency on a boundary belongs to the upper band: in that range 1200 goes to band 1 and
    // 1400 to band 2. When all frequencies are equal, third is 0 and every carrier lands in band
    // 2.
    for (size_t i = 0; i < n; ++i) {
        const uint64_t f = frequencies[i];
        carrier_bands[i] = f < uint64_t{lo} + third                 ? 0
                           : f < uint64_t{lo} + 2 * uint64_t{third} ? 1
                                                                    : 2;
    }
}

}  // namespace Morvane::Burst
