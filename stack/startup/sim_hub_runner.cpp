/*
 * Brings up a simulated hub and its link end from one hub file, then keeps both in step with files
 * that may change while they run. Start-up goes settings, log, hub, link, optional tun, and last
 * the two periodic watches, which call the check methods. Each check compares what its file says
 * now with remembered state and acts only on a difference. The hub and the link take this object
 * as their timer manager, so they must be gone before it is.
 */
#include "stack/startup/sim_hub_runner.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/loop/event_loop.h"
#include "foundation/options/file_options.h"
#include "platform/sim/sim_board.h"

namespace Morvane {

namespace {

// Empty when the file cannot be read.
std::string ReadWholeFile(const std::string& path) {
    // A failed open leaves the stream without characters, so callers cannot tell an unreadable
    // file from an empty one.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The runner whose hub runs, for a benchmark that drives the program's own.
SimHubRunner* g_running = nullptr;

}  // namespace

SimHubRunner* SimHubRunner::Running() { return g_running; }

SimHubRunner::SimHubRunner() : Timer::Manager("SimHub", 0), m_root_timer(this, "SimHubRoot") {}

SimHubRunner::~SimHubRunner() {
    // Another runner may have registered since, and its entry must survive this one's end.
    if (g_running == this) g_running = nullptr;
    // The end's and the hub's timers leave this queue before the queue goes.
    m_watch.Deactivate();
    m_outbound_watch.Deactivate();
    // The link was built on a raw pointer to the hub, so it goes first.
    m_link.reset();
    m_hub.reset();
}

// The queue has no thread of its own: one root timer stands for its earliest deadline and is armed
// afresh whenever that deadline moves.
bool SimHubRunner::OnNextChanged() {
    m_root_timer.Arm(TimeToNext());
    return true;
}

bool SimHubRunner::StartIfPresent() {
    const char* root = getenv(kSysRootVariable);
    // A repeated call while a hub runs changes nothing and returns true.
    if (root == nullptr || *root == '\0' || m_hub) return m_hub != nullptr;
    const std::string file = SysPath(Sim::kSimHubFile).c_str();
    struct stat st;
    if (stat(file.c_str(), &st) != 0) return false;
    m_file = file;
    // Taken before the settings are loaded, so an edit landing between the two reads still differs
    // at the next check.
    m_file_text = ReadWholeFile(file);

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
        // Every other method takes a non-null hub as a running one, so a failed start must not
        // leave it set.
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
    m_watch.SetManager(this);
    m_watch.StartAfter(0, kHubFileCheckMs);
    m_outbound_watch.SetManager(this);
    m_outbound_watch.StartAfter(0, kOutboundCheckMs);
    g_running = this;
    return true;
}

bool SimHubRunner::CheckOutboundFile() {
    if (!m_hub) return false;
    const std::string path = SysPath((std::string(Sim::kSimOutboundDir) + "rx1").c_str()).c_str();
    struct stat st;
    bool on = true;
    if (stat(path.c_str(), &st) == 0) {
        const std::string text = ReadWholeFile(path);
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 0);
        // No digits were parsed, as with an empty file, so the switch stays as it is.
        if (end == text.c_str()) return false;
        // Base 0 accepts "1" and "0x1" alike; any other number, such as 2, cuts the outbound.
        on = value == 1;
    }
    if (on == m_hub->Outbound()) return false;
    m_hub->SetOutbound(on);
    return true;
}

bool SimHubRunner::CheckHubFile() {
    if (!m_hub || !m_link) return false;
    std::string text = ReadWholeFile(m_file);
    if (text == m_file_text) return false;
    // Remembered before the text is judged, so a bad file is reported once and tried again only
    // after its next change, not at every look.
    m_file_text = std::move(text);
    Sim::HubSettings settings;
    FileOptions options;
    std::string error;
    if (!Sim::LoadHubSettings(m_file, &settings, &error) || !m_hub->Reconfigure(settings, &error)) {
        NotTaken(error);
        return true;
    }
    if (!options.Load(m_file.c_str(), true) || options.GetError() != nullptr) {
        NotTaken(options.GetError() != nullptr ? options.GetError() : "cannot be read");
        return true;
    }
    m_link->Log("hub file changed: its options to the link end\n");
    m_link->ReloadOptions(&options);
    return true;
}

void SimHubRunner::NotTaken(const std::string& error) {
    m_link->Log("hub file not taken: %s\n", error.c_str());
    TraceLevelPrintf(0, "Simulated hub: hub file not taken: %s\n", error.c_str());
}

}  // namespace Morvane
