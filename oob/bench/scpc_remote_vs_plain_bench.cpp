// The SCPC return layer's transmit slot beside the least its work could
// cost: a frame pulled through PullDown while acquired (the frame from above
// behind the demand word, counted) beside a plain Protocol that hands the
// frame from above on.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "oob/remote/oob_remote_test_support.h"
#include "oob/scpc/scpc_rtn_remote.h"

namespace {

using namespace Morvane;
using namespace Morvane::OOB;

// What is pulled from above: one buffer of 200 bytes, kept and handed out
// again at its original place.
class Above : public Protocol {
  public:
    Above() : Protocol(Morvane::string("above")) {
        m_buffer = MssgBuf::Allocate("bench", MssgBuf::kNormalHeadroom);
        std::vector<uint8_t> bytes(200, 0x5A);
        (void)m_buffer->Append(200, bytes.data());
    }
    ~Above() override { MssgBuf::Release(m_buffer, "bench"); }
    MssgBuf* PullDown(void*) override {
        m_buffer->m_headroom = MssgBuf::kNormalHeadroom;
        m_buffer->m_length = 200;
        return m_buffer;
    }
    MssgBuf* m_buffer;
};

class Plain : public Protocol {
  public:
    Plain() : Protocol(Morvane::string("plain")) {}
};

class Quiet : public Writable {
  public:
    int Write(const char*, uint32_t len) override { return static_cast<int>(len); }
};

void OursPullDown(benchmark::State& state) {
    ScpcRtnRemote::ResetScpcProcessValuesForTest();
    uint32_t tx_state = kTxOff;
    OOB::Testing::FakeRemoteHardware hw;
    Above above;
    ScpcRtnRemote layer(nullptr, nullptr, nullptr, &tx_state, nullptr);
    layer.SetRemoteHardware(&hw);
    layer.SetUpper(&above);
    layer.SetTxMode(kTxAcquired);
    for (auto _ : state) benchmark::DoNotOptimize(layer.PullDown(nullptr));
    if (above.m_buffer->m_length != 202) state.SkipWithError("no demand word");
}

void PlainPullDown(benchmark::State& state) {
    Above above;
    Plain plain;
    plain.SetUpper(&above);
    for (auto _ : state) benchmark::DoNotOptimize(plain.PullDown(nullptr));
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/ScpcPullDown", OursPullDown),
                    benchmark::RegisterBenchmark("plain/ScpcPullDown", PlainPullDown)}) {
        b->MinTime(0.1)->Repetitions(5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Morvane::Testing::SilenceTraces();
    static Quiet quiet;
    SetConsoleOutput(&quiet);
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
