// A hub control frame through the remote OOB layer's PushUp (header tests,
// the type read, the statistic, the gate and the handler's decode and DID
// check) beside what the handler alone must do: PeekType and the decode.
// Both sides take a fresh buffer from the pool for each frame and give it
// back, as the receive driver's frames come and go.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "messages/hub_control/hub_control_messages.h"
#include "messages/xdr/message.h"
#include "mgmt/remote_lock.h"
#include "oob/remote/oob_remote.h"
#include "oob/remote/oob_remote_test_support.h"

namespace {

using namespace Morvane;
using namespace Morvane::Testing;

// A TxPowerMsg for another remote: decoded, compared and left.
std::vector<uint8_t> ControlFrame() {
    return OOB::Testing::Frame(0x8005, 0x7FFC0000,
                               OOB::Testing::Xdr(0, TxPowerMsg::kType, {0x0BADF00D, 0x42FA0000}));
}

void OursControlFrame(benchmark::State& state) {
    SetLocalNMDID(NMDID(1234, 101));
    uint32_t tx_state = OOB::kTxOff;
    OOB::Testing::FakeRemoteHardware hardware;
    OOB::Testing::FakeStackManager stack;
    {
        OOB::Testing::TestRemote layer(&tx_state);
        layer.SetRemoteHardware(&hardware);
        layer.SetStackManager(&stack);
        if (!layer.Init()) state.SkipWithError("Init failed");
        const std::vector<uint8_t> frame = ControlFrame();
        for (auto _ : state) {
            MssgBuf* buffer = MssgBuf::Allocate("bench", MssgBuf::kNormalHeadroom);
            (void)buffer->Append(static_cast<uint32_t>(frame.size()), frame.data());
            benchmark::DoNotOptimize(layer.PushUp(buffer));
        }
    }
    ReleaseRemoteLock();
}

void PeekAndDecode(benchmark::State& state) {
    const uint32_t did = NMDID(1234, 101).GetDID();
    const std::vector<uint8_t> frame = ControlFrame();
    for (auto _ : state) {
        MssgBuf* buffer = MssgBuf::Allocate("bench", MssgBuf::kNormalHeadroom);
        (void)buffer->Append(static_cast<uint32_t>(frame.size()), frame.data());
        const uint8_t* message = buffer->Data() + 6;
        const uint32_t length = buffer->m_length - 6;
        if (Message::PeekType(message, length) == TxPowerMsg::kType) {
            TxPowerMsg decoded(message, length);
            benchmark::DoNotOptimize(decoded.IsDecoded() &&
                                     static_cast<uint32_t>(decoded.GetDid()) == did);
        }
        MssgBuf::Release(buffer, "bench");
    }
}

void Register() {
    for (auto* b :
         {benchmark::RegisterBenchmark("ours/TxPowerForAnotherRemote", OursControlFrame),
          benchmark::RegisterBenchmark("decode/TxPowerForAnotherRemote", PeekAndDecode)}) {
        b->MinTime(0.1)->Repetitions(6);
    }
}

}  // namespace

int main(int argc, char** argv) {
    SilenceTraces();
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
