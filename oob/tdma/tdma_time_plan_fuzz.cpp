// Time plans into the TDMA remote layer, and the transmit driver's reads of
// its rings. The first bytes choose the SI set: the slot count of inroute 3
// (a word, up to 4095, past the slot limit), the entry lengths of its timeslot
// type and of inroute 4's (1 to 8 entries of the first), and the mode type of
// the first (bit 0 of the next byte: no traffic type). The remote is answered
// and joins on plans made here, then the rest is a series of items, an
// operation byte (low three bits) and its operands:
//   0 a plan: a length word, then that many bytes as they stand;
//   1 a plan made here: sequence word, flags word, frame (3 or 4), start and
//     end words, a VR for every slot from one byte each, one UCP record of
//     this remote when bit 3 of the operation byte is set;
//   2 the driver's time-plan callback with the sequence word given;
//   3 the driver's BTP read of an exact 8203-byte buffer with the word given;
//   4 a start of frame and a pull;
//   5 the once-a-second status check;
//   6 the transmit state (operand modulo 5).
// Every message is decoded from a heap copy of exactly its bytes. After each
// input every buffer is back in the pool, none released twice.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "drivers/fpga/timeplan_if.h"
#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/report_event.h"
#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "oob/tdma/testing/tdma_stand_ins.h"

namespace {

using namespace Morvane;
using namespace Morvane::OOB;
using namespace Morvane::OOB::Testing;
using Msg = IGrpTimePlanMsg_9_0;
using Reader = Morvane::Testing::FuzzReader;

constexpr uint16_t kGroup = 7;
constexpr uint16_t kHdlc = 0x123;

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
        Morvane::Testing::SilenceTraces();
        SetEventReportSinks({&Quiet, &QuietPost});
        SetConsoleOutput(&sink);
        Morvane::Testing::WatchPoolComplaints();
    }
    Sink sink;
};

void Feed(TdmaRemote& layer, const std::vector<uint8_t>& bytes) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    layer.ProcessTimePlanMsg(copy.get(), static_cast<uint32_t>(bytes.size()));
}

std::vector<uint8_t> Encoded(Msg& msg) {
    std::vector<uint8_t> bytes(4096);
    uint32_t length = static_cast<uint32_t>(bytes.size());
    if (!msg.Encode(bytes.data(), &length)) return {};
    bytes.resize(length);
    return bytes;
}

Msg Made(uint16_t seq, uint16_t flags, uint16_t fid, uint16_t start, uint16_t end) {
    Msg msg;
    msg.Clear(seq);
    msg.SetFlags(flags);
    msg.SetVersions(1, 1, 1);
    msg.SetSuperframeId(kGroup);
    msg.SetFrameId(fid);
    msg.SetSlotRange(start, end);
    return msg;
}

void Run(Reader& in) {
    uint32_t state = 0;
    FakeRemoteHardware hw;
    FakeTdmaHardware tdma;
    FakeSi si;
    RecordingShim shim;
    SourceAbove above;
    hw.m_fsd = 5000;
    hw.m_ncr = true;

    const uint16_t tc = static_cast<uint16_t>(1 + in.Word() % 4095);
    const uint32_t duration = 1 + in.Word() * 16;
    const uint32_t wide = 1 + in.Byte() % 8;
    const bool no_traffic = (in.Byte() & 1) != 0;
    si.m_sct.m_inrouteGroupId = kGroup;
    si.m_fct.m_inrouteGroupId = kGroup;
    si.m_tct.m_inrouteGroupId = kGroup;
    si.m_sct.m_ncrBase = 1ull << 40;
    si.m_sct.m_sequenceNumber = 100;
    si.m_sct.m_inrouteDuration = duration * tc;
    TCT::TimeslotEntry& first = si.Timeslot(0);
    first.m_symbolRate = 1350000;
    first.m_timeslotDuration = duration;
    first.m_upstreamModeType = no_traffic ? 1 : 0;
    first.m_blockSize = 1;
    TCT::TimeslotEntry& second = si.Timeslot(1);
    second = first;
    second.m_id = 1;
    second.m_timeslotDuration = duration * wide;
    si.Inroute(3, tc, 0);
    si.Inroute(4, 512, 1);

    TdmaRemoteInBlock layer = MakeInBlock(nullptr, nullptr, nullptr, &state, nullptr);
    layer->SetRemoteHardware(&hw);
    layer->SetTdmaHardware(&tdma);
    layer->SetSiTables(&si);
    layer->SetSiControl(&si);
    layer->SetLowerShim(&shim);
    layer->SetUpper(&above);
    layer->m_isNetKeyValid = true;
    layer->Stats().SetInt(Base::kOobAllocated, 1);

    // Answered, then joined.
    Msg answer = Made(100, Msg::kAcq | Msg::kDidBased | Msg::kHdlcMap, 3, 0, 0);
    // The layer reads its DID at Init, which needs the node; the map names 0.
    answer.SetHdlcMap(layer->GetDid(), kHdlc, 10, 12, 15);
    IGrpTimePlanMsg_9_0::UcpEntry ucp;
    (void)answer.AddUcpEntry(ucp);
    Feed(*layer, Encoded(answer));
    Msg join = Made(101, 0, 3, 0, 0);
    ucp.m_inrouteId = kHdlc;
    (void)join.AddUcpEntry(ucp);
    Feed(*layer, Encoded(join));

    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        switch (op & 7) {
            case 0: {
                const uint32_t length = in.Word();
                Feed(*layer, in.Take(length));
                break;
            }
            case 1: {
                const uint16_t seq = static_cast<uint16_t>(in.Word());
                const uint16_t flags = static_cast<uint16_t>(in.Word());
                const uint16_t fid = (in.Byte() & 1) ? 4 : 3;
                const uint16_t start = static_cast<uint16_t>(in.Word() % 8200);
                uint16_t end = static_cast<uint16_t>(start + in.Word() % Msg::kMaxSlots);
                if (end > Msg::kMaxSlotNumber) end = Msg::kMaxSlotNumber;
                // Flags that carry blocks this builder does not fill stay off.
                Msg msg = Made(seq, flags & ~(Msg::kIv | Msg::kInvitation | Msg::kDidBased), fid,
                               start, end);
                for (uint32_t n = start; n <= end; ++n) {
                    const uint8_t pick = in.Byte();
                    const uint16_t v = pick == 0xFF ? kHdlc : static_cast<uint16_t>(pick % 20);
                    (void)msg.SetSlot(static_cast<uint16_t>(n), v, v);
                }
                if (op & 8) (void)msg.AddUcpEntry(ucp);
                Feed(*layer, Encoded(msg));
                break;
            }
            case 2: {
                std::unique_ptr<timeplan_if> plan(new timeplan_if);
                plan->SetSequence(static_cast<uint16_t>(in.Word()));
                layer->OnTimePlanRequest(plan.get());
                break;
            }
            case 3: {
                std::unique_ptr<uint8_t[]> record(new uint8_t[Btp::kRecordSize]);
                std::memset(record.get(), 0, Btp::kRecordSize);
                Btp::Store16(record.get() + Btp::kSeqOffset, in.Word());
                layer->GetBtpRecord(record.get());
                Check(Btp::Load16(record.get() + Btp::kLengthOffset) <= 4095);
                break;
            }
            case 4: {
                layer->OnTxSOF();
                if (MssgBuf* frame = layer->PullDown(nullptr)) MssgBuf::Release(frame, "fuzz");
                break;
            }
            case 5:
                layer->UpdateStatus();
                break;
            default:
                state = in.Byte() % 5;
                break;
        }
        Check(layer->GetSlots() <= 8192);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    static Morvane::Testing::TempSysRoot root("tdma_fuzz");
    TdmaRemote::ResetTdmaProcessValuesForTest();
    Remote::ResetProcessValuesForTest();
    Morvane::Testing::PoolComplained() = false;
    const uint32_t before = Morvane::Testing::Outstanding();
    Reader in{data, size};
    Run(in);
    Check(Morvane::Testing::Outstanding() == before);
    Check(!Morvane::Testing::PoolComplained());
    return 0;
}
