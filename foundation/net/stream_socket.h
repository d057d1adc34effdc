// Stream connections on the event loop: Morvane::StreamClient, one
// non-blocking TCP or UNIX-domain stream connection, and Morvane::StreamServer,
// a listening socket that makes one client per accepted connection.
//
// A client never blocks its caller. write_socket copies the bytes into pooled
// MssgBufs on the transmit queue (filling the last buffer before taking new
// ones, 1756 bytes a buffer, no headroom) and the write handler sends the
// oldest buffer whenever the socket is writable, one system call per event.
// Received bytes arrive in buffers of at most 1628 bytes behind a 128-byte
// headroom on the receive queue; Read copies out of the oldest one, PopRx hands
// it over whole.
//
// A message is queued whole or not at all: the transmit queue is bounded
// (m_tx_limit buffers) and every buffer a message needs is taken from the pool
// before a byte of it is queued, so a refused message never leaves some of
// itself behind to corrupt the byte stream of a length-framed protocol.
//
// Close only marks the object; the next loop pass tears it down (HandleClose),
// so Close is safe inside any callback. Data still queued at that point is
// discarded. A hard write error (anything but EAGAIN, EBUSY or EINTR) closes
// the connection at once: dropping the buffer and going on would cut bytes out
// of the middle of the stream.
//
// Ownership: the client holds every buffer on its queues; a buffer taken with
// PopRx passes to the caller. A server owns its clients: a client of a server
// deletes itself in HandleClose (nothing of it may be used after its close
// callback returns), and the server's destructor closes the ones left. A
// server is deleted by its own handler once closed (Destroy), so a server that
// is ever closed must live on the heap. The base destructor closes the clients
// after a subclass's own members are gone: a subclass whose clients reach back
// into it closes them in its own destructor. Callbacks may call Close but must not
// delete the object that called them.
//
// Subclasses (the TLS management link, the console servers and sessions)
// override the virtual operations: init, OnConnect, HandleClose, IsReady and
// the I/O hooks of the client; init, CreateClient and Destroy of the server.
//
// Everything runs on the event-loop thread; there are no locks.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/event_loop.h"
#include "foundation/net/socket_addr.h"

namespace Morvane {

class StreamServer;

// Where the clients take their buffers from: MssgBuf::Allocate, unless a test
// puts a stand-in in its place to run the pool dry (null restores the pool).
using StreamBufferAllocator = MssgBuf* (*)(const char* owner, uint32_t headroom);
void SetStreamBufferAllocator(StreamBufferAllocator allocate);

class StreamClient : public FileDescriptorHandler {
  public:
    // Default bound of the transmit queue, in buffers (about 35 MB).
    static constexpr uint32_t kTxLimit = 20000;
    static constexpr uint32_t kRxHeadroom = 128;
    // Most bytes one read takes: what the data area leaves behind the headroom.
    static constexpr uint32_t kRxChunk = MssgBuf::kDataSize - kRxHeadroom;
    // Bit of the mask while connecting that the loop does not watch.
    static constexpr uint8_t kEventConnecting = 4;

    // fd is an accepted descriptor, or -1 for a client that connects out with
    // init. A null loop means the global loop. Read interest, empty queues and
    // addresses, no flag set.
    StreamClient(int fd, StreamServer* server, EventLoop* loop, const char* name);
    StreamClient(const char* name, int fd, StreamServer* server, EventLoop* loop);
    // Releases what is still queued; leaves the loop and closes the descriptor.
    ~StreamClient() override;

    // The loop's handlers: readable and writable descriptor.
    void read() override;
    void write() override;
    // True here; subclasses give it their own meaning.
    virtual bool IsReady();
    // The oldest receive buffer, now the caller's; null when there is none.
    virtual MssgBuf* PopRx();
    // 0 while closing; -1 without a descriptor, without received data or for
    // a null dest or negative size; else the bytes copied from the oldest
    // receive buffer (never more than that one buffer holds).
    virtual int Read(uint8_t* dest, int size);
    // Queues len bytes for sending: len, or -1 when nothing was queued (a
    // negative len, null data, a full transmit queue, a pool that cannot give
    // every buffer the bytes need, no descriptor). Never only some of the bytes.
    virtual int write_socket(const void* data, int len);
    // Whether len more bytes fit under m_tx_limit; a len of 0 or less does.
    virtual bool SafeToWrite(int len);
    // Marks the client closing; the next loop pass calls HandleClose.
    virtual void Close();
    // Connects out to the remote text (a SocketAddr text), first binding to
    // the bind text unless it is empty, and registers with the loop. False
    // with a trace on failure; a failed init may leave a descriptor open until
    // the next init or the destructor.
    virtual bool init(const string& remote, const string& bind);
    // Tears the connection down and calls m_on_close. A client of a server
    // then deletes itself; one that connected out stays and may init again.
    virtual void HandleClose();
    // Calls m_on_connect; subclasses start their session here.
    virtual void OnConnect();

    // init, registering in the loop's high-priority table.
    bool InitHighPriority(const string& remote, const string& bind);
    // Read interest while closing or not suspended, write interest while
    // closing or data is queued; nothing without a descriptor.
    void UpdateEvents();

    CallbackBufferHandle m_on_receive;                 // received bytes were queued
    CallbackBufferHandle m_on_close;                   // the connection was torn down
    CallbackBufferHandle m_on_connect;                 // the connection is established
    CallbackBufferHandle m_on_tx_empty;                // the transmit queue ran empty
    CallbackHandle<CallbackBuffer1<char*>> m_on_text;  // for subclasses; unused here
    uint32_t m_tx_limit = kTxLimit;                    // most buffers on the transmit queue
    SocketAddr m_bind_addr;           // bound before connecting; a server's listen address
    SocketAddr m_peer_addr;           // connected to, or the accepted peer
    bool m_blocking_connect = false;  // set O_NONBLOCK after connect instead of before
    MemberSet m_trace;                // this client's debug output
    StreamServer* m_server;           // the accepting server; null when connected out
    MssgQueue m_tx_queue;             // bytes to send, oldest first
    MssgQueue m_rx_queue;             // bytes received, oldest first
    bool m_closing = false;           // Close was called; the next event tears down
    bool m_read_suspended = false;    // set by subclasses: no read interest (unless closing)
    bool m_connecting = false;        // a non-blocking connect is in progress

  private:
    bool Connect(const string& remote, const string& bind);
    bool Register(bool high);
    // Leaves the loop (staying bound to it), closes the descriptor and
    // releases both queues.
    void Disconnect();
    // Ends a connect in progress: OnConnect and true when it succeeded, else
    // the failure trace, HandleClose and false (the object may then be gone).
    bool FinishConnect();
    void ReleaseQueues();
};

class StreamServer : public FileDescriptorHandler {
  public:
    // Named "stream server"; a null loop means the global loop. Read interest,
    // no descriptor.
    explicit StreamServer(EventLoop* loop = nullptr);
    // Closes every client, oldest first, and removes the path of a UNIX listen
    // address.
    ~StreamServer() override;

    // Accepts one connection (or, once closing, destroys the server).
    void read() override;
    // Destroys the server once closing; otherwise drops write interest.
    void write() override;
    // Marks the server closing; the next loop pass destroys it.
    virtual void Close();
    // Listens on the text (a SocketAddr text; a UNIX path is removed first)
    // and registers with the loop. False on failure.
    virtual bool init(const string& listen);
    // A new client for an accepted descriptor, or null; the base makes a
    // StreamClient with copies of the m_client_on_* callbacks.
    virtual StreamClient* CreateClient(int fd);
    // Deletes the server.
    virtual void Destroy();

    // init, registering in the loop's high-priority table.
    bool InitHighPriority(const string& listen);
    // Takes the client off m_clients; nothing when it is not there.
    void RemoveClient(StreamClient* client);
    // The client when it is on m_clients, else null.
    StreamClient* FindClient(StreamClient* client);

    CallbackBufferHandle m_client_on_receive;          // copied into each new client
    CallbackBufferHandle m_client_on_connect;          // copied into each new client
    CallbackBufferHandle m_client_on_close;            // copied into each new client
    CallbackHandle<CallbackBuffer1<char*>> m_on_text;  // for subclasses; unused here
    SocketAddr m_listen_addr;
    Dlist<StreamClient*> m_clients;  // clients of accepted connections, oldest first
    bool m_closing = false;          // Close was called

  private:
    bool Listen(const string& listen);
    bool Register(bool high);
};

}  // namespace Morvane
