#include <gtest/gtest.h>

#include <vector>

#include "accel/spoof/spoof_mgr.h"
#include "accel/testing/spoof_harness.h"
#include "foundation/options/options.h"

namespace Morvane {
namespace {

using Bytes = std::vector<uint8_t>;

// A TCP header whose data offset covers the option bytes given.
Bytes Header(const Bytes& options) {
    Bytes tcp(20, 0);
    tcp[12] = static_cast<uint8_t>(((20 + options.size()) / 4) << 4);
    tcp.insert(tcp.end(), options.begin(), options.end());
    return tcp;
}

Bytes OptionsOf(const Bytes& tcp) { return Bytes(tcp.begin() + 20, tcp.end()); }

// The list as the option gives it; null keeps the default.
void LoadAllowed(SpoofMgr& spoof, const char* list) {
    Options options;
    std::string text = "[SPOOF]\n";
    if (list != nullptr) text += std::string("spoof_allowed_tcp_options=") + list + "\n";
    ASSERT_TRUE(options.Parse(text.c_str(), false));
    ASSERT_TRUE(spoof.Reload(options.FindGroup("SPOOF")));
}

TEST(SpoofTcpOptions, ADefaultSynKeepsItsMssAloneButReportsTheWindowScale) {
    SpoofMgr spoof(1);
    LoadAllowed(spoof, nullptr);
    // MSS 1460, SACK permitted, timestamps, NOP, window scale 7.
    Bytes tcp = Header({0x02, 0x04, 0x05, 0xb4, 0x04, 0x02, 0x08, 0x0a, 0x00, 0x01,
                        0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x03, 0x07});
    uint16_t mss = 0;
    uint8_t shift = 0;
    EXPECT_EQ(spoof.FilterTcpOptions(tcp.data(), 1460, &mss, &shift), 3);
    EXPECT_EQ(mss, 1460);
    EXPECT_EQ(shift, 7);
    EXPECT_EQ(OptionsOf(tcp), (Bytes{0x02, 0x04, 0x05, 0xb4, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
                                     0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}));
}

TEST(SpoofTcpOptions, OptionAreasByHand) {
    struct Case {
        const char* what;
        const char* allowed;
        Bytes in;
        Bytes out;
        int bits;
        uint16_t mss;
        uint8_t shift;
    };
    const Case cases[] = {
        {"an MSS above the limit is lowered",
         "1",
         {0x02, 0x04, 0x05, 0xdc},
         {0x02, 0x04, 0x05, 0xb4},
         1,
         1460,
         0},
        {"an MSS length byte is made 4",
         "1",
         {0x02, 0x00, 0x02, 0x18},
         {0x02, 0x04, 0x02, 0x18},
         1,
         536,
         0},
        {"an MSS without its four bytes becomes NOPs",
         "1",
         {0x01, 0x01, 0x02, 0x04},
         {0x01, 0x01, 0x01, 0x01},
         0,
         0,
         0},
        {"end-of-list is stepped over, not obeyed",
         "1",
         {0x00, 0x00, 0x00, 0x00, 0x02, 0x04, 0x05, 0xdc},
         {0x00, 0x00, 0x00, 0x00, 0x02, 0x04, 0x05, 0xb4},
         1,
         1460,
         0},
        {"a refused kind is blanked over its length only",
         "1",
         {0x04, 0x02, 0x02, 0x04, 0x05, 0xb4, 0x00, 0x00},
         {0x01, 0x01, 0x02, 0x04, 0x05, 0xb4, 0x00, 0x00},
         1,
         1460,
         0},
        {"a refused kind running past the area blanks the rest",
         "1",
         {0x01, 0x05, 0x0a, 0x00},
         {0x01, 0x01, 0x01, 0x01},
         0,
         0,
         0},
        {"a refused kind with length 1 blanks the rest",
         "1",
         {0x04, 0x01, 0x02, 0x04, 0x05, 0xb4, 0x00, 0x00},
         {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
         0,
         0,
         0},
        {"a lone kind byte at the end",
         "1-8",
         {0x01, 0x01, 0x01, 0x08},
         {0x01, 0x01, 0x01, 0x01},
         0,
         0,
         0},
        {"allowed kinds are stepped over",
         "1,4,8",
         {0x04, 0x02, 0x08, 0x0a, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00},
         {0x04, 0x02, 0x08, 0x0a, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00},
         0,
         0,
         0},
        {"an allowed kind with length 0 ends the walk in NOPs",
         "1,8",
         {0x08, 0x00, 0x02, 0x04, 0x05, 0xb4, 0x00, 0x00},
         {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
         0,
         0,
         0},
        {"an allowed kind running past the area",
         "1,8",
         {0x01, 0x08, 0x0a, 0x00},
         {0x01, 0x01, 0x01, 0x01},
         0,
         0,
         0},
        {"an allowed window scale is kept and reported",
         "1,3",
         {0x01, 0x03, 0x03, 0x0e},
         {0x01, 0x03, 0x03, 0x0e},
         2,
         0,
         14},
        {"a window scale cut short is not reported",
         "1",
         {0x01, 0x01, 0x03, 0x03},
         {0x01, 0x01, 0x01, 0x01},
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        SpoofMgr spoof(1);
        LoadAllowed(spoof, c.allowed);
        Bytes tcp = Header(c.in);
        uint16_t mss = 0;
        uint8_t shift = 0;
        EXPECT_EQ(spoof.FilterTcpOptions(tcp.data(), 1460, &mss, &shift), c.bits) << c.what;
        EXPECT_EQ(OptionsOf(tcp), c.out) << c.what;
        EXPECT_EQ(mss, c.mss) << c.what;
        EXPECT_EQ(shift, c.shift) << c.what;
        EXPECT_EQ(tcp[12], Header(c.in)[12]) << c.what;
    }
}

TEST(SpoofTcpOptions, WithoutOutParametersNothingIsReportedOrLowered) {
    SpoofMgr spoof(1);
    LoadAllowed(spoof, nullptr);
    Bytes tcp = Header({0x02, 0x00, 0x05, 0xdc, 0x01, 0x03, 0x03, 0x07});
    EXPECT_EQ(spoof.FilterTcpOptions(tcp.data(), 1460, nullptr, nullptr), 0);
    EXPECT_EQ(OptionsOf(tcp), (Bytes{0x02, 0x04, 0x05, 0xdc, 0x01, 0x01, 0x01, 0x01}));
    // No options at all.
    Bytes bare = Header({});
    EXPECT_EQ(spoof.FilterTcpOptions(bare.data(), 1460, nullptr, nullptr), 0);
}

TEST(SpoofTcpOptions, TheAllowedListFollowsTheOption) {
    SpoofMgr spoof(1);
    LoadAllowed(spoof, nullptr);
    EXPECT_TRUE(spoof.IsAllowedTcpOption(1));
    EXPECT_FALSE(spoof.IsAllowedTcpOption(3));
    LoadAllowed(spoof, "1, 3-5,30");
    for (int kind : {1, 3, 4, 5, 30}) EXPECT_TRUE(spoof.IsAllowedTcpOption(kind)) << kind;
    for (int kind : {0, 2, 6, 29, 31, 255}) EXPECT_FALSE(spoof.IsAllowedTcpOption(kind)) << kind;
}

}  // namespace
}  // namespace Morvane
