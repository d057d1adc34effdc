// Morvane::Connection: one unicast IP flow of an established pseudowire in
// connection mode (destination MAC, source MAC and, with CE tag transparency,
// the customer's VLAN id). Once both ends agree on it by a request, reply and
// connected exchange, the flow's frames cross without their 14-byte Ethernet
// header behind a one-byte connection id, and the receiver rebuilds the header
// from the connection. Until then they travel whole as format-0 data.
//
// The behaviour is a machine of singleton Morvane::ConnectionState objects.
// A connection never deletes itself: it asks its pseudowire, whose activity
// deletes it after the handler has returned.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/core/string.h"
#include "foundation/loop/activity.h"
#include "foundation/options/param_set.h"

class ConnectionConnected;
class ConnectionReply;
class ConnectionRequest;
class ConnectionTerminate;
class MemberSet;
class Message;
class MssgBuf;
class Writable;

namespace Morvane {

class Connection;
class ConnectionState;
class PseudoWire;
class SPWP;

// Connection ids: an initiator's own flows take 1-127, a responder's 128-255.
constexpr int kInitiatorConnFirst = 1;
constexpr int kInitiatorConnLast = 127;
constexpr int kResponderConnFirst = 128;
constexpr int kResponderConnLast = 255;

struct ConnectionContext {
    SPWP* m_layer = nullptr;
    Connection* m_connection = nullptr;
    ActivityHold* m_send_request = nullptr;
    MemberSet* m_debug = nullptr;
    ParamSet* m_counters = nullptr;
    uint32_t m_ce_id = 0;  // 0: none
    uint8_t m_dmac[6] = {};
    uint8_t m_smac[6] = {};
};

class Connection {
  public:
    enum Counter : int {
        kNumTxUncompressed = 0,
        kNumTxCompressed,
        kNumRxRejected,
        kNumRxIpv4,
        kNumRxIpv6,
        kNumRxOther,
        kCounterCount
    };

    Connection(int id, PseudoWire* pseudowire, MemberSet* debug);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Destination MAC = bytes 0-5 of the frame, source MAC = bytes 6-11.
    void SetFlowFromFrame(const uint8_t* frame, uint32_t ce_id);
    void SetFlow(const uint8_t* dmac, const uint8_t* smac, uint32_t ce_id);
    // The frame holds at least the two MAC addresses.
    bool Matches(const uint8_t* frame, uint32_t ce_id) const;
    // The pseudowire's index key of this connection's flow.
    std::array<uint8_t, 16> FlowKey() const;
    Morvane::string Describe() const;
    void ChangeState(ConnectionState* state, const char* reason);

    // The events, each passed to the current state.
    void Init();
    bool ProcessOutgoingData(MssgBuf* buffer);
    bool ConnectionData(MssgBuf* buffer);
    void OnConnRequest(const ConnectionRequest& message);
    void OnConnReply(const ConnectionReply& message);
    void OnConnConnected(const ConnectionConnected& message);
    void OnConnTerminate(const ConnectionTerminate& message);

    // The senders: each message goes as a control packet of the pseudowire,
    // in a buffer owned by the current state's name.
    void SendRequest(int id, const uint8_t* dmac, const uint8_t* smac, uint32_t ce_id);
    void SendReply(uint8_t code, int id);
    void SendConnected(uint8_t reply_code, uint8_t own_code, int id);
    void SendTerminate(uint8_t code, int id);
    // Hands the connection to its pseudowire's deferred deletion.
    void Delete();

    // The console of one connection. Returns 0.
    int HandleCommand(Writable* session, int argc, const char* const argv[]);

    int Id() const { return m_id; }
    PseudoWire* Pseudowire() const { return m_pseudowire; }
    ConnectionState* State() const { return m_state; }
    ConnectionContext& Context() { return m_context; }
    ParamSet& Counters() { return m_counters; }
    uint32_t CeId() const { return m_context.m_ce_id; }
    const uint8_t* Dmac() const { return m_context.m_dmac; }
    const uint8_t* Smac() const { return m_context.m_smac; }
    int PwId() const;
    bool DebugMode() const;
    // Level-gated line to the debug channel.
    void Debug(int level, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));

  private:
    bool RunSendRequest();
    bool Send(Message& message);

    Value m_counter_values[kCounterCount];
    ParamSet m_counters;
    int m_id;
    PseudoWire* m_pseudowire;
    MemberSet* m_debug;
    ConnectionState* m_state;
    ActivityHold m_send_request;
    ConnectionContext m_context;
};

class ConnectionState {
  public:
    explicit ConnectionState(const char* name) : m_name(name) {}
    virtual ~ConnectionState() = default;
    ConnectionState(const ConnectionState&) = delete;
    ConnectionState& operator=(const ConnectionState&) = delete;

    virtual void Enter(ConnectionContext& context);
    virtual void Exit(ConnectionContext& context);
    virtual void Init(ConnectionContext& context);
    virtual bool SendRequest(ConnectionContext& context);
    virtual void ConnRequest(const ConnectionRequest& message, ConnectionContext& context);
    virtual void ConnReply(const ConnectionReply& message, ConnectionContext& context);
    virtual void ConnConnected(const ConnectionConnected& message, ConnectionContext& context);
    virtual void ConnTerminate(const ConnectionTerminate& message, ConnectionContext& context);
    virtual bool IsEstablished() const;
    virtual bool ProcessOutgoingData(MssgBuf* buffer, ConnectionContext& context);
    virtual bool ConnectionData(MssgBuf* buffer, ConnectionContext& context);

    const char* Name() const { return m_name; }

  private:
    const char* m_name;
};

class ConnectionStateIdle : public ConnectionState {
  public:
    static ConnectionStateIdle* Instance();
    void Init(ConnectionContext& context) override;
    bool SendRequest(ConnectionContext& context) override;
    void ConnRequest(const ConnectionRequest& message, ConnectionContext& context) override;

  private:
    ConnectionStateIdle() : ConnectionState("Idle") {}
};

class ConnectionStateRequestSent : public ConnectionState {
  public:
    static ConnectionStateRequestSent* Instance();
    void ConnReply(const ConnectionReply& message, ConnectionContext& context) override;

  private:
    ConnectionStateRequestSent() : ConnectionState("RequestSent") {}
};

class ConnectionStateReplySent : public ConnectionState {
  public:
    static ConnectionStateReplySent* Instance();
    void ConnConnected(const ConnectionConnected& message, ConnectionContext& context) override;

  private:
    ConnectionStateReplySent() : ConnectionState("ReplySent") {}
};

class ConnectionStateEstablished : public ConnectionState {
  public:
    static ConnectionStateEstablished* Instance();
    bool IsEstablished() const override;
    bool ProcessOutgoingData(MssgBuf* buffer, ConnectionContext& context) override;
    bool ConnectionData(MssgBuf* buffer, ConnectionContext& context) override;

  private:
    ConnectionStateEstablished() : ConnectionState("Established") {}
};

}  // namespace Morvane
