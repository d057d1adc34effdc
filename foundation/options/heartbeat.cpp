#include "foundation/options/heartbeat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/core/program_name.h"
#include "foundation/core/string.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"

namespace Morvane {

namespace {

HeartbeatTimer::ErrorStateFn g_error_state = nullptr;
HeartbeatTimer::SeekFn g_seek = nullptr;
bool g_write_failed_before = false;

// The shared defaults. The file name follows the program's name, which main
// sets after static initialisation, so it is refreshed whenever it is used.
const ParamDef* Defaults() {
    static ParamDef defs[HeartbeatTimer::kParamCount] = {
        {"heartbeat_filename", Value(static_cast<const char*>(nullptr))},
        {"heartbeat_timeout_sec", Value(10)},
    };
    string wanted = string::Concat(GetProgramName(), ".heartbeat");
    const char* current = defs[HeartbeatTimer::kFilename].m_default.AsString();
    if (!current || strcmp(current, wanted.c_str()) != 0) {
        defs[HeartbeatTimer::kFilename].m_default = Value(wanted.c_str());
    }
    return defs;
}

// heartbeat_timeout_sec in ms; 0 (refused by Start) for a period that is not
// positive, and no wrap for huge ones.
uint32_t PeriodMs(int32_t seconds) {
    if (seconds <= 0) return 0;
    const int32_t kMaxSeconds = 0x7FFFFFFF / 1000;
    return static_cast<uint32_t>(seconds > kMaxSeconds ? kMaxSeconds : seconds) * 1000u;
}

}  // namespace

HeartbeatTimer::HeartbeatTimer()
    : Timer::Periodic("heartbeat"),
      FileDescriptorHandler("HeartbeatTimer", -1, nullptr, kEventRead),
      m_params(kParamCount, m_param_values, Defaults()) {}

HeartbeatTimer::~HeartbeatTimer() {
    const char* name = GetFileName();
    if (name && *name) unlink(SysPath(name).c_str());
    Close();
}

bool HeartbeatTimer::Reload(Group* group) {
    if (m_fd >= 0) {
        EventLoop* loop = Loop();
        // A descriptor that never got into the loop (its registration failed)
        // is simply closed: refusing here would keep it open for good, and no
        // later Reload could ever succeed.
        const bool registered =
            loop && EventLoop::IsRegistered(loop) && loop->NormalHandler(m_fd) == this;
        if (registered && !loop->RemoveHandler(this)) {
            TracePrintf("HeartbeatTimer Init(): Remove File Handler from eventloop fail\n");
            return false;
        }
        ::close(m_fd);
        m_fd = -1;
    }

    Defaults();
    m_params.ResetToDefaults();
    if (group) m_params.Load(group);

    if (m_enabled) {
        const char* name = GetFileName();
        m_fd = ::open(SysPath(name ? name : "").c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            TracePrintf("HeartBeatTimer Init(): Open file fail\n");
            return false;
        }
        if (!Loop() || !Loop()->AddHandler(this)) {
            TracePrintf("HeartbeatTimer Init(): Add File Handler to eventloop fail\n");
            return false;
        }
    }
    SetEvents(0);
    return Start(PeriodMs(m_params.GetInt(kTimeoutSec)));
}

void HeartbeatTimer::BeatNow() { OnTimeout(GetTickMs()); }

void HeartbeatTimer::OnTimeout(uint32_t) {
    if (m_fd >= 0) SetEvents(kEventWrite);
}

void HeartbeatTimer::read() {}

void HeartbeatTimer::write() {
    if (m_fd < 0) {
        SetEvents(0);
        return;
    }
    SeekFn seek = g_seek ? g_seek : &::lseek;
    if (seek(m_fd, 0, SEEK_SET) < 0) {
        TraceLevelPrintf(1, "HeartbeatTimer write(): failed to seek: %s\n", strerror(errno));
    }
    const char byte = g_error_state && g_error_state() ? '0' : '1';
    // Written at offset 0 whatever the descriptor's position: after a failed
    // seek a plain write would grow the file and leave byte 0 stale.
    ssize_t written = ::pwrite(m_fd, &byte, 1, 0);
    if (written < 0 && errno == ESPIPE) written = ::write(m_fd, &byte, 1);  // a FIFO
    if (written == 1) {
        // The file is one byte long, whatever else was put into it.
        [[maybe_unused]] int ignored = ::ftruncate(m_fd, 1);
        SetEvents(0);
        return;
    }
    const int error = written < 0 ? errno : EIO;
    TraceLevelPrintf(g_write_failed_before ? 1 : 0,
                     "HeartbeatTimer write(): Write to heartbeat file failed: %s\n",
                     strerror(error));
    g_write_failed_before = true;
}

void HeartbeatTimer::SetErrorStateQuery(ErrorStateFn query) { g_error_state = query; }

void HeartbeatTimer::SetSeekFunction(SeekFn seek) { g_seek = seek; }

void HeartbeatTimer::ResetDefaults() {
    g_error_state = nullptr;
    g_seek = nullptr;
    g_write_failed_before = false;
}

}  // namespace Morvane
