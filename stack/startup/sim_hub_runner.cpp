#include "stack/startup/sim_hub_runner.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/loop/event_loop.h"
#include "foundation/options/file_options.h"

namespace Morvane {

SimHubRunner::SimHubRunner() : Timer::Manager("SimHub", 0), m_root_timer(this, "SimHubRoot") {}

SimHubRunner::~SimHubRunner() {
    // The end's and the hub's timers leave this queue before the queue goes.
    m_watch.Deactivate();
    m_link.reset();
    m_hub.reset();
}

bool SimHubRunner::OnNextChanged() {
    m_root_timer.Arm(TimeToNext());
    return true;
}

bool SimHubRunner::StartIfPresent() {
    const char* root = getenv(kSysRootVariable);
    if (root == nullptr || *root == '\0' || m_hub) return m_hub != nullptr;
    const std::string file = SysPath(Sim::kSimHubFile).c_str();
    struct stat st;
    if (stat(file.c_str(), &st) != 0) return false;
    // Stamped before the reading: a writing during it is read again.
    const FileStamp stamp = StampOf(file);

    Sim::HubSettings settings;
    std::string error;
    if (!Sim::LoadHubSettings(file, &settings, &error)) {
        TraceLevelPrintf(0, "Simulated hub not started: %s\n", error.c_str());
        return false;
    }
    const std::string log = SysPath(Sim::kSimHubLog).c_str();
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(log).parent_path(), ignored);
    if (!m_log.Open(log)) {
        TraceLevelPrintf(0, "Simulated hub not started: cannot open %s\n", log.c_str());
        return false;
    }
    m_hub = std::make_unique<Sim::Hub>(this, settings, &m_log);
    if (!m_hub->Start(&error)) {
        TraceLevelPrintf(0, "Simulated hub not started: %s\n", error.c_str());
        m_hub.reset();
        return false;
    }
    // The file read once more as options: the link end's groups beside HUB.
    FileOptions options;
    const bool read = options.Load(file.c_str(), true) && options.GetError() == nullptr;
    m_link = std::make_unique<SimHubLink>(this, m_hub.get(), read ? &options : nullptr, &m_log);
    TracePrintf("Simulated hub: %s, log %s\n", Sim::HubModeName(settings.m_mode), log.c_str());
    // A run whose hub network is a namespace names both; either alone is
    // no such run.
    const char* netns = getenv(kHubNetnsVariable);
    const char* tun = getenv(kHubTunVariable);
    if (netns != nullptr && *netns != '\0' && tun != nullptr && *tun != '\0')
        m_link->AttachTun(netns, tun, read ? &options : nullptr, &GlobalEventLoop());
    m_file = file;
    m_stamp = stamp;
    m_watch.SetManager(this);
    m_watch.Start(kHubFileCheckMs);
    return true;
}

SimHubRunner::FileStamp SimHubRunner::StampOf(const std::string& path) {
    FileStamp stamp;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return stamp;
    stamp.m_inode = static_cast<uint64_t>(st.st_ino);
    stamp.m_size = static_cast<int64_t>(st.st_size);
    stamp.m_mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

bool SimHubRunner::CheckHubFile() {
    if (!m_link || m_file.empty()) return false;
    const FileStamp stamp = StampOf(m_file);
    if (stamp == m_stamp) return false;
    m_stamp = stamp;
    FileOptions options;
    if (!options.Load(m_file.c_str(), true) || options.GetError() != nullptr) {
        // A file half written reads again once it is whole: its stamp moves.
        const char* error = options.GetError();
        m_link->Log("hub file changed, not read: %s\n", error != nullptr ? error : "no file");
        return true;
    }
    m_link->Log("hub file changed: its options to the link end\n");
    m_link->ReloadOptions(&options);
    return true;
}

}  // namespace Morvane
