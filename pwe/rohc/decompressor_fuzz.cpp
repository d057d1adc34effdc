// Packets from the satellite into a decompressor whose contexts 0-3 were set
// up by valid IRs (a unicast frame, a broadcast one, two tags, three tags of
// the third TPID). Records: a flags byte (bits 0-4 the pseudowire header's
// ROHC flags), a length byte, then the packet. Checks that what is rebuilt
// stays within its buffer and that every buffer goes back to the pool once.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "pwe/rohc/compressor.h"
#include "pwe/rohc/decompressor.h"
#include "pwe/rohc/ethernet_profile.h"
#include "pwe/rohc/spwp_adapter.h"

namespace {

using Buf = l2_rohc::SpwpBufAdapter;
using Channel = l2_rohc::point_to_point_channel_t;
using Bytes = std::vector<uint8_t>;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

struct Options : l2_rohc::RohcOptionSource {
    int32_t GetRohcOption(l2_rohc::RohcOption option) const override {
        return values[static_cast<int>(option)];
    }
    int32_t values[l2_rohc::kRohcOptionCount] = {4, 5000, 5000, 5000, 10, 3, 2, 1, 1, 0};
};

Options& TheOptions() {
    static Options options;
    return options;
}
Channel& TheChannel() {
    static Channel channel{&TheOptions()};
    return channel;
}

// The IRs a compressor sends for the first frame of four flows.
const std::vector<Bytes>& Irs() {
    static const std::vector<Bytes> irs = [] {
        const Bytes mac_a = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        const Bytes mac_b = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA};
        const Bytes broadcast(6, 0xFF);
        auto cat = [](std::initializer_list<Bytes> parts) {
            Bytes out;
            for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
            return out;
        };
        const std::vector<Bytes> frames = {
            cat({mac_b, mac_a, {0x08, 0x00}, Bytes(40, 0x45)}),
            cat({broadcast, mac_a, {0x08, 0x06}, Bytes(28, 0x01)}),
            cat({mac_a,
                 mac_b,
                 {0x88, 0xA8, 0x00, 0x10, 0x81, 0x00, 0x00, 0x20, 0x12, 0x34},
                 Bytes(20, 0x33)}),
            cat({mac_b,
                 mac_a,
                 {0x91, 0x00, 0x0F, 0xFF, 0x91, 0x00, 0x00, 0x01, 0x91, 0x00, 0x00, 0x02, 0x86,
                  0xDD},
                 Bytes(60, 0x60)}),
        };
        rohc::Compressor<Buf, Channel> compressor(&TheChannel());
        compressor.load_root_profile(new rohc::Profile_Ethernet<Buf, Channel>());
        std::vector<Bytes> out;
        for (const Bytes& frame : frames) {
            MssgBuf* buffer = MssgBuf::Allocate("fuzz", 64);
            Check(buffer != nullptr &&
                  buffer->Append(static_cast<uint32_t>(frame.size()), frame.data()));
            Buf packet(buffer);
            uint32_t flags = 0;
            Check(compressor.compress(packet, &TheChannel(), flags) && flags == 0);
            out.emplace_back(packet.data(), packet.data() + packet.length());
            MssgBuf::Release(buffer, "fuzz");
        }
        return out;
    }();
    return irs;
}

bool Decompress(rohc::Decompressor<Buf, Channel>& engine, const uint8_t* bytes, size_t n,
                uint32_t flags) {
    MssgBuf* buffer = MssgBuf::Allocate("fuzz", MssgBuf::kNormalHeadroom);
    Check(buffer != nullptr);
    if (n > 0) Check(buffer->Append(static_cast<uint32_t>(n), bytes));
    Buf packet(buffer);
    const bool ok = engine.decompress(packet, flags);
    Check(buffer->m_headroom + buffer->m_length <= MssgBuf::kDataSize);
    MssgBuf::Release(buffer, "fuzz");
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet =
        (Morvane::Testing::SilenceTraces(), Morvane::Testing::WatchPoolComplaints(), true);
    (void)quiet;
    Morvane::Testing::PoolComplained() = false;
    const uint32_t outstanding = Morvane::Testing::Outstanding();
    {
        rohc::Profile_Ethernet<Buf, Channel> root;
        rohc::Decompressor<Buf, Channel> engine(&TheChannel());
        engine._load_root_profile(&root);
        for (const Bytes& ir : Irs()) Check(Decompress(engine, ir.data(), ir.size(), 0));
        Check(engine.contexts.size() == 4);

        size_t at = 0;
        while (at + 2 <= size) {
            const uint32_t flags = data[at] & 31u;
            const size_t length = data[at + 1];
            at += 2;
            const size_t take = length < size - at ? length : size - at;
            Decompress(engine, data + at, take, flags);
            at += take;
        }
    }
    Check(Morvane::Testing::Outstanding() == outstanding);
    Check(!Morvane::Testing::PoolComplained());
    return 0;
}
