// Test helpers of the fpga transmit drivers: a stand-in for the transmit
// shim that serves queued frames through PullTxFrame the way the shims do
// (the buffer's handle in the four bytes before the data) and records every
// pull request and every frame handed back. Header only, no GoogleTest, so
// the fuzz target and the benchmarks use it too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "net/framework/devices.h"

namespace Morvane::Testing {

class FakeTxShim : public Devices::Interface {
  public:
    using PullRequest = std::array<uint8_t, 9>;

    ~FakeTxShim() override {
        for (MssgBuf* buffer : m_queue) MssgBuf::Release(buffer, "fake-shim");
    }

    // Queues a frame of the bytes; false when no buffer could be had.
    bool Queue(const std::vector<uint8_t>& bytes) {
        MssgBuf* buffer = MssgBuf::Allocate("fake-shim", 64);
        if (buffer == nullptr) return false;
        if (!bytes.empty() && !buffer->Append(static_cast<uint32_t>(bytes.size()), bytes.data())) {
            MssgBuf::Release(buffer, "fake-shim");
            return false;
        }
        m_queue.push_back(buffer);
        return true;
    }
    // n frames of `size` bytes, each filled with its number (from `first`).
    void QueueNumbered(int n, uint32_t size = 16, uint8_t first = 1) {
        for (int i = 0; i < n; ++i)
            Queue(std::vector<uint8_t>(size, static_cast<uint8_t>(first + i)));
    }
    size_t Queued() const { return m_queue.size(); }

    uint8_t* AllocRxBuffer(uint32_t, uint32_t, uint32_t) override { return nullptr; }
    void FreeRxBuffer(uint8_t* data) override {
        ++m_freed;
        if (MssgBuf* buffer = MssgBuf::FromHandleBeforeData(data)) {
            MssgBuf::Release(buffer, "fake-shim");
        } else {
            ++m_unknown;
        }
    }
    bool ReceiveFrame(uint8_t* data, uint32_t) override {
        FreeRxBuffer(data);
        return false;
    }
    uint8_t* PullTxFrame(void* context, uint32_t* length) override {
        ++m_pulls;
        if (m_endless && m_queue.empty()) Queue(std::vector<uint8_t>(m_endless, 0x5a));
        if (context != nullptr) {
            PullRequest request;
            std::memcpy(request.data(), context, request.size());
            m_requests.push_back(request);
        }
        if (m_queue.empty()) return nullptr;
        MssgBuf* buffer = m_queue.front();
        m_queue.pop_front();
        if (!buffer->StoreHandleBeforeData()) {
            MssgBuf::Release(buffer, "fake-shim");
            return nullptr;
        }
        // As the shims do; the layers above may then pick the second carrier.
        if (context != nullptr) {
            static_cast<uint8_t*>(context)[2] = m_carriers.empty() ? 0 : m_carriers.front();
            if (!m_carriers.empty()) m_carriers.pop_front();
        }
        if (length != nullptr) *length = buffer->m_length;
        return buffer->Data();
    }

    std::deque<MssgBuf*> m_queue;
    std::vector<PullRequest> m_requests;
    // The carrier byte each served pull request comes back with, in turn (0
    // once used up).
    std::deque<uint8_t> m_carriers;
    // Non-zero: a frame of that many bytes is made whenever the queue is empty.
    uint32_t m_endless = 0;
    int m_pulls = 0;
    int m_freed = 0;
    int m_unknown = 0;  // pointers handed back that led to no buffer
};

}  // namespace Morvane::Testing
