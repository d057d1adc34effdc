/*
 * Tests the mobile switch, the life of the transmitter request bit and the refusal of options that
 * are not mobile. Registry plays the transmitter's side and records names and freed bits, while
 * TraceCapture collects the trace lines that tell the outcomes apart. Registry's state is static
 * and outlasts a test, so it is reset before each use.
 */
#include "mobility/mobile_remote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

using Testing::TraceCapture;

Options Parse(const char* text) {
    Options options;
    // EXPECT rather than ASSERT, because a GoogleTest ASSERT returns without a value and cannot
    // stand in a function that returns one.
    EXPECT_TRUE(options.ParseText(text, true));
    return options;
}

// A registry of two bits that records what it was asked.
struct Registry {
    static uint32_t Alloc(const char* name) {
        // Recorded before the check for a full registry, so refused requests are listed as well.
        names.push_back(name ? name : "");
        if (taken == 2) return 0;
        // Bits go from the top down: 0x80000000 with taken at 0, then 0x40000000 with taken at 1;
        // a third request gets 0.
        return 0x80000000u >> taken++;
    }
    static void Free(uint32_t bit) { freed.push_back(bit); }
    static void Reset() {
        names.clear();
        freed.clear();
        taken = 0;
    }
    // Static because TxRequests holds plain function pointers, which carry no object to keep state
    // in.
    static inline std::vector<std::string> names;
    static inline std::vector<uint32_t> freed;
    static inline int taken = 0;
};

constexpr MobileRemote::TxRequests kRegistry = {&Registry::Alloc, &Registry::Free};

TEST(MobileRemoteTest, MobileIsTheMobileGroupsSwitch) {
    const struct {
        const char* options;
        bool mobile;
    } cases[] = {
        {"", false},
        {"[MOBILE]\n", false},
        {"[MOBILE]\nis_mobile = 0\n", false},
        {"[MOBILE]\nis_mobile = 1\n", true},
        {"[MOBILE]\nis_mobile = 2\n", true},
        {"[OPTIONS_FILE]\nmobile_remote_type = 4\n", false},
    };
    // A missing group, a missing key and a type alone all read as not mobile, while 2 counts as
    // much as 1.
    for (const auto& c : cases) {
        Options options = Parse(c.options);
        EXPECT_EQ(MobileRemote::IsMobile(&options), c.mobile) << c.options;
    }
    EXPECT_FALSE(MobileRemote::IsMobile(nullptr));
}

TEST(MobileRemoteTest, InitHoldsItsTransmitterRequestUntilTheEnd) {
    Registry::Reset();
    {
        TraceCapture trace;
        MobileRemote remote(kRegistry);
        ASSERT_TRUE(remote.Init());
        EXPECT_EQ(remote.TxRequestBit(), 0x80000000u);
        // A second Init keeps the bit it holds.
        EXPECT_TRUE(remote.Init());
        // One name for two Init calls shows that the registry was asked once.
        EXPECT_EQ(Registry::names, std::vector<std::string>{"MobileRemote"});
        // Two copies, since each successful Init traces the line, even the one that took no bit.
        EXPECT_EQ(trace.texts(0),
                  std::vector<std::string>(2,
                                           "MobileRemote Init: no look-angle projection, so a "
                                           "position gives no timing offset\n"));
        EXPECT_TRUE(Registry::freed.empty());
    }
    // The inner scope has ended, so the destructor has given back the very bit that was taken.
    EXPECT_EQ(Registry::freed, std::vector<uint32_t>{0x80000000u});

    // The registry is full: Init fails and there is nothing to give back.
    Registry::Reset();
    // Marks both bits as taken, so the next Alloc answers 0.
    Registry::taken = 2;
    {
        TraceCapture trace;
        MobileRemote remote(kRegistry);
        EXPECT_FALSE(remote.Init());
        EXPECT_EQ(remote.TxRequestBit(), 0u);
        EXPECT_EQ(trace.texts(0),
                  std::vector<std::string>{"MobileRemote Init: no transmitter request bit left\n"});
    }
    // The failed Init left the bit at 0, and the destructor does not release 0.
    EXPECT_TRUE(Registry::freed.empty());

    // Without a registry there is no bit to take.
    MobileRemote alone;
    // No registry is not a failure: Init skips the request and still succeeds.
    EXPECT_TRUE(alone.Init());
    EXPECT_EQ(alone.TxRequestBit(), 0u);
    Registry::Reset();
}

TEST(MobileRemoteTest, ReloadRefusesOptionsThatAreNotMobile) {
    MobileRemote remote;
    TraceCapture trace;
    Options mobile = Parse("[OPTIONS_FILE]\nmobile_remote_type = 3\n[MOBILE]\nis_mobile = 1\n");
    EXPECT_TRUE(remote.Reload(&mobile));
    // Without a type the reload still succeeds and traces type 0.
    Options untyped = Parse("[MOBILE]\nis_mobile = 1\n");
    EXPECT_TRUE(remote.Reload(&untyped));
    Options fixed = Parse("[OPTIONS_FILE]\nmobile_remote_type = 3\n[MOBILE]\nis_mobile = 0\n");
    EXPECT_FALSE(remote.Reload(&fixed));
    Options none = Parse("[OPTIONS_FILE]\nmobile_remote_type = 3\n");
    EXPECT_FALSE(remote.Reload(&none));
    EXPECT_FALSE(remote.Reload(nullptr));
    // One line for each Reload in call order: two accepted with their types, then three refusals
    // for the switch at 0, the group missing and null options.
    EXPECT_EQ(trace.texts(0), (std::vector<std::string>{
                                  "MobileRemote Reload: mobile remote type 3\n",
                                  "MobileRemote Reload: mobile remote type 0\n",
                                  "MobileRemote Reload: MOBILE is_mobile is not set\n",
                                  "MobileRemote Reload: MOBILE is_mobile is not set\n",
                                  "MobileRemote Reload: MOBILE is_mobile is not set\n",
                              }));
}

}  // namespace
}  // namespace Morvane
