// Arbitrary packets through classifier layers of both modes over fixed rule
// sets.
//
// Byte 0: bit 0 picks the layer-2 layer, bit 1 sets the flags word's
// Ethernet-frame bit, bits 2-7 the other flag bits the layer reads or writes
// (0x100, 0x200, 0x400 and two more). Bytes 1-4 are the VLAN/SVN word and
// byte 5 the PCP word; the rest is the packet. The packet's data end is
// placed on an 8-byte boundary and everything behind it in the buffer is
// poisoned while the layer works, so a read or write past the data stops the
// run; every buffer must come back to the pool exactly once.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/poisoned_tail.h"
#include "foundation/testing/test_support.h"
#include "qos/classify/classifier.h"
#include "qos/testing/classify_packets.h"

namespace {

using namespace Morvane;
using ClassifyTesting::SetGroup;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Releases what reaches it, or leaves it to the caller on every third packet.
class Bottom : public Protocol {
  public:
    Bottom() : Protocol("fuzz bottom") {}
    bool PushDown(MssgBuf* buffer) override {
        Check(buffer->m_free == 0);
        if (++m_count % 3 == 0) return false;
        Testing::UnpoisonData(buffer);
        MssgBuf::Release(buffer, "fuzz bottom");
        return true;
    }
    uint32_t m_count = 0;
};

void Rules(Options& options, bool l2) {
    SetGroup(options, "QOS", {{"default_allow", "1"}});
    SetGroup(options, "FILTER_RULE_1", {{"PROTOCOL", "EQUAL 1"}, {"DSCP", "EQUAL 0x10 0x30"}});
    SetGroup(options, "FILTER_RULE_2",
             {{"SOURCE_IP_ADDR", "EQUAL 10.0.0.1,2001:db8::1"}, {"allow", "1"}});
    SetGroup(
        options, "RULE_1",
        {{"PROTOCOL", "EQUAL 6"}, {"DEST_PORT", "EQUAL 80,443,8000-8080"}, {"service_level", "1"}});
    SetGroup(options, "RULE_2",
             {{"PROTOCOL", "EQUAL 17"}, {"SOURCE_PORT", "NOT_EQUAL 53"}, {"service_level", "2"}});
    SetGroup(options, "RULE_3",
             {{"DEST_IP_ADDR", "EQUAL 2001:db8::,fe80::1 32"}, {"service_level", "3"}});
    SetGroup(options, "RULE_4",
             {{"PRECEDENCE", "EQUAL 5-7"}, {"TOS", "NOT_EQUAL 0"}, {"service_level", "4"}});
    SetGroup(options, "RULE_5", {{"VLAN_ID", "EQUAL 1-4,100"}, {"service_level", "5"}});
    if (l2) {
        SetGroup(options, "RULE_6",
                 {{"DEST_MAC_ADDR", "EQUAL 01:00:5e:00:00:00 ff:ff:ff:80:00:00"},
                  {"service_level", "6"}});
        SetGroup(options, "RULE_7",
                 {{"EFFEC_ETHER_TYPE", "EQUAL 0x86DD"},
                  {"VLAN_PCP", "EQUAL 5"},
                  {"service_level", "7"}});
        SetGroup(options, "RULE_8",
                 {{"SVN_ID", "EQUAL 5,7_100"}, {"SVN_PCP", "EQUAL 3"}, {"service_level", "1"}});
        SetGroup(options, "RULE_9",
                 {{"ETHER_TYPE", "EQUAL 0x8100,0x88A8"},
                  {"SOURCE_MAC_ADDR", "EQUAL 02:00:00:00:00:01"}});
    }
    for (int level = 0; level < 8; ++level) {
        SetGroup(options, "SERVICE_LEVEL_L" + std::to_string(level),
                 {{"service_level_id", std::to_string(level)},
                  {"tos_mark", std::to_string(level * 32)},
                  {"accelerate", level % 2 ? "1" : "0"}});
    }
}

struct Stack {
    Classifier layer[2] = {Classifier(false), Classifier(true)};
    Bottom bottom;
    Stack() {
        for (int l2 = 0; l2 < 2; ++l2) {
            Options options;
            Rules(options, l2 != 0);
            Check(layer[l2].Reload(&options));
            layer[l2].SetLower(&bottom);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Stack* stack = [] {
        Testing::SilenceTraces();
        Testing::WatchPoolComplaints();
        return new Stack();
    }();
    if (size < 6) return 0;
    const uint32_t before = Testing::Outstanding();
    size_t length = size - 6;
    if (length > MssgBuf::kDataSize - 16) length = MssgBuf::kDataSize - 16;
    MssgBuf* buffer = MssgBuf::Allocate("fuzz", 0);
    Check(buffer != nullptr);
    // The data end on an 8-byte boundary with at least 8 bytes behind them.
    const uintptr_t base = reinterpret_cast<uintptr_t>(buffer->m_data);
    uintptr_t end = (base + MssgBuf::kDataSize - 8) & ~uintptr_t{7};
    const uint32_t headroom = static_cast<uint32_t>(end - length - base);
    buffer->m_headroom = headroom;
    Check(buffer->Append(static_cast<uint32_t>(length), data + 6));
    buffer->m_flags =
        (data[0] & 2 ? kFlagEthernetFrame : 0) | (static_cast<uint32_t>(data[0] >> 2) << 8);
    buffer->m_vlan_word = static_cast<uint32_t>(data[1]) << 24 |
                          static_cast<uint32_t>(data[2]) << 16 |
                          static_cast<uint32_t>(data[3]) << 8 | data[4];
    buffer->m_priority = data[5];
    Testing::PoisonTail(buffer);
    Classifier& layer = stack->layer[data[0] & 1];
    const bool taken = layer.PushDown(buffer);
    // A taken buffer is back in the pool, where the next input finds it.
    Testing::UnpoisonData(buffer);
    if (!taken) {
        Check(buffer->m_free == 0);
        Check(buffer->m_service_level < 32);
        MssgBuf::Release(buffer, "fuzz");
    }
    Check(Testing::Outstanding() == before);
    Check(!Testing::PoolComplained());
    return 0;
}
