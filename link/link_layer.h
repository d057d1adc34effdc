// Morvane::Link::Layer ("Link"): the remote's reliable satellite link layer.
//
// It turns the packets the QoS side hands it into link frames and back, and
// keeps one reliable session with the hub (LLStateMgr). The transmit side is
// pull-driven: the layer below calls PullDown with its pull record and gets
// the session's next frame (control frames, retransmissions, new data pulled
// from the layer above); nothing is ever pushed down into this layer. The
// receive side is push-driven: PushUp hands each frame to the session, which
// orders it and delivers payloads upward.
//
// Ownership: PushUp always takes the frame (released under "Link" when the
// session refuses it); a payload the layer above refuses is released as well.
//
// Three link-state callbacks report the session: all three with true when it
// is established, the first and the third with false when it closes, the
// third alone with false whenever it cannot carry reliable traffic. Empty
// ones are skipped. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/protocol.h"
#include "foundation/core/pull_request.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/timer.h"
#include "foundation/options/options_requester.h"
#include "link/ll_state_mgr.h"

class Group;
class Options;
class Writable;

namespace Morvane::Link {

inline constexpr const char kLlCommandName[] = "ll";
inline constexpr const char kLlCommandHelp[] = "Link Layer control";

class Layer : public Protocol, public LLInterface, public OptionsRequester {
  public:
    using LinkStateCallback = CallbackHandle<CallbackBuffer1<bool>>;
    static constexpr int kLinkStateCallbacks = 3;

    // The session's timers run under the given manager; the session starts
    // in Closed and is in Opening when this returns.
    explicit Layer(Timer::Manager* timers);
    ~Layer() override;

    // Hands the frame to the session; always true.
    bool PushUp(MssgBuf* buffer) override;
    // Nothing is pushed into this layer: false, the caller keeps the buffer.
    bool PushDown(MssgBuf* buffer) override;
    // request: the pull record from below (bytes 0, 1 and 3-8 are copied), or
    // null. Returns the session's next frame, or null.
    MssgBuf* PullDown(void* request) override;

    // Reloads the session's parameters from the group (null: defaults) and
    // issues Open while the session is not up. True.
    virtual bool Reload(Group* group);
    // The "LL" group of the store (missing: defaults).
    virtual bool ReloadFromGroup(Options* options);
    void OptionsUpdated(Options* options) override;

    void SessionUp() override;
    void SessionDown() override;
    void SessionNotReady() override;
    void DeliverUp(MssgBuf* buffer) override;
    MssgBuf* PullReliable() override;
    MssgBuf* PullUnreliable() override;
    void TransmitHint() override;

    // i in 0..2; an empty handle clears the slot.
    void SetLinkStateCallback(int i, const LinkStateCallback& callback);
    LLStateMgr& GetStateMgr() { return m_session; }
    const PullRequest& GetPullRecord() const { return m_pull; }

    // The "ll" console command (context: the Layer, argv[0] the command word).
    // Returns 0.
    static int Command(void* context, Writable* session, int argc, const char* const argv[]);

  private:
    void NotifyLinkState(int i, bool up);

    // Declared ahead of the session: building it already reports the link
    // down through the callbacks and the pull record.
    LinkStateCallback m_link_state[kLinkStateCallbacks];
    PullRequest m_pull;
    LLStateMgr m_session;
};

}  // namespace Morvane::Link
