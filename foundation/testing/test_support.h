#pragma once

// Helpers the test programs share: printf-style formatting into std::string, a
// Writable that records what it is handed, and a capture of the trace hooks
// and the system-log seam. Header-only: this folder is not a library.
//
// The trace hooks are plain function pointers, so a capture reaches its
// storage through one process-wide current instance: at most one TraceCapture
// is alive at a time (asserted in debug builds). Hooks may run on any thread;
// every access to the captured lines goes through one mutex.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/loop/timer.h"

namespace Morvane::Testing {

inline std::string VFormat(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));
inline std::string VFormat(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    return text;
}

inline std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = VFormat(fmt, args);
    va_end(args);
    return text;
}

// How often needle occurs in text, overlapping occurrences included.
inline size_t CountOf(const std::string& text, const std::string& needle) {
    if (needle.empty()) return 0;
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// A timer manager that nothing drives: a test fires its timers with RunExpired.
class TestTimerManager : public Timer::Manager {
  public:
    explicit TestTimerManager(const char* name = "test") : Manager(name, 0) {}
    bool OnNextChanged() override { return true; }
};

// Everything written, levelled or not, appended to m_text.
class RecordingWritable : public Writable {
  public:
    int Write(const char* buf, uint32_t len) override {
        m_text.append(buf, len);
        return static_cast<int>(len);
    }
    bool Has(const std::string& text) const { return m_text.find(text) != std::string::npos; }
    size_t Count(const std::string& text) const { return CountOf(m_text, text); }
    bool EndsWith(const std::string& text) const {
        return m_text.size() >= text.size() &&
               m_text.compare(m_text.size() - text.size(), text.size(), text) == 0;
    }
    // The text so far, leaving the recorder empty.
    std::string Take() {
        std::string text;
        text.swap(m_text);
        return text;
    }
    void Clear() { m_text.clear(); }

    std::string m_text;
};

// Drops every trace line from now on: for fuzz targets, whose inputs fail
// often and whose logging would cost more than the work under test.
inline void SilenceTraces() {
    SetTraceHooks([](const char*, va_list) { return 0; },
                  [](int, const char*, va_list) { return 0; });
}

struct TraceLine {
    int level;  // -1 for the plain hook
    std::string text;
    bool operator==(const TraceLine&) const = default;
};

// On construction: trace defaults reset, then capturing hooks installed in the
// trace pair and, as asked, the aux pair and the system-log seam (opening and
// closing do nothing; each logged message is kept). On destruction the
// defaults are restored.
class TraceCapture {
  public:
    enum : unsigned { kTrace = 1, kAux = 2, kSyslog = 4 };

    explicit TraceCapture(unsigned what = kTrace) {
        Morvane::ResetTraceDefaults();
        {
            std::lock_guard<std::mutex> hold(Mutex());
            assert(Current() == nullptr && "one TraceCapture at a time");
            Current() = this;
        }
        if (what & kTrace) SetTraceHooks(&Plain, &Levelled);
        if (what & kAux) SetAuxHooks(&Plain, &Levelled);
        if (what & kSyslog) Morvane::SetSyslogOps({&NoOpenLog, &Vlog, &NoCloseLog});
    }
    ~TraceCapture() {
        Morvane::ResetTraceDefaults();
        std::lock_guard<std::mutex> hold(Mutex());
        Current() = nullptr;
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<TraceLine> lines() const {
        std::lock_guard<std::mutex> hold(Mutex());
        return m_lines;
    }
    std::vector<std::string> syslog() const {
        std::lock_guard<std::mutex> hold(Mutex());
        return m_syslog;
    }
    // The texts of the lines, whatever their level.
    std::vector<std::string> texts() const {
        std::lock_guard<std::mutex> hold(Mutex());
        std::vector<std::string> texts;
        for (const TraceLine& line : m_lines) texts.push_back(line.text);
        return texts;
    }
    // The texts of the lines at one level.
    std::vector<std::string> texts(int level) const {
        std::lock_guard<std::mutex> hold(Mutex());
        std::vector<std::string> texts;
        for (const TraceLine& line : m_lines)
            if (line.level == level) texts.push_back(line.text);
        return texts;
    }
    // Every line's text, concatenated.
    std::string text() const {
        std::lock_guard<std::mutex> hold(Mutex());
        std::string all;
        for (const TraceLine& line : m_lines) all += line.text;
        return all;
    }
    // Every line as "[level]text", concatenated: level and text in one string.
    std::string tagged() const {
        std::lock_guard<std::mutex> hold(Mutex());
        std::string all;
        for (const TraceLine& line : m_lines)
            all += "[" + std::to_string(line.level) + "]" + line.text;
        return all;
    }
    bool empty() const {
        std::lock_guard<std::mutex> hold(Mutex());
        return m_lines.empty();
    }
    int Count(int level, const std::string& text) const {
        std::lock_guard<std::mutex> hold(Mutex());
        int n = 0;
        for (const TraceLine& line : m_lines) n += line.level == level && line.text == text;
        return n;
    }
    bool Has(int level, const std::string& text) const { return Count(level, text) > 0; }
    void ClearLines() {
        std::lock_guard<std::mutex> hold(Mutex());
        m_lines.clear();
    }
    void ClearSyslog() {
        std::lock_guard<std::mutex> hold(Mutex());
        m_syslog.clear();
    }
    void Clear() {
        ClearLines();
        ClearSyslog();
    }

  private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static TraceCapture*& Current() {
        static TraceCapture* current = nullptr;
        return current;
    }

    static int Push(int level, const char* fmt, va_list args) {
        std::string text = VFormat(fmt, args);
        const int n = static_cast<int>(text.size());
        std::lock_guard<std::mutex> hold(Mutex());
        if (Current()) Current()->m_lines.push_back({level, std::move(text)});
        return n;
    }
    static int Plain(const char* fmt, va_list args) { return Push(-1, fmt, args); }
    static int Levelled(int level, const char* fmt, va_list args) { return Push(level, fmt, args); }
    static void NoOpenLog(const char*, int, int) {}
    static void NoCloseLog() {}
    static void Vlog(int, const char* fmt, va_list args) {
        std::string text = VFormat(fmt, args);
        std::lock_guard<std::mutex> hold(Mutex());
        if (Current()) Current()->m_syslog.push_back(std::move(text));
    }

    std::vector<TraceLine> m_lines;
    std::vector<std::string> m_syslog;
};

// A fresh folder under /tmp that MORVANE_SYSROOT names while the object
// lives; on destruction the earlier value comes back and the folder goes.
// Dir() is empty when the folder could not be made.
class TempSysRoot {
  public:
    explicit TempSysRoot(const std::string& prefix = "mrv_root") {
        std::string pattern = "/tmp/" + prefix + "_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        m_dir = pattern;
        if (const char* old = getenv(kSysRootVariable)) m_old = old;
        setenv(kSysRootVariable, m_dir.c_str(), 1);
    }
    ~TempSysRoot() {
        if (m_dir.empty()) return;
        if (m_old) {
            setenv(kSysRootVariable, m_old->c_str(), 1);
        } else {
            unsetenv(kSysRootVariable);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    TempSysRoot(const TempSysRoot&) = delete;
    TempSysRoot& operator=(const TempSysRoot&) = delete;

    const std::string& Dir() const { return m_dir; }

  private:
    std::string m_dir;
    std::optional<std::string> m_old;
};

// A UDP socket bound to 127.0.0.1 at a port the kernel picks.
class LoopbackUdpReceiver {
  public:
    LoopbackUdpReceiver() {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
    }
    ~LoopbackUdpReceiver() {
        if (m_fd >= 0) close(m_fd);
    }
    LoopbackUdpReceiver(const LoopbackUdpReceiver&) = delete;
    LoopbackUdpReceiver& operator=(const LoopbackUdpReceiver&) = delete;

    // The next datagram if one arrives within timeout_ms, else nothing.
    std::optional<std::vector<uint8_t>> Receive(int timeout_ms) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) return std::nullopt;
        uint8_t buf[4096];
        const ssize_t n = recv(m_fd, buf, sizeof(buf), 0);
        return std::vector<uint8_t>(buf, buf + (n > 0 ? n : 0));
    }

    int m_fd = -1;
    uint16_t m_port = 0;  // 0 when the socket could not be bound
};

// The whole file, or "<missing>" when it cannot be read.
inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the file whole, creating its directories.
inline void Put(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The permission bits, or 07777 when the file is absent.
inline mode_t ModeOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 07777;
    return st.st_mode & 07777;
}

// The names in a directory, sorted; none when it cannot be read.
inline std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace Morvane::Testing
