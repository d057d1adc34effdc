// Morvane::oobc ("oobc"): the layer that carries management traffic between
// the remote and the hub's NMS proxy over the satellite in small pieces, and
// the remote's opportunistic-sending manager.
//
// A message goes down whole (queue id 188) or, when a requester's message is
// larger than a slot, through SendLargeMessage into the manager's queue. Either
// way it is prefixed with its length (16 bits, big-endian, the prefix not
// counted) and cut by the owned SAR layer; each SAR segment comes back down
// here and leaves in a fresh buffer behind the segment header:
//   0: 0x8000 | HDLC address (16 bits)   2: 0x7FE00000 (32 bits)   6: segment
// Segments sent at once carry queue id 1 and go straight down; those of a large
// message carry 2 and are queued all together or not at all. On the way up a
// segment from the hub loses its header and goes to the SAR layer with queue
// id 188; the reassembled message comes back, loses its prefix, is cut to the
// length the prefix gives and goes up. Any other queue id (0 among them)
// passes down unchanged.
//
// Ownership: PushDown of a segment (queue id 1 or 2) always takes it; a whole
// message is taken when the SAR layer takes it, and is left as it came
// otherwise. SendLargeMessage answering false leaves the buffer as it came.
// The SAR layer calls back into PushUp and PushDown synchronously. Event-loop
// thread only.
#pragma once

#include <cstdint>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/options/param_set.h"
#include "link/sar/sar_layer.h"
#include "qos/pull/opportunistic_sending.h"

class Group;
class Writable;

namespace Morvane {

namespace Timer {
class Manager;
}

class oobc : public Protocol, public OpportunisticSending::Manager {
  public:
    enum ParamIndex : int { kBlockSize = 0, kParamCount };
    enum StatIndex : int { kDummy = 0, kStatCount };

    // The queue ids the layer gives meaning to.
    static constexpr uint32_t kWholeMessage = 188;
    static constexpr uint32_t kSegmentNow = 1;
    static constexpr uint32_t kSegmentQueued = 2;

    static constexpr uint32_t kHeaderSize = 6;
    static constexpr uint32_t kSegmentMarker = 0x7FE00000;
    // Bits 30 to 18 of the marker word identify a segment.
    static constexpr uint32_t kMarkerMask = 0x7FFC0000;
    static constexpr uint32_t kPrefixSize = 2;
    // What the segment size leaves of a block for the headers.
    static constexpr int32_t kBlockOverhead = 10;
    static constexpr uint32_t kClearTextFlag = 1u << 7;
    static constexpr uint32_t kForceToGoFlag = 1u << 29;

    explicit oobc(Timer::Manager* timers);
    ~oobc() override;

    using Protocol::GetName;

    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;
    bool SendLargeMessage(MssgBuf* buffer) override;

    // The manager's and the layer's parameters from the group (defaults
    // first), the SAR layer segmenting by (size, or block_size when size is
    // 0) - 10 bytes, and its timer started. False, the SAR layer left as it
    // was, when that size is not above 0 or the timer does not start.
    bool Reload(Group* group, int32_t size);

    // "oobc" (argv[0] the command word).
    int Console(Writable* session, int argc, const char* const argv[]);
    static int ConsoleCommand(void* context, Writable* session, int argc, const char* const argv[]);

    void SetHdlcAddress(uint16_t address) { m_hdlcAddress = address; }
    uint16_t GetHdlcAddress() const { return m_hdlcAddress; }
    ParamSet& GetOobcParams() { return m_params; }
    ParamSet& GetOobcStats() { return m_stats; }
    SAR::Layer& GetSar() { return m_sar; }

  private:
    // Puts the segment behind the header in a fresh buffer and sends or
    // queues it; the segment is always taken.
    void SendSegment(MssgBuf* segment);
    // Segments the SAR layer will cut a prefixed message of this length into.
    uint32_t SegmentCount(uint32_t length);
    int SetCommand(Writable* session, ParamSet& params, ParamSet& stats, int argc,
                   const char* const argv[]);
    int HdlcCommand(Writable* session, int argc, const char* const argv[]);

    Value m_paramValues[kParamCount];
    ParamSet m_params;
    Value m_statValues[kStatCount];
    ParamSet m_stats;
    SAR::Layer m_sar;
    uint16_t m_hdlcAddress = 0;
    // Set while the SAR layer works on a frame from below: what it hands up
    // then is a reassembled message, whatever its bytes look like.
    bool m_inSarUp = false;
    // While a large message is cut: its wrapped segments, so that they reach
    // the manager's queue all together or not at all.
    MssgQueue* m_staging = nullptr;
    bool m_stagingFailed = false;
};

}  // namespace Morvane
