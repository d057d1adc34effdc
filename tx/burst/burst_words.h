// The words of the burst-event table that the TDMA transmitter's firmware
// executes: NCR time arithmetic, the command words of the three event kinds,
// the page headers, the burst-type words and the burst length in symbols,
// and the IQ calibration bands of a frame's carriers. Everything here is a
// pure function of its arguments; the page itself is shared memory, written
// big-endian word by word and never past its end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Morvane::Burst {

// The network clock reference: 27 MHz, 42 bits, wrapping at 2^33 x 300.
constexpr uint64_t kNcrWrap = uint64_t{300} << 33;

// time + delta, both taken modulo the wrap, the result in [0, kNcrWrap).
uint64_t NcrAdd(uint64_t time, int64_t delta);
// Bits 41-32 of a time, as they go into bits 9-0 of a command word, and bits 31-0.
inline uint32_t NcrHigh(uint64_t time) { return static_cast<uint32_t>(time >> 32) & 0x3FF; }
inline uint32_t NcrLow(uint64_t time) { return static_cast<uint32_t>(time); }

// Configuration-write spaces and registers.
enum class Space { kCarrier, kBurst, kRegister };
constexpr uint8_t kRegFrameNumber = 0x20;
constexpr uint8_t kRegExtra = 0x30;
constexpr uint8_t kRegBtpTimeHigh = 0x40;
constexpr uint8_t kRegBtpTimeLow = 0x41;

uint32_t ConfigWriteCommand(Space space, bool acquisition_copy, uint8_t address);

struct BurstCommand {
    bool m_flag20 = false;          // the slot's flag 0x20, bit 29
    uint8_t m_burst_index = 0;      // 6 bits
    bool m_carrier_change = false;  // bit 17
    bool m_fake_acquisition = false;
    uint8_t m_carrier_index = 0;  // 6 bits
};
uint32_t BurstEventCommand(const BurstCommand& fields, uint64_t time);

// A key-line off or on event, or the end of frame (whose frame number's low
// four bits it carries; key-line on is also set there while the key line is
// disabled).
uint32_t KeyLineCommand(bool off, bool on, uint64_t time);
uint32_t EndOfFrameCommand(bool key_line_disabled, uint16_t frame, uint64_t time);

// Four pages 0x4008 bytes apart: a header word, then up to 2048 events of
// two words each.
constexpr size_t kPageCount = 4;
constexpr size_t kPageStride = 0x4008;
constexpr size_t kPageEvents = (kPageStride - 4) / 8;
constexpr uint32_t kPageFree = 0x40000000;  // the firmware's bit: consumed
constexpr size_t kPageClearBytes = 2048;

inline bool PageIsFree(uint32_t header) { return (header & kPageFree) != 0; }
// The header that hands a page holding `words` event words to the firmware.
uint32_t HandOverHeader(uint16_t end_frame, uint32_t words);

// The events of one page as they are written: big-endian words after the
// header, bounded by the page.
class PageWriter {
  public:
    // page: kPageStride bytes. reserve: events kept back for PutReserved.
    explicit PageWriter(uint8_t* page, size_t reserve = 0)
        : m_page(page), m_limit(reserve < kPageEvents ? kPageEvents - reserve : 0) {}

    // False, writing nothing, once the page holds all it may short of the reserve.
    bool Put(uint32_t command, uint32_t data);
    // The same, into the reserve: what must close a page even when it is full.
    bool PutReserved(uint32_t command, uint32_t data);
    bool PutConfig(Space space, bool acquisition_copy, uint8_t address, uint32_t value) {
        return Put(ConfigWriteCommand(space, acquisition_copy, address), value);
    }
    // Writes the hand-over header.
    void HandOver(uint16_t end_frame);

    uint32_t Words() const { return static_cast<uint32_t>(m_events * 2); }
    // Events refused because the page was full.
    uint32_t Refused() const { return m_refused; }

    static uint32_t Header(const uint8_t* page);
    // The header that marks the page free, and the first 2048 bytes after it cleared.
    static void MarkFree(uint8_t* page);

  private:
    uint8_t* m_page;
    size_t m_limit;
    size_t m_events = 0;
    uint32_t m_refused = 0;
};

// The burst-type words of a time-slot entry.
// bc_1: FEC code (0 for code 1), modulation, block-size and spread codes.
uint32_t BurstWord1(uint32_t fec, uint32_t modulation, uint32_t block_size, uint32_t spread);
// bc_2: pilot block length, pilot period less the block length, the length in symbols.
uint32_t BurstWord2(uint32_t pilot_block, uint32_t pilot_period, uint16_t length);
// bc_3: pilot initial value and polynomial.
uint32_t BurstWord3(uint16_t pilot_init, uint16_t pilot_polynomial);
// bc_4: superburst frequency offset (5 bits), its flag and the 3-bit band code.
uint32_t BurstWord4(uint8_t offset, bool flag, uint8_t band_code);
// The spread code of a spread factor: 2, 4, 8, 16 give 1 to 4; anything else 0.
uint32_t SpreadCode(uint32_t spread);

// The burst length in symbols of a time-slot entry; spread 0 when not
// spread. 0 when the entry gives no length: a block-size or modulation code
// without a size, or a pilot period not longer than its block.
uint16_t BurstLengthSymbols(uint32_t block_size, uint32_t fec, uint32_t modulation,
                            uint32_t pilot_block, uint32_t pilot_period, uint32_t spread);

// The IQ calibration bands of the frame's carriers.
struct IqBand {
    uint32_t m_frequency_hz = 0;
    bool m_high_band = false;
};
constexpr size_t kIqBands = 4;
// Places the bands for n carriers (frequencies in Hz) and gives each carrier
// its band; bands not placed keep what they held. With four carriers or
// more, one exactly two thirds of the way up takes the top band.
void AssignIqBands(const uint32_t* frequencies, size_t n, uint32_t cutoff_hz, IqBand* bands,
                   uint8_t* carrier_bands);

}  // namespace Morvane::Burst
