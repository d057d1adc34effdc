/*
 * Sets up and runs one compressed flow of a pseudowire: a pair of MAC addresses and a CE VLAN id
 * are bound to a one-byte connection id, which then stands in for the Ethernet header. Connection
 * passes each event to its current state, a shared singleton that finds the per-connection data in
 * the ConnectionContext. The requesting end goes from Idle through RequestSent to Established, the
 * answering end from Idle through ReplySent. Before that, frames leave whole as format-0 data. The
 * flow's key in the pseudowire's index has to follow each change of addresses.
 */
#include "pwe/connection.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/loop/event_loop.h"
#include "messages/pwe/pwe_messages.h"
#include "net/ipv4/mac_text.h"
#include "net/vlan/vlan_tag.h"
#include "pwe/pseudowire.h"
#include "pwe/spwp.h"
#include "pwe/spwp_header.h"

namespace Morvane {

namespace {

// Rows are matched by position to the counter indices in Connection, such as kNumTxUncompressed,
// so a new counter must take the same place in both.
const ParamDef kCounterDefs[Connection::kCounterCount] = {
    {"num_tx_uncompressed", Value(uint32_t{0})}, {"num_tx_compressed", Value(uint32_t{0})},
    {"num_rx_rejected", Value(uint32_t{0})},     {"num_rx_ipv4", Value(uint32_t{0})},
    {"num_rx_ipv6", Value(uint32_t{0})},         {"num_rx_other", Value(uint32_t{0})},
};

// Two-part means that something is set above the low sixteen bits: 10 and 0xFFFF are one-part,
// 0x0064000A is two-part.
bool IsTwoPart(uint32_t svn) { return svn > 0xFFFFu; }

Connection& Of(ConnectionContext& c) { return *c.m_connection; }

// Base 0 lets an operator type decimal or hex, but a leading zero means octal: "010" is 8 and
// "0x10" is 16. Text that is no number gives 0.
uint32_t Number(const char* word) { return static_cast<uint32_t>(std::strtoul(word, nullptr, 0)); }

}  // namespace

// ---- Connection

Connection::Connection(int id, PseudoWire* pseudowire, MemberSet* debug)
    : m_counters(kCounterCount, m_counter_values, kCounterDefs),
      m_id(id),
      m_pseudowire(pseudowire),
      m_debug(debug),
      m_state(ConnectionStateIdle::Instance()),
      m_send_request(new MemberCallbackRt<Connection>(this, &Connection::RunSendRequest),
                     string::Format("Conn%d_%d_send_request", id, pseudowire->PwId())) {
    m_counters.Reset();
    // The states reach everything through this context, so it is filled before any event can be
    // passed on. The initial Idle state was set directly, without a call to its Enter.
    m_context.m_layer = pseudowire->Layer();
    m_context.m_connection = this;
    m_context.m_send_request = &m_send_request;
    m_context.m_debug = debug;
    m_context.m_counters = &m_counters;
    // The flow is indexed at once, under the addresses the context starts with, so that SetFlow
    // and the destructor always have an entry to remove.
    pseudowire->Context().IndexFlow(FlowKey(), m_id);
}

// The entry is found by the present key, so the addresses may be changed only through SetFlow. The
// pseudowire must outlive its connections.
Connection::~Connection() { m_pseudowire->Context().UnindexFlow(FlowKey(), m_id); }

// Built from the same three values that Matches compares; a field added to one belongs in the
// other.
std::array<uint8_t, 16> Connection::FlowKey() const {
    return PwContext::KeyOf(m_context.m_dmac, m_context.m_smac, m_context.m_ce_id);
}

int Connection::PwId() const { return m_pseudowire->PwId(); }

bool Connection::DebugMode() const { return m_pseudowire->Context().m_debug_mode != 0; }

void Connection::Debug(int level, const char* fmt, ...) const {
    // Skips the formatting when nobody listens. The caller's arguments are still evaluated, so
    // they should have no side effects.
    if (m_debug == nullptr || m_debug->IsEmpty()) return;
    va_list args;
    va_start(args, fmt);
    m_debug->VPrintfLevel(level, fmt, args);
    va_end(args);
}

void Connection::SetFlowFromFrame(const uint8_t* frame, uint32_t ce_id) {
    // An Ethernet frame starts with the destination address, then the source, so at least 12 bytes
    // must be readable.
    SetFlow(frame, frame + 6, ce_id);
}

void Connection::SetFlow(const uint8_t* dmac, const uint8_t* smac, uint32_t ce_id) {
    PwContext& pw = m_pseudowire->Context();
    // The old entry has to go while the context still holds the old addresses, since the key is
    // computed from them. Copying first would leave a stale key pointing at this id.
    pw.UnindexFlow(FlowKey(), m_id);
    std::memcpy(m_context.m_dmac, dmac, 6);
    std::memcpy(m_context.m_smac, smac, 6);
    m_context.m_ce_id = ce_id;
    pw.IndexFlow(FlowKey(), m_id);
}

bool Connection::Matches(const uint8_t* frame, uint32_t ce_id) const {
    // Reads the first 12 bytes without a length check, so the caller must know that the frame is
    // that long.
    return ce_id == m_context.m_ce_id && std::memcmp(frame + 6, m_context.m_smac, 6) == 0 &&
           std::memcmp(frame, m_context.m_dmac, 6) == 0;
}

Morvane::string Connection::Describe() const {
    char dmac[24], smac[24];
    FormatMacAddress(dmac, sizeof dmac, m_context.m_dmac, 0);
    FormatMacAddress(smac, sizeof smac, m_context.m_smac, 0);
    // A CE id of 0 means that the flow has none, so it is left out of the text.
    if (m_context.m_ce_id != 0)
        return string::Format("State: %s; CE_ID: %u; DMAC: %s; SMAC: %s", m_state->Name(),
                              m_context.m_ce_id, dmac, smac);
    return string::Format("State: %s; DMAC: %s; SMAC: %s", m_state->Name(), dmac, smac);
}

// The single place where m_state changes after construction. A null or unchanged target is only
// logged, so Exit and Enter do not run again for a state that is already current.
void Connection::ChangeState(ConnectionState* state, const char* reason) {
    if (state == nullptr) {
        Debug(0, "Connection(%d_%d) Invalid transition to NULL state from state %s (%s)\n", m_id,
              PwId(), m_state->Name(), reason);
        return;
    }
    if (state == m_state) {
        Debug(2, "Connection(%d_%d) Invalid transition to same state - %s (%s)\n", m_id, PwId(),
              m_state->Name(), reason);
        return;
    }
    Debug(3, "Connection(%d_%d) state change from %s to %s (%s)\n", m_id, PwId(), m_state->Name(),
          state->Name(), reason);
    // Exit runs while the old state is still current and Enter once the new one is, so whatever
    // either of them does through the connection is handled by the right state.
    m_state->Exit(m_context);
    m_state = state;
    m_state->Enter(m_context);
}

void Connection::Init() { m_state->Init(m_context); }
bool Connection::ProcessOutgoingData(MssgBuf* buffer) {
    return m_state->ProcessOutgoingData(buffer, m_context);
}
bool Connection::ConnectionData(MssgBuf* buffer) {
    return m_state->ConnectionData(buffer, m_context);
}
void Connection::OnConnRequest(const ConnectionRequest& m) { m_state->ConnRequest(m, m_context); }
void Connection::OnConnReply(const ConnectionReply& m) { m_state->ConnReply(m, m_context); }
void Connection::OnConnConnected(const ConnectionConnected& m) {
    m_state->ConnConnected(m, m_context);
}
void Connection::OnConnTerminate(const ConnectionTerminate& m) {
    m_state->ConnTerminate(m, m_context);
}

// Run by the event loop some time after Idle queued it, and passed to whichever state is current
// by then. If the peer's request came first and the state has moved on, the base version does
// nothing.
bool Connection::RunSendRequest() { return m_state->SendRequest(m_context); }

// Gives false if the message could not be encoded or the pseudowire did not take it. The state's
// name goes to the encoder, which is why the senders below call this before they change state.
bool Connection::Send(Message& message) {
    MssgBuf* buffer = EncodeSpwpControl(message, m_state->Name());
    return buffer != nullptr && m_pseudowire->SendControl(buffer);
}

// Removal is scheduled by id rather than done here, because the callers are still running inside
// this object's methods and those of its state.
void Connection::Delete() { m_pseudowire->ScheduleConnDelete(m_id); }

void Connection::SendRequest(int id, const uint8_t* dmac, const uint8_t* smac, uint32_t ce_id) {
    ConnectionRequest request;
    request.SetConnectionId(static_cast<uint8_t>(id));
    request.SetDestinationMac(dmac);
    request.SetSourceMac(smac);
    // Only the low eight bits of the CE VLAN id travel.
    request.SetCeId(static_cast<uint8_t>(ce_id & 0xFF));
    // For example, a CE id of 0x164 has gone into the request as 0x64, while the context of this
    // end keeps the full value.
    Send(request);
    ChangeState(ConnectionStateRequestSent::Instance(), "Request Sent");
}

// Code 0 accepts and waits for the peer's Connected. Any other code is still sent, so that the
// peer learns of the refusal, and then this end is given up.
void Connection::SendReply(uint8_t code, int id) {
    ConnectionReply reply;
    reply.SetConnectionId(static_cast<uint8_t>(id));
    reply.SetCode(code);
    Send(reply);
    if (code == 0)
        ChangeState(ConnectionStateReplySent::Instance(), "Sent Conn Reply (accepted)");
    else
        Delete();
}

// Two codes meet here: reply_code is what the peer answered, own_code is what this end says in
// return. A refusal by the peer ends the connection without a further message; a nonzero own_code
// is sent first.
void Connection::SendConnected(uint8_t reply_code, uint8_t own_code, int id) {
    if (reply_code != 0) {
        Delete();
        return;
    }
    ConnectionConnected connected;
    connected.SetConnectionId(static_cast<uint8_t>(id));
    connected.SetCode(own_code);
    Send(connected);
    // The requesting end counts as established as soon as it has sent Connected, without waiting
    // for an answer, so its compressed data may follow directly behind that message.
    if (own_code == 0)
        ChangeState(ConnectionStateEstablished::Instance(), "Sent Conn Connected");
    else
        Delete();
}

// Code 0 keeps the object and returns it to Idle, any other code removes it. ConnTerminate reads
// the code the same way at the receiving end.
void Connection::SendTerminate(uint8_t code, int id) {
    ConnectionTerminate terminate;
    terminate.SetConnectionId(static_cast<uint8_t>(id));
    terminate.SetCode(code);
    Send(terminate);
    if (code == 0)
        ChangeState(ConnectionStateIdle::Instance(), "re-initialize");
    else
        Delete();
}

// With no words, or with "stats", the counters handle the rest of the line. The "send" forms emit
// handshake messages by hand, which is how a handshake is moved along in debug mode, where the
// states do not answer by themselves.
int Connection::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    if (argc < 1 || std::strcmp(argv[0], "stats") == 0) {
        m_counters.HandleCommand(session, argc < 1 ? 0 : argc - 1, argc < 1 ? argv : argv + 1);
        return 0;
    }
    if (std::strcmp(argv[0], "send") != 0 || argc < 2) {
        session->Printf("Usage: stats\n");
        return 0;
    }
    const char* what = argv[1];
    if (std::strcmp(what, "request") == 0) {
        uint8_t dmac[6], smac[6];
        // The count is tested first so that argv[3] and argv[4] are read only if present. Five
        // words are enough, as in "send request 3 <dst> <src>", and the CE id is then 0.
        if ((argc != 5 && argc != 6) || !ParseMacAddress(dmac, argv[3]) ||
            !ParseMacAddress(smac, argv[4])) {
            session->Printf(
                "Usage: send request <conn_id> <DST_MAC> <SRC_MAC> <CE_ID>(ignored if NOT CE Tag "
                "Transparency) <protocol> <compressed_protocol>\n");
            return 0;
        }
        const uint32_t ce_id = argc == 6 ? Number(argv[5]) : 0;
        // Done before sending, so that the context and the index already describe the flow that
        // the peer is asked for.
        SetFlow(dmac, smac, ce_id);
        SendRequest(static_cast<int>(Number(argv[2])), dmac, smac, ce_id);
    } else if (std::strcmp(what, "reply") == 0) {
        if (argc == 3 || argc == 4)
            SendReply(static_cast<uint8_t>(Number(argv[2])),
                      argc == 4 ? static_cast<int>(Number(argv[3])) : m_id);
        else
            session->Printf("Usage: send reply <code> [conn_id]\n");
    } else if (std::strcmp(what, "connected") == 0) {
        // The 0 stands for an accepting reply from the peer, so the message goes out whatever code
        // the operator gives.
        if (argc == 3 || argc == 4)
            SendConnected(0, static_cast<uint8_t>(Number(argv[2])),
                          argc == 4 ? static_cast<int>(Number(argv[3])) : m_id);
        else
            session->Printf("Usage: send connected <code> [conn_id]\n");
    } else if (std::strcmp(what, "terminate") == 0) {
        if (argc == 3 || argc == 4)
            SendTerminate(static_cast<uint8_t>(Number(argv[2])),
                          argc == 4 ? static_cast<int>(Number(argv[3])) : m_id);
        else
            session->Printf("Usage: send terminate <code> [conn_id]\n");
    }
    return 0;
}

// ---- ConnectionState: the behaviour of a state that does not expect the event

void ConnectionState::Enter(ConnectionContext&) {}
void ConnectionState::Exit(ConnectionContext&) {}

// Init has a meaning only in Idle; elsewhere it is logged and the handshake under way is left
// alone.
void ConnectionState::Init(ConnectionContext& c) {
    Of(c).Debug(2, "Connection_%d_%d(%s) - Received unexpected Init\n", Of(c).Id(), Of(c).PwId(),
                Name());
}

// Reached when the queued request fires after the state has moved on. There is nothing left to
// request.
bool ConnectionState::SendRequest(ConnectionContext&) { return true; }

void ConnectionState::ConnRequest(const ConnectionRequest&, ConnectionContext& c) {
    Of(c).Debug(2, "Connection_%d_%d(%s) - Received unexpected Conn Request\n", Of(c).Id(),
                Of(c).PwId(), Name());
    // A message that does not fit the state means that the two ends disagree, so both give up:
    // code 1 removes this connection and, on arrival, the peer's. The two handlers below do the
    // same.
    Of(c).SendTerminate(1, Of(c).Id());
}

void ConnectionState::ConnReply(const ConnectionReply&, ConnectionContext& c) {
    Of(c).Debug(2, "Connection_%d_%d(%s) - Received unexpected Conn Reply\n", Of(c).Id(),
                Of(c).PwId(), Name());
    Of(c).SendTerminate(1, Of(c).Id());
}

void ConnectionState::ConnConnected(const ConnectionConnected&, ConnectionContext& c) {
    Of(c).Debug(2, "Connection_%d_%d(%s) - Received unexpected Conn Connected\n", Of(c).Id(),
                Of(c).PwId(), Name());
    Of(c).SendTerminate(1, Of(c).Id());
}

void ConnectionState::ConnTerminate(const ConnectionTerminate& message, ConnectionContext& c) {
    Of(c).Debug(3, "Connection_%d_%d(%s) - Received Conn terminate with code %d\n", Of(c).Id(),
                Of(c).PwId(), Name(), message.GetCode());
    // No message is sent back, so two ends cannot keep terminating each other.
    if (message.GetCode() == 0)
        Of(c).ChangeState(ConnectionStateIdle::Instance(), "Received conn terminate");
    else
        Of(c).Delete();
}

bool ConnectionState::IsEstablished() const { return false; }

// Used by each state that does not compress: the frame goes out whole behind a format-0 header, so
// traffic need not wait for the handshake.
bool ConnectionState::ProcessOutgoingData(MssgBuf* buffer, ConnectionContext& c) {
    Connection& connection = Of(c);
    // With CE tag transparency the customer's tag is held in the upper part of the VLAN word and
    // must be put back into the frame to reach the far end. A one-part word has no such tag; the
    // frame is sent as it is, with a warning.
    if (connection.Pseudowire()->CeTagTransparency()) {
        if (!IsTwoPart(buffer->m_vlan_word))
            connection.Debug(2, "Connection_%d_%d(%s) WARNING: svn(%u) NOT a two-part svn.\n",
                             connection.Id(), connection.PwId(), Name(), buffer->m_vlan_word);
        else
            InsertVlanTag(buffer);
    }
    if (!WriteSpwpHeader(buffer, kSpwpFormat0Data, connection.PwId(), 0)) return false;
    c.m_counters->IncUInt(Connection::kNumTxUncompressed);
    return true;
}

// Compressed data cannot be rebuilt before the flow is agreed, so it is counted as rejected and
// refused.
bool ConnectionState::ConnectionData(MssgBuf*, ConnectionContext& c) {
    Of(c).Debug(2, "Connection_%d_%d(%s) - Received unexpected connection data\n", Of(c).Id(),
                Of(c).PwId(), Name());
    c.m_counters->IncUInt(Connection::kNumRxRejected);
    return false;
}

// ---- Idle

ConnectionStateIdle* ConnectionStateIdle::Instance() {
    // Created on first use and never deleted, so m_state pointers stay valid during shutdown.
    // ChangeState compares these pointers, which relies on there being one object per state.
    static ConnectionStateIdle* state = new ConnectionStateIdle;
    return state;
}

void ConnectionStateIdle::Init(ConnectionContext& c) {
    if (Of(c).DebugMode()) {
        Of(c).Debug(2, "Connection_%d_%d(%s) is in debug mode, not sending request...\n",
                    Of(c).Id(), Of(c).PwId(), Name());
        return;
    }
    // The request is queued rather than sent inside the caller's own call. Without a loop nothing
    // is queued and the connection stays in Idle.
    if (EventLoop* loop = c.m_layer->Loop()) loop->AddActivity(c.m_send_request);
}

bool ConnectionStateIdle::SendRequest(ConnectionContext& c) {
    // Uses the flow as it stands when the loop gets here, so SetFlow has to come before that.
    Of(c).SendRequest(Of(c).Id(), c.m_dmac, c.m_smac, c.m_ce_id);
    return true;
}

void ConnectionStateIdle::ConnRequest(const ConnectionRequest& request, ConnectionContext& c) {
    Connection& connection = Of(c);
    connection.Debug(4, "Connection_%d_%d(%s) received a Conn-Request\n", connection.Id(),
                     connection.PwId(), Name());
    uint8_t code = 0;
    const bool transparency = connection.Pseudowire()->CeTagTransparency() != 0;
    // The CE id must be present exactly when transparency is on. On with id 10 compares true to
    // false and is accepted; on with id 0, or off with id 10, finds both sides equal and gets code
    // 5; off with id 0 is accepted. A refused request leaves the present flow untouched.
    if (transparency == (request.GetCeId() == 0))
        code = 5;
    else
        connection.SetFlow(request.GetDestinationMac(), request.GetSourceMac(), request.GetCeId());
    // In debug mode an accepted request has already set the flow, but the state stays Idle until
    // the reply is sent by command.
    if (connection.DebugMode()) {
        char dmac[24], smac[24];
        FormatMacAddress(dmac, sizeof dmac, request.GetDestinationMac(), 0);
        FormatMacAddress(smac, sizeof smac, request.GetSourceMac(), 0);
        connection.Debug(
            2,
            "Connection_%d_%d(%s) is in debug mode, not sending reply... Received request "
            "follows\n",
            connection.Id(), connection.PwId(), Name());
        connection.Debug(2, " - Conn ID: %d\n - DST MAC: %s\n - SRC MAC: %s\n", connection.Id(),
                         dmac, smac);
        return;
    }
    connection.SendReply(code, connection.Id());
}

// ---- RequestSent

ConnectionStateRequestSent* ConnectionStateRequestSent::Instance() {
    static ConnectionStateRequestSent* state = new ConnectionStateRequestSent;
    return state;
}

void ConnectionStateRequestSent::ConnReply(const ConnectionReply& reply, ConnectionContext& c) {
    Connection& connection = Of(c);
    connection.Debug(4, "Connection_%d_%d(%s) received reply msg with code: %d\n", connection.Id(),
                     connection.PwId(), Name(), reply.GetCode());
    if (connection.DebugMode()) {
        connection.Debug(2,
                         "Connection_%d_%d(%s) is in debug mode, not sending connected... "
                         "Received reply follows\n",
                         connection.Id(), connection.PwId(), Name());
        connection.Debug(2, " - Connection ID: %d\n - Code: %d\n", reply.GetConnectionId(),
                         reply.GetCode());
        return;
    }
    // The peer's code decides the outcome: 0 sends Connected with code 0 and establishes this end,
    // anything else removes the connection. The id used is this connection's own, not the one in
    // the reply.
    connection.SendConnected(reply.GetCode(), 0, connection.Id());
}

// ---- ReplySent

ConnectionStateReplySent* ConnectionStateReplySent::Instance() {
    static ConnectionStateReplySent* state = new ConnectionStateReplySent;
    return state;
}

void ConnectionStateReplySent::ConnConnected(const ConnectionConnected& connected,
                                             ConnectionContext& c) {
    Connection& connection = Of(c);
    connection.Debug(4, "Connection_%d_%d(%s) received connected msg with code: %d\n",
                     connection.Id(), connection.PwId(), Name(), connected.GetCode());
    if (connection.DebugMode()) {
        connection.Debug(2,
                         "Connection_%d_%d(%s) is in debug mode, not processing connected... "
                         "Received connected follows\n",
                         connection.Id(), connection.PwId(), Name());
        connection.Debug(2, " - Connection ID: %d\n - Code: %d\n", connection.Id(),
                         connected.GetCode());
        return;
    }
    // The last step for the answering end; from here on it accepts compressed data.
    if (connected.GetCode() == 0)
        connection.ChangeState(ConnectionStateEstablished::Instance(),
                               "Received Conn Connected (success)");
    else
        connection.Delete();
}

// ---- Established

ConnectionStateEstablished* ConnectionStateEstablished::Instance() {
    static ConnectionStateEstablished* state = new ConnectionStateEstablished;
    return state;
}

bool ConnectionStateEstablished::IsEstablished() const { return true; }

// Neither the addresses nor the EtherType are sent. The far end takes the addresses from its
// context and works out the EtherType from the IP version, so only IPv4 and IPv6 payloads can be
// rebuilt. A 1514-byte frame becomes 1500 bytes of payload and one of id, 1501 before the SPWP
// header.
bool ConnectionStateEstablished::ProcessOutgoingData(MssgBuf* buffer, ConnectionContext& c) {
    Connection& connection = Of(c);
    // A frame shorter than the header is refused before anything is changed.
    if (buffer->m_length < kUntaggedHeader || !buffer->StripFront(kUntaggedHeader)) return false;
    if (!buffer->Prepend(1)) return false;
    buffer->Data()[0] = static_cast<uint8_t>(connection.Id());
    if (!WriteSpwpHeader(buffer, kSpwpConnectionData, connection.PwId(), 0)) return false;
    c.m_counters->IncUInt(Connection::kNumTxCompressed);
    return true;
}

bool ConnectionStateEstablished::ConnectionData(MssgBuf* buffer, ConnectionContext& c) {
    Connection& connection = Of(c);
    // Tested before any counter moves, and it is the reason why the result of Prepend further down
    // can be ignored.
    if (buffer->m_headroom < kUntaggedHeader) return false;
    // An empty payload has no IP version: it counts as non-IP data.
    const uint8_t version = buffer->m_length > 0 ? buffer->Data()[0] >> 4 : 0;
    uint16_t ethertype = 0;
    // The version is the high half of the first payload byte: 0x45 gives 4 and 0x60 gives 6. The
    // id has to be gone from the front by now, or it would be read as the version.
    if (version == 4) {
        ethertype = 0x0800;
        c.m_counters->IncUInt(Connection::kNumRxIpv4);
    } else if (version == 6) {
        ethertype = 0x86DD;
        c.m_counters->IncUInt(Connection::kNumRxIpv6);
    } else {
        connection.Debug(2, " - Connection ID: %d received non-IP data: %x\n", connection.Id(),
                         version);
        c.m_counters->IncUInt(Connection::kNumRxOther);
        return false;
    }
    static_cast<void>(buffer->Prepend(kUntaggedHeader));
    uint8_t* frame = buffer->Data();
    // The addresses go back unswapped: the answering end stored them just as the request carried
    // them, so a frame from the requesting end comes out as it went in.
    std::memcpy(frame, c.m_dmac, 6);
    std::memcpy(frame + 6, c.m_smac, 6);
    frame[12] = static_cast<uint8_t>(ethertype >> 8);
    frame[13] = static_cast<uint8_t>(ethertype & 0xFF);
    PseudoWire* pw = connection.Pseudowire();
    // The word must have the form the upper layer expects for this mode: pseudowire SVN and CE id
    // together with transparency on, the SVN alone otherwise.
    if (pw->CeTagTransparency())
        SetMssgSvn(buffer, pw->Svn(), c.m_ce_id);
    else
        buffer->m_vlan_word = pw->Svn();
    return true;
}

}  // namespace Morvane
