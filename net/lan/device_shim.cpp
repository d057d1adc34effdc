#include "net/lan/device_shim.h"

#include <strings.h>

#include <mutex>
#include <string>
#include <unordered_set>

#include "foundation/core/report_event.h"
#include "foundation/core/trace.h"
#include "net/lan/device_shim_texts.h"

namespace Morvane {

namespace T = DeviceShimTexts;

namespace {

const ParamDef kStatDefs[DeviceShim::kStatCount] = {
    {"rx_errors", Value(uint32_t{0})},     {"rx_bursts", Value(uint32_t{0})},
    {"rx_bytes", Value(uint32_t{0})},      {"rx_count", Value(uint32_t{0})},
    {"tx_errors", Value(uint32_t{0})},     {"tx_bursts", Value(uint32_t{0})},
    {"tx_bytes", Value(uint32_t{0})},      {"tx_count", Value(uint32_t{0})},
    {"num_pulldown", Value(uint32_t{0})},  {"num_pulldown_needed", Value(uint32_t{0})},
    {"num_push_down", Value(uint32_t{0})},
};

// Buffers keep their owner's and releaser's text as a bare pointer, and a
// buffer may outlive the shim that allocated it: the text lives for the
// process.
const char* LastingText(const char* text) {
    static std::mutex* lock = new std::mutex;
    static auto* texts = new std::unordered_set<std::string>;
    std::lock_guard<std::mutex> hold(*lock);
    return texts->insert(text ? text : "").first->c_str();
}

}  // namespace

DeviceShim::DeviceShim(const char* name, uint32_t rx_headroom, uint32_t tx_queue_limit)
    : Protocol(name),
      Periodic(name),
      m_label(LastingText(Protocol::m_name.c_str())),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_tx_queue(Morvane::string(name ? name : "")),
      m_rx_headroom(rx_headroom),
      m_tx_queue_limit(tx_queue_limit) {
    m_stats.Reset();
}

DeviceShim::~DeviceShim() {
    // The queue's name stays in the pool's records after the queue is gone.
    const char* releaser = LastingText(m_tx_queue.GetName().c_str());
    while (MssgBuf* buffer = m_tx_queue.First()) {
        m_tx_queue.Remove(buffer);
        MssgBuf::Release(buffer, releaser);
    }
}

bool DeviceShim::PushDown(MssgBuf* buffer) {
    if (!buffer) return false;
    ++m_pushes;
    m_stats.IncUInt(kNumPushDown);
    bool queued = m_tx_queue.Count() < m_tx_queue_limit && m_tx_queue.PushBack(buffer);
    if (!queued) {
        m_stats.IncUInt(kTxErrors);
        ++m_drops;
    }
    KickDriver();
    return queued;
}

uintptr_t DeviceShim::SignalDown(uintptr_t, uintptr_t) {
    m_stats.IncUInt(kNumPulldownNeeded);
    KickDriver();
    return 0;
}

uint8_t* DeviceShim::AllocRxBuffer(uint32_t size, uint32_t align, uint32_t reserve) {
    MssgBuf* buffer = MssgBuf::Allocate(m_label, m_rx_headroom);
    if (!buffer) return nullptr;
    if (align == 0) align = 1;
    const uint32_t misalign =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer->Data()) % uintptr_t{align});
    const uint64_t pad = (align - misalign) % align;
    const uint64_t start = uint64_t{buffer->m_headroom} + pad + reserve;
    if (start < MssgBuf::kDataSize && start >= 4 && MssgBuf::kDataSize - start >= size) {
        buffer->m_headroom = static_cast<uint32_t>(start);
        buffer->m_length = 0;
        if (buffer->StoreHandleBeforeData()) return buffer->Data();
    }
    MssgBuf::Release(buffer, m_label);
    return nullptr;
}

MssgBuf* DeviceShim::BufferOf(const uint8_t* data) {
    MssgBuf* buffer = MssgBuf::FromHandleBeforeData(data);
    if (!buffer) {
        m_stats.IncUInt(kRxErrors);
        TraceLevelPrintf(0, T::kUnknownFrame, m_label);
    }
    return buffer;
}

void DeviceShim::FreeRxBuffer(uint8_t* data) {
    if (MssgBuf* buffer = BufferOf(data)) MssgBuf::Release(buffer, m_label);
}

bool DeviceShim::ReceiveFrame(uint8_t* data, uint32_t length) {
    MssgBuf* buffer = BufferOf(data);
    if (!buffer) return false;
    if (length <= MssgBuf::kDataSize - buffer->m_headroom) buffer->m_length = length;
    m_stats.IncUInt(kRxCount);
    m_stats.IncUInt(kRxBursts);
    m_stats.IncUInt(kRxBytes, length);
    if (m_upper && m_upper->PushUp(buffer)) return true;
    MssgBuf::Release(buffer, m_label);
    return false;
}

uint8_t* DeviceShim::PullTxFrame(void* context, uint32_t* length) {
    m_stats.IncUInt(kNumPulldown);
    MssgBuf* buffer = m_tx_queue.First();
    if (buffer) {
        m_tx_queue.Remove(buffer);
    } else if (m_upper) {
        buffer = m_upper->PullDown(context);
    }
    uint8_t* data = nullptr;
    if (buffer) {
        if (buffer->StoreHandleBeforeData()) {
            if (length) *length = buffer->m_length;
            m_stats.IncUInt(kTxBursts);
            m_stats.IncUInt(kTxBytes, buffer->m_length);
            data = buffer->Data();
        } else {
            MssgBuf::Release(buffer, m_label);
        }
    }
    m_stats.IncUInt(kTxCount);
    return data;
}

uint32_t DeviceShim::GetTxQueueLength() { return m_tx_queue.Count(); }

void DeviceShim::ReportSaturation() {
    if (m_drops != 0) {
        GetEventReportSinks().console(T::kSaturated, m_label, m_drops, m_pushes);
        m_drops = 0;
    }
    m_pushes = 0;
}

void DeviceShim::OnTimeout(uint32_t) { ReportSaturation(); }

int DeviceShim::ConsoleCommand(void* context, Writable* session, int argc,
                               const char* const argv[]) {
    auto* shim = static_cast<DeviceShim*>(context);
    if (!shim || !session) return 0;
    const char* word = argc > 1 && argv && argv[1] ? argv[1] : nullptr;
    if (!word) {
        session->Printf("%s", T::kUsage);
    } else if (strcasecmp(word, "stats") == 0) {
        shim->m_stats.HandleCommand(session, argc - 2, argv + 2);
    } else if (strcasecmp(word, "queue") == 0) {
        session->Printf(T::kQueue, shim->m_tx_queue_limit,
                        static_cast<int>(shim->GetTxQueueLength()));
    }
    return 0;
}

}  // namespace Morvane
