// Morvane::OptionsRequester: the mix-in of a module that reloads itself from
// the options the hub pushes. The module registers with a controller, which
// calls OptionsUpdated with its static options merged with the hub's dynamic
// ones; each module takes its own group from that store.
//
// The controller stands far above the modules that derive from the mix-in, so
// the mix-in knows it only through OptionsRequesterRegistry, which the
// controller implements. Registration runs both ways: the controller's Add
// and Remove set the requester's controller, and SetController asks the
// controller to add or remove it; each side stops when nothing changes, so
// either may start. Event-loop thread only.
#pragma once

class Options;

namespace Morvane {

class OptionsRequester;

// What a controller offers its options requesters. Add: false for none or one
// already listed, otherwise listed and told SetController(this). Remove:
// false for none or one not listed, otherwise unlisted and told
// SetController(nullptr).
class OptionsRequesterRegistry {
  public:
    virtual ~OptionsRequesterRegistry() = default;
    virtual bool AddOptionsRequester(OptionsRequester* requester) = 0;
    virtual bool RemoveOptionsRequester(OptionsRequester* requester) = 0;
};

class OptionsRequester {
  public:
    OptionsRequester() = default;
    // Unregisters from the controller, if any.
    virtual ~OptionsRequester();
    OptionsRequester(const OptionsRequester&) = delete;
    OptionsRequester& operator=(const OptionsRequester&) = delete;

    // The merged options (null: none given); the module reloads from its
    // group there.
    virtual void OptionsUpdated(Options* options) = 0;

    // Nothing when controller is the current one. Otherwise the old
    // controller is cleared here first and then asked to remove this
    // requester; the new one is kept and, when given, asked to add it.
    void SetController(OptionsRequesterRegistry* controller);
    OptionsRequesterRegistry* GetController() const { return m_controller; }

  private:
    OptionsRequesterRegistry* m_controller = nullptr;  // not owned
};

}  // namespace Morvane
