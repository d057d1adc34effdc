// Frames into the remote's rx-only receiver, whose handler is a multicast
// fast path over the simulated fpga module (once its LAN interface is known,
// the first pair of non-zero values opens it). The input is a series of
// items, an operation byte and its operands:
//   bit 0 clear: a raw frame, length byte then the bytes as they stand;
//   bit 0 set: the multicast header and (bit 1) this remote's device id or
//     (bit 1 clear) the next four bytes, then a length byte and the bytes;
//   bit 2 set: RejectInNetwork as well.
// After each input every buffer is back in the pool, none released twice.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "drivers/fastpath/multicast_fp.h"
#include "drivers/fpga/fpga_node_seam.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/dfoe_rx_only.h"
#include "platform/sim/sim_fpga_fastpath.h"

namespace {

using namespace Morvane;
using Testing::Bytes;
using Testing::Outstanding;

constexpr uint32_t kDid = 0x0A0B0C0Du;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Hardware : public MulticastFpHardware {
  public:
    bool SetMcastCtrl(bool, uint32_t, uint32_t, bool) override { return true; }
    bool SetMcastCtrlQueue(bool, bool) override { return true; }
    uint32_t GetMcastTotalCnt(bool) override { return 0; }
    uint32_t GetMcastRmtCnt(bool) override { return 0; }
    uint32_t ResetMcastTotalCnt(bool) override { return 0; }
    uint32_t ResetMcastRmtCnt(bool) override { return 0; }
    void SetMcFpEncryption(bool, bool) override {}
    uint32_t GetProductMode() override { return 1; }
    int GetBoardFamily() override { return 6; }
    bool IsDemod2Active() override { return false; }
};

class Lookup : public LanInterfaceLookup {
  public:
    bool Find(const char*, uint32_t* index, uint8_t mac[6]) override {
        *index = 7;
        for (int i = 0; i < 6; ++i) mac[i] = 0;
        return true;
    }
};

struct Holder : MulticastFpKeyHolder {
    void SetMulticastFpKey(MulticastFpEncryption*, MulticastFpToTransecCtrlTx*) override {}
};

struct Rig {
    Sim::FpgaModule module;
    SimFpgaNodes nodes{&module};
    Hardware hardware;
    Lookup lookup;
    Holder holder;
    std::unique_ptr<MulticastFP> fp;

    void Fresh() {
        fp.reset();
        module.Reset();
        module.AddNode("/dev/mcast-fp-rx", std::make_unique<Sim::FpgaFastPathNode>());
        fp = std::make_unique<MulticastFP>(&holder, false, &hardware, nullptr, &nodes, &lookup);
        Options options;
        options.Parse("[ETH0]\ninterface = ixp0\n[VLAN]\nmode = 1\nvid = 4000\n", false);
        fp->Reload(&options);
    }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Testing::SilenceTraces();
    Testing::WatchPoolComplaints();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t before = Outstanding();
    Testing::PoolComplained() = false;
    TheRig().Fresh();
    DfoeRxOnly receiver("DFOE Rx-Only", kDid);
    receiver.SetHandler(TheRig().fp.get());
    size_t at = 0;
    auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        const uint8_t op = byte();
        Bytes frame;
        if (op & 1) {
            frame = {0xFF, 0xFD, 0x7F, 0xDC, 0x00, 0x00, 0x06};
            uint32_t did = kDid;
            if (!(op & 2))
                did = uint32_t{byte()} << 24 | uint32_t{byte()} << 16 | uint32_t{byte()} << 8 |
                      byte();
            for (int i = 3; i >= 0; --i) frame.push_back(static_cast<uint8_t>(did >> (8 * i)));
        }
        const size_t wanted = byte();
        const size_t n = std::min<size_t>(wanted, size - at);
        frame.insert(frame.end(), data + at, data + at + n);
        at += n;
        MssgBuf* buffer = Testing::BufferOf(frame, 128, "fuzz");
        Check(buffer != nullptr || frame.empty());
        if (buffer == nullptr) buffer = MssgBuf::Allocate("fuzz", 128);
        Check(receiver.ProcessRxOnlyMessage(buffer));
        if (op & 4) receiver.RejectInNetwork();
    }
    const uint32_t counted = receiver.Counters().GetUInt(DfoeRxOnly::kPacketsReceived) +
                             receiver.Counters().GetUInt(DfoeRxOnly::kPacketsRejected) +
                             receiver.Counters().GetUInt(DfoeRxOnly::kPacketsErrors);
    Check(counted > 0 || size == 0);
    Check(Outstanding() == before);
    Check(!Testing::PoolComplained());
    return 0;
}
