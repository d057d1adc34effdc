/*
 * Gives a burst-event controller three test doubles to run against: carrier answers, SI tables and
 * the device node. Their settings are public fields read at the time of each call, so a test can
 * change an answer while the controller is running. What the controller does comes back as
 * recorded calls and as words in the mapped area, which a test reads with Words and then releases
 * with Consume or blocks with Hold. The objects are handed over by pointer and have to outlive the
 * controller.
 */
#pragma once

// What the burst-event tests, fuzz target and benchmark share: a carrier group with
// set answers, SI tables held in place, and the fpga module's burst-event
// node as an area in memory. Only tests, fuzz targets and benchmarks include it.

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/si_table_parser.h"
#include "drivers/fpga/fpga_node_seam.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/trace.h"
#include "messages/records/si_tables.h"
#include "tx/burst/burst_event_ctrl.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane::Testing {

// Answers per-inroute questions from m_carriers. An inroute without an entry makes the getter
// return false and leaves the caller's output arguments as they were, so a test covers the refusal
// path by leaving the id out.
class BurstCarriers : public BurstCarrierPort {
  public:
    // Every field starts at zero, so an entry made by m_carriers[id] alone already counts as a
    // known carrier with zero answers.
    struct Carrier {
        uint16_t m_ndiv = 0;
        uint32_t m_fdiv = 0;
        uint32_t m_a1 = 0;
        uint32_t m_a2 = 0;
        uint32_t m_a3 = 0;
        uint32_t m_hz = 0;
        uint8_t m_band = 0;
    };

    bool Reload(Options*) override { return true; }
    void SetNotifyCallbacks(const BurstNotification& first,
                            const BurstNotification& second) override {
        // Both callbacks are kept so that a test can fire them itself; nothing in this class calls
        // them.
        m_first = first;
        m_second = second;
    }
    // The tables are ignored: the carriers come from m_carriers alone, and m_add_ok decides the
    // result.
    bool AddCarriers(SCT*, FCT*, TCT*) override { return m_add_ok; }
    bool TakeConfigChanged() override {
        // Reading the flag also clears it, so one m_changed = true is reported once and the next
        // call returns false.
        bool changed = m_changed;
        m_changed = false;
        return changed;
    }
    bool GetSynthDividers(uint32_t inroute_id, uint16_t& ndiv, uint32_t& fdiv) override {
        const Carrier* c = Find(inroute_id);
        if (!c) return false;
        ndiv = c->m_ndiv;
        fdiv = c->m_fdiv;
        return true;
    }
    bool GetAttenuation(uint32_t inroute_id, uint32_t& a1, uint32_t& a2, uint32_t& a3) override {
        const Carrier* c = Find(inroute_id);
        if (!c) return false;
        a1 = c->m_a1;
        a2 = c->m_a2;
        a3 = c->m_a3;
        return true;
    }
    bool GetFrequency(uint32_t inroute_id, uint32_t& hz) override {
        const Carrier* c = Find(inroute_id);
        if (!c) return false;
        hz = c->m_hz;
        return true;
    }
    // Not tied to an inroute, so unlike the other getters it succeeds even with no carriers set.
    bool GetTimingOffset(uint32_t& out) override {
        out = m_to;
        return true;
    }
    bool GetBandCode(uint8_t& out, uint16_t inroute_id) override {
        const Carrier* c = Find(inroute_id);
        if (!c) return false;
        out = c->m_band;
        return true;
    }
    // A carrier's power counts as valid as soon as it has an entry, whatever attenuation figures
    // it holds.
    bool IsPowerValid(uint32_t inroute_id) override { return Find(inroute_id) != nullptr; }
    // Marked answers: i 0x100 + the high-band flag, q 0x200, phase 0x300,
    // gain 0x400 + the frequency's low four bits.
    bool GetIQCalibration(uint32_t hz, uint8_t high, uint16_t& i, uint16_t& q, uint16_t& phase,
                          uint16_t& gain) override {
        // With hz 0x1237 and high 1 the answers are i 0x101 and gain 0x407, so a test can tell
        // from the written words which frequency and band were asked for.
        i = static_cast<uint16_t>(0x100 + high);
        q = 0x200;
        phase = 0x300;
        gain = static_cast<uint16_t>(0x400 + (hz & 0xF));
        return true;
    }
    uint32_t GetAlcDacWord() override { return m_alc; }
    // Appends instead of overwriting, so a test can check the order and number of switches as well
    // as the last state.
    void SetTrafficMode(bool on) override { m_traffic.push_back(on); }

    // The pointer refers to the map's own entry: adding other carriers leaves it valid, erasing
    // this one does not.
    const Carrier* Find(uint32_t inroute_id) const {
        auto found = m_carriers.find(inroute_id);
        return found == m_carriers.end() ? nullptr : &found->second;
    }

    std::map<uint32_t, Carrier> m_carriers;
    bool m_add_ok = true;
    bool m_changed = false;
    uint32_t m_alc = 0;
    uint32_t m_to = 0;
    std::vector<bool> m_traffic;
    BurstNotification m_first;
    BurstNotification m_second;
};

// Hands out pointers to its own table members, so edits to m_sct, m_fct or m_tct are seen by
// whoever still holds such a pointer. A getter returns null for an id other than m_id or when the
// matching m_have flag is off.
class BurstSiTables : public SiTableParser {
  public:
    SCT* GetSct(uint8_t id) override { return id == m_id && m_have_sct ? &m_sct : nullptr; }
    FCT* GetFct(uint8_t id) override { return id == m_id && m_have_fct ? &m_fct : nullptr; }
    TCT* GetTct(uint8_t id) override { return id == m_id && m_have_tct ? &m_tct : nullptr; }
    uint16_t GetLastSlotIndex() const override { return m_last_slot; }
    void PrintSct(Writable* out) override { out->Printf("SCT %u\r\n", m_id); }
    void PrintFct(Writable* out) override { out->Printf("FCT %u\r\n", m_id); }
    void PrintTct(Writable* out) override { out->Printf("TCT %u\r\n", m_id); }
    void PrintInfo(Writable* out) override { out->Printf("info %u\r\n", m_id); }

    // Builds the frame completely before ownership moves into m_fct; each slot id becomes one
    // group in the order given, with zero as its second member.
    void AddFrame(uint16_t id, std::vector<uint8_t> slots) {
        auto frame = std::make_unique<FCT::Frame>();
        frame->m_id = id;
        for (uint8_t slot : slots) frame->m_groups.push_back({slot, 0});
        m_fct.AddFrame(std::move(frame));
    }

    uint8_t m_id = 1;
    bool m_have_sct = true;
    bool m_have_fct = true;
    bool m_have_tct = true;
    uint16_t m_last_slot = 2047;
    SCT m_sct;
    FCT m_fct;
    TCT m_tct;
};

// The burst-event node: 170 answers a page-aligned bus address twice, the
// area's size and two zeros; mmap at that address maps the area.
class BurstNodes : public FpgaNodeSeam {
  public:
    // Only reported by Ioctl and never dereferenced; the memory itself comes from Mmap.
    static constexpr uint32_t kBusAddress = 0x4A000000;
    static constexpr size_t kGuard = 64;  // 0xEE bytes either side of the area

    // The fill covers the area as well as the guards, so a page nobody has written yet reads as
    // 0xEE bytes, not as zeros.
    BurstNodes() : m_area(kGuard + RCS_MAC_AREA_SIZE + kGuard, 0xEE) {}
    int Open(const char* path, int) override {
        // The path is recorded before the failure check, so a test can see what was asked for even
        // when the open fails.
        m_opened = path;
        if (m_fail_open) {
            errno = ENOENT;
            return -1;
        }
        return 7;
    }
    int Close(int) override { return 0; }
    ssize_t Read(int, void*, size_t) override { return -1; }
    ssize_t Write(int, const void*, size_t) override { return -1; }
    ssize_t Writev(int, const struct iovec*, int) override { return -1; }
    int Ioctl(int, unsigned long request, void* record) override {
        // Refused requests are recorded too. Any request but RCS_MAC_IOCTL_INFO fails with ENOTTY,
        // as does every request while m_fail_ioctl is set.
        m_requests.push_back(request);
        if (m_fail_ioctl || request != RCS_MAC_IOCTL_INFO) {
            errno = ENOTTY;
            return -1;
        }
        auto* at = static_cast<uint8_t*>(record);
        StoreBe32(at + RCS_MAC_INFO_ADDRESS, kBusAddress);
        StoreBe32(at + RCS_MAC_INFO_ADDRESS2, kBusAddress);
        StoreBe32(at + RCS_MAC_INFO_AREA_SIZE, m_size);
        StoreBe32(at + RCS_MAC_INFO_RESERVED1, 0);
        StoreBe32(at + RCS_MAC_INFO_RESERVED2, 0);
        return 0;
    }
    int IoctlValue(int, unsigned long, unsigned long) override { return -1; }
    void* Mmap(size_t length, int, int, int, off_t offset) override {
        // Length and offset are only noted for the test to compare; they do not change which
        // memory is returned.
        m_map_length = length;
        m_map_offset = offset;
        if (m_fail_mmap) {
            errno = ENOMEM;
            return MAP_FAILED;
        }
        // Points into the vector behind the front guard, so m_area must not be resized while the
        // mapping is in use.
        return m_area.data() + kGuard;
    }
    // The memory stays with m_area, so pages can still be read after the controller has unmapped
    // them.
    int Munmap(void*, size_t) override { return 0; }

    uint8_t* Page(size_t i) { return m_area.data() + kGuard + i * RCS_MAC_PAGE_STEP; }
    // Nothing written before or after the area.
    bool GuardsIntact() const {
        // Checks both ends in one pass: i counts forward from the first byte and backward from the
        // last.
        for (size_t i = 0; i < kGuard; ++i)
            if (m_area[i] != 0xEE || m_area[m_area.size() - 1 - i] != 0xEE) return false;
        return true;
    }
    // The header and the event words it announces.
    std::vector<uint32_t> Words(size_t page) {
        const uint8_t* at = Page(page);
        std::vector<uint32_t> words{LoadBe32(at)};
        // The low half of the header counts the header itself: 0xA0020007 announces 6 event words,
        // and the result has 7 entries. A count of zero is tested first because subtracting one
        // would wrap.
        const uint32_t n = (words[0] & 0xFFFF) ? (words[0] & 0xFFFF) - 1 : 0;
        // The cap bounds the read when the low half is no real count, such as 0xEEEE on an
        // untouched page.
        for (uint32_t i = 0; i < n && i < 4096; ++i) words.push_back(LoadBe32(at + 4 + i * 4));
        return words;
    }
    // The firmware's part: the page consumed, or held busy.
    void Consume(size_t page) { StoreBe32(Page(page), RCS_MAC_PAGE_FREE); }
    // A held page has a zero count, so Words returns just the one word 0 for it.
    void Hold(size_t page) { StoreBe32(Page(page), 0); }

    std::vector<uint8_t> m_area;
    // The size Ioctl reports. Changing it leaves the real area at RCS_MAC_AREA_SIZE, which lets a
    // test present a mismatched size.
    uint32_t m_size = RCS_MAC_AREA_SIZE;
    bool m_fail_open = false;
    bool m_fail_ioctl = false;
    bool m_fail_mmap = false;
    std::string m_opened;
    std::vector<unsigned long> m_requests;
    size_t m_map_length = 0;
    off_t m_map_offset = 0;
};

}  // namespace Morvane::Testing
