// Frames from the hub into a remote's DFOE layer, bound to a fresh client
// controller on a driven clock. The first byte picks the settings:
// "dfoe_options_only" off (bit 0), a machine already in "reloaded_acked"
// (bit 1: the remote took a real options version first), features of its
// own (bit 2). The rest is a series of items, an operation byte (low three
// bits) and its operands:
//   0 a message: length byte, then that many bytes behind the unicast header;
//   1 a raw frame: length byte, then the bytes as they stand;
//   2 a segment of a real compressed options message: segment index, version
//     byte, a 16-bit offset and a byte XORed in there (offset past the end:
//     unchanged);
//   3 the clock moves on (operand x 40 ms) and the timers fire;
//   4 acquisition (bit 3 of the operation byte) or loss of the network;
//   5 a reload (bit 3: "dfoe_options_only" 0, bit 4: "dfoe_passthru" 1);
//   6 data from above and from below;
//   7 a long message: 16-bit length (at most 1500), then the bytes.
//
// While a frame is pushed up, the bytes behind it in its buffer are
// poisoned, so a read past its end fails the run. After each input the layer
// and the controller are gone and every buffer is back in the pool, none
// released twice.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/options/options.h"
#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/poisoned_tail.h"
#include "foundation/testing/test_support.h"
#include "link/dfoe_layer.h"
#include "link/features_controller_client.h"
#include "link/testing/dfoe_support.h"

namespace {

using namespace Morvane;
using Testing::Bytes;
using Testing::Outstanding;

constexpr uint16_t kHdlc = 0x42;
constexpr uint32_t kHeadroom = 128;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr int64_t kStartSeconds = 1000000000;
constexpr uint32_t kFirstRandomWord = 0x10000001u;

ManualClock& TheClock() {
    static ManualClock clock(kStartSeconds);
    return clock;
}

// A real options text that takes several segments.
const std::vector<Bytes>& RealSegments() {
    static const std::vector<Bytes> segments = [] {
        std::string text = "[VLAN]\n\tmode = 1\n\tvid = 9\n\n[BIG]\n";
        for (int i = 0; i < 300; ++i)
            text += "\tk" + std::to_string(i) + " = " + std::to_string(i * 2654435761u) + "\n";
        return Testing::OptionsSegments(0, Testing::EncodedOptions(text));
    }();
    return segments;
}

using Reader = Testing::FuzzReader;

class Sink : public Protocol {
  public:
    Sink() : Protocol("fuzz sink") {}
    bool PushDown(MssgBuf* buffer) override { return Keep(buffer); }
    bool PushUp(MssgBuf* buffer) override { return Keep(buffer); }

  private:
    bool Keep(MssgBuf* buffer) {
        Check(buffer != nullptr && buffer->m_queue == nullptr && buffer->m_free == 0);
        Check(buffer->m_headroom + buffer->m_length <= MssgBuf::kDataSize);
        MssgBuf::Release(buffer, "fuzz sink");
        return true;
    }
};

// The remote's own users of the options: they look up their groups. Keeping
// a copy of every update, as the tests' recorder does, would cost each input
// the whole text twice over.
class Requester : public OptionsRequester {
  public:
    void OptionsUpdated(Options* options) override {
        if (options != nullptr) (void)options->FindGroup("DFOE");
    }
};

class Remote {
  public:
    // The caller resets the process-wide controller before and after.
    explicit Remote(uint8_t settings) {
        if (settings & 4) {
            FeaturesControllerClient::Instance().AddFeature(1, 1, 1, kFeatureEnabled,
                                                            Morvane::string("a"));
            FeaturesControllerClient::Instance().AddFeature(7, 4, 38, kFeatureEnabled,
                                                            Morvane::string("b"));
        }
        m_layer.SetTimerManager(&m_timers);
        m_layer.SetHDLCAddress(kHdlc);
        m_layer.SetLower(&m_below);
        m_layer.SetUpper(&m_above);
        FeaturesControllerClient::Instance().AddOptionsRequester(&m_requester);
        Reload(settings & 1, false);
        if (settings & 2) {
            Push(Frame(Testing::SolicitBytes(0, 5, 6, 7)));
            for (const Bytes& segment : RealSegments()) Push(Frame(Segment(segment, 7)));
            Push(Frame(Testing::SolicitBytes(1, 5, 6, 7)));
        }
    }
    void Reload(bool options_off, bool passthru) {
        Options options;
        options.SetValue("DFOE", "dfoe_options_only", options_off ? "0" : "1");
        options.SetValue("DFOE", "dfoe_passthru", passthru ? "1" : "0");
        options.SetValue("DFOE", "dfoe_solicit_interval", "100");
        options.SetValue("DFOE", "dfoe_features_rsp_interval", "70");
        Check(m_layer.Reload(&options));
    }
    static Bytes Frame(const Bytes& message) {
        return Testing::Cat({Testing::UnicastHeader(kHdlc), message});
    }
    static Bytes Segment(Bytes segment, uint8_t version) {
        segment[4] = version;  // the DFOE header's number
        segment[8] = version;  // and the assembler's message id
        return segment;
    }
    void Push(const Bytes& frame) {
        MssgBuf* buffer = MssgBuf::Allocate("fuzz", kHeadroom);
        Check(buffer != nullptr);
        if (!frame.empty())
            Check(buffer->Append(static_cast<uint32_t>(frame.size()), frame.data()));
        Testing::PoisonTail(buffer);
        const bool taken = m_layer.PushUp(buffer);
        Testing::UnpoisonData(buffer);
        if (!taken) MssgBuf::Release(buffer, "fuzz");
    }
    // In steps of 10 ms, the timers run after each. At a step where no timer
    // is due that run fires nothing, so the clock passes such steps at once.
    void Advance(uint32_t ms) {
        uint32_t steps = (ms + 9) / 10;
        while (steps > 0) {
            const uint32_t next = m_timers.TimeToNext();
            const uint32_t idle = std::min(steps, next == Timer::kNoTimer ? steps
                                                  : next == 0             ? 0
                                                                          : (next - 1) / 10);
            TheClock().AdvanceMs(int64_t{10} * idle);
            steps -= idle;
            if (steps == 0) break;
            TheClock().AdvanceMs(10);
            m_timers.RunExpired();
            --steps;
        }
    }
    void Data() {
        MssgBuf* down = Testing::BufferOf({1, 2, 3, 4}, kHeadroom, "fuzz");
        if (!m_layer.PushDown(down)) MssgBuf::Release(down, "fuzz");
        Push({0x80, 0x42, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
        Check(m_layer.PullUp(nullptr) == nullptr);
        Check(m_layer.PullDown(nullptr) == nullptr);
    }
    DfoeLayer& Layer() { return m_layer; }

  private:
    Testing::TestTimerManager m_timers;
    Sink m_below;
    Sink m_above;
    Requester m_requester;
    DfoeLayer m_layer{false, 0};
};

void RunItems(Remote& r, Reader& in) {
    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        switch (op & 7) {
            case 0:
                r.Push(Remote::Frame(in.Take(in.Byte())));
                break;
            case 1:
                r.Push(in.Take(in.Byte()));
                break;
            case 2: {
                const auto& segments = RealSegments();
                Bytes segment = segments[in.Byte() % segments.size()];
                segment = Remote::Segment(segment, in.Byte());
                const size_t offset = in.Word();
                const uint8_t x = in.Byte();
                if (offset < segment.size()) segment[offset] ^= x;
                r.Push(Remote::Frame(segment));
                break;
            }
            case 3:
                r.Advance(uint32_t{in.Byte()} * 40);
                break;
            case 4:
                if (op & 8)
                    r.Layer().GetController()->OnRemoteAcquired();
                else
                    r.Layer().GetController()->OnRemoteOutOfNetwork();
                break;
            case 5:
                r.Reload(op & 8, op & 16);
                break;
            case 6:
                r.Data();
                break;
            case 7: {
                const size_t n = in.Word();
                r.Push(Remote::Frame(in.Take(std::min<size_t>(n, 1500))));
                break;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Testing::SilenceTraces();
    Testing::WatchPoolComplaints();
    SetClock(&TheClock());
    SetRngSourceForTest(&Testing::CountingRandom);
    RealSegments();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Reader in{data, size};
    const uint32_t before = Outstanding();
    // The clock and the random words start where they did for the first
    // input, so that an input runs the same whatever ran before it.
    TheClock().SetTime(kStartSeconds, 0);
    Testing::NextRandomWord() = kFirstRandomWord;
    Testing::PoolComplained() = false;
    FeaturesControllerClient::ResetInstanceForTest();
    {
        Remote remote(in.Byte());
        RunItems(remote, in);
    }
    FeaturesControllerClient::ResetInstanceForTest();
    Check(Outstanding() == before);
    Check(!Testing::PoolComplained());
    return 0;
}
