#include "foundation/net/stream_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace Morvane {

namespace {

constexpr uint32_t kDataSize = MssgBuf::kDataSize;

constexpr const char* kRxOwner = "StreamClient_rx";
constexpr const char* kTxOwner = "StreamClient_tx";
constexpr const char* kTxQueueName = "StreamClient::m_tx_queue";
constexpr const char* kRxQueueName = "StreamClient::m_rx_queue";

StreamBufferAllocator g_allocate = &MssgBuf::Allocate;

MssgBuf* AllocateBuffer(const char* owner, uint32_t headroom) {
    return g_allocate(owner, headroom);
}

// Free room at the end of a transmit buffer's data area.
uint32_t Room(const MssgBuf* buffer) {
    const uint32_t used = buffer->m_headroom + buffer->m_length;
    return used < kDataSize ? kDataSize - used : 0;
}

void ReleaseAll(MssgQueue& queue, const char* releaser) {
    while (MssgBuf* buffer = queue.First()) {
        queue.Remove(buffer);
        MssgBuf::Release(buffer, releaser);
    }
}

// Whether the handler sits in its loop's tables under its descriptor. Only then
// may its mask reach the loop's select sets: bits of a descriptor nobody serves
// would wake select forever and make it fail once the descriptor is closed.
bool IsInLoop(const FileDescriptorHandler* handler) {
    EventLoop* loop = handler->m_event_loop;
    if (handler->m_fd < 0 || !loop || !EventLoop::IsRegistered(loop)) return false;
    return loop->NormalHandler(handler->m_fd) == handler ||
           loop->HighHandler(handler->m_fd) == handler;
}

void SetInterest(FileDescriptorHandler* handler, uint8_t mask) {
    if (IsInLoop(handler))
        handler->SetEvents(mask);
    else
        handler->m_mask = mask;
}

// Leaves the loop but stays bound to it, so the owner can register again.
void LeaveLoop(FileDescriptorHandler* handler) {
    EventLoop* loop = handler->m_event_loop;
    if (loop && EventLoop::IsRegistered(loop)) loop->RemoveHandler(handler);
}

bool SetReuseAddr(int fd) {
    const int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

void UnlinkUnixPath(const SocketAddr& address) {
    if (address.GetFamily() != AF_UNIX || !address.GetSockaddr()) return;
    const auto* unix_addr = reinterpret_cast<const sockaddr_un*>(address.GetSockaddr());
    if (unix_addr->sun_path[0] != '\0') unlink(unix_addr->sun_path);
}

}  // namespace

void SetStreamBufferAllocator(StreamBufferAllocator allocate) {
    g_allocate = allocate ? allocate : &MssgBuf::Allocate;
}

// ---------------------------------------------------------------------------
// StreamClient

StreamClient::StreamClient(int fd, StreamServer* server, EventLoop* loop, const char* name)
    : FileDescriptorHandler(name ? name : "", fd, loop, kEventRead),
      m_server(server),
      m_tx_queue(kTxQueueName),
      m_rx_queue(kRxQueueName) {}

StreamClient::StreamClient(const char* name, int fd, StreamServer* server, EventLoop* loop)
    : StreamClient(fd, server, loop, name) {}

StreamClient::~StreamClient() {
    // A client deleted by its owner must not stay behind on its server's list.
    if (m_server) m_server->RemoveClient(this);
    ReleaseQueues();
}

void StreamClient::ReleaseQueues() {
    ReleaseAll(m_rx_queue, kRxQueueName);
    ReleaseAll(m_tx_queue, kTxQueueName);
}

bool StreamClient::IsReady() { return true; }

void StreamClient::UpdateEvents() {
    if (m_fd < 0) return;
    uint8_t mask = 0;
    if (m_closing || !m_read_suspended) mask |= kEventRead;
    if (m_closing || !m_tx_queue.IsEmpty()) mask |= kEventWrite;
    SetInterest(this, mask);
}

void StreamClient::Disconnect() {
    LeaveLoop(this);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_connecting = false;
    ReleaseQueues();
}

bool StreamClient::Connect(const string& remote, const string& bind) {
    Disconnect();
    if (!bind.IsEmpty() && !m_bind_addr.Parse(bind)) {
        TracePrintf("StreamClient::init Failed to parse address: %s\n", bind.c_str());
        return false;
    }
    if (!m_peer_addr.Parse(remote)) {
        TracePrintf("StreamClient::init Failed to parse address: %s\n", remote.c_str());
        return false;
    }
    m_closing = false;
    m_fd = ::socket(m_peer_addr.GetFamily(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        TracePrintf("StreamClient::init -- m_fd < 0\n");
        return false;
    }
    if (!m_blocking_connect && fcntl(m_fd, F_SETFL, O_NONBLOCK) < 0) {
        TracePrintf("StreamClient::init -- set O_NONBLOCK fail\n");
        return false;
    }
    if (!SetReuseAddr(m_fd)) {
        TraceLevelPrintf(0, "StreamClient: failed to set reuseaddr %s\n", std::strerror(errno));
        return false;
    }
    if (!bind.IsEmpty() &&
        ::bind(m_fd, m_bind_addr.GetSockaddr(), socklen_t(m_bind_addr.GetLength())) < 0) {
        TraceLevelPrintf(0, "StreamClient: failed to bind socket to %s, %s\n", bind.c_str(),
                         std::strerror(errno));
        return false;
    }
    if (::connect(m_fd, m_peer_addr.GetSockaddr(), socklen_t(m_peer_addr.GetLength())) < 0) {
        const int error = errno;
        if (error != EINPROGRESS) {
            TraceLevelPrintf(0, "StreamClient: failed to connect socket to %s, %s(%d)\n",
                             remote.c_str(), std::strerror(error), error);
            return false;
        }
    }
    m_connecting = true;
    if (m_blocking_connect && fcntl(m_fd, F_SETFL, O_NONBLOCK) < 0) {
        TracePrintf("StreamClient::init -- set O_NONBLOCK fail\n");
        return false;
    }
    // Not registered yet, so the mask is set directly; reading starts only
    // once the connection is established.
    m_mask = kEventWrite | kEventConnecting;
    return true;
}

bool StreamClient::Register(bool high) {
    if (!m_event_loop || !EventLoop::IsRegistered(m_event_loop)) {
        TracePrintf("StreamClient::init -- m_event_loop is NULL\n");
        return false;
    }
    if (high) {
        if (!m_event_loop->AddHandlerHighPriority(this)) {
            TracePrintf("StreamClient::init -- m_event_loop->AddHandlerHighPriority fail\n");
            return false;
        }
    } else if (!m_event_loop->AddHandler(this)) {
        TracePrintf("StreamClient::init -- m_event_loop->AddHandler fail\n");
        return false;
    }
    return true;
}

bool StreamClient::init(const string& remote, const string& bind) {
    return Connect(remote, bind) && Register(false);
}

bool StreamClient::InitHighPriority(const string& remote, const string& bind) {
    return Connect(remote, bind) && Register(true);
}

bool StreamClient::FinishConnect() {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) error = errno;
    if (error == 0) {
        m_connecting = false;
        OnConnect();
        return true;
    }
    TraceLevelPrintf(5, "StreamClient: failed to connect socket to %s, %s\n",
                     m_peer_addr.ToString().c_str(), std::strerror(error));
    HandleClose();
    return false;
}

void StreamClient::read() {
    if (m_closing) {
        HandleClose();
        return;
    }
    if (m_connecting) {
        // Readable before writable also when the connect was refused; asking
        // the socket keeps a refused connect from looking established.
        if (FinishConnect()) UpdateEvents();
        return;
    }
    if (m_fd < 0) {
        TraceLevelPrintf(5, "StreamClient(%p)::read non established\n", static_cast<void*>(this));
        return;
    }
    MssgBuf* buffer = AllocateBuffer(kRxOwner, kRxHeadroom);
    if (!buffer) {
        TraceLevelPrintf(5, "StreamClient: Failed to alloc MssgBuf(%p)\n",
                         static_cast<void*>(this));
        return;
    }
    const ssize_t got = ::read(m_fd, buffer->Data(), kRxChunk);
    if (got < 0) {
        TraceLevelPrintf(5, "StreamClient(%p) Error in read:%s\n", static_cast<void*>(this),
                         std::strerror(errno));
        MssgBuf::Release(buffer, kRxOwner);
        return;
    }
    if (got == 0) {
        MssgBuf::Release(buffer, kRxOwner);
        Close();
        return;
    }
    buffer->m_length = uint32_t(got);
    m_rx_queue.PushBack(buffer);
    m_on_receive.invoke();
    UpdateEvents();
}

void StreamClient::write() {
    if (m_closing) {
        HandleClose();
        return;
    }
    if (m_connecting) {
        if (FinishConnect()) UpdateEvents();
        return;
    }
    if (m_fd < 0) {
        TraceLevelPrintf(1, "StreamClient::write() no FD??\n");
        UpdateEvents();
        return;
    }
    MssgBuf* first = m_tx_queue.First();
    if (!first) {
        m_on_tx_empty.invoke();
        TraceLevelPrintf(5, "StreamClient::write() nothing to write??\n");
        UpdateEvents();
        return;
    }
    const uint32_t length = first->m_length;
    errno = 0;
    // send rather than write: a peer that is gone must give EPIPE, never
    // SIGPIPE, whatever the process did with that signal.
    const ssize_t sent = length ? ::send(m_fd, first->Data(), length, MSG_NOSIGNAL) : 0;
    if (sent >= 1) {
        m_trace.PrintfLevel(5, "StreamClient(%s)::write - successful, (%d bytes)\n", m_name.c_str(),
                            int(length));
        // send never reports more than the length it was given.
        (void)first->StripFront(uint32_t(sent));
    } else if (length != 0) {
        const int error = errno;
        TraceLevelPrintf(5, "StreamClient::write() Failed: %s\n", std::strerror(error));
        if (error != 0 && error != EAGAIN && error != EWOULDBLOCK && error != EBUSY &&
            error != EINTR) {
            // The rest of the stream no longer lines up with what the peer
            // has; only closing keeps a length-framed link consistent.
            TraceLevelPrintf(0, "StreamClient(%s)::write - write error, closing connection: %s\n",
                             m_name.c_str(), std::strerror(error));
            HandleClose();
            return;
        }
    }
    if (first->m_length == 0) {
        m_tx_queue.Remove(first);
        MssgBuf::Release(first, kTxOwner);
    }
    if (m_tx_queue.IsEmpty()) m_on_tx_empty.invoke();
    UpdateEvents();
}

bool StreamClient::SafeToWrite(int len) {
    if (len <= 0) return true;
    int64_t rest = len;
    if (const MssgBuf* last = m_tx_queue.Last()) rest -= Room(last);
    if (rest <= 0) return true;
    const uint64_t needed = (uint64_t(rest) + kDataSize - 1) / kDataSize;
    if (needed + m_tx_queue.Count() > m_tx_limit) {
        TraceLevelPrintf(0, "StreamClient::SafeToWrite, queue_limit hit, drop message len %d\n",
                         len);
        return false;
    }
    return true;
}

int StreamClient::write_socket(const void* data, int len) {
    if (len < 0) return -1;
    if (!SafeToWrite(len)) {
        m_trace.PrintfLevel(
            5,
            "StreamClient(%s)::write_socket - not safe to write - take current buf, (%d bytes)\n",
            m_name.c_str(), len);
        return -1;
    }
    if (m_fd < 0) return -1;
    if (len > 0 && !data) {
        TraceLevelPrintf(0, "StreamClient(%s)::write_socket - no data, drop message len %d\n",
                         m_name.c_str(), len);
        return -1;
    }

    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t left = uint32_t(len);
    MssgBuf* tail = m_tx_queue.Last();
    const uint32_t into_tail = tail ? std::min(Room(tail), left) : 0;
    const uint32_t needed = (left - into_tail + kDataSize - 1) / kDataSize;

    // Every buffer first: a message that cannot be queued whole is not queued.
    MssgQueue taken;
    for (uint32_t i = 0; i < needed; ++i) {
        MssgBuf* buffer = AllocateBuffer(kTxOwner, 0);
        if (!buffer) {
            ReleaseAll(taken, kTxOwner);
            TraceLevelPrintf(0,
                             "StreamClient(%s)::write_socket - failed to alloc MssgBuf, drop "
                             "message len %d\n",
                             m_name.c_str(), len);
            return -1;
        }
        taken.PushBack(buffer);
    }

    if (into_tail > 0) {
        m_trace.PrintfLevel(5,
                            "StreamClient(%s)::write_socket - tail not filled, queue-count: %i   "
                            "to write: (%d bytes)\n",
                            m_name.c_str(), int(m_tx_queue.Count()), int(left));
        // into_tail is at most the tail's room.
        (void)tail->Append(into_tail, bytes);
        bytes += into_tail;
        left -= into_tail;
    }
    while (MssgBuf* buffer = taken.First()) {
        m_trace.PrintfLevel(5,
                            "StreamClient(%s)::write_socket - allocate tcp socket, queue-count: "
                            "%i   to write: (%d bytes)\n",
                            m_name.c_str(), int(m_tx_queue.Count()), int(left));
        m_trace.PrintfLevel(5,
                            "StreamClient(%s)::write_socket - append needed,  queue-count: %i   "
                            "to write: (%d bytes)\n",
                            m_name.c_str(), int(m_tx_queue.Count()), int(left));
        taken.Remove(buffer);
        m_tx_queue.PushBack(buffer);
        const uint32_t chunk = std::min(Room(buffer), left);
        // chunk is at most the fresh buffer's room.
        (void)buffer->Append(chunk, bytes);
        bytes += chunk;
        left -= chunk;
    }
    UpdateEvents();
    return len;
}

int StreamClient::Read(uint8_t* dest, int size) {
    if (m_closing) return 0;
    if (m_fd < 0) return -1;
    MssgBuf* first = m_rx_queue.First();
    if (!first || !dest || size < 0) return -1;
    const uint32_t n = std::min(uint32_t(size), first->m_length);
    std::memcpy(dest, first->Data(), n);
    // n is at most the buffer's length.
    (void)first->StripFront(n);
    if (first->m_length == 0) {
        m_rx_queue.Remove(first);
        MssgBuf::Release(first, kRxOwner);
    }
    return int(n);
}

MssgBuf* StreamClient::PopRx() {
    MssgBuf* first = m_rx_queue.First();
    return first ? m_rx_queue.Remove(first) : nullptr;
}

void StreamClient::Close() {
    m_closing = true;
    if (m_fd < 0) return;
    // A socket whose send buffer is full, or whose connect hangs, may never
    // turn ready again; shut for reading it is readable at once, so the
    // teardown does come on the next pass.
    ::shutdown(m_fd, SHUT_RD);
    SetInterest(this, kEventRead | kEventWrite);
}

void StreamClient::HandleClose() {
    if (m_server) {
        m_server->RemoveClient(this);
        m_on_close.invoke();
        FileDescriptorHandler::Close();
        delete this;
        return;
    }
    Disconnect();
    m_on_close.invoke();
}

void StreamClient::OnConnect() { m_on_connect.invoke(); }

// ---------------------------------------------------------------------------
// StreamServer

StreamServer::StreamServer(EventLoop* loop)
    : FileDescriptorHandler("stream server", -1, loop, kEventRead) {}

StreamServer::~StreamServer() {
    while (Dlist<StreamClient*>::Node* node = m_clients.First()) {
        StreamClient* client = node->m_value;
        delete node;
        if (client) client->HandleClose();
    }
    UnlinkUnixPath(m_listen_addr);
}

bool StreamServer::Listen(const string& listen) {
    // A second init starts over on a new socket.
    LeaveLoop(this);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_listen_addr.Parse(listen)) {
        TracePrintf("StreamServer::init Failed to parse address: %s\n", listen.c_str());
        return false;
    }
    UnlinkUnixPath(m_listen_addr);
    m_closing = false;
    m_fd = ::socket(m_listen_addr.GetFamily(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || fcntl(m_fd, F_SETFL, O_NONBLOCK) < 0) return false;
    if (!SetReuseAddr(m_fd)) {
        TraceLevelPrintf(0, "StreamServer: failed to set reuseaddr %s\n", std::strerror(errno));
        return false;
    }
    if (::bind(m_fd, m_listen_addr.GetSockaddr(), socklen_t(m_listen_addr.GetLength())) < 0) {
        TraceLevelPrintf(0, "StreamServer: failed to bind socket to %s, %s\n", listen.c_str(),
                         std::strerror(errno));
        return false;
    }
    return ::listen(m_fd, 1) >= 0;
}

bool StreamServer::Register(bool high) {
    m_mask = kEventRead;
    if (!m_event_loop || !EventLoop::IsRegistered(m_event_loop)) return false;
    return high ? m_event_loop->AddHandlerHighPriority(this) : m_event_loop->AddHandler(this);
}

bool StreamServer::init(const string& listen) { return Listen(listen) && Register(false); }

bool StreamServer::InitHighPriority(const string& listen) {
    return Listen(listen) && Register(true);
}

void StreamServer::read() {
    if (m_closing) {
        Destroy();
        return;
    }
    if (m_fd < 0) {
        TraceLevelPrintf(0, "StreamServer(%p)::read and non established server\n",
                         static_cast<void*>(this));
        return;
    }
    sockaddr_storage peer;
    std::memset(&peer, 0, sizeof peer);
    socklen_t peer_length = sizeof peer;
    // Close-on-exec from the start: a program run meanwhile must not inherit the connection.
    const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        TraceLevelPrintf(0, "StreamServer(%p)::read Error in accept:%d,%s\n",
                         static_cast<void*>(this), error, std::strerror(error));
        return;
    }
    if (fcntl(fd, F_SETFL, O_NONBLOCK) < 0) {
        TraceLevelPrintf(0, "StreamServer(%p)::read fail to set socket opts for new server: %s\n",
                         static_cast<void*>(this), std::strerror(errno));
        ::close(fd);
        return;
    }
    StreamClient* client = CreateClient(fd);
    if (!client) {
        TraceLevelPrintf(0, "StreamServer(%p)::read fail to alloc new server\n",
                         static_cast<void*>(this));
        ::close(fd);
        return;
    }
    auto* node = new (std::nothrow) Dlist<StreamClient*>::Node(client);
    if (!node) {
        TraceLevelPrintf(0, "StreamServer(%x)::read fail to insert new client\n",
                         unsigned(reinterpret_cast<uintptr_t>(this)));
        delete client;
        return;
    }
    m_clients.PushBack(node);
    client->m_bind_addr = m_listen_addr;
    client->m_peer_addr.AssignSockaddr(reinterpret_cast<const sockaddr*>(&peer), peer_length);

    EventLoop* loop = m_event_loop;
    if (!loop || !EventLoop::IsRegistered(loop) || !loop->AddHandler(client)) {
        TraceLevelPrintf(0, "StreamServer(%p)::read fail to register new server\n",
                         static_cast<void*>(this));
        RemoveClient(client);
        delete client;
        return;
    }
    client->OnConnect();
}

void StreamServer::write() {
    if (m_closing) {
        Destroy();
        return;
    }
    TraceLevelPrintf(0, "StreamServer(%p)::read write and not closing, wth?\n",
                     static_cast<void*>(this));
    SetInterest(this, kEventRead);
}

void StreamServer::Close() {
    m_closing = true;
    if (m_fd < 0) return;
    // A listening socket never turns writable and is readable only while a
    // connection waits; shut for reading it is readable at once.
    ::shutdown(m_fd, SHUT_RD);
    SetInterest(this, kEventRead | kEventWrite);
}

StreamClient* StreamServer::CreateClient(int fd) {
    auto* client =
        new (std::nothrow) StreamClient(fd, this, m_event_loop, "Stream Server's client");
    if (!client) return nullptr;
    client->m_on_receive = m_client_on_receive;
    client->m_on_close = m_client_on_close;
    client->m_on_connect = m_client_on_connect;
    return client;
}

void StreamServer::Destroy() { delete this; }

void StreamServer::RemoveClient(StreamClient* client) {
    for (auto* node = m_clients.First(); node; node = m_clients.Next(node)) {
        if (node->m_value == client) {
            delete node;
            return;
        }
    }
}

StreamClient* StreamServer::FindClient(StreamClient* client) {
    for (auto* node = m_clients.First(); node; node = m_clients.Next(node)) {
        if (node->m_value == client) return client;
    }
    return nullptr;
}

}  // namespace Morvane
