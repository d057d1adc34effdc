// Datagrams on the TDMA remote's SBC link. One manager on a simulated board,
// with its TDMA layer and the SBC at 127.0.0.1. The first byte sets the
// transmit mode before the datagram (low three bits, modulo 5), whether it
// comes from another address (bit 3) and whether the process-wide mesh ARP
// table exists (bit 4) with its mesh transmit flag (bit 5); the rest is the
// datagram. After each input: a forged or short datagram changed nothing, not
// even the missed-hello count; the mode moved only between star and mesh,
// and only on a whole hello; the state code of the next hello is 0 to 3 and
// every buffer is back in the pool.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/core/console_output.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/report_event.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "oob/mesh/mesh_arp.h"
#include "oob/tdma/tdma_remote.h"
#include "platform/sim/sim_board.h"
#include "stack/board/board_info.h"
#include "stack/board/hw_capability.h"
#include "stack/manager/tdma_remote_stack_mgr.h"

namespace {

using namespace Morvane;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

int Quiet(const char*, ...) { return 0; }
void QuietPost(uint32_t, uint32_t, uint32_t, const char*, va_list) {}

class Sink : public Writable {
  public:
    int Write(const char*, uint32_t len) override { return static_cast<int>(len); }
};

struct Setup {
    Setup() {
        Testing::SilenceTraces();
        SetEventReportSinks({&Quiet, &QuietPost});
        SetConsoleOutput(&sink);
        Testing::WatchPoolComplaints();
        std::string error;
        Check(!root.Dir().empty() && Sim::CreateRoot(root.Dir(), 133, 4242, &error));
        BoardInfo::ClearForTest();
        Check(BoardInfo::Load());
        HwCapability::ResetForTest();
        SetLocalNMDID(NMDID(4242, 0));
        SetClock(&clock);
        // Never deleted: it lives as long as the process, as on the board.
        stack = new TdmaRemoteTalvorStackMgr();
        stack->m_oob = new OOB::TdmaRemote(nullptr, nullptr, &stack->m_scheduler,
                                           &stack->m_oob_shared, nullptr);
        stack->m_mesh_params.SetValue(TdmaRemoteTalvorStackMgr::kSrtSbcListener,
                                      Value("127.0.0.1"));
        stack->m_sbc_address = "INET;127.0.0.1";
    }
    Sink sink;
    Testing::TempSysRoot root{"mrv_tdma_sbc_fuzz"};
    ManualClock clock;
    TdmaRemoteTalvorStackMgr* stack = nullptr;
    RmtMeshArp table;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup* setup = new Setup();
    if (size < 1 || size > 4096) return 0;
    TdmaRemoteTalvorStackMgr& stack = *setup->stack;
    OOB::TdmaRemote& layer = *stack.Tdma();

    const uint8_t control = data[0];
    const uint32_t mode = (control & 7u) % 5;
    const bool forged = (control & 8u) != 0;
    RmtMeshArp::SetInstance((control & 16u) ? &setup->table : nullptr);
    setup->table.SetMode((control & 32u) ? RmtMeshArp::kModeMesh : RmtMeshArp::kModeStar);
    setup->table.Update(0x55, 1, IpAddr(0x0A000001));

    layer.SetTxMode(mode);
    layer.SetSbcSilenceCounter(77);
    layer.SetFrameTiming(0xA5A5A5A5u, 0x5A5A5A5Au);

    const int length = static_cast<int>(size - 1);
    TxRx_buf buffer(length > 0 ? length : 1);
    if (length > 0) buffer.Fill(data + 1, length);
    buffer.SetDataLength(length);
    buffer.addr = SocketAddr(string(forged ? "INET;127.0.0.2;2903" : "INET;127.0.0.1;2903"));
    stack.OnRxMsgfromSbc(&buffer);

    const uint32_t after = layer.GetTxState();
    uint32_t first = 0, second = 0;
    layer.GetFrameTiming(first, second);
    const bool touched = first != 0xA5A5A5A5u || second != 0x5A5A5A5Au;
    if (forged || length <= 5) {
        Check(layer.GetSbcSilenceCounter() == 77);
        Check(after == mode && !touched);
    } else {
        Check(layer.GetSbcSilenceCounter() == 0);
    }
    if (after != mode) {
        Check((mode == OOB::kTxAcquired && after == OOB::kTxMesh) ||
              (mode == OOB::kTxMesh && after == OOB::kTxAcquired));
    }
    if (touched || after != mode) Check(length >= 40 && data[3] == 0x07 && data[4] == 0x74);

    Check(stack.HelloStateCode() <= 3);
    stack.OnSbcTimer(stack.HelloStateCode());
    RmtMeshArp::SetInstance(nullptr);
    Check(!Testing::PoolComplained());
    return 0;
}
