// SimHubRunner: the simulated hub of a simulated root that holds a hub file,
// run on the global event loop before the role is made, so that the role's
// drivers find a hub behind the fpga module's nodes.
//
// Its timers ride the loop through a queue of their own; the hub logs into
// the root's kSimHubLog. With the hub runs the hub's end of the remote's link
// session (SimHubLink), its timers on the same queue, reloaded from the hub
// file. With kHubNetnsVariable and kHubTunVariable both set, the link's IP
// end goes to that tun on the global loop (the echo responder stays when it
// cannot). Without a simulated root or a hub file it does nothing. While the
// hub runs, the hub file is looked at once a second (kHubFileCheckMs): a
// changed text reconfigures the running hub (Sim::Hub::Reconfigure) and goes
// to the link again (SimHubLink::ReloadOptions), which pushes the remote's
// changed options as a hub's operator would; a file that cannot be read or
// taken is named in the hub's log and the hub runs on as it was. The link's
// groups other than the DFOE ones keep what the start read. The root's
// outbound switch (kSimOutboundDir's rx1: 0 cut, 1 on) is looked at every
// kOutboundCheckMs and cuts or restores the hub's outbound itself, so that a
// cut carrier carries no frame, not only reads unlocked; a file that is gone
// reads on, one that holds no number (caught half written) changes nothing.
// Event-loop thread only.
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
    static constexpr uint32_t kHubFileCheckMs = 1000;
    static constexpr uint32_t kOutboundCheckMs = 250;

    SimHubRunner();
    ~SimHubRunner() override;

    bool OnNextChanged() override;
    // Starts the hub when the root has a hub file; traces the start line or
    // why it did not start. True when a hub runs.
    bool StartIfPresent();
    Sim::Hub* GetHub() const { return m_hub.get(); }
    // Null while no hub runs.
    SimHubLink* GetLink() const { return m_link.get(); }
    // The process's runner whose hub runs, or null.
    static SimHubRunner* Running();

    // Looks at the hub file again and takes it when its text changed since
    // the last look; true when it had, whether or not it could be taken.
    bool CheckHubFile();
    // Follows the outbound switch; true when it changed the hub's outbound.
    bool CheckOutboundFile();

  private:
    class FileWatch : public Timer::Periodic {
      public:
        explicit FileWatch(SimHubRunner* runner) : Periodic("SimHubFile"), m_runner(runner) {}
        void OnTimeout(uint32_t) override { m_runner->CheckHubFile(); }

      private:
        SimHubRunner* m_runner;
    };

    class OutboundWatch : public Timer::Periodic {
      public:
        explicit OutboundWatch(SimHubRunner* runner)
            : Periodic("SimHubOutbound"), m_runner(runner) {}
        void OnTimeout(uint32_t) override { m_runner->CheckOutboundFile(); }

      private:
        SimHubRunner* m_runner;
    };

    void NotTaken(const std::string& error);

    RootTimer m_root_timer;
    Sim::HubLogFile m_log;
    std::unique_ptr<Sim::Hub> m_hub;
    std::unique_ptr<SimHubLink> m_link;
    std::string m_file;  // the hub file's host path, once a hub runs
    // What the file held at the last look: a change of its text, not of its
    // time, which the file system keeps only to its tick, is what counts.
    std::string m_file_text;
    FileWatch m_watch{this};
    OutboundWatch m_outbound_watch{this};
};

}  // namespace Morvane
