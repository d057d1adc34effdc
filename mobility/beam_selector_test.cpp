#include "mobility/beam_selector.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/options/options.h"
#include "mobility/mobility_location.h"

namespace Morvane {
namespace {

// Plays the remote stack manager: keeps each switch it is handed.
struct Manager {
    struct Call {
        int32_t from;
        int32_t to;
        Options* options;
        // Read during the call, which shows that the new beam's options can be used from inside
        // the hook.
        const char* beam;
    };
    // Options may be null, as a switch can be passed on without any.
    void OnBeamSwitch(BeamSelector::BeamPair pair, Options* options) {
        m_calls.push_back({pair.m_from, pair.m_to, options,
                           options ? options->GetValue("SATELLITE", "beam") : nullptr});
    }
    std::vector<Call> m_calls;
};

class BeamSelectorTest : public ::testing::Test {
  protected:
    // By now a Manager local to the test is gone, so a hook still pointing at it has to be dropped
    // here.
    void TearDown() override { Selector().ResetForTest(); }
    static BeamSelector& Selector() { return *GetBeamSelector(); }
};

TEST_F(BeamSelectorTest, OneSelectorPerProcess) {
    ASSERT_NE(GetBeamSelector(), nullptr);
    EXPECT_EQ(GetBeamSelector(), GetBeamSelector());
    EXPECT_FALSE(BeamSwitchInProgress());
}

TEST_F(BeamSelectorTest, TheSwitchGoesToTheInstalledHookWithTheNewOptions) {
    Options options;
    options.SetValue("SATELLITE", "beam", "7");
    EXPECT_FALSE(Selector().Switch(3, 7, &options));  // no hook yet

    Manager manager;
    Selector().SetSwitchHook(MakeCallback(&manager, &Manager::OnBeamSwitch));
    // Installed twice, as the manager's Init does: still one call per switch.
    Selector().SetSwitchHook(MakeCallback(&manager, &Manager::OnBeamSwitch));
    EXPECT_TRUE(Selector().Switch(3, 7, &options));
    // Extreme beam numbers and null options reach the hook unchanged, since Switch checks none of
    // them.
    EXPECT_TRUE(Selector().Switch(-1, 0x7FFFFFFF, nullptr));
    ASSERT_EQ(manager.m_calls.size(), 2u);
    EXPECT_EQ(manager.m_calls[0].from, 3);
    EXPECT_EQ(manager.m_calls[0].to, 7);
    // The same pointer arrives, not a copy of the options.
    EXPECT_EQ(manager.m_calls[0].options, &options);
    EXPECT_STREQ(manager.m_calls[0].beam, "7");
    EXPECT_EQ(manager.m_calls[1].from, -1);
    EXPECT_EQ(manager.m_calls[1].to, 0x7FFFFFFF);
    EXPECT_EQ(manager.m_calls[1].options, nullptr);

    // A manager that goes away takes its hook out first.
    Selector().SetSwitchHook(nullptr);
    EXPECT_FALSE(Selector().GetSwitchHook());
    EXPECT_FALSE(Selector().Switch(7, 3, &options));
    EXPECT_EQ(manager.m_calls.size(), 2u);
}

TEST_F(BeamSelectorTest, TheNetworkStateIsTheLastOneTold) {
    EXPECT_FALSE(Selector().IsNetUp());
    Selector().NetStateChanged(true);
    EXPECT_TRUE(Selector().IsNetUp());
    Selector().NetStateChanged(true);
    EXPECT_TRUE(Selector().IsNetUp());
    Selector().NetStateChanged(false);
    EXPECT_FALSE(Selector().IsNetUp());
    Selector().NetStateChanged(true);
    // The state was true just before, so false afterwards can come from the reset alone.
    Selector().ResetForTest();
    EXPECT_FALSE(Selector().IsNetUp());
}

TEST_F(BeamSelectorTest, BeamsAreFoundByNumberAndAnInitialPowerOnlyWhereTheMapGivesOne) {
    EXPECT_EQ(Selector().FindBeam(0), nullptr);  // no map yet

    BeamSelector::BeamRecord with_power;
    with_power.m_number = 4;
    with_power.m_network_id = 17;
    with_power.m_has_init_power = true;
    with_power.m_init_power = -125;
    BeamSelector::BeamRecord without_power;
    without_power.m_number = 9;
    Selector().SetBeams({with_power, without_power});

    const BeamSelector::BeamRecord* four = Selector().FindBeam(4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->m_network_id, 17u);
    // Starts at a value other than the expected -125, so a call that wrote nothing would show.
    int32_t power = 1;
    EXPECT_TRUE(Selector().GetBeamInitPower(four, &power));
    EXPECT_EQ(power, -125);

    power = 1;
    EXPECT_FALSE(Selector().GetBeamInitPower(Selector().FindBeam(9), &power));
    // A null record is accepted, so the result of FindBeam can be passed on without a check of its
    // own.
    EXPECT_FALSE(Selector().GetBeamInitPower(nullptr, &power));
    // Neither refused call wrote to power.
    EXPECT_EQ(power, 1);
    EXPECT_EQ(Selector().FindBeam(5), nullptr);

    // A new map replaces the old one whole.
    Selector().SetBeams({without_power});
    // Looked up again by number, because replacing the list ends the life of the record that four
    // points to.
    EXPECT_EQ(Selector().FindBeam(4), nullptr);
    EXPECT_NE(Selector().FindBeam(9), nullptr);
}

}  // namespace
}  // namespace Morvane
