// The TDMA remote layer beside the least its work could cost. A full time
// plan (512 slots of inroute 3, half of them this remote's, with the Last
// commit) through ProcessTimePlanMsg beside the decode of the same bytes
// alone; the driver's read of a BTP record beside a memcpy of its 8203 bytes;
// a burst pulled through PullDown (the frame from above behind the demand
// word) beside a plain Protocol that hands the frame from above on. The
// layer is acquired first on plans made here.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "messages/hub_timing/hub_timing_messages.h"
#include "oob/tdma/testing/tdma_stand_ins.h"

namespace {

using namespace Morvane;
using namespace Morvane::OOB;
using namespace Morvane::OOB::Testing;
using Msg = IGrpTimePlanMsg_9_0;

constexpr uint16_t kGroup = 7;
constexpr uint16_t kHdlc = 0x123;
constexpr uint16_t kSlots = 512;

std::vector<uint8_t> Encoded(Msg& msg) {
    std::vector<uint8_t> bytes(4096);
    uint32_t length = static_cast<uint32_t>(bytes.size());
    if (!msg.Encode(bytes.data(), &length)) return {};
    bytes.resize(length);
    return bytes;
}

Msg Made(uint16_t seq, uint16_t flags, uint16_t start, uint16_t end) {
    Msg msg;
    msg.Clear(seq);
    msg.SetFlags(flags);
    msg.SetVersions(1, 1, 1);
    msg.SetSuperframeId(kGroup);
    msg.SetFrameId(3);
    msg.SetSlotRange(start, end);
    return msg;
}

// The full plan of one frame: every other slot this remote's, the last slot
// the acquisition slot.
std::vector<uint8_t> FullPlan(uint16_t seq) {
    Msg msg = Made(seq, Msg::kLast, 0, kSlots - 1);
    for (uint16_t n = 0; n < kSlots; ++n) (void)msg.SetSlot(n, n % 2 ? 10 : 3, 0);
    IGrpTimePlanMsg_9_0::UcpEntry ucp;
    ucp.m_inrouteId = kHdlc;
    (void)msg.AddUcpEntry(ucp);
    return Encoded(msg);
}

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

class Quiet : public Writable {
  public:
    int Write(const char*, uint32_t len) override { return static_cast<int>(len); }
};

class Plain : public Protocol {
  public:
    Plain() : Protocol(Morvane::string("plain")) {}
};

struct Rig {
    Rig() {
        hw.m_fsd = 5000;
        hw.m_ncr = true;
        si.m_sct.m_inrouteGroupId = kGroup;
        si.m_fct.m_inrouteGroupId = kGroup;
        si.m_tct.m_inrouteGroupId = kGroup;
        si.m_sct.m_ncrBase = 1ull << 40;
        si.m_sct.m_sequenceNumber = 100;
        si.m_sct.m_inrouteDuration = 60750u * kSlots;
        TCT::TimeslotEntry& slot = si.Timeslot(0);
        slot.m_symbolRate = 1350000;
        slot.m_timeslotDuration = 60750;
        slot.m_blockSize = 1;
        si.Inroute(3, kSlots);
        layer = std::make_unique<TdmaRemote>(nullptr, nullptr, nullptr, &state, nullptr);
        layer->SetRemoteHardware(&hw);
        layer->SetTdmaHardware(&tdma);
        layer->SetSiTables(&si);
        layer->SetSiControl(&si);
        layer->SetUpper(&above);
        layer->m_isNetKeyValid = true;
        layer->Stats().SetInt(Base::kOobAllocated, 1);
        Msg answer = Made(100, Msg::kAcq | Msg::kDidBased | Msg::kHdlcMap, 0, 0);
        answer.SetHdlcMap(layer->GetDid(), kHdlc, 10, 12, 15);
        IGrpTimePlanMsg_9_0::UcpEntry ucp;
        (void)answer.AddUcpEntry(ucp);
        std::vector<uint8_t> bytes = Encoded(answer);
        layer->ProcessTimePlanMsg(bytes.data(), static_cast<uint32_t>(bytes.size()));
        Msg join = Made(101, 0, 0, 0);
        ucp.m_inrouteId = kHdlc;
        (void)join.AddUcpEntry(ucp);
        bytes = Encoded(join);
        layer->ProcessTimePlanMsg(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    uint32_t state = 0;
    FakeRemoteHardware hw;
    FakeTdmaHardware tdma;
    FakeSi si;
    Above above;
    std::unique_ptr<TdmaRemote> layer;
};

void OursTimePlan(benchmark::State& state) {
    TdmaRemote::ResetTdmaProcessValuesForTest();
    Rig rig;
    if (rig.state != kTxAcquired) state.SkipWithError("not acquired");
    std::vector<std::vector<uint8_t>> plans;
    for (uint16_t seq = 0; seq < 64; ++seq)
        plans.push_back(FullPlan(static_cast<uint16_t>(102 + seq)));
    size_t i = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& plan = plans[i++ & 63];
        benchmark::DoNotOptimize(
            rig.layer->ProcessTimePlanMsg(plan.data(), static_cast<uint32_t>(plan.size())));
        // The recording stand-in would grow without end.
        rig.tdma.m_bursts.clear();
        rig.tdma.m_frames.clear();
        rig.tdma.m_debug_slots.clear();
        rig.tdma.m_ucp.clear();
    }
    // The odd slots but the last, which is the acquisition slot.
    if (rig.layer->GetSlots() != kSlots / 2 - 1) state.SkipWithError("plan not placed");
}

void DecodeTimePlan(benchmark::State& state) {
    const std::vector<uint8_t> plan = FullPlan(102);
    for (auto _ : state) {
        Msg decoded(plan.data(), static_cast<uint32_t>(plan.size()));
        benchmark::DoNotOptimize(decoded.IsDecoded());
    }
}

void OursBtpCopy(benchmark::State& state) {
    TdmaRemote::ResetTdmaProcessValuesForTest();
    Rig rig;
    std::vector<uint8_t> plan = FullPlan(102);
    rig.layer->ProcessTimePlanMsg(plan.data(), static_cast<uint32_t>(plan.size()));
    std::vector<uint8_t> record(Btp::kRecordSize);
    for (auto _ : state) {
        Btp::Store16(record.data() + Btp::kSeqOffset, 102);
        rig.layer->GetBtpRecord(record.data());
        benchmark::DoNotOptimize(record.data());
    }
}

void MemcpyBtpCopy(benchmark::State& state) {
    std::vector<uint8_t> source(Btp::kRecordSize, 1);
    std::vector<uint8_t> record(Btp::kRecordSize);
    for (auto _ : state) {
        Btp::Store16(record.data() + Btp::kSeqOffset, 102);
        std::memcpy(record.data(), source.data(), Btp::kRecordSize);
        benchmark::DoNotOptimize(record.data());
    }
}

void OursPullDown(benchmark::State& state) {
    TdmaRemote::ResetTdmaProcessValuesForTest();
    Rig rig;
    for (auto _ : state) benchmark::DoNotOptimize(rig.layer->PullDown(nullptr));
}

void PlainPullDown(benchmark::State& state) {
    Above above;
    Plain plain;
    plain.SetUpper(&above);
    for (auto _ : state) benchmark::DoNotOptimize(plain.PullDown(nullptr));
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/FullTimePlan", OursTimePlan),
                    benchmark::RegisterBenchmark("decode/FullTimePlan", DecodeTimePlan),
                    benchmark::RegisterBenchmark("ours/BtpRecordCopy", OursBtpCopy),
                    benchmark::RegisterBenchmark("memcpy/BtpRecordCopy", MemcpyBtpCopy),
                    benchmark::RegisterBenchmark("ours/BurstPullDown", OursPullDown),
                    benchmark::RegisterBenchmark("plain/BurstPullDown", PlainPullDown)}) {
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
