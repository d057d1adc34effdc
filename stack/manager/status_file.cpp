// The state file that keeps the last network time across a restart: written
// to the runtime folder without blocking the loop, then copied whole to the
// persistent folder on a thread of its own.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/options/file_options.h"
#include "stack/manager/talvor_stack_mgr.h"
#include "stack/startup/time_of_day.h"

namespace Morvane {

namespace {

// The writer's status texts and the manager's logs.
constexpr const char kOpenFailed[] = "TalvorStackMgr::StatusFileIO: Fail to open file %s, %s\n";
constexpr const char kAddHandlerFailed[] =
    "TalvorStackMgr::TalvorStatusIO(%p)::Init() --  Add File Handler to eventloop fail\n";
constexpr const char kWriteFailed[] =
    "TalvorStackMgr::TalvorStatusIO(%p)::Write() --  Write file to disk fail, errno = %d\n";
constexpr const char kPartiallyWritten[] =
    "TalvorStackMgr::TalvorStatusIO((%p)::Write() --  Partially Write %d (%d) bytes\n";
constexpr const char kWriteComplete[] =
    "TalvorStackMgr::TalvorStatusIO(%p)::Write() --  Write complete %d (%d) bytes\n";
constexpr const char kWriterInitFailed[] = "m_status_file_writer.Init() failed\n";
constexpr const char kSaveFailed[] = "Failed to save time_of_day\n";
constexpr const char kCopyThreadFailed[] = "Failed to start File Copy thread\n";

constexpr mode_t kStateFileMode = 0744;

uint32_t g_max_write_size = 0;
std::atomic<uint32_t> g_copies_running{0};

// Plain copies of the paths: the thread shares nothing with the loop.
struct CopyJob {
    std::string m_source;
    std::string m_destination;
};

void* CopyFileThread(void* arg) {
    std::unique_ptr<CopyJob> job(static_cast<CopyJob*>(arg));
    // On failure the persistent file keeps its old content; the next save
    // tries again.
    CopyFileReplacing(job->m_source.c_str(), job->m_destination.c_str(), kStateFileMode);
    job.reset();
    g_copies_running.fetch_sub(1);
    return nullptr;
}

}  // namespace

TalvorStackMgr::StatusFileIO::StatusFileIO(const Done& callback, const string& content,
                                           bool truncate)
    : FileDescriptorHandler(string("TalvorStatusIO"), -1, &GlobalEventLoop(), kEventWrite),
      m_callback(callback),
      m_content(content),
      m_truncate(truncate ? 1 : 0),
      m_length(content.Length()) {}

TalvorStackMgr::StatusFileIO::~StatusFileIO() = default;

bool TalvorStackMgr::StatusFileIO::Init() {
    const string path = SysPath(kRuntimeStateFile);
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    if (m_truncate) {
        // A new inode each time: a reader still holding the last file keeps
        // it whole.
        unlink(path.c_str());
        flags |= O_TRUNC;
    }
    m_fd = open(path.c_str(), flags, kStateFileMode);
    if (m_fd < 0) {
        m_status = string::Format(kOpenFailed, path.c_str(), strerror(errno));
        return false;
    }
    // The mode must not depend on the umask the program was started with.
    fchmod(m_fd, kStateFileMode);
    if (m_event_loop == nullptr || !m_event_loop->AddHandler(this)) {
        m_status = string::Format(kAddHandlerFailed, static_cast<void*>(this));
        return false;
    }
    return true;
}

void TalvorStackMgr::StatusFileIO::read() {}

void TalvorStackMgr::StatusFileIO::write() { Write(); }

void TalvorStackMgr::StatusFileIO::Write() {
    uint32_t piece = m_length - m_written;
    if (g_max_write_size != 0 && piece > g_max_write_size) piece = g_max_write_size;
    const ssize_t count = ::write(m_fd, m_content.c_str() + m_written, piece);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (count < 0) {
        m_status = string::Format(kWriteFailed, static_cast<void*>(this), errno);
    } else {
        m_written += static_cast<uint32_t>(count);
        if (m_written < m_length) {
            m_status = string::Format(kPartiallyWritten, static_cast<void*>(this),
                                      static_cast<int>(m_written), static_cast<int>(m_length));
            return;
        }
        m_status = string::Format(kWriteComplete, static_cast<void*>(this),
                                  static_cast<int>(m_written), static_cast<int>(m_length));
        m_done = 1;
    }
    // Reported once: a writer its owner keeps is not written or called again.
    SetEvents(0);
    Done callback = m_callback;
    callback.invoke(this);
}

void TalvorStackMgr::StatusFileIO::DeleteLater() {
    Close();
    if (m_reaper) return;
    m_reaper = std::make_unique<ActivityHold>(
        new MemberCallbackRt<StatusFileIO>(this, &StatusFileIO::Reap), string("TalvorStatusIO"));
    GlobalEventLoop().AddActivity(m_reaper.get());
}

bool TalvorStackMgr::StatusFileIO::Reap() {
    delete this;
    return true;
}

void TalvorStackMgr::StatusFileIO::SetMaxWriteSize(uint32_t bytes) { g_max_write_size = bytes; }

uint32_t TalvorStackMgr::StatusFileIO::CopiesRunning() { return g_copies_running.load(); }

bool TalvorStackMgr::SaveTimeOfDay(int64_t time) {
    const uint64_t bits = static_cast<uint64_t>(time);
    if ((bits >> 32) != 0 || (bits & 0xFFFFFFFFu) >= 0x7FFFFFFFu) return false;
    // A copy still reading the runtime file counts as in flight: a new write
    // would truncate the file under it.
    if (m_status_file_writer != nullptr || StatusFileIO::CopiesRunning() != 0) return true;
    StatusFileIO::Done callback = new MemberCallback1<TalvorStackMgr, StatusFileIO*>(
        this, &TalvorStackMgr::OnStatusFileWritten);
    m_status_file_writer = new StatusFileIO(callback, BuildTimeOfDayXml(time), true);
    if (!m_status_file_writer->Init()) {
        TraceLevelPrintf(0, kWriterInitFailed);
        delete m_status_file_writer;
        m_status_file_writer = nullptr;
        return false;
    }
    return true;
}

void TalvorStackMgr::OnStatusFileWritten(StatusFileIO* writer) {
    if (writer == nullptr) return;
    const bool done = writer->m_done != 0;
    if (writer == m_status_file_writer) m_status_file_writer = nullptr;
    // Called from the writer's own handler: it goes once the handler is left.
    writer->DeleteLater();
    if (!done) {
        // A part of the text must never replace the last whole copy.
        TraceLevelPrintf(0, kSaveFailed);
        return;
    }
    auto* job =
        new CopyJob{SysPath(kRuntimeStateFile).c_str(), SysPath(kPersistentStateFile).c_str()};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    g_copies_running.fetch_add(1);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, &CopyFileThread, job);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        g_copies_running.fetch_sub(1);
        delete job;
        TraceLevelPrintf(0, kCopyThreadFailed);
        return;
    }
    m_copy_thread = static_cast<uintptr_t>(thread);
}

}  // namespace Morvane
