#pragma once

// The driven ends of a transmit path for tests.
//
// TrafficSource pushes packets into a layer, per tick a number of packets of
// each of its rows (service level, a fixed size or a seeded range, reliable
// or not, HDLC word, session tag), and counts what the layer refused. What it
// pushes can be recorded per row, so that a test compares it with what came
// out at the far end. SlotSource stands for the transmit opportunities: per
// frame a number of slots, each pulling the layer above once with a pull
// context, as the TDMA layer does; it records the frames, the empty slots
// and the bytes, and hands the frames on or releases them. Given a slot plan
// instead, each frame pulls one slot per entry with the descriptor the TDMA
// burst writer builds (flag bytes 1, the slot's VR, inroute and mesh
// permission) and shows every slot, carried or empty, to an observer.
//
// Both move the manual clock and the test timer manager together, so that
// the timers of the layers (the core's tick, the choppers' waits) fire as the
// driven time passes. Header only, without GoogleTest.

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/core/pull_request.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/testing/packet_support.h"
#include "qos/distributor/buffer_words.h"

namespace Morvane::Testing {

// The clock and the timers a test drives.
struct DrivenTime {
    ManualClock* m_clock;
    Timer::Manager* m_timers;

    void Advance(uint32_t ms) {
        m_clock->AdvanceMs(ms);
        m_timers->RunExpired();
    }
};

class TrafficSource {
  public:
    struct Row {
        uint32_t service_level = 0;
        uint32_t min_size = 100;  // bytes; a range when max_size is larger
        uint32_t max_size = 0;
        uint32_t per_tick = 1;
        bool reliable = true;
        uint32_t hdlc = 0;
        uint32_t tag = QoS::kNoSessionTag;
        uint16_t mux_key = 0;  // the virtual remote a distributor MUX sends it to
    };
    struct Counts {
        uint64_t pushed = 0;
        uint64_t refused = 0;
        uint64_t bytes = 0;  // of the packets taken
    };

    // Packets go into target; seed starts the size draws.
    TrafficSource(Protocol* target, uint32_t seed = 1) : m_target(target), m_seed(seed) {}

    size_t AddRow(const Row& row) {
        m_rows.push_back(row);
        m_counts.emplace_back();
        m_sent.emplace_back();
        m_sequence.push_back(0);
        return m_rows.size() - 1;
    }
    // Keeps the bytes of every packet taken, per row.
    void Record(bool on) { m_record = on; }

    // One tick's packets of every row, rows in turn.
    void Push() {
        uint32_t most = 0;
        for (const Row& row : m_rows) most = row.per_tick > most ? row.per_tick : most;
        for (uint32_t n = 0; n < most; ++n) {
            for (size_t i = 0; i < m_rows.size(); ++i) {
                if (n < m_rows[i].per_tick) PushOne(i);
            }
        }
    }
    void Tick(DrivenTime& time, uint32_t ms) {
        time.Advance(ms);
        Push();
    }

    const Counts& GetCounts(size_t row) const { return m_counts[row]; }
    const std::vector<Bytes>& Sent(size_t row) const { return m_sent[row]; }

  private:
    uint32_t NextDraw() {
        m_seed = m_seed * 1103515245u + 12345u;
        return m_seed >> 8;
    }
    // Bytes that name their row and sequence number in front, so a mix-up
    // shows in a comparison.
    Bytes Content(size_t row, uint32_t length) {
        Bytes bytes(length);
        const uint32_t sequence = m_sequence[row]++;
        for (uint32_t i = 0; i < length; ++i)
            bytes[i] = static_cast<uint8_t>(sequence * 13 + row * 101 + i * 7);
        if (length >= 4) StoreBe32(bytes.data(), static_cast<uint32_t>(row << 24) | sequence);
        return bytes;
    }
    void PushOne(size_t i) {
        const Row& row = m_rows[i];
        uint32_t length = row.min_size;
        if (row.max_size > row.min_size) length += NextDraw() % (row.max_size - row.min_size + 1);
        Bytes bytes = Content(i, length);
        MssgBuf* packet = BufferOf(bytes, MssgBuf::kNormalHeadroom);
        if (packet == nullptr) return;
        packet->m_service_level = row.service_level;
        if (!row.reliable) packet->m_flags |= QoS::kFlagUnreliable;
        packet->m_sat_mac_id = row.hdlc;
        packet->m_packet_id = row.tag;
        packet->m_mux_key = row.mux_key;
        Counts& counts = m_counts[i];
        ++counts.pushed;
        if (!m_target->PushDown(packet)) {
            ++counts.refused;
            MssgBuf::Release(packet, "TrafficSource");
            return;
        }
        counts.bytes += length;
        if (m_record) m_sent[i].push_back(std::move(bytes));
    }

    Protocol* m_target;
    uint32_t m_seed;
    std::vector<Row> m_rows;
    std::vector<Counts> m_counts;
    std::vector<std::vector<Bytes>> m_sent;
    std::vector<uint32_t> m_sequence;
    bool m_record = false;
};

class SlotSource {
  public:
    // Receives each frame pulled and owns it from then on.
    using FrameSink = std::function<void(MssgBuf*)>;
    // One slot of a planned frame. A free slot is one of the VR number the
    // time plan opens to any VR.
    struct PlannedSlot {
        uint16_t vr = 0;
        uint16_t inroute = 0;
        uint16_t mesh_permission = 0;
    };
    // Sees every planned slot right after its pull: the descriptor as the
    // layer above left it and the frame, or null for an empty slot.
    using SlotObserver =
        std::function<void(const PlannedSlot&, const uint8_t* descriptor, const MssgBuf* frame)>;

    SlotSource(Protocol* above, uint32_t slots_per_frame, const PullRequest& context)
        : m_above(above), m_slots(slots_per_frame), m_context(context) {}
    SlotSource(Protocol* above, std::vector<PlannedSlot> plan)
        : m_above(above), m_slots(0), m_plan(std::move(plan)) {}

    // Without a sink the frames are recorded by length and released.
    void SetSink(FrameSink sink) { m_sink = std::move(sink); }
    void SetSlots(uint32_t slots) { m_slots = slots; }
    void SetPlan(std::vector<PlannedSlot> plan) { m_plan = std::move(plan); }
    void SetObserver(SlotObserver observer) { m_observer = std::move(observer); }

    // One frame: every slot pulls once.
    void Frame() {
        if (!m_plan.empty()) {
            for (const PlannedSlot& slot : m_plan) {
                uint8_t descriptor[9] = {1, 1, 0};
                StoreBe16(descriptor + 3, slot.vr);
                StoreBe16(descriptor + 5, slot.inroute);
                StoreBe16(descriptor + 7, slot.mesh_permission);
                MssgBuf* frame = m_above->PullDown(descriptor);
                if (m_observer) m_observer(slot, descriptor, frame);
                Count(frame);
            }
            return;
        }
        for (uint32_t i = 0; i < m_slots; ++i) {
            PullRequest request = m_context;
            Count(m_above->PullDown(request.m_bytes));
        }
    }
    void Tick(DrivenTime& time, uint32_t ms) {
        time.Advance(ms);
        Frame();
    }

    uint64_t Frames() const { return m_frames; }
    uint64_t Empty() const { return m_empty; }
    uint64_t ByteCount() const { return m_bytes; }
    const std::vector<uint32_t>& Lengths() const { return m_lengths; }

  private:
    void Count(MssgBuf* frame) {
        if (frame == nullptr) {
            ++m_empty;
            return;
        }
        ++m_frames;
        m_bytes += frame->m_length;
        m_lengths.push_back(frame->m_length);
        if (m_sink) {
            m_sink(frame);
        } else {
            MssgBuf::Release(frame, "SlotSource");
        }
    }

    Protocol* m_above;
    uint32_t m_slots;
    std::vector<PlannedSlot> m_plan;
    SlotObserver m_observer;
    PullRequest m_context;
    FrameSink m_sink;
    uint64_t m_frames = 0;
    uint64_t m_empty = 0;
    uint64_t m_bytes = 0;
    std::vector<uint32_t> m_lengths;
};

}  // namespace Morvane::Testing
