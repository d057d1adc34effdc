// Datagram endpoints on the event loop: UDP and UNIX-domain sockets that never
// block their caller.
//
// datagram_socket opens a non-blocking SOCK_DGRAM socket from two address
// texts (connect and listen, see SocketAddr), hands every received datagram
// with its sender to one callback, and sends through a bounded queue: while
// the socket would block, datagrams wait and a 20 ms retry timer wakes the
// sending side again. One datagram goes out per writable event.
//
//   datagram_sendto_socket  datagrams that carry their own destination
//   UdpSocketSe             opened from host and port values
//   UnixSocket              opened from a peer path and a local path
//
// Ownership: the socket owns its current transmit buffer, every queued buffer
// and their data. The receive buffer is lent to the receive callback for the
// duration of the call only; the next datagram overwrites it.
//
// A datagram is at most kMaxDatagram bytes; a longer one is refused whole
// (result 0) rather than sent cut short.
//
// Everything runs on the event-loop thread; there are no locks.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "foundation/core/dlist.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/timer.h"
#include "foundation/net/socket_addr.h"

namespace Morvane {

// Largest datagram the sockets queue or receive.
inline constexpr int kMaxDatagram = 0x20000;

// One datagram with its address: the destination of a datagram sent with its
// own address, or the sender of a received one.
class TxRx_buf {
  public:
    // No data yet; the allocation grows on the first Fill.
    TxRx_buf();
    // size bytes allocated up front (the receive buffer); a size below 1, or
    // one the heap refuses, leaves the buffer without data.
    explicit TxRx_buf(int size);
    TxRx_buf(const TxRx_buf&) = delete;
    TxRx_buf& operator=(const TxRx_buf&) = delete;
    ~TxRx_buf();

    // A length above size is clamped to size (and traced), one below 0 to 0.
    void SetDataLength(int length);
    // Copies one datagram in. The allocation only grows, to at most
    // kMaxDatagram bytes; the bytes beyond that are not taken. Returns the
    // length now held.
    int Fill(const uint8_t* data, int length);

    SocketAddr addr{AF_INET};
    bool m_use_sendto = false;  // true: sendto addr; false: the connected peer
    uint8_t* buf = nullptr;
    int size = 0;  // bytes allocated for buf
    int len = 0;   // bytes of data, 0 <= len <= size
};

class datagram_socket : public FileDescriptorHandler {
  public:
    static constexpr int kDefaultQueueLimit = 2000;
    static constexpr uint32_t kRetryMs = 20;
    static constexpr int kTraceLevel = 5;
    static constexpr int kSendTraceLevel = 7;

    using RxCallback = CallbackHandle<CallbackBuffer1<TxRx_buf*>>;
    using DisconnectCallback = CallbackHandle<CallbackBuffer1<void*>>;

    // No descriptor, bound to the global loop with read interest, an empty
    // channel and queue, limit 2000, not connected. The retry timer has no
    // manager until SetTimerManager.
    explicit datagram_socket(const string& name);
    // Frees every transmit buffer, removes the file of a UNIX listen address,
    // leaves the loop and closes the descriptor.
    ~datagram_socket() override;

    // The loop's handlers: one datagram received, one datagram sent.
    void read() override;
    void write() override;

    // Opens the socket (closing it first): bound when the listen text is
    // given, connected when the connect text is given and connect succeeds,
    // then registered with the loop (normal priority). False on failure, with
    // the descriptor left open until the next init or Close.
    virtual bool init(string connect, string listen, string interface);
    // Copies min(received length, size) bytes to dest and marks the receive
    // buffer empty; returns the count.
    virtual unsigned Read(uint8_t* dest, unsigned size);
    // Queues one datagram for the connected peer (connecting first when not
    // connected). Returns the bytes queued; 0 when nothing was queued: not
    // connected, no data, a full queue or a datagram over kMaxDatagram.
    virtual int write_socket(const uint8_t* data, int len);
    // Sends at once, past the queue; what write(2) returned, 0 when the
    // socket cannot be connected.
    virtual int write_socket_force(const uint8_t* data, int len);
    virtual void SetTimerManager(Timer::Manager* manager);

    // init, registering with the loop's high-priority table.
    bool InitHighPriority(string connect, string listen, string interface);
    // Leaves the loop (the binding to it stays), stops the retry timer,
    // closes the descriptor, frees the queue and resets its limit to 2000.
    void Close();
    // The retry timer's callback: asks for writability again.
    void OnTimeout(unsigned int tick, void* user);
    // SO_BINDTODEVICE to the interface that owns the listen address; false
    // with a text in error otherwise.
    bool BindToListenInterface(string& error);

    // Datagrams queued plus the current one; 0 while nothing waits.
    int QueueDepth() const;

    RxCallback m_rx_callback;                   // called after each received datagram
    DisconnectCallback m_disconnect_callback;   // called with this socket on a lost peer
    MemberSet m_trace;                          // debug output; silent without members
    TxRx_buf m_rx_buf{kMaxDatagram};            // addr holds the last sender
    TxRx_buf* m_tx_buf = nullptr;               // being sent; null until the first send
    Timer::CallbackTimer m_retry_timer;         // one-shot, calls OnTimeout
    Dlist<TxRx_buf*> m_tx_queue;                // waiting behind m_tx_buf, oldest first
    int m_tx_queue_limit = kDefaultQueueLimit;  // most queued datagrams; -1: no limit
    SocketAddr m_connect_addr;                  // empty when none
    SocketAddr m_listen_addr;                   // empty when none
    bool m_connected = false;                   // the last connect to m_connect_addr succeeded

  protected:
    // The texts of the queueing and sending steps, one set per class.
    struct Texts;
    static const Texts kBaseTexts;
    static const Texts kSendtoTexts;

    // Queues one datagram; to null: for the connected peer.
    int Queue(const Texts& texts, const uint8_t* data, int len, const sockaddr* to,
              socklen_t tolen);
    // One writable event: sends the current datagram and moves to the next.
    void SendCurrent(const Texts& texts);
    // connect to m_connect_addr; records and returns the outcome.
    bool Reconnect();
    // Changes the interest mask; the loop's sets follow only while this
    // socket is registered there.
    void SetInterest(uint8_t mask);

  private:
    bool OpenSocket(const string& connect, const string& listen, const string& interface);
    bool Register(bool high);
    void FreeTransmitBuffers();

    uint32_t m_generation = 0;  // counts Close calls: tells a send that its socket was closed
};

class datagram_sendto_socket : public datagram_socket {
  public:
    explicit datagram_sendto_socket(const string& name);
    ~datagram_sendto_socket() override;

    // Datagrams with m_use_sendto go to their own address; others as the
    // base class sends them.
    void write() override;

    using datagram_socket::write_socket;
    // Queues one datagram for the destination (which must hold the full
    // address of its family). Returns len when queued, 0 otherwise.
    int write_socket(const uint8_t* data, int len, const sockaddr* to, socklen_t tolen);
};

class UdpSocketSe : public datagram_socket {
  public:
    explicit UdpSocketSe(const char* name);
    ~UdpSocketSe() override;

    // Connect text from the remote pair, listen text from the local pair
    // (each left out for a null or non-numeric host), then Close and init.
    virtual bool Open(const char* remote_host, uint16_t remote_port, const char* local_host,
                      uint16_t local_port, const string& interface);
};

class UnixSocket : public datagram_socket {
  public:
    explicit UnixSocket(const char* name);
    ~UnixSocket() override;

    // "UNIX;<peer>" to connect and "UNIX;<local>" to bind (each left out when
    // null); a file left at the local path is removed first.
    virtual bool Open(const char* peer_path, const char* local_path);
};

}  // namespace Morvane
