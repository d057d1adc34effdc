/*
 * Drives RequestRxOnlyMode against the one process-wide state that GetRxOnlyModeState returns, and
 * checks the mode, the owner mask, the trace text and who is notified. The fixture replaces that
 * state with a default one around each test, and Register then puts in the change callback and
 * marks the state registered, without which requests have no effect. The reference Register
 * returns is the live state, so the tests read results through it after each request. Recorder
 * serves both as the target of the change callback and as a listener.
 */
#include "board/state/rx_only_mode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

using Testing::TraceCapture;

// Records each call of the change callback with the mode stored at that moment.
struct Recorder {
    struct Call {
        bool on;
        bool stored;
    };
    std::vector<Call> calls;
    std::vector<bool> told;
    // Reads the mode from the global state, not from the argument, so a pair such as {true, false}
    // proves that the callback ran before the new mode was stored.
    void Changed(bool on) { calls.push_back({on, GetRxOnlyModeState().m_rx_only}); }
    void Told(bool on) { told.push_back(on); }
};

class RxOnlyModeTest : public ::testing::Test {
  protected:
    void SetUp() override { GetRxOnlyModeState() = RxOnlyModeState(); }
    // Resetting here matters as well as in SetUp: the state would otherwise keep a callback that
    // points at m_recorder, which is destroyed with the fixture.
    void TearDown() override { GetRxOnlyModeState() = RxOnlyModeState(); }

    RxOnlyModeState& Register() {
        RxOnlyModeState& state = GetRxOnlyModeState();
        state.m_change_callback =
            new MemberCallback1<Recorder, bool>(&m_recorder, &Recorder::Changed);
        state.m_registered = true;
        return state;
    }

    // Builds the trace expected for one request. The mask is the one left after the request and
    // the owner is printed in decimal, so Line("On", 0x14, 16) ends in "Owner List:0x14 Requested
    // Module:16".
    static std::string Line(const char* mode, unsigned mask, int owner) {
        char text[96];
        std::snprintf(text, sizeof text, "\nRxOnly Mode::%s Owner List:0x%x Requested Module:%d\n",
                      mode, mask, owner);
        return text;
    }

    Recorder m_recorder;
};

TEST_F(RxOnlyModeTest, RequestsBeforeRegistrationAreLost) {
    TraceCapture trace;
    RequestRxOnlyMode(true, kRxOnlyOwnerBeamSelector);
    RequestRxOnlyMode(true, kRxOnlyOwnerToggle);
    RxOnlyModeState& state = Register();
    // Registering does not replay the two earlier requests: mode and mask are still clear, and
    // neither request left a trace.
    EXPECT_FALSE(state.m_rx_only);
    EXPECT_EQ(state.m_owner_mask, 0u);
    EXPECT_TRUE(m_recorder.calls.empty());
    EXPECT_EQ(trace.text(), "");
    // The bit was never set, so a release by another owner leaves nothing on.
    RequestRxOnlyMode(true, kRxOnlyOwnerFacade);
    // Had the beam selector's early request been kept, its bit 0x4 would still hold the mode on
    // after this release.
    RequestRxOnlyMode(false, kRxOnlyOwnerFacade);
    EXPECT_FALSE(state.m_rx_only);
}

TEST_F(RxOnlyModeTest, OwnersHoldTheModeUntilTheLastReleases) {
    RxOnlyModeState& state = Register();
    TraceCapture trace;
    RequestRxOnlyMode(true, kRxOnlyOwnerBeamSelector);
    RequestRxOnlyMode(true, kRxOnlyOwnerExternalMode);
    // The mask goes from 0x14 to 0x10, so the mode stays on for the remaining owner.
    RequestRxOnlyMode(false, kRxOnlyOwnerBeamSelector);
    EXPECT_TRUE(state.m_rx_only);
    EXPECT_EQ(state.m_owner_mask, 0x10u);
    RequestRxOnlyMode(false, kRxOnlyOwnerExternalMode);
    EXPECT_FALSE(state.m_rx_only);
    // Every request traces a line, even one that leaves the mode as it was: the third still says
    // "On" because 0x10 is held.
    EXPECT_EQ(trace.text(),
              Line("On", 0x4, 4) + Line("On", 0x14, 16) + Line("On", 0x10, 4) + Line("Off", 0, 16));
    // The callback ran once each way, before the state stored the mode.
    ASSERT_EQ(m_recorder.calls.size(), 2u);
    EXPECT_TRUE(m_recorder.calls[0].on);
    EXPECT_FALSE(m_recorder.calls[0].stored);
    EXPECT_FALSE(m_recorder.calls[1].on);
    EXPECT_TRUE(m_recorder.calls[1].stored);
}

TEST_F(RxOnlyModeTest, ToggleForcesTheModeWithoutTouchingTheBits) {
    RxOnlyModeState& state = Register();
    RequestRxOnlyMode(true, kRxOnlyOwnerBeamSelector);
    RequestRxOnlyMode(true, kRxOnlyOwnerExternalMode);
    // The mode drops although the mask is still 0x14; the toggle neither consults the bits nor
    // clears them.
    RequestRxOnlyMode(false, kRxOnlyOwnerToggle);
    EXPECT_FALSE(state.m_rx_only);
    EXPECT_EQ(state.m_owner_mask, 0x14u);
    // 4 still holds its bit: the release by 16 changes nothing.
    RequestRxOnlyMode(false, kRxOnlyOwnerExternalMode);
    EXPECT_FALSE(state.m_rx_only);
    EXPECT_EQ(state.m_owner_mask, 0x4u);
    // The toggle enters with an empty mask too.
    state.m_owner_mask = 0;
    RequestRxOnlyMode(true, kRxOnlyOwnerToggle);
    EXPECT_TRUE(state.m_rx_only);
    EXPECT_EQ(state.m_owner_mask, 0u);
    // The three changes are on by the beam selector, off by the toggle and on by the toggle. The
    // second owner's request and its release changed nothing and so made no call.
    EXPECT_EQ(m_recorder.calls.size(), 3u);
}

TEST_F(RxOnlyModeTest, RepeatedAndUnknownOwners) {
    RxOnlyModeState& state = Register();
    RequestRxOnlyMode(true, kRxOnlyOwnerFacade);
    // Requests are held as a bit, not counted, so the single release by the facade further down is
    // enough to end the mode.
    RequestRxOnlyMode(true, kRxOnlyOwnerFacade);
    EXPECT_EQ(m_recorder.calls.size(), 1u);
    // An unknown owner sets no bit, and its release cannot override the facade's.
    RequestRxOnlyMode(true, 3);
    EXPECT_EQ(state.m_owner_mask, 0x8u);
    RequestRxOnlyMode(false, 3);
    EXPECT_TRUE(state.m_rx_only);
    RequestRxOnlyMode(false, kRxOnlyOwnerFacade);
    EXPECT_FALSE(state.m_rx_only);
    // With no bit held an unknown owner still switches the mode.
    RequestRxOnlyMode(true, 64);
    EXPECT_TRUE(state.m_rx_only);
    EXPECT_EQ(state.m_owner_mask, 0u);
    RequestRxOnlyMode(false, 64);
    EXPECT_FALSE(state.m_rx_only);
    // On and off by the facade, then on and off by 64; the requests by 3 fell while 0x8 was held
    // and add no call.
    EXPECT_EQ(m_recorder.calls.size(), 4u);
}

// Kept at namespace scope because Veto is passed as a plain function pointer and can't reach the
// fixture. The fixture does not reset it, so the test sets it before the first request.
bool g_veto = false;
bool Veto() { return g_veto; }

TEST_F(RxOnlyModeTest, ReleaseVetoKeepsTheModeButClearsTheBit) {
    RxOnlyModeState& state = Register();
    state.m_release_veto = new GlobalCallbackRt(&Veto);
    g_veto = true;
    RequestRxOnlyMode(true, kRxOnlyOwnerRemoteOob);
    TraceCapture trace;
    // The bit is cleared before the veto has its say, so the mode is now on with no owner behind
    // it.
    RequestRxOnlyMode(false, kRxOnlyOwnerRemoteOob);
    EXPECT_TRUE(state.m_rx_only);
    EXPECT_EQ(state.m_owner_mask, 0u);
    EXPECT_EQ(trace.text(), Line("On", 0, 1) + "\nRemote can not exit from Rx Only Mode\n");
    // The toggle is refused as well while the input is active.
    RequestRxOnlyMode(false, kRxOnlyOwnerToggle);
    EXPECT_TRUE(state.m_rx_only);
    g_veto = false;
    // Lifting the veto does not end the mode by itself; it takes another release, and the toggle
    // can give it with the mask already 0.
    RequestRxOnlyMode(false, kRxOnlyOwnerToggle);
    EXPECT_FALSE(state.m_rx_only);
    // One call for entering and one for leaving: the two refused releases did not reach the
    // callback.
    EXPECT_EQ(m_recorder.calls.size(), 2u);
}

TEST_F(RxOnlyModeTest, ListenersAreToldAfterTheCallbackWithTheStoredMode) {
    RxOnlyModeState& state = Register();
    Recorder first;
    Recorder second;
    const uint32_t a = NewStateListenerKey();
    const uint32_t b = NewStateListenerKey();
    EXPECT_NE(a, b);
    // Adding a listener returns the mode at that moment: false here while the mode is off, true
    // for the late listener below.
    EXPECT_FALSE(
        AddRxOnlyModeListener(b, new MemberCallback1<Recorder, bool>(&second, &Recorder::Told)));
    EXPECT_FALSE(
        AddRxOnlyModeListener(a, new MemberCallback1<Recorder, bool>(&first, &Recorder::Told)));
    RequestRxOnlyMode(true, kRxOnlyOwnerFacade);
    RequestRxOnlyMode(true, kRxOnlyOwnerBeamSelector);  // no change: nobody told
    EXPECT_EQ(first.told, std::vector<bool>{true});
    EXPECT_EQ(second.told, std::vector<bool>{true});
    EXPECT_TRUE(state.m_rx_only);
    // A late listener starts in step.
    Recorder late;
    // The return value is the late listener's only word of the current mode. It isn't called on
    // being added, which is why its list ends up as just {false}.
    EXPECT_TRUE(AddRxOnlyModeListener(NewStateListenerKey(),
                                      new MemberCallback1<Recorder, bool>(&late, &Recorder::Told)));
    EXPECT_TRUE(RemoveRxOnlyModeListener(b));
    // The key is gone after the first removal, so a second one reports false.
    EXPECT_FALSE(RemoveRxOnlyModeListener(b));
    // The facade and the beam selector still hold their bits, so a release by either alone would
    // leave the mode on; the toggle ends it at once.
    RequestRxOnlyMode(false, kRxOnlyOwnerToggle);
    EXPECT_EQ(first.told, (std::vector<bool>{true, false}));
    EXPECT_EQ(second.told, std::vector<bool>{true});
    EXPECT_EQ(late.told, std::vector<bool>{false});
}

// A listener that takes itself off while it is told.
struct SelfRemover {
    // Must be set before the listener is added, since Told uses it to remove itself.
    uint32_t key = 0;
    int calls = 0;
    void Told(bool) {
        ++calls;
        // This changes the listener set while the listeners are being told, so the code that tells
        // them has to tolerate an entry vanishing during its own call.
        RemoveRxOnlyModeListener(key);
    }
};

TEST_F(RxOnlyModeTest, ListenerMayRemoveItselfWhileTold) {
    Register();
    SelfRemover remover;
    remover.key = NewStateListenerKey();
    AddRxOnlyModeListener(remover.key,
                          new MemberCallback1<SelfRemover, bool>(&remover, &SelfRemover::Told));
    RequestRxOnlyMode(true, kRxOnlyOwnerFacade);
    RequestRxOnlyMode(false, kRxOnlyOwnerFacade);
    // Told of the switch to on, it removed itself, so the switch to off no longer reaches it.
    EXPECT_EQ(remover.calls, 1);
    EXPECT_TRUE(GetRxOnlyModeState().m_listeners.empty());
}

}  // namespace
}  // namespace Morvane
