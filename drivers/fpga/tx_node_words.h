// The 4-byte word requests of the fpga transmit nodes (q/1, q/22, q/5, q/19,
// q/12): the word travels in a record of its own, big-endian like every
// record of the module, through the driver's node seam.
#pragma once

#include <cstdint>

#include "drivers/fpga/fpga_node_seam.h"
#include "foundation/core/byte_order.h"

namespace Morvane::TxNodeWords {

// False when the node refused the request; *value untouched then.
inline bool Read(FpgaNodeSeam* nodes, int fd, unsigned long request, uint32_t* value) {
    uint8_t record[4] = {};
    if (nodes->Ioctl(fd, request, record) < 0) return false;
    *value = LoadBe32(record);
    return true;
}

inline bool Write(FpgaNodeSeam* nodes, int fd, unsigned long request, uint32_t value) {
    uint8_t record[4];
    StoreBe32(record, value);
    return nodes->Ioctl(fd, request, record) >= 0;
}

}  // namespace Morvane::TxNodeWords
