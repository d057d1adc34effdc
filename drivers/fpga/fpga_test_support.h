// Test helpers of the fpga drivers: a stack side that hands out and takes
// back buffers the way the shims do, and a bench of the simulated module, a
// private loop and a simulated root. For tests, benchmarks and fuzz targets.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "drivers/fpga/fpga_node_seam.h"
#include "foundation/core/byte_order.h"
#include "foundation/loop/event_loop.h"
#include "net/framework/devices.h"
#include "platform/sim/sim_fpga.h"

namespace Morvane::FpgaTesting {

// Buffers of the shims' size; the four bytes before each data pointer hold
// the buffer's index, big-endian, as the shims keep a buffer's handle there.
class TestShim : public Devices::Interface {
  public:
    static constexpr uint32_t kDataSize = 1756;

    explicit TestShim(uint32_t buffers = 64) : m_blocks(buffers), m_in_use(buffers, false) {
        for (auto& block : m_blocks) block = std::make_unique<uint8_t[]>(kBlockSize);
    }

    uint8_t* AllocRxBuffer(uint32_t size, uint32_t align, uint32_t reserve) override {
        m_last_size = size;
        m_last_align = align;
        m_last_reserve = reserve;
        ++m_allocs;
        if (m_refuse > 0) {
            --m_refuse;
            return nullptr;
        }
        for (uint32_t i = 0; i < m_blocks.size(); ++i) {
            if (m_in_use[i]) continue;
            uint8_t* data = Place(i, size, align, reserve);
            if (data == nullptr) return nullptr;
            m_in_use[i] = true;
            return data;
        }
        return nullptr;
    }
    void FreeRxBuffer(uint8_t* data) override {
        const uint32_t i = LoadBe32(data - 4);
        if (i < m_in_use.size()) m_in_use[i] = false;
        ++m_frees;
    }
    bool ReceiveFrame(uint8_t* data, uint32_t length) override {
        m_received.emplace_back(data, data + length);
        m_received_data.push_back(data);
        FreeRxBuffer(data);
        return true;
    }
    // The frames queued with QueueTx, in order; null when none is left.
    uint8_t* PullTxFrame(void* context, uint32_t* length) override {
        m_pull_contexts.push_back(context);
        if (m_tx.empty()) return nullptr;
        const std::vector<uint8_t> frame = std::move(m_tx.front());
        m_tx.pop_front();
        uint8_t* data = AllocRxBuffer(static_cast<uint32_t>(frame.size()), 4, 0);
        if (data == nullptr) return nullptr;
        if (!frame.empty()) std::memcpy(data, frame.data(), frame.size());
        *length = static_cast<uint32_t>(frame.size());
        return data;
    }

    void QueueTx(std::vector<uint8_t> frame) { m_tx.push_back(std::move(frame)); }
    // The next count allocations fail.
    void RefuseNext(int count) { m_refuse = count; }
    uint32_t Outstanding() const {
        uint32_t n = 0;
        for (bool used : m_in_use) n += used;
        return n;
    }

    std::vector<std::vector<uint8_t>> m_received;
    std::vector<const uint8_t*> m_received_data;
    std::deque<std::vector<uint8_t>> m_tx;
    std::vector<void*> m_pull_contexts;
    uint32_t m_last_size = 0;
    uint32_t m_last_align = 0;
    uint32_t m_last_reserve = 0;
    uint32_t m_allocs = 0;
    uint32_t m_frees = 0;

  private:
    static constexpr uint32_t kBlockSize = kDataSize + 64;

    // The data pointer of block i: handle room before it, p - reserve a
    // multiple of align, size bytes behind it inside the data area.
    uint8_t* Place(uint32_t i, uint32_t size, uint32_t align, uint32_t reserve) {
        uint8_t* start = m_blocks[i].get() + 4;
        uint8_t* end = m_blocks[i].get() + 4 + kDataSize;
        const uintptr_t a = align == 0 ? 1 : align;
        uintptr_t p = reinterpret_cast<uintptr_t>(start) + reserve;
        p = (p - reserve + a - 1) / a * a + reserve;
        auto* data = reinterpret_cast<uint8_t*>(p);
        if (data + size > end || data + size < data) return nullptr;
        StoreBe32(data - 4, i);
        return data;
    }

    std::vector<std::unique_ptr<uint8_t[]>> m_blocks;
    std::vector<bool> m_in_use;
    int m_refuse = 0;
};

// The simulated module behind a seam, and a loop of the test's own.
struct Bench {
    Bench() : nodes(&module) {}
    ~Bench() { module.Reset(); }

    Sim::FpgaModule module;
    SimFpgaNodes nodes;
    EventLoop loop;
};

inline std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes) { return bytes; }

// A frame of n bytes counting up from first.
inline std::vector<uint8_t> Frame(size_t n, uint8_t first = 0) {
    std::vector<uint8_t> frame(n);
    for (size_t i = 0; i < n; ++i) frame[i] = static_cast<uint8_t>(first + i);
    return frame;
}

// A record as the driver hands it up: the big-endian length, then the frame.
inline std::vector<uint8_t> Record(const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> record(4 + frame.size());
    StoreBe32(record.data(), static_cast<uint32_t>(frame.size()));
    if (!frame.empty()) std::memcpy(record.data() + 4, frame.data(), frame.size());
    return record;
}

}  // namespace Morvane::FpgaTesting
