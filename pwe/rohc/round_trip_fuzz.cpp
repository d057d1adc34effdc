// Frames through a compressor and straight into a decompressor, as across a
// satellite hop that loses nothing, both loaded with every profile, the
// tunnel handlers and nested headers: every frame the compressor accepts must
// come back exactly, but for the priority bits of its tags, which cross in the
// pseudowire header instead. Records: a control byte, a length byte, then the
// bytes. Control bits: 7 the frame is the previous one (before bit 6) with
// its first bytes replaced by these (so that flows repeat and resemble each
// other), 6 append 600 compressible bytes, 5 LZ4 payloads allowed, 4 no
// periodic refresh, 3 replication off. Checks also that every buffer goes
// back to the pool once.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "pwe/rohc/compressor.h"
#include "pwe/rohc/decompressor.h"
#include "pwe/rohc/ethernet_profile.h"
#include "pwe/rohc/profile_classes.h"
#include "pwe/rohc/profile_loading.h"
#include "pwe/rohc/spwp_adapter.h"

namespace {

using Buf = l2_rohc::SpwpBufAdapter;
using Channel = l2_rohc::point_to_point_channel_t;
using Bytes = std::vector<uint8_t>;
using l2_rohc::RohcOption;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

struct Options : l2_rohc::RohcOptionSource {
    int32_t GetRohcOption(RohcOption option) const override {
        return values[static_cast<int>(option)];
    }
    int32_t& Of(RohcOption option) { return values[static_cast<int>(option)]; }
    // Every profile of both layers; strict lengths, nested headers, GRE and
    // IP in IP.
    int32_t values[l2_rohc::kRohcOptionCount] = {4,    5000, 5000, 5000, 10,
                                                 0x7B, 0x7B, 0x33, 0x33, 0};
};

// Whether `out` is what the far end may rebuild of `frame`: the frame, but
// for the priority and drop-eligible bits of the tags the compressor took
// (those of a flow replicated from a context with fewer tags cross as payload,
// with their bits).
bool Rebuilt(const Bytes& out, const Bytes& frame) {
    if (out.size() != frame.size()) return false;
    const int tags = rohc::ethernet::count_tags(frame.data(), frame.data() + frame.size());
    for (size_t i = 0; i < frame.size(); ++i) {
        const bool priority =
            i >= 14 && i < 14 + 4 * static_cast<size_t>(tags > 0 ? tags : 0) && (i - 14) % 4 == 0;
        if (out[i] != frame[i] && !(priority && out[i] == (frame[i] & 0x0F))) return false;
    }
    return true;
}

// Whatever would reach the console goes nowhere: the inputs fail often.
class Quiet : public Writable {
  public:
    int Write(const char*, uint32_t length) override { return static_cast<int>(length); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Quiet console;
    static const bool quiet =
        (Morvane::Testing::SilenceTraces(), Morvane::Testing::WatchPoolComplaints(),
         SetConsoleOutput(&console), true);
    (void)quiet;
    Morvane::Testing::PoolComplained() = false;
    const uint32_t outstanding = Morvane::Testing::Outstanding();
    {
        Options options;
        Channel channel{&options};
        auto& classes = rohc::IpProfileClasses<Buf, Channel>::instance();
        rohc::PwRohcEngines<Buf, Channel> near(classes);
        rohc::PwRohcEngines<Buf, Channel> far(classes);
        near.load(&channel);
        far.load(&channel);
        rohc::Compressor<Buf, Channel>& compressor = *near.compressor;
        rohc::Decompressor<Buf, Channel>& decompressor = *far.decompressor;

        Bytes previous;
        size_t at = 0;
        while (at + 2 <= size) {
            const uint8_t control = data[at];
            const size_t length = data[at + 1];
            at += 2;
            const size_t take = length < size - at ? length : size - at;
            Bytes frame;
            if ((control & 0x80) != 0) {
                frame = previous;
                if (frame.size() < take) frame.resize(take);
                std::copy(data + at, data + at + take, frame.begin());
            } else {
                frame.assign(data + at, data + at + take);
            }
            at += take;
            previous = frame;
            if ((control & 0x40) != 0) {
                for (int i = 0; i < 600; ++i) frame.push_back(static_cast<uint8_t>('A' + i % 5));
            }
            options.Of(RohcOption::kAllowPayloadCompression) = (control & 0x20) != 0 ? 1 : 0;
            options.Of(RohcOption::kCompressorT1) = (control & 0x10) != 0 ? 0 : 5000;
            compressor.allow_replication = (control & 0x08) == 0;

            MssgBuf* buffer = MssgBuf::Allocate("fuzz", 64);
            Check(buffer != nullptr);
            if (!frame.empty())
                Check(buffer->Append(static_cast<uint32_t>(frame.size()), frame.data()));
            Buf packet(buffer);
            uint32_t flags = 0;
            if (compressor.compress(packet, &channel, flags)) {
                Check(flags < 32);
                // Across, into a buffer as the far end receives it.
                MssgBuf* far = MssgBuf::Allocate("fuzz", MssgBuf::kNormalHeadroom);
                Check(far != nullptr && far->Append(packet.length(), packet.data()));
                Buf received(far);
                Check(decompressor.decompress(received, flags));
                const Bytes out(received.data(), received.data() + received.length());
                Check(Rebuilt(out, frame));
                MssgBuf::Release(far, "fuzz");
            } else {
                Check(flags == 0);
                Check(packet.length() <= frame.size());
            }
            MssgBuf::Release(buffer, "fuzz");
        }
    }
    Check(Morvane::Testing::Outstanding() == outstanding);
    Check(!Morvane::Testing::PoolComplained());
    return 0;
}
