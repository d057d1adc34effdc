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
// hub runs, the hub file is looked at once a second (kHubFileCheckMs): when
// it was written since (another inode, size or modification time), its
// options go to the link again (SimHubLink::ReloadOptions), which pushes the
// remote's changed options as a hub's operator would; the hub's own "HUB"
// settings and the link's other groups keep what the start read. Event-loop
// thread only.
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

    SimHubRunner();
    ~SimHubRunner() override;

    bool OnNextChanged() override;
    // Starts the hub when the root has a hub file; traces the start line or
    // why it did not start. True when a hub runs.
    bool StartIfPresent();
    Sim::Hub* GetHub() const { return m_hub.get(); }
    // Null while no hub runs.
    SimHubLink* GetLink() const { return m_link.get(); }

    // Reads the hub file again when it changed since the last reading; true
    // when it had, whether or not it could be read.
    bool CheckHubFile();

  private:
    // What tells one writing of the hub file from another.
    struct FileStamp {
        uint64_t m_inode = 0;
        int64_t m_size = -1;
        int64_t m_mtime_ns = 0;
        bool operator==(const FileStamp&) const = default;
    };
    class FileWatch : public Timer::Periodic {
      public:
        explicit FileWatch(SimHubRunner* runner) : Periodic("SimHubFile"), m_runner(runner) {}
        void OnTimeout(uint32_t) override { m_runner->CheckHubFile(); }

      private:
        SimHubRunner* m_runner;
    };
    static FileStamp StampOf(const std::string& path);

    RootTimer m_root_timer;
    Sim::HubLogFile m_log;
    std::unique_ptr<Sim::Hub> m_hub;
    std::unique_ptr<SimHubLink> m_link;
    std::string m_file;  // the hub file's host path, once a hub runs
    FileStamp m_stamp;   // of the last reading
    FileWatch m_watch{this};
};

}  // namespace Morvane
