// Morvane::SAR::Layer ("sar"): segmentation and reassembly of the NMS buffers
// that the out-of-band channel carries.
//
// Outgoing buffers are cut into segments of "tx_segment_size" payload bytes,
// each behind a two-byte big-endian SAR header:
//   bits 15-10 queue id, 9-7 packet id, 6-1 segment number, 0 last.
// Segments of one buffer share its queue id (the low 6 bits of its
// m_service_level word) and a packet id that counts buffers per queue id and
// reliability class (the unreliable flag bit). The receiver rebuilds buffers
// per queue id, class and packet id, holding segments that come early for at
// most "oos_timeout" ms of the wall clock. Both directions pass buffers
// through unchanged unless the options switch them off.
//
// Ownership: PushDown answering true took the buffer (its segments wait in a
// backlog named "SAR-Segmenter" while the layer below refuses them, and the
// 100 ms timer retries); false leaves it with the caller, which happens while
// that backlog is not empty. PushUp with reassembly on always takes the
// segment. The destructor releases every queued segment and partial buffer.
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"

class Options;

namespace Morvane::SAR {

class Layer;

inline constexpr uint32_t kHeaderSize = 2;
inline constexpr int kQueueIds = 64;
inline constexpr int kPacketIds = 8;
inline constexpr int32_t kMinSegmentSize = 32;

struct Header {
    uint8_t m_queue_id = 0;   // 0-63
    uint8_t m_packet_id = 0;  // 0-7
    uint8_t m_segment = 0;    // 0-63
    bool m_last = false;

    uint16_t Pack() const {
        return static_cast<uint16_t>((m_queue_id & 0x3F) << 10 | (m_packet_id & 7) << 7 |
                                     (m_segment & 0x3F) << 1 | (m_last ? 1 : 0));
    }
    static Header Unpack(uint16_t word) {
        return {static_cast<uint8_t>(word >> 10), static_cast<uint8_t>(word >> 7 & 7),
                static_cast<uint8_t>(word >> 1 & 0x3F), (word & 1) != 0};
    }
    // The header at the front of a segment of at least two bytes.
    static Header Of(const MssgBuf* segment);
};

class Segmenter {
  public:
    Segmenter(Layer* owner, uint8_t queue_id);
    ~Segmenter();
    // Cuts the buffer into the backlog and flushes it; the buffer is taken
    // whatever happens.
    void Segment(MssgBuf* buffer);
    // The backlog down in order until the layer below refuses one: true when
    // the backlog is empty.
    bool Flush();
    const MssgQueue& Backlog() const { return m_backlog; }
    uint8_t GetPacketCounter() const { return m_packet_counter; }

  private:
    void DropBacklog();

    Layer* m_owner;
    uint8_t m_queue_id;
    uint8_t m_packet_counter = 0;
    MssgQueue m_backlog;
};

class PacketAssembly {
  public:
    explicit PacketAssembly(Layer* owner) : m_owner(owner) {}
    ~PacketAssembly();
    void Add(MssgBuf* segment, const Header& header, uint32_t now);
    const MssgQueue& OutOfOrder() const { return m_out_of_order; }
    const MssgBuf* Partial() const { return m_buffer; }
    uint8_t GetNextExpected() const { return m_next_expected; }

  private:
    // Releases the queued segments (counted as bad segment ids) and the
    // partial buffer, and starts over at segment 0.
    void Discard();
    // Whether a queued segment makes this one impossible: a queued one of the
    // same number, or a queued last segment numbered below it.
    bool Conflicts(uint8_t number) const;
    void InsertOutOfOrder(MssgBuf* segment, uint8_t number);
    // Appends the segment's data to the partial buffer and releases it; false
    // (the assembly discarded) when the data does not fit.
    bool Append(MssgBuf* segment);

    uint8_t m_next_expected = 0;
    bool m_timed = false;
    uint32_t m_first_out_of_order = 0;  // wall-clock ms, while m_timed
    MssgQueue m_out_of_order;
    MssgBuf* m_buffer = nullptr;
    Layer* m_owner;
};

class Reassembler {
  public:
    Reassembler(Layer* owner, uint8_t queue_id) : m_owner(owner), m_queue_id(queue_id) {}
    void Receive(MssgBuf* segment, uint32_t now);
    uint8_t GetExpectedPacketId() const { return m_expected_packet_id; }
    const PacketAssembly* Assembly(int packet_id) const { return m_assemblies[packet_id].get(); }

  private:
    Layer* m_owner;
    uint8_t m_queue_id;
    uint8_t m_expected_packet_id = 0;
    bool m_first_segment = true;
    std::unique_ptr<PacketAssembly> m_assemblies[kPacketIds];
};

// Index 0 serves reliable buffers, 1 unreliable ones.
struct Context {
    Context(Layer* owner, uint8_t queue_id);
    Segmenter m_segmenters[2];
    Reassembler m_reassemblers[2];
};

class Layer : public Protocol, public Timer::Periodic {
  public:
    enum ParamIndex : int {
        kRxPassthru = 0,
        kTxPassthru,
        kTxSegmentSize,
        kOosTimeout,
        kParamCount
    };
    enum CounterIndex : int {
        kRxPacketCount = 0,
        kRxMissedPacket,
        kRxSegmentCount,
        kRxBadQueueId,
        kRxBadPacketId,
        kRxBadSegmentId,
        kRxBadSegmentLength,
        kTxPacketCount,
        kTxSegmentCount,
        kCounterCount
    };
    static constexpr uint32_t kFlushPeriodMs = 100;

    Layer();
    ~Layer() override;

    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;
    bool CanPushDown(MssgBuf* buffer) override;

    // The "SAR" group when the store has one (defaults first), then StartTimer.
    virtual bool Reload(Options* options);
    // Defaults, then the owner's set: its values, "rx_passthru" from its
    // value 1 and "tx_segment_size" from its value 2 less the header.
    virtual bool ConfigureFrom(ParamSet* set);
    virtual bool StartTimer();
    // Every 100 ms: the backlogs of every context flushed again.
    void OnTimeout(uint32_t now) override;

    ParamSet& GetParams() { return m_params; }
    ParamSet& GetCounters() { return m_counters; }
    // The context of a queue id, made on first use; null when it cannot be.
    Context* GetContext(uint8_t queue_id);
    const Context* FindContext(uint8_t queue_id) const { return m_contexts[queue_id & 0x3F].get(); }
    uint32_t ContextCount() const { return static_cast<uint32_t>(m_created.size()); }

    // For the segmenters and assemblies.
    void Count(int counter, int32_t by = 1) { m_counters.IncInt(counter, by); }
    uint32_t SegmentSize() const;
    uint32_t OosTimeout() const;
    Protocol* Lower() const { return m_lower; }
    Protocol* Upper() const { return m_upper; }

  private:
    static int ClassOf(const MssgBuf* buffer) { return (buffer->m_flags & 1u) ? 1 : 0; }
    void RaiseSegmentSize();

    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_counter_values[kCounterCount];
    ParamSet m_counters;
    std::unique_ptr<Context> m_contexts[kQueueIds];
    std::vector<Context*> m_created;  // in the order they were made
};

}  // namespace Morvane::SAR
