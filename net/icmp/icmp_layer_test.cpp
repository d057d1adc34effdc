#include "net/icmp/icmp_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Morvane::ICMP::Layer;

struct Listener {
    void OnReply(uint32_t value) { values.push_back(value); }
    std::vector<uint32_t> values;
};

Layer::EchoReplyListener Bind(Listener& listener) {
    return new MemberCallback1<Listener, uint32_t>(&listener, &Listener::OnReply);
}

TEST(IcmpEchoReplyListener, GetsIdentifierAboveSequenceAndCanBeReplacedOrRemoved) {
    Layer layer(nullptr);
    // Without a listener a reply goes nowhere.
    layer.ReportEchoReply(1, 2);

    Listener first, second;
    layer.SetEchoReplyListener(Bind(first));
    layer.ReportEchoReply(0x1234, 7);
    // Both halves at their extremes: no sign extension, no overlap.
    layer.ReportEchoReply(0xFFFF, 0x8000);
    layer.ReportEchoReply(0, 0xFFFF);
    EXPECT_EQ(first.values, (std::vector<uint32_t>{0x12340007u, 0xFFFF8000u, 0x0000FFFFu}));

    layer.SetEchoReplyListener(Bind(second));
    layer.ReportEchoReply(0, 100);
    EXPECT_EQ(first.values.size(), 3u);
    EXPECT_EQ(second.values, (std::vector<uint32_t>{100u}));

    layer.SetEchoReplyListener(nullptr);
    EXPECT_FALSE(layer.GetEchoReplyListener());
    layer.ReportEchoReply(0, 101);
    EXPECT_EQ(second.values.size(), 1u);
}

}  // namespace
