// Morvane::PseudoWire: one satellite SVN carried under one PW id of the
// pseudowire layer, and its state machine of singleton Morvane::PwState
// objects. The pseudowire is set up by a request, reply and connected
// handshake with the peer; once established it sends frames whole, by
// connection (a one-byte id in place of the Ethernet header) or through its
// header compressor. The management pseudowire (PW id 0) skips the handshake.
//
// Every state operation receives the pseudowire's PwContext. The reply timer
// runs only while a request waits for its reply, on the layer's timer group.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "foundation/core/dlist.h"
#include "foundation/core/range_set.h"
#include "foundation/core/string.h"
#include "foundation/loop/activity.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "pwe/rohc/profile_loading.h"
#include "pwe/rohc/spwp_adapter.h"

class MemberSet;
class Message;
class MssgBuf;
class Writable;

namespace Morvane {

class Connection;
class PseudoWire;
class PwState;
class SPWP;

struct PwContext {
    using RohcEngines = rohc::PwRohcEngines<l2_rohc::buf_t, l2_rohc::channel_t>;

    // Destination MAC, source MAC and CE id (big-endian): what tells a flow.
    using FlowKey = std::array<uint8_t, 16>;

    PwContext();
    ~PwContext();
    PwContext(const PwContext&) = delete;
    PwContext& operator=(const PwContext&) = delete;

    static FlowKey KeyOf(const uint8_t* dmac, const uint8_t* smac, uint32_t ce_id);
    // The connection of [first, last] with the lowest id that carries the
    // flow, or null: what a walk of the table in id order would find.
    Connection* FindFlow(const FlowKey& key, int first, int last) const;
    void IndexFlow(const FlowKey& key, int id);
    void UnindexFlow(const FlowKey& key, int id);

    SPWP* m_layer = nullptr;
    PseudoWire* m_pseudowire = nullptr;
    ActivityHold* m_send_request = nullptr;
    MemberSet* m_debug = nullptr;
    ParamSet* m_counters = nullptr;
    // The ids of the connections of each flow, beside the table, so that a
    // frame finds its connection without a walk. Declared first: the
    // connections leave it as they are destroyed.
    std::map<FlowKey, std::set<int>> m_flows;
    std::map<int, std::unique_ptr<Connection>> m_connections;
    std::vector<int> m_pending_deletions;
    Dlist<range_t<int>> m_id_pool;  // connection ids in use, own and peer's
    int m_attempts = 0;             // PW Request attempts, only logged
    uint8_t m_compression_type = 1;
    uint16_t m_hardware_type = 0;
    uint8_t m_pw_type = 4;
    uint8_t m_version = 0;
    uint8_t m_debug_mode = 0;
    // The header compressor and decompressor with their profile tree, made at
    // the first load.
    RohcEngines m_rohc;
};

class PseudoWire : public Timer::Oneshot {
  public:
    enum Counter : int {
        kNumRxInvalidVersion = 0,
        kNumRxFormat0Data,
        kNumRxConnectionData,
        kNumRxSignaledData,
        kNumRxPwRequest,
        kNumRxPwReply,
        kNumRxPwConnected,
        kNumRxPwTerminate,
        kNumRxConnectionRequest,
        kNumRxConnectionReply,
        kNumRxConnectionConnected,
        kNumRxConnectionTerminate,
        kNumMacTableRecvd,
        kNumFibRqstRecvd,
        kNumRxUnknownControl,
        kNumUseExistingConnection,
        kNumTxUncompressed,
        kNumTxCompressed,
        kNumConnectionsCreated,
        kNumDecompressFailed,
        kNumInvalidConnId,
        kNumReverseFlow,
        kCounterCount
    };

    PseudoWire(int pw_id, uint32_t svn, uint8_t ce_tag_transparency, SPWP* layer, MemberSet* debug);
    // SVN 0xFFFFFFFF, no transparency: the management pseudowire and the
    // responder's pseudowires not yet requested.
    PseudoWire(int pw_id, SPWP* layer, MemberSet* debug);
    ~PseudoWire() override;

    void OnTimeout(uint32_t now) override;

    void ChangeState(PwState* state, const char* reason);
    // Writes the control header with this PW id and pushes the buffer down
    // through the layer (which releases it when refused).
    bool SendControl(MssgBuf* buffer);
    // SVN 0, then Ready: another pseudowire took over this one's SVN.
    void Reinitialize();
    // Rebuilds the header-compression engines' profile tree from the layer's
    // options, making the engines first when they do not exist yet.
    void LoadRohc();
    void StartReplyTimer();
    void StopReplyTimer();

    // Link and management events from the layer.
    void LinkUp();
    void LinkDown();
    void InitMgmt();
    void TearDownMgmt();

    // The senders of the handshake and their state changes.
    void SendPwRequest(int pw_id, uint8_t pw_type, uint8_t compression_type, uint32_t svn,
                       uint8_t version, uint16_t hardware_type);
    void SendPwReply(uint8_t code, int pw_id, uint8_t version);
    void SendPwConnected(uint8_t reply_code, uint8_t own_code, int pw_id, uint8_t version);
    void SendPwTerminate(uint8_t code, int pw_id);
    // Encodes the message in a buffer owned by the current state's name and
    // sends it; false when it could not go.
    bool SendMessage(Message& message);

    // Deferred deletion of connections, so that none is deleted from inside
    // its own handler.
    void ScheduleConnDelete(int connection_id);
    bool DeletePendingConnections();
    // Every connection deleted and its id returned; pending deletions dropped.
    void DeleteAllConnections();

    // The console of one pseudowire. Returns 0.
    int HandleCommand(Writable* session, int argc, const char* const argv[]);
    // The connections, or with compression type 2 the header compressor's
    // and decompressor's contexts with their packet summaries.
    void PrintConnections(Writable* session);
    // The compressor context holding the CID, then the decompressor's.
    void PrintRohcContext(Writable* session, int cid);

    int PwId() const { return m_pw_id; }
    uint32_t Svn() const { return m_svn; }
    void SetSvn(uint32_t svn) { m_svn = svn; }
    uint8_t CeTagTransparency() const { return m_ce_tag; }
    void SetCeTagTransparency(uint8_t on) { m_ce_tag = on; }
    PwState* State() const { return m_state; }
    PwContext& Context() { return m_context; }
    ParamSet& Counters() { return m_counters; }
    SPWP* Layer() const { return m_layer; }
    ActivityHold& SendRequestActivity() { return m_send_request; }
    ActivityHold& DeleteConnectionsActivity() { return m_del_conn; }
    // Level-gated line to the layer's debug channel.
    void Debug(int level, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));

    uint8_t m_reverse_outbound = 0;  // one-shot loop-back flags of the console
    uint8_t m_reverse_inbound = 0;

  private:
    void Build();
    bool RunSendRequest();

    Value m_counter_values[kCounterCount];
    ParamSet m_counters;
    int m_pw_id;
    uint32_t m_svn;
    uint8_t m_ce_tag;
    MemberSet* m_debug;
    SPWP* m_layer;
    PwState* m_state;
    ActivityHold m_send_request;
    ActivityHold m_del_conn;
    PwContext m_context;
};

// The state interface. The base operations are the behaviour of a state that
// does not expect the event.
class PwState {
  public:
    explicit PwState(const char* name) : m_name(name) {}
    virtual ~PwState() = default;
    PwState(const PwState&) = delete;
    PwState& operator=(const PwState&) = delete;

    virtual bool ProcessOutgoingData(MssgBuf* buffer, PwContext& context);
    virtual void LinkUp(PwContext& context);
    virtual void LinkDown(PwContext& context);
    virtual void Enter(PwContext& context);
    virtual void Exit(PwContext& context);
    virtual bool SendRequest(PwContext& context);
    virtual Morvane::string Describe(PwContext& context);
    virtual void ReplyTimeout(PwContext& context);
    virtual bool Format0Data(MssgBuf* buffer, PwContext& context);
    virtual bool ConnectionData(MssgBuf* buffer, PwContext& context, uint8_t rohc_flags);
    virtual bool SignaledData(MssgBuf* buffer, PwContext& context);
    virtual bool Control(MssgBuf* buffer, PwContext& context, uint8_t byte1);
    virtual void PwRequest(MssgBuf* buffer, PwContext& context);
    virtual void PwReply(MssgBuf* buffer, PwContext& context);
    virtual void PwConnected(MssgBuf* buffer, PwContext& context);
    virtual void PwTerminate(MssgBuf* buffer, PwContext& context);
    virtual void ConnRequest(MssgBuf* buffer, PwContext& context);
    virtual void ConnReply(MssgBuf* buffer, PwContext& context);
    virtual void ConnConnected(MssgBuf* buffer, PwContext& context);
    virtual void ConnTerminate(MssgBuf* buffer, PwContext& context);
    virtual void MacTable(MssgBuf* buffer, PwContext& context);

    // The receive parser: checks the header, counts, strips it and hands the
    // packet to the current state of the context's pseudowire. True when the
    // state took the buffer for the layer to pass up.
    static bool HandleMessage(MssgBuf* buffer, PwContext& context);

    const char* Name() const { return m_name; }

  private:
    const char* m_name;
};

class PwStateIdle : public PwState {
  public:
    static PwStateIdle* Instance();
    void LinkUp(PwContext& context) override;
    void LinkDown(PwContext& context) override;
    void PwRequest(MssgBuf* buffer, PwContext& context) override;
    void PwReply(MssgBuf* buffer, PwContext& context) override;
    void PwConnected(MssgBuf* buffer, PwContext& context) override;
    void PwTerminate(MssgBuf* buffer, PwContext& context) override;

  private:
    PwStateIdle() : PwState("Idle") {}
};

class PwStateReady : public PwState {
  public:
    static PwStateReady* Instance();
    void Enter(PwContext& context) override;
    void Exit(PwContext& context) override;
    bool SendRequest(PwContext& context) override;
    void PwRequest(MssgBuf* buffer, PwContext& context) override;
    void PwTerminate(MssgBuf* buffer, PwContext& context) override;

  private:
    PwStateReady() : PwState("Ready") {}
};

class PwStateRequested : public PwState {
  public:
    static PwStateRequested* Instance();
    void ReplyTimeout(PwContext& context) override;
    void PwReply(MssgBuf* buffer, PwContext& context) override;

  private:
    PwStateRequested() : PwState("Requested") {}
};

class PwStateReplied : public PwState {
  public:
    static PwStateReplied* Instance();
    void PwRequest(MssgBuf* buffer, PwContext& context) override;
    void PwConnected(MssgBuf* buffer, PwContext& context) override;

  private:
    PwStateReplied() : PwState("Replied") {}
};

// What both established states share; never a current state by itself.
class PwDataState : public PwState {
  public:
    bool ProcessOutgoingData(MssgBuf* buffer, PwContext& context) override;
    void Exit(PwContext& context) override;
    bool Format0Data(MssgBuf* buffer, PwContext& context) override;
    bool SignaledData(MssgBuf* buffer, PwContext& context) override;

  protected:
    explicit PwDataState(const char* name) : PwState(name) {}
};

// Compression types 0 (frames whole) and 1 (connections).
class PwStateEstablished : public PwDataState {
  public:
    static PwStateEstablished* Instance();
    bool ProcessOutgoingData(MssgBuf* buffer, PwContext& context) override;
    void Exit(PwContext& context) override;
    Morvane::string Describe(PwContext& context) override;
    bool ConnectionData(MssgBuf* buffer, PwContext& context, uint8_t rohc_flags) override;
    void ConnRequest(MssgBuf* buffer, PwContext& context) override;
    void ConnReply(MssgBuf* buffer, PwContext& context) override;
    void ConnConnected(MssgBuf* buffer, PwContext& context) override;
    void ConnTerminate(MssgBuf* buffer, PwContext& context) override;

  private:
    PwStateEstablished() : PwDataState("Established") {}
    // The frame with the CE tag handling of a frame outside connections, then
    // sent whole.
    bool SendWhole(MssgBuf* buffer, PwContext& context);
};

// Compression type 2: frames go through the pseudowire's header compressor
// (those it refuses go whole) and connection data through its decompressor.
// The engines are made and loaded at the first entry and kept, without their
// contexts, after an exit.
class PwStateEstablishedROHC : public PwDataState {
  public:
    static PwStateEstablishedROHC* Instance();
    bool ProcessOutgoingData(MssgBuf* buffer, PwContext& context) override;
    void Enter(PwContext& context) override;
    void Exit(PwContext& context) override;
    Morvane::string Describe(PwContext& context) override;
    bool ConnectionData(MssgBuf* buffer, PwContext& context, uint8_t rohc_flags) override;

  private:
    PwStateEstablishedROHC() : PwDataState("Established[ROHC]") {}
};

// Whether the frame is a unicast IPv4 or IPv6 frame, the kind that uses
// connections.
bool IsUnicastIpFrame(const uint8_t* frame, uint32_t length);

}  // namespace Morvane
