// Rule option text from the fuzzer through a classifier reload.
//
// Byte 0: bit 0 the layer-2 mode, bits 1-2 the QOS default_allow key (absent,
// 0, 1, or the text that follows up to the first newline). The rest is lines;
// each line's first byte picks the group (its value modulo 3: FILTER_RULE,
// RULE or SERVICE_LEVEL; divided by 3, modulo 8, the number 1..8, so groups
// with gaps come too), the second byte the key from the table below, and the
// rest of the line is the key's value.
//
// A reload that succeeds must leave a star table with a default level and a
// tree that classifies, lists and dumps fixed packets; nothing may leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "qos/classify/classifier.h"
#include "qos/testing/classify_packets.h"

namespace {

using namespace Morvane;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

const char* const kKeys[] = {
    "SOURCE_IP_ADDR",
    "DEST_IP_ADDR",
    "SOURCE_PORT",
    "DEST_PORT",
    "PROTOCOL",
    "DSCP",
    "TOS",
    "PRECEDENCE",
    "VLAN_ID",
    "DEST_MAC_ADDR",
    "SOURCE_MAC_ADDR",
    "ETHER_TYPE",
    "EFFEC_ETHER_TYPE",
    "SVN_ID",
    "VLAN_PCP",
    "SVN_PCP",
    "service_level",
    "allow",
    "service_level_id",
    "carrier_id",
    "virtual_remote_id",
    "star_only",
    "tos_mark",
    "fast_path_address",
    "accelerate",
};
const char* const kFamilies[] = {"FILTER_RULE", "RULE", "SERVICE_LEVEL"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        Testing::SilenceTraces();
        Testing::WatchPoolComplaints();
        return true;
    }();
    (void)once;
    if (size == 0) return 0;
    const bool l2 = data[0] & 1;
    const int allow = (data[0] >> 1) & 3;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    Options options;
    size_t at = 0;
    if (allow == 1 || allow == 2) options.SetValue("QOS", "default_allow", allow == 1 ? "0" : "1");
    if (allow == 3) {
        const size_t end = text.find('\n');
        options.SetValue("QOS", "default_allow", text.substr(0, end).c_str());
        at = end == std::string::npos ? text.size() : end + 1;
    }
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() < 2) continue;
        const uint8_t pick = static_cast<uint8_t>(line[0]);
        const std::string group =
            std::string(kFamilies[pick % 3]) + "_" + std::to_string(1 + (pick / 3) % 8);
        const char* key = kKeys[static_cast<uint8_t>(line[1]) % (sizeof kKeys / sizeof kKeys[0])];
        options.SetValue(group.c_str(), key, line.substr(2).c_str());
    }
    const uint32_t before = Testing::Outstanding();
    auto* classifier = new DTClassifier(l2);
    if (classifier->Reload(&options)) {
        const auto& carriers = classifier->GetCarriers();
        Check(carriers.count(0) == 1 && carriers.at(0)[0] != nullptr);
        using ClassifyTesting::Ipv4Fields;
        const Ipv4Fields packets[] = {{},
                                      {.protocol = 17, .dport = 53},
                                      {.protocol = 1},
                                      {.src = 0xC0A80001, .tos = 0xB8, .sport = 5060}};
        for (const Ipv4Fields& f : packets) {
            for (bool frame : {false, true}) {
                MssgBuf* packet =
                    frame ? ClassifyTesting::Buffer(ClassifyTesting::Frame(f, 0x020000000001ull,
                                                                           0x02AA00000001ull, true),
                                                    kFlagEthernetFrame)
                          : ClassifyTesting::Buffer(ClassifyTesting::Internal(f));
                Check(packet != nullptr);
                const ServiceLevel* level = classifier->Classify(packet);
                Check(level == nullptr ||
                      (level->m_service_level_id >= 0 && level->m_service_level_id < 32));
                MssgBuf::Release(packet, "fuzz");
            }
        }
        Testing::RecordingWritable out;
        classifier->Print(&out, nullptr);
        classifier->GetTree().Dump(out);
    }
    delete classifier;
    Check(Testing::Outstanding() == before);
    Check(!Testing::PoolComplained());
    return 0;
}
