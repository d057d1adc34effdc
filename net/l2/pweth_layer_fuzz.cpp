// Frames from both sides into the layer-2 bridge. Byte 0 configures it: the
// tag mode (bits 0-1), CE-tag transparency on SVN 20 (bit 2), learning on the
// satellite side (bit 3), native SVN 0 (bit 4), 802.3 forwarding on SVN 20
// (bit 5), a MAC life of one second (bit 6, so that ageing removes stations).
// Then records: a length byte, a side byte (1 satellite, 2 LAN, any other
// value as it is), the 16-bit SVN word of a satellite frame, and the frame.
// Checks that every frame is switched or dropped exactly once, that every
// buffer goes back to the pool, that nothing leaves the data area, and that
// the learning table's lookups agree with a walk of its entries.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "net/l2/pweth_layer.h"
#include "net/l2/spwp_interface.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Even keys are mapped to key + 180; SVNs not divisible by 3 have a pseudowire.
class Spwp : public Morvane::PWETH::SpwpInterface {
  public:
    uint32_t VlanToSvn(uint32_t key, bool* found) override {
        *found = key % 2 == 0;
        return *found ? key + 180 : key;
    }
    uint32_t SvnToVlan(uint32_t svn) override { return svn >= 180 ? svn - 180 : svn; }
    bool HasPseudowire(uint32_t svn) override { return svn % 3 != 0; }
    void SendControlMessage(MssgBuf* buffer) override {
        Check(buffer->m_length >= 16);
        MssgBuf::Release(buffer, "fuzz-spwp");
    }
};

class Lower : public Protocol {
  public:
    Lower() : Protocol("fuzz-lower") {}
    bool PushDown(MssgBuf* buffer) override {
        Check(buffer->m_headroom + buffer->m_length <= MssgBuf::kDataSize);
        Check(buffer->m_length >= 12);
        Check(buffer->m_l2_mark == 1 || buffer->m_l2_mark == 2);
        ++m_count;
        MssgBuf::Release(buffer, "fuzz-lower");
        return true;
    }
    uint32_t m_count = 0;
};

class Discard : public Writable {
  public:
    int Write(const char*, uint32_t len) override { return static_cast<int>(len); }
};

std::string OptionsText(uint8_t config) {
    static const char* const kModes[] = {"vlan", "qinq", "none", "bogus"};
    std::string text = std::string("[SDT]\nmode = ") + kModes[config & 3] + "\n";
    if (config & 8) text += "mac_store_sat_side = 1\n";
    if (config & 16) text += "native_svn = 0\n";
    if (config & 64) text += "mac_aging_timeout_sec = 1\n";
    text += "[OPTIONS_FILE]\nDID = 7\n[SVN_200]\n";
    if (config & 4) text += "ce_tag_transparency = 1\n";
    if (config & 32) text += "forward_8023 = 1\n";
    return text;
}

// Every entry is found where it is, and the frame's two stations are found
// under an SVN id exactly when a walk of the entries has them.
void CheckTable(Morvane::LLIB& table, const uint8_t* frame, uint32_t length) {
    size_t walked = 0;
    uint32_t svns[8] = {0, 20};
    size_t svn_count = 2;
    table.ForEach([&](const Morvane::LLIB::Entry& entry) {
        ++walked;
        Check(table.Find(entry.m_svn, entry.m_mac) == &entry);
        bool seen = false;
        for (size_t i = 0; i < svn_count; ++i) seen |= svns[i] == entry.m_svn;
        if (!seen && svn_count < 8) svns[svn_count++] = entry.m_svn;
    });
    Check(walked == table.Count());
    if (length < 12) return;
    for (const uint8_t* mac : {frame, frame + 6}) {
        for (size_t i = 0; i < svn_count; ++i) {
            const Morvane::LLIB::Entry* walk = nullptr;
            table.ForEach([&](const Morvane::LLIB::Entry& entry) {
                if (!walk && entry.m_svn == svns[i] && std::memcmp(entry.m_mac, mac, 6) == 0)
                    walk = &entry;
            });
            Check(table.Find(svns[i], mac) == walk);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (Morvane::Testing::SilenceTraces(), true);
    (void)quiet;
    if (size < 1) return 0;
    Spwp spwp;
    Lower lower;
    Morvane::Testing::TestTimerManager timers;
    Morvane::PWETH::Layer layer(&spwp);
    layer.SetLower(&lower);
    layer.SetManager(&timers);
    Options options;
    Check(options.Parse(OptionsText(data[0]).c_str(), false));
    Check(layer.Reload(&options));
    // The pool is made on the first allocation: count only after one.
    MssgBuf::Release(MssgBuf::Allocate("fuzz-frame", 0), "fuzz-frame");
    const uint32_t free_before = MssgBuf::FreeCount();

    uint32_t pushed = 0;
    size_t at = 1;
    while (at + 4 <= size) {
        const size_t length = data[at];
        const uint8_t side = data[at + 1];
        const uint32_t svn_word = static_cast<uint32_t>(data[at + 2]) << 8 | data[at + 3];
        at += 4;
        const size_t take = length < size - at ? length : size - at;
        MssgBuf* frame = MssgBuf::Allocate("fuzz-frame", 64);
        Check(frame != nullptr);
        Check(frame->Append(static_cast<uint32_t>(take), data + at));
        at += take;
        frame->m_ingress_kind = side;
        // The high bit of the side byte makes the satellite word two-part.
        frame->m_vlan_word = (side & 0x80) ? (20u << 16 | (svn_word & 0xFFF)) : svn_word;
        frame->m_ingress_kind = side & 0x7F;
        Check(layer.PushUp(frame));
        ++pushed;
        // An ageing tick now and then, so that slots are emptied and reused.
        if (svn_word == 0xFFFF) layer.Llib().Age(0, nullptr);
        CheckTable(layer.Llib(), data + at - take, static_cast<uint32_t>(take));
    }
    Discard sink;
    const char* llib[] = {"pwmac", "llib"};
    Morvane::PWETH::Layer::Command(&layer, &sink, 2, llib);
    layer.SendMacTable(true);

    using L = Morvane::PWETH::Layer;
    auto& stats = layer.Stats();
    Check(lower.m_count == stats.GetUInt(L::kFramesTxSat) + stats.GetUInt(L::kFramesTxLan));
    Check(pushed == lower.m_count + stats.GetUInt(L::kFramesDroppedAtPort));
    Check(MssgBuf::FreeCount() == free_before);
    return 0;
}
