#include "link/sar/sar_layer.h"

#include <sys/time.h>

#include "foundation/core/byte_order.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"

namespace Morvane::SAR {

namespace {

const ParamDef kParamDefs[Layer::kParamCount] = {
    {"rx_passthru", Value(1)},
    {"tx_passthru", Value(1)},
    {"tx_segment_size", Value(70)},
    {"oos_timeout", Value(50)},
};

const ParamDef kCounterDefs[Layer::kCounterCount] = {
    {"rx_packet_count", Value(0)},       {"rx_missed_packet", Value(0)},
    {"rx_segment_count", Value(0)},      {"rx_bad_queue_id", Value(0)},
    {"rx_bad_packet_id", Value(0)},      {"rx_bad_segment_id", Value(0)},
    {"rx_bad_segment_length", Value(0)}, {"tx_packet_count", Value(0)},
    {"tx_segment_count", Value(0)},
};

constexpr const char kSegmenterOwner[] = "SAR-Segmenter";
constexpr const char kOwner[] = "SAR";

uint32_t WallClockMs() {
    timeval now{};
    GetWallClock(&now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_usec) / 1000u);
}

}  // namespace

Header Header::Of(const MssgBuf* segment) { return Unpack(LoadBe16(segment->Data())); }

// Segmenter

Segmenter::Segmenter(Layer* owner, uint8_t queue_id)
    : m_owner(owner), m_queue_id(queue_id), m_backlog(string(kSegmenterOwner)) {}

Segmenter::~Segmenter() { DropBacklog(); }

void Segmenter::DropBacklog() {
    while (MssgBuf* segment = m_backlog.First()) {
        m_backlog.Remove(segment);
        MssgBuf::Release(segment, kSegmenterOwner);
    }
}

void Segmenter::Segment(MssgBuf* buffer) {
    ++m_packet_counter;
    Header header;
    header.m_queue_id = m_queue_id;
    header.m_packet_id = m_packet_counter & 7;
    const uint32_t size = m_owner->SegmentSize();
    for (uint8_t k = 0;; ++k) {
        MssgBuf* segment = buffer;
        header.m_segment = k;
        header.m_last = buffer->m_length <= size;
        if (!header.m_last) {
            segment = MssgBuf::Allocate(kSegmenterOwner, MssgBuf::kNormalHeadroom);
            if (segment != nullptr) {
                MssgBuf::CopyMeta(segment, buffer);
                if (!MssgBuf::MoveFrom(segment, buffer, size)) {
                    MssgBuf::Release(segment, kSegmenterOwner);
                    segment = nullptr;
                }
            }
        }
        if (segment == nullptr || !segment->Prepend(kHeaderSize)) {
            if (segment != nullptr && segment != buffer) MssgBuf::Release(segment, kSegmenterOwner);
            DropBacklog();
            MssgBuf::Release(buffer, kSegmenterOwner);
            return;
        }
        StoreBe16(segment->Data(), header.Pack());
        m_backlog.PushBack(segment);
        m_owner->Count(Layer::kTxSegmentCount);
        if (header.m_last) break;
    }
    m_owner->Count(Layer::kTxPacketCount);
    Flush();
}

bool Segmenter::Flush() {
    while (MssgBuf* segment = m_backlog.First()) {
        m_backlog.Remove(segment);
        Protocol* lower = m_owner->Lower();
        if (lower == nullptr || !lower->PushDown(segment)) {
            m_backlog.PushFront(segment);
            return false;
        }
    }
    return true;
}

// PacketAssembly

PacketAssembly::~PacketAssembly() {
    while (MssgBuf* segment = m_out_of_order.First()) {
        m_out_of_order.Remove(segment);
        MssgBuf::Release(segment, kOwner);
    }
    if (m_buffer) MssgBuf::Release(m_buffer, kOwner);
}

void PacketAssembly::Discard() {
    while (MssgBuf* segment = m_out_of_order.First()) {
        m_out_of_order.Remove(segment);
        m_owner->Count(Layer::kRxBadSegmentId);
        MssgBuf::Release(segment, kOwner);
    }
    if (m_buffer) {
        MssgBuf::Release(m_buffer, kOwner);
        m_buffer = nullptr;
    }
    m_next_expected = 0;
    m_timed = false;
}

bool PacketAssembly::Conflicts(uint8_t number) const {
    for (const MssgBuf* queued = m_out_of_order.First(); queued;
         queued = m_out_of_order.Next(queued)) {
        const Header header = Header::Of(queued);
        if (header.m_segment > number) return false;
        if (header.m_segment == number || header.m_last) return true;
    }
    return false;
}

void PacketAssembly::InsertOutOfOrder(MssgBuf* segment, uint8_t number) {
    if (m_out_of_order.IsEmpty()) {
        m_out_of_order.PushBack(segment);
        return;
    }
    // After the last queued segment numbered at or below this one.
    MssgBuf* after = nullptr;
    for (MssgBuf* queued = m_out_of_order.First(); queued; queued = m_out_of_order.Next(queued)) {
        if (Header::Of(queued).m_segment > number) break;
        after = queued;
    }
    if (after == nullptr)
        m_out_of_order.PushFront(segment);
    else
        m_out_of_order.InsertAfter(segment, after);
}

bool PacketAssembly::Append(MssgBuf* segment) {
    if (!segment->StripFront(kHeaderSize) ||
        !MssgBuf::MoveFrom(m_buffer, segment, segment->m_length)) {
        m_owner->Count(Layer::kRxBadSegmentLength);
        MssgBuf::Release(segment, kOwner);
        Discard();
        return false;
    }
    MssgBuf::Release(segment, kOwner);
    m_owner->Count(Layer::kRxSegmentCount);
    return true;
}

void PacketAssembly::Add(MssgBuf* segment, const Header& header, uint32_t now) {
    if (!m_out_of_order.IsEmpty() && m_timed && now - m_first_out_of_order > m_owner->OosTimeout())
        Discard();
    // A segment that cannot belong to the packet being rebuilt starts it over.
    if (!m_out_of_order.IsEmpty() && Conflicts(header.m_segment)) Discard();
    if (header.m_segment < m_next_expected) Discard();
    if (header.m_segment != m_next_expected) {
        if (m_out_of_order.IsEmpty()) {
            m_timed = true;
            m_first_out_of_order = now;
        }
        InsertOutOfOrder(segment, header.m_segment);
        return;
    }

    bool last = header.m_last;
    if (m_buffer == nullptr) {
        m_buffer = segment;
        if (!last) MssgBuf::NormaliseHeadroom(m_buffer);
        m_owner->Count(Layer::kRxSegmentCount);
    } else if (!Append(segment)) {
        return;
    }
    ++m_next_expected;
    while (!last) {
        MssgBuf* queued = m_out_of_order.First();
        if (queued == nullptr) break;
        const Header next = Header::Of(queued);
        if (next.m_segment != m_next_expected) break;
        m_out_of_order.Remove(queued);
        if (!Append(queued)) return;
        last = next.m_last;
        ++m_next_expected;
    }
    if (m_out_of_order.IsEmpty()) m_timed = false;
    if (!last) return;

    MssgBuf* whole = m_buffer;
    m_buffer = nullptr;
    m_next_expected = 0;
    m_owner->Count(Layer::kRxPacketCount);
    if (!whole->StripFront(kHeaderSize)) {
        MssgBuf::Release(whole, kOwner);
        return;
    }
    Protocol* upper = m_owner->Upper();
    if (upper == nullptr || !upper->PushUp(whole)) MssgBuf::Release(whole, kOwner);
}

// Reassembler

void Reassembler::Receive(MssgBuf* segment, uint32_t now) {
    const Header header = Header::Of(segment);
    if (header.m_queue_id != m_queue_id) {
        m_owner->Count(Layer::kRxBadQueueId);
        MssgBuf::Release(segment, kOwner);
        return;
    }
    if (header.m_packet_id != m_expected_packet_id) {
        if (!m_first_segment) m_owner->Count(Layer::kRxMissedPacket);
        m_expected_packet_id = header.m_packet_id;
    }
    m_first_segment = false;
    if (header.m_last) m_expected_packet_id = (header.m_packet_id + 1) & 7;
    std::unique_ptr<PacketAssembly>& assembly = m_assemblies[header.m_packet_id];
    if (!assembly) assembly = std::make_unique<PacketAssembly>(m_owner);
    assembly->Add(segment, header, now);
}

// Context and Layer

Context::Context(Layer* owner, uint8_t queue_id)
    : m_segmenters{{owner, queue_id}, {owner, queue_id}},
      m_reassemblers{{owner, queue_id}, {owner, queue_id}} {}

Layer::Layer()
    : Protocol(string("sar")),
      Timer::Periodic("sar"),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_counters(kCounterCount, m_counter_values, kCounterDefs) {
    m_params.Reset();
    m_counters.Reset();
}

Layer::~Layer() { Deactivate(); }

uint32_t Layer::SegmentSize() const {
    const int32_t size = m_params.GetInt(kTxSegmentSize);
    return static_cast<uint32_t>(size < kMinSegmentSize ? kMinSegmentSize : size);
}

uint32_t Layer::OosTimeout() const {
    const int32_t timeout = m_params.GetInt(kOosTimeout);
    return timeout < 0 ? 0u : static_cast<uint32_t>(timeout);
}

void Layer::RaiseSegmentSize() {
    if (m_params.GetInt(kTxSegmentSize) < kMinSegmentSize)
        m_params.SetInt(kTxSegmentSize, kMinSegmentSize);
}

Context* Layer::GetContext(uint8_t queue_id) {
    std::unique_ptr<Context>& context = m_contexts[queue_id & 0x3F];
    if (!context) {
        context = std::make_unique<Context>(this, static_cast<uint8_t>(queue_id & 0x3F));
        m_created.push_back(context.get());
    }
    return context.get();
}

bool Layer::Reload(Options* options) {
    Group* group = options ? options->FindGroup("SAR") : nullptr;
    if (group) {
        m_params.ResetToDefaults();
        m_params.Load(group);
        RaiseSegmentSize();
    }
    return StartTimer();
}

bool Layer::ConfigureFrom(ParamSet* set) {
    m_params.ResetToDefaults();
    if (set) {
        m_params.CopyFrom(*set);
        m_params.SetInt(kRxPassthru, set->GetInt(1));
        m_params.SetInt(kTxSegmentSize, set->GetInt(2) - static_cast<int32_t>(kHeaderSize));
    }
    RaiseSegmentSize();
    return StartTimer();
}

bool Layer::StartTimer() { return Start(kFlushPeriodMs); }

void Layer::OnTimeout(uint32_t) {
    for (Context* context : m_created) {
        context->m_segmenters[0].Flush();
        context->m_segmenters[1].Flush();
    }
}

bool Layer::PushDown(MssgBuf* buffer) {
    if (m_params.GetInt(kTxPassthru) != 0) return m_lower ? m_lower->PushDown(buffer) : false;
    if (buffer == nullptr) return false;
    Context* context = GetContext(static_cast<uint8_t>(buffer->m_service_level & 0x3F));
    if (context == nullptr) return false;
    Segmenter& segmenter = context->m_segmenters[ClassOf(buffer)];
    if (!segmenter.Flush()) return false;
    segmenter.Segment(buffer);
    return true;
}

bool Layer::CanPushDown(MssgBuf* buffer) {
    if (m_params.GetInt(kTxPassthru) != 0) return m_lower ? m_lower->CanPushDown(buffer) : false;
    if (buffer == nullptr) return false;
    Context* context = GetContext(static_cast<uint8_t>(buffer->m_service_level & 0x3F));
    return context != nullptr && context->m_segmenters[ClassOf(buffer)].Flush();
}

bool Layer::PushUp(MssgBuf* buffer) {
    if (m_params.GetInt(kRxPassthru) != 0) return m_upper ? m_upper->PushUp(buffer) : false;
    if (buffer == nullptr) return false;
    // A frame too short for its header would be read past its end.
    if (buffer->m_length < kHeaderSize) {
        Count(kRxBadSegmentLength);
        MssgBuf::Release(buffer, kOwner);
        return true;
    }
    const Header header = Header::Of(buffer);
    Context* context = GetContext(header.m_queue_id);
    if (context == nullptr) return false;
    context->m_reassemblers[ClassOf(buffer)].Receive(buffer, WallClockMs());
    return true;
}

}  // namespace Morvane::SAR
