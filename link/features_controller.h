// Morvane::FeaturesController: the common base of the DFOE controllers (the
// remote's FeaturesControllerClient, the hub's FeaturesControllerMaster).
//
// A controller is a node of the features-map tree that owns a DFOE state
// machine, sends through the DFOE layer it is bound to, keeps the peer's map
// version and the options version (its own map's sequence number is its
// local map version), builds Solicit and SolicitAck, and tells the registered
// FeaturesRequesters when an exchange completed. New features stay OFF at a
// controller until an exchange switches them on.
//
// The "DFOE:CTRL" lines go to the controller's trace channel. Event-loop
// thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/core/trace.h"
#include "link/dfoe_state_machine.h"
#include "link/features_map.h"

class MssgBuf;
class Options;
class Writable;

namespace Morvane {

namespace Timer {
class Manager;
}

class DfoeLayer;
class FeaturesController;

// What a DFOE layer needs of its controller, and the hub's rx-only sender.
class FeaturesControllerInterface {
  public:
    virtual ~FeaturesControllerInterface() = default;
    virtual bool Reload(Options* options) = 0;
    virtual void SetTimerManager(Timer::Manager* manager) = 0;
    virtual void OnRemoteAcquired() = 0;
    virtual void OnRemoteOutOfNetwork() = 0;
};

// A module whose behaviour depends on features; told when an exchange ends.
class FeaturesRequester {
  public:
    FeaturesRequester() = default;
    virtual ~FeaturesRequester();
    FeaturesRequester(const FeaturesRequester&) = delete;
    FeaturesRequester& operator=(const FeaturesRequester&) = delete;

    virtual void FeaturesUpdated() = 0;

    // Nothing when it is the current one; otherwise the old one is cleared
    // here first and asked to remove this requester, the new one asked to add.
    void SetController(FeaturesController* controller);
    FeaturesController* GetController() const { return m_controller; }
    // DISABLED without a controller; else the controller's effective state.
    uint8_t GetFeatureState(uint32_t category, uint32_t module, uint32_t version);

  private:
    FeaturesController* m_controller = nullptr;  // not owned
};

class FeaturesController : public FeaturesMapNode, public FeaturesControllerInterface {
  public:
    FeaturesController(const Morvane::string& name, DfoeLayer* layer, FeaturesMapNode* parent);
    ~FeaturesController() override;

    // Lists, state machine, requesters, then the node's Detach.
    void Clear() override;
    void Bounce() override;
    bool HandleCommand(Writable* session, int argc, const char* const argv[]) override;
    void OnChanged() override;
    // New features are OFF here.
    int Insert(const Feature& feature) override;

    bool Reload(Options* options) override;
    void SetTimerManager(Timer::Manager* manager) override;
    // The message without its link header; it stays the caller's.
    virtual bool OnMessage(MssgBuf* buffer);
    virtual void RestartExchange() {}
    void OnRemoteAcquired() override;
    void OnRemoteOutOfNetwork() override;
    virtual bool AlwaysDataTransfer() = 0;
    virtual bool IsExchanging() { return false; }
    virtual void NotifyFeaturesRequesters();
    virtual void InitStateMachine() = 0;

    void SetLayer(DfoeLayer* layer);
    DfoeLayer* GetLayer() const { return m_layer; }
    bool AddFeaturesRequester(FeaturesRequester* requester);
    bool RemoveFeaturesRequester(FeaturesRequester* requester);
    // A Solicit (0) or SolicitAck (1) with the three versions; null (logged)
    // when no buffer can be had.
    MssgBuf* CreateSolicit(uint8_t type);
    // Takes the buffer in every case.
    bool SendMessage(MssgBuf* buffer);

    uint32_t GetLocalFeaturesMapVer() const { return GetSequenceNumber(); }
    uint32_t GetPeerFeaturesMapVer() const { return m_peer_features_map_ver; }
    uint32_t GetOptionsFileVer() const { return m_options_file_ver; }
    bool IsChanged() const { return m_changed; }
    DFOE::StateMachine& StateMachine() { return m_fsm; }
    MemberSet& Trace() { return m_trace; }
    const std::vector<FeaturesRequester*>& FeaturesRequesters() const { return m_requesters; }
    const std::map<uint32_t, MssgBuf*>& FeaturesLists() const { return m_lists; }

  protected:
    void ReleaseLists();

    std::vector<FeaturesRequester*> m_requesters;  // registration order, not owned
    // The hub keeps its built lists here; the remote only the indexes received.
    std::map<uint32_t, MssgBuf*> m_lists;
    DFOE::StateMachine m_fsm;
    bool m_changed = true;
    uint32_t m_peer_features_map_ver = 0;
    uint32_t m_options_file_ver = 0;
    DfoeLayer* m_layer = nullptr;
    MemberSet m_trace;
};

// Four random bytes as one word (0 when the generator fails).
uint32_t RandomVersion();

}  // namespace Morvane
