// TelnetConsoleServer: the operator console's listeners.
//
// Init listens on TCP (127.0.0.1 when local-only, else every address) for
// telnet sessions, and on the UNIX stream socket kLocalSocketPath (through
// SysPath, mode 0600, removed when the server goes) for plain-line sessions.
// Each accepted connection gets one Console::Session. Deleting the server
// closes every session. Its descriptors do not survive an exec.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "foundation/loop/event_loop.h"
#include "mgmt/console_session.h"

class TelnetConsoleServer {
  public:
    static constexpr const char kLocalSocketPath[] = "/var/run/morvane/talvor.console";

    // Null: the global loop and the console's manager.
    explicit TelnetConsoleServer(EventLoop* loop = nullptr, Console::Manager* manager = nullptr);
    ~TelnetConsoleServer();
    TelnetConsoleServer(const TelnetConsoleServer&) = delete;
    TelnetConsoleServer& operator=(const TelnetConsoleServer&) = delete;

    // Port 0 lets the kernel choose (see Port). False when the TCP listener
    // cannot be set up; a local socket that cannot be made is traced and left
    // out.
    bool Init(uint16_t port, bool local_only);
    // Sessions connected now, on both listeners.
    uint32_t GetClientCount() const;
    // The TCP port listened on; 0 before Init.
    uint16_t Port() const;
    // The local socket's path on this machine, or "" when there is none.
    const std::string& LocalPath() const { return m_local_path; }

    // Where texts that the console logs become event reports; the stack
    // manager installs it and takes it away again. Empty: none.
    using EventLogHook = std::function<void(const char* text)>;
    void SetEventLogHook(EventLogHook hook) { m_event_log_hook = std::move(hook); }
    // Hands text to the hook, when one is set.
    void LogEvent(const char* text) const {
        if (m_event_log_hook) m_event_log_hook(text);
    }

    class Listener;

  private:
    EventLoop* m_loop;
    Console::Manager* m_manager;
    std::unique_ptr<Listener> m_tcp;
    std::unique_ptr<Listener> m_local;
    std::string m_local_path;
    EventLogHook m_event_log_hook;
};

namespace Console {

// The telnet behaviour the tunables choose: TELNET telnet_negotiation_mode 1
// character mode, 2 line mode; otherwise line mode on a mobile terminal
// (MOBILE is_mobile 1), else character mode.
Mode TelnetModeFromParams();

}  // namespace Console
