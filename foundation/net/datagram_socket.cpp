/*
 * Sends and receives datagrams over UDP and UNIX sockets without blocking the event loop that
 * serves them. Outgoing data is copied into a current buffer or, while that is occupied, into a
 * queue behind it; queueing only asks for write events, and each write() call then deals with at
 * most one datagram. When the kernel has no room, the datagram stays current and a timer asks for
 * write events again. Opening closes the old socket first, sets up the new one and registers it
 * last, so the loop must be assigned beforehand. The sendto variant shares this path and differs
 * by a table of texts and a flag. No locks are taken, so calls must not overlap between threads.
 */
#include "foundation/net/datagram_socket.h"

#include <fcntl.h>
#include <net/if.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace Morvane {

namespace {

constexpr const char kSetDataLengthName[] = "void Morvane::TxRx_buf::SetDataLength(int)";

// Removes the file that a bound UNIX address leaves behind.
void RemoveUnixPath(const SocketAddr& address) {
    if (address.GetFamily() != AF_UNIX) return;
    const auto* raw = reinterpret_cast<const sockaddr_un*>(address.GetSockaddr());
    // An empty first byte means an unnamed or abstract address, which has no file to remove.
    if (raw->sun_path[0] != '\0') ::unlink(raw->sun_path);
}

bool IsKnownFamily(int family) {
    return family == AF_INET || family == AF_INET6 || family == AF_UNIX;
}

}  // namespace

// ---------------------------------------------------------------------------
// TxRx_buf

TxRx_buf::TxRx_buf() = default;

TxRx_buf::TxRx_buf(int bytes) {
    if (bytes < 1) return;
    // The size is recorded only after the allocation succeeded, so it does not promise bytes that
    // are not there.
    buf = new (std::nothrow) uint8_t[bytes];
    if (buf) size = bytes;
}

TxRx_buf::~TxRx_buf() { delete[] buf; }

// Keeps len within 0 to size, whatever is passed. With a size of 1500, a length of 2000 becomes
// 1500 with a trace, and -1 silently becomes 0.
void TxRx_buf::SetDataLength(int length) {
    if (length > size) {
        TracePrintf("%s attempt to set size to (%i), > max size %i\n", kSetDataLengthName, length,
                    size);
        length = size;
    }
    len = length < 0 ? 0 : length;
}

// Copies the data and returns the number of bytes stored, which is below the request when it
// exceeds kMaxDatagram or memory runs out. Callers compare the two. The source must not lie inside
// this buffer, because growing frees the old block before the copy.
int TxRx_buf::Fill(const uint8_t* data, int length) {
    if (!data || length < 1) {
        len = 0;
        return 0;
    }
    length = std::min(length, kMaxDatagram);
    if (length > size) {
        // Grown, never shrunk: the next datagram usually fits the same block.
        delete[] buf;
        buf = new (std::nothrow) uint8_t[length];
        // On failure the size drops to 0 along with the pointer, so a later Fill() tries to
        // allocate again instead of copying to null.
        size = buf ? length : 0;
        if (!buf) {
            len = 0;
            return 0;
        }
    }
    std::memcpy(buf, data, length);
    len = length;
    return len;
}

// ---------------------------------------------------------------------------
// The texts of the two socket classes

// The sendto variant's texts do not name the socket; "%.0s" takes the name
// argument that both sets are given and prints nothing of it.
struct datagram_socket::Texts {
    // Each format is given the socket name first and then the numbers in the order used by Queue()
    // and SendCurrent(). A changed conversion has to be changed in both tables and at the call.
    const char* take;
    const char* full;
    const char* append;
    const char* timer_active;
    const char* oversize;
    const char* no_data;
    const char* reconnect_fail;
    const char* eagain;
    const char* enotconn;
    const char* sent;
    const char* empty;
    const char* move_next;
    bool sendto;  // sendto buffers honoured; send errors to the program's trace output
};

// The entries are matched to the fields by position, so both tables must follow the order of the
// declaration.
const datagram_socket::Texts datagram_socket::kBaseTexts = {
    "datagram_socket(%s)::write_socket - take current buf, (%d bytes)\n",
    "datagram_socket(%s)::write_socket - dropped because queue is full\n",
    "datagram_socket(%s)::write_socket - append (%d bytes), queue depth = %d\n",
    "datagram_socket(%s)::write_socket - Timer is active, deactive it\n",
    "datagram_socket(%s)::write_socket - datagram of %u bytes exceeds %u, dropped\n",
    "datagram_socket(%s)::write_socket - no data, dropped\n",
    "datagram_socket(%s)::write - reconnect fail when trying to send %d bytes\n",
    "datagram_socket(%s)::write (%d byte) - EAGAIN\n",
    "datagram_socket(%s)::write - ENOTCONN\n",
    "datagram_socket(%s)::write - Send %d bytes\n",
    "datagram_socket(%s)::write - empty\n",
    "datagram_socket(%s)::write - move next buf (%d bytes) to current, queue depth = %d\n",
    false,
};

const datagram_socket::Texts datagram_socket::kSendtoTexts = {
    "%.0sdatagram_sendto_socket::write_socket - take current buf, (%d bytes)\n",
    "%.0sdatagram_sendto_socket::write_socket - dropped because queue is full\n",
    "%.0sdatagram_sendto_socket::write_socket - append (%d bytes), queue depth = %d\n",
    "%.0sdatagram_sendto_socket::write_socket - Timer is active, deactive it\n",
    "%.0sdatagram_sendto_socket::write_socket - datagram of %u bytes exceeds %u, dropped\n",
    "%.0sdatagram_sendto_socket::write_socket - no data, dropped\n",
    "%.0sdatagram_sendto_socket::write - reconnect fail when trying to send %d bytes\n",
    "%.0sdatagram_sendto_socket::write (%d byte) - EAGAIN\n",
    "%.0sdatagram_sendto_socket::write - ENOTCONN\n",
    "%.0sdatagram_sendto_socket::write - Send %d bytes\n",
    "%.0sdatagram_sendto_socket::write - empty\n",
    "%.0sdatagram_sendto_socket::write - move next buf (%d bytes) to current, queue depth = %d\n",
    true,
};

// ---------------------------------------------------------------------------
// datagram_socket: life

datagram_socket::datagram_socket(const string& name)
    : FileDescriptorHandler(name, -1, nullptr, kEventRead),
      m_retry_timer(name.c_str(), MakeCallback(this, &datagram_socket::OnTimeout)) {}

// Removes the file of the listen address only; the file of the peer belongs to the peer. Close()
// alone leaves the bound file in place.
datagram_socket::~datagram_socket() {
    FreeTransmitBuffers();
    RemoveUnixPath(m_listen_addr);
}

// Frees the current buffer and everything waiting behind it. The list nodes hold plain pointers,
// so the buffer has to be deleted before its node.
void datagram_socket::FreeTransmitBuffers() {
    delete m_tx_buf;
    m_tx_buf = nullptr;
    while (auto* node = m_tx_queue.First()) {
        delete node->m_value;
        delete node;  // unlinks itself
    }
}

// Brings the object back to an unopened state and may be called repeatedly. The handler leaves the
// loop before the descriptor is closed, because the system can hand the same number to another
// file at once.
void datagram_socket::Close() {
    // The binding to the loop stays, so that the next init registers again.
    if (m_event_loop && EventLoop::IsRegistered(m_event_loop)) m_event_loop->RemoveHandler(this);
    // A retry still pending would otherwise ask for write events on a socket that is gone.
    m_retry_timer.Deactivate();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // Not registered now: nothing of the loop's sets to follow.
    m_mask = static_cast<uint8_t>(m_mask & ~kEventWrite);
    // A limit set by the owner is lost here. As each opening starts with Close(), the limit has to
    // be set again after init.
    m_tx_queue_limit = kDefaultQueueLimit;
    m_rx_buf.len = 0;
    // Lets SendCurrent() notice that a callback closed the socket, even if it was reopened with
    // the same descriptor number.
    ++m_generation;
    m_connected = false;
    FreeTransmitBuffers();
}

// Changes the wanted events through the loop if it serves this socket, and otherwise only records
// them. The handler found for the descriptor is compared with this object, because merely having a
// loop does not mean being registered there.
void datagram_socket::SetInterest(uint8_t mask) {
    if (mask == m_mask) return;
    EventLoop* loop = m_event_loop;
    // Bits set for a descriptor the loop does not serve would wake its select
    // on every pass, and make it fail once the descriptor is closed.
    const bool registered =
        loop && m_fd >= 0 && (loop->NormalHandler(m_fd) == this || loop->HighHandler(m_fd) == this);
    if (registered)
        SetEvents(mask);
    else
        m_mask = mask;
}

void datagram_socket::SetTimerManager(Timer::Manager* manager) {
    m_retry_timer.SetManager(manager);
}

// Ends the pause after a full send buffer. It sends nothing itself, but restores the write
// interest so that the next write() tries the same datagram again.
void datagram_socket::OnTimeout(unsigned int /*tick*/, void* /*user*/) {
    ChannelLevelPrintf(&m_trace, kTraceLevel, "datagram_socket(%s)::OnTimeout\n", m_name.c_str());
    SetInterest(m_mask | kEventWrite);
}

// Counts the current datagram plus those waiting: one current and two queued give 3. An empty
// current buffer means an empty queue, since SendCurrent() moves the next datagram up as soon as
// the current one is done.
int datagram_socket::QueueDepth() const {
    if (!m_tx_buf || m_tx_buf->len == 0) return 0;
    return static_cast<int>(m_tx_queue.Count()) + 1;
}

// ---------------------------------------------------------------------------
// Opening

bool datagram_socket::init(string connect, string listen, string interface) {
    // Registration is attempted only once the socket is completely set up, so the loop does not
    // see a half-opened descriptor.
    return OpenSocket(connect, listen, interface) && Register(false);
}

bool datagram_socket::InitHighPriority(string connect, string listen, string interface) {
    return OpenSocket(connect, listen, interface) && Register(true);
}

// Creates and configures the socket without registering it. An empty text leaves that end unused,
// and with both empty the result is an unbound AF_INET socket. The order matters: the addresses
// fix the family, the options precede the bind, and the bind precedes the connect.
bool datagram_socket::OpenSocket(const string& connect, const string& listen,
                                 const string& interface) {
    // Also releases the descriptor of an earlier opening that failed halfway.
    Close();
    m_connect_addr.Clear();
    m_listen_addr.Clear();
    const char* name = m_name.c_str();

    int family = AF_INET;
    const bool has_listen = !listen.IsEmpty();
    if (has_listen) {
        if (!m_listen_addr.Parse(listen)) {
            // A cleared address reads as family 0, which the later checks and the destructor take
            // as no address.
            m_listen_addr.Clear();
            TraceLevelPrintf(kTraceLevel,
                             "datagram_socket(%s)::init - Failed to parse listen address: %s\n",
                             name, listen.c_str());
            return false;
        }
        family = m_listen_addr.GetFamily();
        // A file left by an earlier run would make the bind fail.
        RemoveUnixPath(m_listen_addr);
    }
    if (!connect.IsEmpty()) {
        if (!m_connect_addr.Parse(connect)) {
            m_connect_addr.Clear();
            TraceLevelPrintf(kTraceLevel,
                             "datagram_socket(%s)::init - Failed to parse connect address: %s\n",
                             name, connect.c_str());
            return false;
        }
        // A single socket has one family, so a UNIX listen address together with an IPv4 peer is
        // refused before anything is created.
        if (has_listen && m_connect_addr.GetFamily() != family) {
            TraceLevelPrintf(kTraceLevel,
                             "datagram_socket(%s)::init - Can't connect and listen on different "
                             "socket types: %s %s\n",
                             name, connect.c_str(), listen.c_str());
            return false;
        }
        family = m_connect_addr.GetFamily();
    }

    m_fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        TraceLevelPrintf(kTraceLevel, "datagram_socket(%s)::init - Get socket (type %d) fail\n",
                         name, family);
        return false;
    }
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0) {
        TraceLevelPrintf(kTraceLevel, "datagram_socket(%s)::init - Get socket flags fail\n", name);
        return false;
    }
    // The loop calls read() and write() directly, so one blocking call would stall its other
    // handlers. SendCurrent() also relies on EAGAIN to learn that the send buffer is full.
    if (::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        TraceLevelPrintf(kTraceLevel,
                         "datagram_socket(%s)::init - Fail to set socket non-blocking\n", name);
        return false;
    }
    const int on = 1;
    // Has to be set before the bind to have an effect on it.
    if (::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) < 0) {
        TraceLevelPrintf(kTraceLevel, "datagram_socket(%s)::init - Set Socket REUSEADDR fail\n",
                         name);
        return false;
    }

    if (has_listen) {
        if (::bind(m_fd, m_listen_addr.GetSockaddr(), m_listen_addr.GetLength()) < 0) {
            // Saved at once, because building the address text for the trace may change errno.
            const int error = errno;
            TraceLevelPrintf(kTraceLevel,
                             "datagram_socket(%s)::init - Fail to bind socket, ip address=%s "
                             "errno: %d (%s) \n",
                             name, m_listen_addr.ToString().c_str(), error, std::strerror(error));
            return false;
        }
        // Binding to a group address only selects packets; it is joining the group that makes the
        // host receive them.
        if (m_listen_addr.IsMulticast() && !m_listen_addr.JoinMulticastGroup(m_fd, interface)) {
            TraceLevelPrintf(kTraceLevel,
                             "datagram_socket(%s)::init - Fail to join multicast group %s on "
                             "interface '%s': %s\n",
                             name, listen.c_str(), interface.c_str(), std::strerror(errno));
            return false;
        }
        // The socket is not registered yet, so this only records the wish for read events.
        SetInterest(m_mask | kEventRead);
    }

    // Without a peer the opening is complete. Plain write_socket() then returns 0, and only sends
    // that carry their own destination can work.
    if (m_connect_addr.GetFamily() == 0) return true;
    Reconnect();  // a peer not there yet does not fail the opening
    if (m_connect_addr.IsMulticast() &&
        !m_connect_addr.SetMulticastTransmitInterface(m_fd, interface)) {
        TraceLevelPrintf(kTraceLevel,
                         "datagram_socket(%s)::init - Fail to set multicast transmit interface "
                         "to '%s': %s\n",
                         name, interface.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Hands the open socket to the loop, in its high priority set if asked. On failure the descriptor
// stays open until the next Close().
bool datagram_socket::Register(bool high) {
    const char* name = m_name.c_str();
    if (!m_event_loop) {
        TraceLevelPrintf(kTraceLevel, "datagram_socket(%s)::init - m_event_loop is NULL\n", name);
        return false;
    }
    if (high) {
        if (m_event_loop->AddHandlerHighPriority(this)) return true;
        TraceLevelPrintf(kTraceLevel,
                         "datagram_socket(%s)::init - m_event_loop->AddHandlerHighPriority fail\n",
                         name);
        return false;
    }
    if (m_event_loop->AddHandler(this)) return true;
    TraceLevelPrintf(kTraceLevel, "datagram_socket(%s)::init - m_event_loop->AddHandler fail\n",
                     name);
    return false;
}

// Sets the default peer and records whether that worked. For UDP no packet is sent, so success
// does not mean that the peer exists; a UNIX peer must already have bound its path. The checks
// come first so that connect() is not called without a descriptor or an address.
bool datagram_socket::Reconnect() {
    m_connected = m_fd >= 0 && m_connect_addr.GetFamily() != 0 &&
                  ::connect(m_fd, m_connect_addr.GetSockaddr(), m_connect_addr.GetLength()) == 0;
    return m_connected;
}

// Limits the socket to the network device of its listen address. The error text is written only on
// failure.
bool datagram_socket::BindToListenInterface(string& error) {
    if (m_fd < 1) {
        error = "Invalid socket handler";
        return false;
    }
    const string device = m_listen_addr.GetInterfaceName();
    if (device.IsEmpty()) {
        error = "Listen address is empty";
        return false;
    }
    ifreq request;
    // The zero fill also terminates a device name shorter than the field.
    std::memset(&request, 0, sizeof(request));
    std::memcpy(request.ifr_name, device.c_str(), std::min<size_t>(device.Length(), IFNAMSIZ));
    if (::setsockopt(m_fd, SOL_SOCKET, SO_BINDTODEVICE, &request, sizeof(request)) < 0) {
        // Kept before the formatting, which could change errno.
        const int failure = errno;
        error = string::Format("Fail to bind: %s(%d)", std::strerror(failure), failure);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Receiving

void datagram_socket::read() {
    sockaddr_storage from;
    std::memset(&from, 0, sizeof(from));
    // An unnamed UNIX sender supplies no address: it reads as "UNIX;".
    int family = m_listen_addr.GetFamily();
    if (family == 0) family = m_connect_addr.GetFamily();
    from.ss_family = static_cast<sa_family_t>(family == 0 ? AF_INET : family);
    socklen_t from_length = sizeof(from);
    // Takes one datagram per call. Bytes beyond the buffer size are discarded by the kernel and do
    // not show up in the next read.
    const ssize_t got = ::recvfrom(m_fd, m_rx_buf.buf, static_cast<size_t>(m_rx_buf.size), 0,
                                   reinterpret_cast<sockaddr*>(&from), &from_length);
    // Covers a wake-up without data, an error and an empty datagram alike: the callback is not
    // invoked and the buffer keeps its old length.
    if (got <= 0) return;
    // Passes the size of the whole structure instead of the returned length, which can be too
    // short to cover even the family for an unnamed sender. The bytes not filled in are zero from
    // above.
    m_rx_buf.addr.AssignSockaddr(reinterpret_cast<const sockaddr*>(&from), sizeof(from));
    ChannelLevelPrintf(&m_trace, kTraceLevel, "datagram_socket(%s)::read - (%d) bytes\n",
                       m_name.c_str(), static_cast<int>(got));
    m_rx_buf.SetDataLength(static_cast<int>(got));
    // The callback gets the member buffer itself, which the next read() overwrites, so data needed
    // for longer must be copied.
    if (m_rx_callback) m_rx_callback.invoke(&m_rx_buf);
}

// Hands out the last datagram once and then drops it, including what did not fit: with 100 bytes
// held and a size of 40, 40 are copied and 60 are lost. A null destination discards the datagram
// and returns 0.
unsigned datagram_socket::Read(uint8_t* dest, unsigned size) {
    unsigned count = m_rx_buf.len > 0 ? std::min(static_cast<unsigned>(m_rx_buf.len), size) : 0;
    if (!dest) count = 0;
    if (count > 0) std::memcpy(dest, m_rx_buf.buf, count);
    m_rx_buf.len = 0;
    return count;
}

// ---------------------------------------------------------------------------
// Queueing

int datagram_socket::write_socket(const uint8_t* data, int len) {
    // A peer that was missing at opening gets another chance with each datagram. A result of 0
    // tells the caller that nothing was queued.
    if (!m_connected && !Reconnect()) return 0;
    return Queue(kBaseTexts, data, len, nullptr, 0);
}

// Stores a copy of one datagram and asks for write events; nothing is sent here. It returns len
// when the whole datagram was taken and 0 otherwise. A null destination means the connected peer.
int datagram_socket::Queue(const Texts& texts, const uint8_t* data, int len, const sockaddr* to,
                           socklen_t tolen) {
    const char* name = m_name.c_str();
    if (len <= 0) return 0;
    if (!data) {
        TraceLevelPrintf(kTraceLevel, texts.no_data, name);
        return 0;
    }
    // Cut short, a datagram would reach its peer as a different message.
    if (len > kMaxDatagram) {
        TraceLevelPrintf(kTraceLevel, texts.oversize, name, static_cast<unsigned>(len),
                         static_cast<unsigned>(kMaxDatagram));
        return 0;
    }
    if (!m_tx_buf) m_tx_buf = new TxRx_buf;

    TxRx_buf* target = m_tx_buf;
    Dlist<TxRx_buf*>::Node* node = nullptr;
    // A length of 0 marks the current buffer as free, so its block is reused and the queue is not
    // needed.
    if (m_tx_buf->len == 0) {
        ChannelLevelPrintf(&m_trace, kTraceLevel, texts.take, name, len);
    } else {
        // A negative limit means no limit. The current datagram is not counted, so a limit of 2
        // allows three datagrams to be held, and a limit of 0 only the current one.
        if (m_tx_queue_limit >= 0 &&
            m_tx_queue.Count() >= static_cast<uint32_t>(m_tx_queue_limit)) {
            ChannelLevelPrintf(&m_trace, kTraceLevel, texts.full, name);
            return 0;
        }
        target = new TxRx_buf;
        node = new Dlist<TxRx_buf*>::Node(target);
        // Linked before it is filled, so that the depth in the trace below includes it. The
        // failure branch further down has to take it out again.
        m_tx_queue.PushBack(node);
        ChannelLevelPrintf(&m_trace, kTraceLevel, texts.append, name, len, QueueDepth());
    }

    // Written in both cases, because a reused buffer still carries the flag of its previous
    // datagram.
    target->m_use_sendto = to != nullptr;
    if (to) target->addr.AssignSockaddr(to, tolen);
    if (target->Fill(data, len) != len) {
        // Out of memory: nothing was queued after all.
        if (node) {
            delete node;
            delete target;
        }
        return 0;
    }

    // A new datagram cuts the pause after EAGAIN short: the timer is stopped and sending resumes
    // with the older datagram that is still current.
    if (m_retry_timer.IsActive()) {
        ChannelLevelPrintf(&m_trace, kTraceLevel, texts.timer_active, name);
        m_retry_timer.Deactivate();
    }
    SetInterest(m_mask | kEventWrite);
    return len;
}

// Writes to the peer at once, past the queue, so it can overtake datagrams that are still waiting.
// It returns 0 without a connection and -1 for bad arguments or a failed write, a full send buffer
// included; nothing is retried. A length of 0 is allowed, even with null data.
int datagram_socket::write_socket_force(const uint8_t* data, int len) {
    const char* name = m_name.c_str();
    if (!m_connected && !Reconnect()) {
        ChannelLevelPrintf(&m_trace, kTraceLevel,
                           "datagram_socket(%s)::write_socket_force - reconnect fail\n", name);
        return 0;
    }
    int sent = -1;
    if (len >= 0 && (data || len == 0)) sent = static_cast<int>(::write(m_fd, data, len));
    ChannelLevelPrintf(&m_trace, kTraceLevel,
                       "datagram_socket(%s)::write_socket_force - Request(%d) Send(%d)\n", name,
                       len, sent);
    return sent;
}

// ---------------------------------------------------------------------------
// Sending

void datagram_socket::write() { SendCurrent(kBaseTexts); }

// Tries the current datagram once and then moves the next one up. Only a full send buffer keeps
// the datagram; after other errors or a failed reconnect it is dropped, so that one undeliverable
// datagram does not hold up the queue.
void datagram_socket::SendCurrent(const Texts& texts) {
    if (!m_tx_buf || m_tx_buf->len == 0) {
        // A datagram socket is writable nearly all the time, so keeping the interest with nothing
        // to send would wake the loop without end.
        SetInterest(m_mask & ~kEventWrite);
        return;
    }
    const char* name = m_name.c_str();
    // Send errors of the sendto variant are always logged; the base class
    // keeps them on its channel.
    auto error_trace = [&](const char* fmt, auto... args) {
        if (texts.sendto)
            TraceLevelPrintf(kTraceLevel, fmt, args...);
        else
            ChannelLevelPrintf(&m_trace, kTraceLevel, fmt, args...);
    };
    TxRx_buf* current = m_tx_buf;
    bool attempted = true;
    ssize_t result = 0;
    // Buffers with their own destination need no connected peer, so the connection is neither
    // checked nor restored for them.
    if (texts.sendto && current->m_use_sendto) {
        result = ::sendto(m_fd, current->buf, static_cast<size_t>(current->len), 0,
                          current->addr.GetSockaddr(), current->addr.GetLength());
    } else if (!m_connected && !Reconnect()) {
        error_trace(texts.reconnect_fail, name, current->len);
        attempted = false;
    } else {
        result = ::write(m_fd, current->buf, static_cast<size_t>(current->len));
    }

    if (attempted && result < 0) {
        // Saved before the traces and the callback, which may change errno.
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            ChannelLevelPrintf(&m_trace, kTraceLevel, texts.eagain, name, current->len);
            // Write events are switched off until the timer fires or new data is queued, so the
            // loop does not spin on a send that keeps failing.
            SetInterest(m_mask & ~kEventWrite);
            m_retry_timer.Start(kRetryMs);
            return;  // the datagram stays current
        }
        // A refusal can stem from an earlier datagram, as UDP reports it on a later call. The next
        // connected send goes through Reconnect().
        if (error == ENOTCONN || error == ECONNREFUSED) {
            error_trace(texts.enotconn, name);
            // Cleared first, so that the owner sees the socket as it is.
            m_connected = false;
            // Close() inside the callback frees the buffer that current points to. Comparing the
            // count afterwards keeps this method from touching freed memory or the queue of a
            // reopened socket.
            const uint32_t generation = m_generation;
            m_disconnect_callback.invoke(static_cast<void*>(this));
            // The owner may have closed (and even reopened) the socket.
            if (generation != m_generation) return;
        } else if (texts.sendto) {
            TraceLevelPrintf(kTraceLevel,
                             "datagram_sendto_socket(0x%p, \"%s\")::write - errno = %d\n",
                             static_cast<void*>(this), name, error);
            TraceLevelPrintf(kTraceLevel, "err=\"%s\" m_fd=%d m_tx_buf->m_use_sendto=%s\n",
                             std::strerror(error), m_fd, current->m_use_sendto ? "true" : "false");
            // The board's pointers are 32 bits wide: the text shows those.
            TraceLevelPrintf(kTraceLevel, "m_tx_buf->buf=0x%x, m_tx_buf->len=%d\n",
                             static_cast<unsigned>(reinterpret_cast<uintptr_t>(current->buf)),
                             current->len);
            if (m_connected)
                TraceLevelPrintf(kTraceLevel, "connected to:%s\n",
                                 m_connect_addr.ToString().c_str());
            if (current->m_use_sendto)
                TraceLevelPrintf(kTraceLevel, "Send to %s", current->addr.ToString().c_str());
        } else {
            ChannelLevelPrintf(&m_trace, kTraceLevel,
                               "datagram_socket(0x%p, \"%s\")::write - errno = %d\n",
                               static_cast<void*>(this), name, error);
            ChannelLevelPrintf(&m_trace, kTraceLevel, "err=\"%s\" m_fd=%d \n", std::strerror(error),
                               m_fd);
            ChannelLevelPrintf(&m_trace, kTraceLevel, "m_tx_buf->buf=0x%p, m_tx_buf->len=%d\n",
                               static_cast<void*>(current->buf), current->len);
            if (m_connected)
                ChannelLevelPrintf(&m_trace, kTraceLevel, "connected to:%s\n",
                                   m_connect_addr.ToString().c_str());
        }
    } else if (attempted && result > 0) {
        ChannelLevelPrintf(&m_trace, kSendTraceLevel, texts.sent, name, static_cast<int>(result));
    }

    // Reached after success and after a drop alike. Datagrams that the disconnect callback queued
    // are already counted, because the current buffer was still occupied at that time.
    if (m_tx_queue.IsEmpty()) {
        m_tx_buf->len = 0;  // the allocation is kept for the next datagram
        SetInterest(m_mask & ~kEventWrite);
        ChannelLevelPrintf(&m_trace, kTraceLevel, texts.empty, name);
        return;
    }
    delete m_tx_buf;
    Dlist<TxRx_buf*>::Node* next = m_tx_queue.First();
    // Ownership of the buffer passes from the node to m_tx_buf; deleting the node below does not
    // free it.
    m_tx_buf = next->m_value;
    delete next;  // unlinks itself
    // The next datagram waits for another write event instead of being sent in a loop here, which
    // gives other handlers their turn.
    SetInterest(m_mask | kEventWrite);
    ChannelLevelPrintf(&m_trace, kTraceLevel, texts.move_next, name, m_tx_buf->len, QueueDepth());
}

// ---------------------------------------------------------------------------
// datagram_sendto_socket

datagram_sendto_socket::datagram_sendto_socket(const string& name) : datagram_socket(name) {}

datagram_sendto_socket::~datagram_sendto_socket() = default;

// Selects the table whose flag makes SendCurrent() honour the destination kept in each buffer.
void datagram_sendto_socket::write() { SendCurrent(kSendtoTexts); }

// Queues a datagram for an explicit destination, without needing a connected peer. Datagrams
// queued through the base class share the same queue and keep their order, but go to the connected
// peer.
int datagram_sendto_socket::write_socket(const uint8_t* data, int len, const sockaddr* to,
                                         socklen_t tolen) {
    // The length is checked before the family is read, so a structure too short to hold one is not
    // examined. The address is copied when queued and need not outlive the call.
    if (!to || tolen < static_cast<socklen_t>(sizeof(sa_family_t)) ||
        !IsKnownFamily(to->sa_family)) {
        TraceLevelPrintf(kTraceLevel,
                         "datagram_sendto_socket::write_socket - no destination, dropped\n");
        return 0;
    }
    return Queue(kSendtoTexts, data, len, to, tolen);
}

// ---------------------------------------------------------------------------
// UdpSocketSe

UdpSocketSe::UdpSocketSe(const char* name) : datagram_socket(string(name)) {}

UdpSocketSe::~UdpSocketSe() = default;

// Opens a UDP socket from host names and ports. A null host leaves that end unused: with only a
// local host the socket listens, and with only a remote one it sends from a port chosen by the
// system.
bool UdpSocketSe::Open(const char* remote_host, uint16_t remote_port, const char* local_host,
                       uint16_t local_port, const string& interface) {
    const string connect =
        remote_host ? SocketAddr::ResolveText(string(remote_host), remote_port) : string();
    const string listen =
        local_host ? SocketAddr::ResolveText(string(local_host), local_port) : string();
    Close();
    return init(connect, listen, interface);
}

// ---------------------------------------------------------------------------
// UnixSocket

UnixSocket::UnixSocket(const char* name) : datagram_socket(string(name)) {}

UnixSocket::~UnixSocket() = default;

// Opens a UNIX socket from file paths, each turned into the address text form, so "/tmp/a" becomes
// "UNIX;/tmp/a". A null path leaves that end unused. Without a local path the socket has no name,
// so the peer has no address to answer to.
bool UnixSocket::Open(const char* peer_path, const char* local_path) {
    const string connect = peer_path ? string::Format("UNIX;%s", peer_path) : string();
    const string listen = local_path ? string::Format("UNIX;%s", local_path) : string();
    // A file already at that path would make the bind fail with EADDRINUSE, even if no process
    // uses it any more.
    if (local_path) ::unlink(local_path);
    return init(connect, listen, string());
}

}  // namespace Morvane
