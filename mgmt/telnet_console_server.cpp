/*
 * Accepts operator connections on a TCP and a UNIX listener and joins each one to a
 * Console::Session. A Listener makes a ConsoleClient for an accepted descriptor, and OnConnect
 * then creates the session. Input goes from the socket through read to Session::Feed; output comes
 * back through the Transport calls Send, QueuedBytes and RequestClose, and an emptied transmit
 * queue is reported by OnTxEmpty. The session holds a pointer to its ConsoleClient, so it has to
 * end before the connection does.
 */
#include "mgmt/telnet_console_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>

#include "foundation/core/sys_path.h"
#include "foundation/net/stream_socket.h"
#include "foundation/options/param_set.h"
#include "mgmt/console_texts.h"

namespace {

constexpr char kRxOwner[] = "console session";

// Adds the flag to those already set on the descriptor; a negative descriptor is skipped.
void SetCloseOnExec(int fd) {
    if (fd >= 0) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

class ConsoleClient : public Morvane::StreamClient, public Console::Transport {
  public:
    ConsoleClient(int fd, Morvane::StreamServer* server, EventLoop* loop, Console::Manager* manager,
                  Console::Mode mode, bool unix_socket)
        : StreamClient(fd, server, loop, "console session"),
          m_manager(manager),
          m_mode(mode),
          m_unix(unix_socket) {
        m_tx_limit = Console::Texts::kSessionTxLimitBuffers;
        m_on_tx_empty = MakeCallback(this, &ConsoleClient::OnTxEmpty);
    }
    // Ends the session while the transport it points to is still whole.
    ~ConsoleClient() override { m_session.reset(); }

    void OnConnect() override {
        // A UNIX peer counts as local without an address check; a TCP peer does only from a
        // loopback address.
        const bool local = m_unix || m_peer_addr.IsLoopback();
        std::string name = m_unix ? "local" : m_peer_addr.ToString().c_str();
        m_session = std::make_unique<Console::Session>(m_manager, this, m_mode, local,
                                                       std::move(name), m_event_loop);
        // m_session is already set here, so a callback that arrives during Start finds the
        // session.
        m_session->Start();
        StreamClient::OnConnect();
    }

    void read() override {
        if (m_closing || !m_session) {
            StreamClient::read();
            return;
        }
        StreamClient::read();
        // The conditions are tested again for each buffer because Feed can end the session or
        // suspend reading. If the first of three buffers makes the session call RequestClose, the
        // other two are released without being fed.
        while (MssgBuf* buffer = PopRx()) {
            if (m_session && !m_read_suspended) m_session->Feed(buffer->Data(), buffer->m_length);
            MssgBuf::Release(buffer, kRxOwner);
        }
    }

    void HandleClose() override {
        // The session (and a child it runs) ends before the connection object.
        m_session.reset();
        StreamClient::HandleClose();
    }

    bool Send(const char* data, uint32_t len) override {
        // Output for a closing connection is dropped but reported as sent, so the session does not
        // take it for a write error.
        if (m_closing) return true;
        return write_socket(data, int(len)) >= 0;
    }
    uint32_t QueuedBytes() const override {
        uint32_t total = 0;
        for (const MssgBuf* at = m_tx_queue.First(); at; at = m_tx_queue.Next(at))
            total += at->m_length;
        return total;
    }
    void RequestClose(bool flush) override {
        // Reading stops first, so no further input reaches the session while its last output
        // drains. With flush and a non-empty queue the close is left to OnTxEmpty; otherwise it
        // happens at once.
        m_read_suspended = true;
        if (!flush || m_tx_queue.IsEmpty())
            Close();
        else
            m_close_when_drained = true;
        UpdateEvents();
    }

  private:
    void OnTxEmpty() {
        // A pending close takes precedence: the session is not asked for more output, which would
        // refill the queue.
        if (m_close_when_drained) {
            Close();
            return;
        }
        if (m_session) m_session->OnOutputDrained();
    }

    Console::Manager* m_manager;
    Console::Mode m_mode;
    bool m_unix;
    bool m_close_when_drained = false;
    std::unique_ptr<Console::Session> m_session;
};

}  // namespace

class TelnetConsoleServer::Listener : public Morvane::StreamServer {
  public:
    Listener(EventLoop* loop, Console::Manager* manager, bool unix_socket)
        : StreamServer(loop), m_manager(manager), m_unix(unix_socket) {}

    Morvane::StreamClient* CreateClient(int fd) override {
        SetCloseOnExec(fd);
        // The telnet mode is worked out for each accepted connection, and sessions already open
        // keep theirs.
        const Console::Mode mode = m_unix ? Console::Mode::kPlain : Console::TelnetModeFromParams();
        return new (std::nothrow) ConsoleClient(fd, this, m_event_loop, m_manager, mode, m_unix);
    }

  private:
    Console::Manager* m_manager;
    bool m_unix;
};

namespace Console {

Mode TelnetModeFromParams() {
    // Values 1 and 2 decide alone; any other falls through to is_mobile. Mode 1 on a mobile
    // terminal gives character mode, while mode 0 there gives line mode.
    const int mode = Morvane::GetGlobalParams(Morvane::Params::kTelnet)
                         .GetInt(Morvane::Params::kTelnetNegotiationMode);
    if (mode == 1) return Mode::kTelnetCharacter;
    if (mode == 2) return Mode::kTelnetLine;
    const int mobile =
        Morvane::GetGlobalParams(Morvane::Params::kMobile).GetInt(Morvane::Params::kIsMobile);
    return mobile == 1 ? Mode::kTelnetLine : Mode::kTelnetCharacter;
}

}  // namespace Console

TelnetConsoleServer::TelnetConsoleServer(EventLoop* loop, Console::Manager* manager)
    : m_loop(loop ? loop : &GlobalEventLoop()),
      m_manager(manager ? manager : &Console::Manager::Instance()) {}

TelnetConsoleServer::~TelnetConsoleServer() {
    m_tcp.reset();
    m_local.reset();
}

bool TelnetConsoleServer::Init(uint16_t port, bool local_only) {
    // The old listeners go first, so a repeated Init can bind the same port again. If it then
    // fails, no listener is left.
    m_tcp.reset();
    m_local.reset();
    m_local_path.clear();
    auto tcp = std::make_unique<Listener>(m_loop, m_manager, false);
    const Morvane::string listen =
        Morvane::string::Format("INET;%s;%u", local_only ? "127.0.0.1" : "0.0.0.0", port);
    if (!tcp->init(listen)) {
        TraceLevelPrintf(0, "TelnetConsoleServer::Init cannot listen on %s\n", listen.c_str());
        return false;
    }
    SetCloseOnExec(tcp->Fd());
    m_tcp = std::move(tcp);

    const std::string path = Morvane::SysPath(kLocalSocketPath).c_str();
    auto local = std::make_unique<Listener>(m_loop, m_manager, true);
    if (local->init(Morvane::string::Format("UNIX;%s", path.c_str()))) {
        SetCloseOnExec(local->Fd());
        chmod(path.c_str(), 0600);
        m_local = std::move(local);
        // Set only once the listener works, so an empty path means there is no local socket.
        m_local_path = path;
    } else {
        TraceLevelPrintf(0, "TelnetConsoleServer::Init cannot listen on %s\n", path.c_str());
    }
    return true;
}

uint32_t TelnetConsoleServer::GetClientCount() const {
    uint32_t count = 0;
    if (m_tcp) count += m_tcp->m_clients.Count();
    if (m_local) count += m_local->m_clients.Count();
    return count;
}

uint16_t TelnetConsoleServer::Port() const {
    if (!m_tcp || m_tcp->Fd() < 0) return 0;
    // The kernel is asked for the bound address, since after Init with port 0 only it knows the
    // number chosen.
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(m_tcp->Fd(), reinterpret_cast<sockaddr*>(&address), &length) < 0) return 0;
    return ntohs(address.sin_port);
}
