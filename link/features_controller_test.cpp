/*
 * These tests drive a FeaturesControllerClient that has no layer, checking how requesters
 * register, what Clear removes, what Bounce does to the version numbers and what the console
 * prints. The fixture fixes the random source, so version numbers drawn at random can be compared
 * as exact text, and it compares the Outstanding() count before and after each test.
 */
#include "link/features_controller.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/core/mssg_buf.h"
#include "link/features_controller_client.h"
#include "link/testing/dfoe_support.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::CountingRandomScope;
using Testing::Outstanding;
using Testing::RecordingWritable;
using Testing::TraceCapture;

// Counts its notifications, so a test can tell one call from none or two.
struct Counting : FeaturesRequester {
    void FeaturesUpdated() override { ++m_count; }
    int m_count = 0;
};

class FeaturesControllerTest : public ::testing::Test {
  protected:
    void SetUp() override { m_outstanding = Outstanding(); }
    // Runs after the test body has ended and its controllers and requesters are destroyed, so
    // whatever they still held must have been given back by then.
    void TearDown() override { EXPECT_EQ(Outstanding(), m_outstanding); }
    // As a fixture member it is in place before the test body builds a controller, which is what
    // makes the starting version numbers predictable.
    CountingRandomScope m_random{0x20000001};
    uint32_t m_outstanding = 0;
};

TEST_F(FeaturesControllerTest, RequestersRegisterOnceAndAreToldInOrder) {
    // Declared before the requesters and so destroyed after them: a requester that is still
    // registered can leave a controller that still exists.
    FeaturesControllerClient controller(Morvane::string("c"), nullptr, nullptr);
    Counting a;
    Counting b;
    EXPECT_TRUE(controller.AddFeaturesRequester(&a));
    EXPECT_FALSE(controller.AddFeaturesRequester(&a));
    b.SetController(&controller);
    EXPECT_EQ(controller.FeaturesRequesters().size(), 2u);
    controller.NotifyFeaturesRequesters();
    EXPECT_EQ(a.m_count, 1);
    EXPECT_EQ(b.m_count, 1);
    {
        // Registers and then goes out of scope. The size of 2 checked below shows that its
        // destruction took it off the list, which would otherwise hold 3.
        Counting gone;
        gone.SetController(&controller);
    }
    EXPECT_EQ(controller.FeaturesRequesters().size(), 2u);
    EXPECT_FALSE(controller.RemoveFeaturesRequester(nullptr));
    EXPECT_TRUE(controller.RemoveFeaturesRequester(&b));
    EXPECT_EQ(b.GetController(), nullptr);
}

TEST_F(FeaturesControllerTest, ClearLeavesNoRequestersStatesOrFeatures) {
    FeaturesControllerClient controller(Morvane::string("c"), nullptr, nullptr);
    Counting a;
    Testing::RecordingOptionsRequester options;
    controller.AddFeaturesRequester(&a);
    controller.AddOptionsRequester(&options);
    controller.AddFeature(1, 1, 1, kFeatureEnabled, Morvane::string("x"));
    // One call has to undo all three additions above and also empty the state machine, so that
    // even the "acking" state can no longer be found.
    controller.Clear();
    EXPECT_EQ(a.GetController(), nullptr);
    EXPECT_EQ(options.GetController(), nullptr);
    EXPECT_EQ(controller.Size(), 0u);
    EXPECT_TRUE(controller.FeaturesLists().empty());
    EXPECT_EQ(controller.StateMachine().FindState("acking"), nullptr);
    EXPECT_TRUE(controller.IsChanged());
}

TEST_F(FeaturesControllerTest, BounceOnARunningMachineOnlyBumpsAndRestarts) {
    FeaturesControllerClient controller(Morvane::string("c"), nullptr, nullptr);
    // ASSERT rather than EXPECT: Bounce is tested here on a running machine, so the rest has no
    // meaning if the start fails.
    ASSERT_TRUE(controller.StateMachine().Start(DFOE::kNoEvent));
    const uint32_t local = controller.GetLocalFeaturesMapVer();
    const uint32_t peer = controller.GetPeerFeaturesMapVer();
    TraceCapture trace;
    controller.Bounce();
    EXPECT_EQ(controller.GetLocalFeaturesMapVer(), local + 1);
    EXPECT_EQ(controller.GetPeerFeaturesMapVer(), peer - 1);
    // The restart moved it; sending without a layer is refused and logged.
    EXPECT_STREQ(controller.StateMachine().CurrentName(), "soliciting");
    RecordingWritable lines;
    // Added only after the bounce, so the text taken below comes from the refused send alone.
    controller.Trace().AddMember(2, &lines);
    EXPECT_FALSE(controller.SendMessage(controller.CreateSolicit(0)));
    EXPECT_EQ(lines.Take(), "DFOE:CTRL -- Protocol not set, can not sent out mssg\n");
    EXPECT_FALSE(controller.SendMessage(nullptr));
}

TEST_F(FeaturesControllerTest, ConsoleOfTheBase) {
    FeaturesControllerClient controller(Morvane::string("c"), nullptr, nullptr);
    auto console = [&](Writable* s, int argc, const char* const* argv) {
        // The qualified name turns off virtual dispatch, so the base class's handler answers and
        // not an override in the client.
        return controller.FeaturesController::HandleCommand(s, argc, argv);
    };
    // The numbers follow from the fixture's seed: 0x20000001 is 536870913, and the other two lie 4
    // and 8 above it. This must run before "state start", since it expects a stopped machine.
    EXPECT_EQ(Testing::Screen(console, {"status"}),
              "local_features_map_ver = 536870913\npeer_features_map_ver = 536870917\n"
              "options_file_ver = 536870921\nstart_state = \"acking\"\n"
              "state machine is stopped\n");
    EXPECT_EQ(Testing::Screen(console, {"state", "start"}), "");
    EXPECT_TRUE(controller.StateMachine().IsRunning());
    EXPECT_EQ(Testing::Screen(console, {"debug", "7"}), "");
    EXPECT_EQ(Testing::Screen(console, {"bogus"}), "");
    // Two tokens where three are needed give the usage text. It ends in two line breaks, one from
    // the text itself and one from the format that prints it.
    EXPECT_EQ(Testing::Screen(console, {"features", "enable", "1,2"}),
              "Usage: <enable|disalbe> <category,module,ver> | dump\n\n");
}

}  // namespace
}  // namespace Morvane
