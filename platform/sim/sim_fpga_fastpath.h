// The simulated multicast fast-path nodes (/dev/mcast-fp-rx, /dev/mcast-fp-rx2).
//
// The node is a configuration handle only: it carries no data, so the
// program's select never sees it ready. q/25 records the send buffer size
// passed by value; q/13 records each 20-byte LAN interface record byte for
// byte; q/14 writes the six 64-bit counters that the test sets, big-endian,
// into the program's 48-byte record; q/16 zeroes them. Each request is
// counted, so a test sees what the program asked and how often.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/sim/sim_fpga.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane::Sim {

class FpgaFastPathNode : public FpgaNode {
  public:
    using InterfaceRecord = std::array<uint8_t, FASTPATH_IFINDEX_SIZE>;
    static constexpr int kCounterCount = FASTPATH_COUNTERS_SIZE / 8;

    FpgaFastPathNode();

    // The counters q/14 reports, in the record's order.
    void SetCounter(int i, uint64_t value);
    uint64_t Counter(int i) const;

    // Every q/13 record, in order.
    const std::vector<InterfaceRecord>& InterfaceRecords() const { return m_records; }
    // The last q/25 value; 0 before any.
    uint32_t SendBufferSize() const { return m_send_buffer; }
    uint32_t SendBufferRequests() const { return m_send_buffer_requests; }
    uint32_t CounterReads() const { return m_counter_reads; }
    uint32_t CounterClears() const { return m_counter_clears; }

    int Ioctl(unsigned long request, unsigned long argument) override;
    // Never ready: nothing is read from or written to the node.
    void Refresh() override;

  private:
    std::vector<InterfaceRecord> m_records;
    uint64_t m_counters[kCounterCount] = {};
    uint32_t m_send_buffer = 0;
    uint32_t m_send_buffer_requests = 0;
    uint32_t m_counter_reads = 0;
    uint32_t m_counter_clears = 0;
};

}  // namespace Morvane::Sim
