/*
 * Answers the configuration requests of a fast-path node: Ioctl stores what the program passes in
 * or copies the counters out. Tests work on the same members from the other side, setting counters
 * before a read and looking at the records and tallies afterwards. A refused request changes no
 * member.
 */
#include "platform/sim/sim_fpga_fastpath.h"

#include <cerrno>
#include <cstring>

#include "foundation/core/byte_order.h"

namespace Morvane::Sim {

namespace {

int Refuse(int error) {
    errno = error;
    return -1;
}

}  // namespace

FpgaFastPathNode::FpgaFastPathNode() : FpgaNode(kToProgram) {}

void FpgaFastPathNode::SetCounter(int i, uint64_t value) {
    // An index outside the array is ignored, where Counter answers 0 for it.
    if (i >= 0 && i < kCounterCount) m_counters[i] = value;
}

uint64_t FpgaFastPathNode::Counter(int i) const {
    return i >= 0 && i < kCounterCount ? m_counters[i] : 0;
}

int FpgaFastPathNode::Ioctl(unsigned long request, unsigned long argument) {
    auto* record = reinterpret_cast<uint8_t*>(argument);
    switch (request) {
        case FASTPATH_IOCTL_SNDBUF:
            // The argument is the size itself, not an address, so zero is no error here.
            m_send_buffer = static_cast<uint32_t>(argument);
            ++m_send_buffer_requests;
            return 0;
        case FASTPATH_IOCTL_IFINDEX_ADD: {
            if (record == nullptr) return Refuse(EFAULT);
            InterfaceRecord copy;
            std::memcpy(copy.data(), record, copy.size());
            m_records.push_back(copy);
            return 0;
        }
        case FASTPATH_IOCTL_GET_COUNTERS:
            if (record == nullptr) return Refuse(EFAULT);
            for (int i = 0; i < kCounterCount; ++i) {
                // High half first: 0x0102030405060708 goes out as bytes 01 to 08.
                StoreBe32(record + 8 * i, static_cast<uint32_t>(m_counters[i] >> 32));
                StoreBe32(record + 8 * i + 4, static_cast<uint32_t>(m_counters[i]));
            }
            ++m_counter_reads;
            return 0;
        case FASTPATH_IOCTL_CLEAR_COUNTERS:
            std::memset(m_counters, 0, sizeof m_counters);
            ++m_counter_clears;
            return 0;
        default:
            return Refuse(EINVAL);
    }
}

void FpgaFastPathNode::Refresh() { SetReady(false); }

}  // namespace Morvane::Sim
