#include "net/sat/fpga_shim.h"

#include <cstring>

#include "foundation/core/trace.h"
#include "messages/xdr/xdr_helpers.h"

namespace Morvane {

namespace {

constexpr const char kCorruptPrefix[] =
    "FPGAShim: PushUpBuffer() - Corrupt MssgBuf (prefix missing or zero)!\n";
constexpr const char kCorruptTooSmall[] =
    "FPGAShim: PushUpBuffer() - Corrupt MssgBuf (too small)!\n";
constexpr const char kOutOfMemory[] = "FPGAShim: PushUpBuffer() - Out of Memory!\n";

// The pull record's byte the device shims clear when they return a frame.
constexpr size_t kPullServedByte = 2;

}  // namespace

FPGAShim::FPGAShim(const char* name, uint32_t rx_headroom, uint32_t tx_queue_limit)
    : DeviceShim(name, rx_headroom, tx_queue_limit) {}

bool FPGAShim::AddTxPrefix(MssgBuf* buffer) {
    const uint32_t length = buffer->m_length;
    if (buffer->m_headroom < kTxPrefixSize || !buffer->Prepend(kTxPrefixSize)) return false;
    StoreBe32(buffer->Data(), length + (kTxPrefixSize - 4));
    return true;
}

bool FPGAShim::PushDown(MssgBuf* buffer) {
    if (!buffer) return false;
    if (!AddTxPrefix(buffer)) {
        m_stats.IncUInt(kTxErrors);
        MssgBuf::Release(buffer, m_label);
        return true;
    }
    if (DeviceShim::PushDown(buffer)) return true;
    if (buffer->m_length >= kTxPrefixSize) {
        buffer->m_length -= kTxPrefixSize;
        buffer->m_headroom += kTxPrefixSize;
    }
    return false;
}

uint8_t* FPGAShim::AllocRxBuffer(uint32_t size, uint32_t align, uint32_t reserve) {
    m_rx_align = align;
    m_rx_offset = reserve;
    return DeviceShim::AllocRxBuffer(size, align, reserve);
}

bool FPGAShim::ReceiveFrame(uint8_t* data, uint32_t length) {
    MssgBuf* buffer = BufferOf(data);
    if (!buffer) return false;
    if (length <= MssgBuf::kDataSize - buffer->m_headroom) buffer->m_length = length;

    bool all_taken = true;
    while (buffer) {
        if (buffer->m_length < kRecordLengthSize || LoadBe32(buffer->Data()) == 0) {
            TraceLevelPrintf(0, kCorruptPrefix);
            m_stats.IncUInt(kRxErrors);
            MssgBuf::Release(buffer, m_label);
            return false;
        }
        const uint32_t record = LoadBe32(buffer->Data());
        buffer->m_headroom += kRecordLengthSize;
        buffer->m_length -= kRecordLengthSize;
        if (buffer->m_length < record) {
            TraceLevelPrintf(0, kCorruptTooSmall);
            m_stats.IncUInt(kRxErrors);
            MssgBuf::Release(buffer, m_label);
            return false;
        }

        // Only the records behind this one move, into a buffer of their own.
        MssgBuf* rest = nullptr;
        if (buffer->m_length > record) {
            const uint32_t rest_length = buffer->m_length - record;
            uint8_t* rest_data = AllocRxBuffer(rest_length, m_rx_align, m_rx_offset);
            rest = rest_data ? MssgBuf::FromHandleBeforeData(rest_data) : nullptr;
            if (!rest) {
                TraceLevelPrintf(3, kOutOfMemory);
                m_stats.IncUInt(kRxErrors);
                MssgBuf::Release(buffer, m_label);
                return false;
            }
            memcpy(rest->Data(), buffer->Data() + record, rest_length);
            rest->m_length = rest_length;
            buffer->m_length = record;
        }

        m_stats.IncUInt(kRxBursts);
        m_stats.IncUInt(kRxBytes, record);
        m_stats.IncUInt(kRxCount);
        if (!m_upper || !m_upper->PushUp(buffer)) {
            MssgBuf::Release(buffer, m_label);
            all_taken = false;
        }
        buffer = rest;
    }
    return all_taken;
}

uint8_t* FPGAShim::ServeFrame(MssgBuf* buffer, void* context, uint32_t* length) {
    // A frame without room for its handle cannot reach the driver; it left
    // its queue or the layer above already, so it is dropped here.
    if (!buffer->StoreHandleBeforeData()) {
        m_stats.IncUInt(kTxErrors);
        MssgBuf::Release(buffer, m_label);
        return nullptr;
    }
    if (length) *length = buffer->m_length;
    if (context) static_cast<uint8_t*>(context)[kPullServedByte] = 0;
    m_stats.IncUInt(kTxBursts);
    m_stats.IncUInt(kTxBytes, buffer->m_length);
    return buffer->Data();
}

MssgBuf* FPGAShim::PullFromAbove(void* context) {
    if (!m_upper) return nullptr;
    MssgBuf* buffer = m_upper->PullDown(context);
    if (buffer && !AddTxPrefix(buffer)) {
        m_stats.IncUInt(kTxErrors);
        MssgBuf::Release(buffer, m_label);
        buffer = nullptr;
    }
    return buffer;
}

uint8_t* FPGAShim::PullTxFrame(void* context, uint32_t* length) {
    m_stats.IncUInt(kNumPulldown);
    MssgBuf* buffer = m_tx_queue.Remove(m_tx_queue.First());
    if (!buffer) buffer = PullFromAbove(context);
    // The pull may have pushed something into the queue on its way.
    if (!buffer) buffer = m_tx_queue.Remove(m_tx_queue.First());
    uint8_t* data = buffer ? ServeFrame(buffer, context, length) : nullptr;
    m_stats.IncUInt(kTxCount);
    return data;
}

uint32_t FPGAShim::GetTxQueueLength() {
    uint32_t depth = DeviceShim::GetTxQueueLength();
    if (m_tx_control) depth += m_tx_control->GetQueueDepth();
    return depth;
}

void FPGAShim::SetRxControl(Devices::RxControl* control) { m_rx_control = control; }

void FPGAShim::SetTxControl(Devices::TxControl* control) { m_tx_control = control; }

bool TDMAShim::ReceiveFrame(uint8_t* data, uint32_t length) {
    return DeviceShim::ReceiveFrame(data, length);
}

uint8_t* TDMAShim::PullTxFrame(void* context, uint32_t* length) {
    if (m_tx_mode > 2) return FPGAShim::PullTxFrame(context, length);
    m_stats.IncUInt(kNumPulldown);
    while (MssgBuf* stale = m_tx_queue.Remove(m_tx_queue.First())) {
        MssgBuf::Release(stale, m_label);
    }
    MssgBuf* buffer = PullFromAbove(context);
    uint8_t* data = buffer ? ServeFrame(buffer, context, length) : nullptr;
    m_stats.IncUInt(kTxCount);
    return data;
}

}  // namespace Morvane
