// SimHubRunner: the simulated hub of a simulated root that holds a hub file,
// run on the global event loop before the role is made, so that the role's
// drivers find a hub behind the fpga module's nodes.
//
// Its timers ride the loop through a queue of their own; the hub logs into
// the root's kSimHubLog. With the hub runs the hub's end of the remote's link
// session (SimHubLink), its timers on the same queue, reloaded from the hub
// file. With kHubNetnsVariable and kHubTunVariable both set, the link's IP
// end goes to that tun on the global loop (the echo responder stays when it
// cannot). Without a simulated root or a hub file it does nothing. Once a
// second it looks at the hub file: a changed file reconfigures the running
// hub (Sim::Hub::Reconfigure); one that cannot be read or taken is named in
// the hub's log and the hub runs on as it was. Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/loop/timer.h"
#include "platform/hub/sim_hub.h"
#include "stack/manager/root_timer.h"
#include "stack/startup/sim_hub_link.h"

namespace Morvane {

class SimHubRunner : public Timer::Manager {
  public:
    SimHubRunner();
    ~SimHubRunner() override;

    bool OnNextChanged() override;
    // Starts the hub when the root has a hub file; traces the start line or
    // why it did not start. True when a hub runs.
    bool StartIfPresent();
    Sim::Hub* GetHub() const { return m_hub.get(); }
    // Null while no hub runs.
    SimHubLink* GetLink() const { return m_link.get(); }

    // How often the hub file is looked at.
    static constexpr uint32_t kFileCheckMs = 1000;

  private:
    class FileWatch : public Timer::Periodic {
      public:
        explicit FileWatch(SimHubRunner* runner) : Periodic("SimHubFile"), m_runner(runner) {}
        void OnTimeout(uint32_t) override { m_runner->CheckHubFile(); }

      private:
        SimHubRunner* m_runner;
    };
    void CheckHubFile();

    RootTimer m_root_timer;
    std::string m_file;
    // What the file held at the last look: a change of its text, not of its
    // time, which the file system keeps only to its tick, is what counts.
    std::string m_file_text;
    FileWatch m_watch{this};
    Sim::HubLogFile m_log;
    std::unique_ptr<Sim::Hub> m_hub;
    std::unique_ptr<SimHubLink> m_link;
};

}  // namespace Morvane
