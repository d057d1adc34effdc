// Messages from a remote into the hub's master controller, in a master DFOE
// layer on a features root of its own, on a driven clock. The first byte
// picks the settings: "dfoe_options_only" off (bit 0), features at the root
// (bits 1-2: none, 3, 40 or 400, some DISABLED), options that take several
// segments (bit 3), the remote acquired at once (bit 4). The rest is a
// series of items, an operation byte (low three bits) and its operands:
//   0 a message: length byte, then the bytes, straight to OnMessage;
//   1 a frame: length byte, then the bytes, up through the layer as it is;
//   2 a FeaturesRsp built on the hub's current versions: a bitmap length
//     byte, then the bitmap bytes (bit 3 of the operation byte: the peer
//     version taken from the next four bytes instead);
//   3 the clock moves on (operand x 25 ms) and the timers fire;
//   4 acquisition (bit 3) or loss;
//   5 a reload, its RMT_ group changed by the operand;
//   6 a SolicitAck built on the hub's versions, field k (operand mod 4)
//     changed;
//   7 a feature added at (bit 3) or removed from the root.
// After each input every buffer is back in the pool, none released twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/dfoe_layer.h"
#include "link/features_controller_master.h"
#include "link/features_controller_rx_only.h"
#include "link/testing/dfoe_support.h"

namespace {

using namespace Morvane;
using Testing::Bytes;
using Testing::Outstanding;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr int64_t kStartSeconds = 1000000000;
constexpr uint32_t kFirstRandomWord = 0x10000001u;

ManualClock& TheClock() {
    static ManualClock clock(kStartSeconds);
    return clock;
}

using Reader = Testing::FuzzReader;

class Sink : public Protocol {
  public:
    Sink() : Protocol("fuzz sink") {}
    bool PushDown(MssgBuf* buffer) override {
        Check(buffer != nullptr && buffer->m_queue == nullptr && buffer->m_free == 0);
        Check(buffer->m_length >= 7);
        MssgBuf::Release(buffer, "fuzz sink");
        return true;
    }
};

Options BuildOptions(uint8_t settings) {
    Options options;
    options.SetValue("DFOE", "dfoe_options_only", (settings & 1) ? "0" : "1");
    options.SetValue("DFOE", "dfoe_solicit_interval", "100");
    options.SetValue("DFOE", "dfoe_options_interval", "60");
    options.SetValue("DFOE", "dfoe_features_map_interval", "40");
    options.SetValue("RMT_FASTPATH", "base", "0");
    if (settings & 8)
        for (int i = 0; i < 400; ++i)
            options.SetValue("RMT_BIG", ("k" + std::to_string(i)).c_str(),
                             std::to_string(i * 2654435761u).c_str());
    return options;
}

Options& OptionsFor(uint8_t settings) {
    static Options sets[4] = {BuildOptions(0), BuildOptions(1), BuildOptions(8), BuildOptions(9)};
    return sets[(settings & 1) | ((settings & 8) >> 2)];
}

class Hub {
  public:
    explicit Hub(uint8_t settings) : m_settings(settings) {
        static const uint16_t kCounts[4] = {0, 3, 40, 400};
        // One text shared by every feature rather than a copy each.
        static const Morvane::string kText("f");
        for (uint16_t i = 0; i < kCounts[(settings >> 1) & 3]; ++i)
            m_root.AddFeature(static_cast<uint8_t>(i / 7), i, 1,
                              i % 5 == 4 ? kFeatureDisabled : kFeatureEnabled, kText);
        m_layer = std::make_unique<DfoeLayer>(true, 0x01020304u, &m_root);
        m_layer->SetTimerManager(&m_timers);
        m_layer->SetHDLCAddress(0x42);
        m_layer->SetLower(&m_sink);
        Reload(0);
        if (settings & 16) M().OnRemoteAcquired();
    }
    FeaturesControllerMaster& M() {
        return *static_cast<FeaturesControllerMaster*>(m_layer->GetController());
    }
    void Reload(uint8_t change) {
        // The layer only reads its options, so each of the four sets is built
        // once and only the changing key is set again: the 400 big keys cost
        // more than the rest of an input.
        Options& options = OptionsFor(m_settings & 9);
        options.SetValue("RMT_FASTPATH", "base", std::to_string(change).c_str());
        Check(m_layer->Reload(&options));
    }
    void Message(const Bytes& bytes) {
        MssgBuf* buffer = Testing::BufferOf(bytes, 128, "fuzz");
        Check(buffer != nullptr);
        M().OnMessage(buffer);
        MssgBuf::Release(buffer, "fuzz");
    }
    void Frame(const Bytes& bytes) {
        MssgBuf* buffer = Testing::BufferOf(bytes, 128, "fuzz");
        Check(buffer != nullptr);
        if (!m_layer->PushUp(buffer)) MssgBuf::Release(buffer, "fuzz");
    }
    void Advance(uint32_t ms) {
        for (uint32_t i = 0; i < ms; i += 5) {
            TheClock().AdvanceMs(5);
            m_timers.RunExpired();
        }
    }
    FeaturesMapNode& Root() { return m_root; }
    DfoeLayer& Layer() { return *m_layer; }

  private:
    uint8_t m_settings;
    Testing::TestTimerManager m_timers;
    Sink m_sink;
    FeaturesMapNode m_root{Morvane::string("fuzz root"), nullptr};
    std::unique_ptr<DfoeLayer> m_layer;
};

void RunItems(Hub& hub, Reader& in) {
    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        switch (op & 7) {
            case 0:
                hub.Message(in.Take(in.Byte()));
                break;
            case 1:
                hub.Frame(in.Take(in.Byte()));
                break;
            case 2: {
                const uint8_t n = in.Byte();
                const uint32_t peer = (op & 8) ? in.Word32() : hub.M().GetLocalFeaturesMapVer();
                hub.Message(Testing::Cat(
                    {{4}, Testing::Be32(in.Word32()), Testing::Be32(peer), in.Take(n)}));
                break;
            }
            case 3:
                hub.Advance(uint32_t{in.Byte()} * 25);
                break;
            case 4:
                if (op & 8) {
                    hub.M().OnRemoteAcquired();
                    hub.Layer().GetRxOnlyController()->OnRemoteAcquired();
                } else {
                    hub.M().OnRemoteOutOfNetwork();
                    hub.Layer().GetRxOnlyController()->OnRemoteOutOfNetwork();
                }
                break;
            case 5:
                hub.Reload(in.Byte());
                break;
            case 6: {
                uint32_t fields[3] = {hub.M().GetPeerFeaturesMapVer(),
                                      hub.M().GetLocalFeaturesMapVer(),
                                      hub.M().GetOptionsFileVer()};
                const uint8_t k = in.Byte() % 4;
                if (k < 3) fields[k] += 1;
                hub.Message(Testing::SolicitBytes(1, fields[0], fields[1], fields[2]));
                break;
            }
            case 7: {
                const uint8_t c = in.Byte();
                const uint16_t m = in.Byte();
                if (op & 8)
                    hub.Root().AddFeature(c, m, 1, kFeatureEnabled, Morvane::string("n"));
                else
                    hub.Root().RemoveFeature(c, m, 1);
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
    // A periodic timer takes its phase from rand().
    srand(1);
    Testing::PoolComplained() = false;
    {
        Hub hub(in.Byte());
        RunItems(hub, in);
    }
    Check(Outstanding() == before);
    Check(!Testing::PoolComplained());
    return 0;
}
