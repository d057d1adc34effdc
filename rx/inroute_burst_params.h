// The inbound burst's payload sizes: from the inroute FEC type at a reload,
// or from the block size of a new time plan.
//
// fp is the frame payload the pull engine fills, ft the payload size the mesh
// receiver takes and wt the TRANSEC burst code the transmit shim keeps. The
// inbound TRANSEC firmware shortens the payload of each block size; a block
// size without a row of its own gets the 100-byte block's plain sizes.
#pragma once

#include <cstdint>

class Options;

namespace Morvane {

struct InrouteBurstPayload {
    int32_t m_fp = 0;
    int32_t m_ft = 0;
    int32_t m_wt = 0;
};

InrouteBurstPayload InrouteBurstPayloadOf(uint32_t block_size, bool transec_firmware);

// What the remote's distributor fills of a burst of frame payload fp: fp less
// the link and OOB headers' 8 bytes, 0 when they leave no room.
inline uint32_t DistributorPayloadOf(uint32_t fp) { return fp > 8 ? fp - 8 : 0; }

// TRANSEC/enc_flag (default false) and, only when it is set,
// TRANSEC/inroute_firmware_transec (default true). Null options: false.
bool InrouteFirmwareTransec(Options* options);

// The payload sizes of the inroute FEC type's block under the options'
// TRANSEC setting. A FEC type without a block size of its own gets the
// table's last row.
void GetInrouteBurstParams(Options* options, int32_t fec_type, int32_t& fp, int32_t& ft,
                           int32_t& wt);

}  // namespace Morvane
