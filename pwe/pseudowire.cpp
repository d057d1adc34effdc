#include "pwe/pseudowire.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/loop/event_loop.h"
#include "messages/pwe/pwe_messages.h"
#include "messages/xdr/message.h"
#include "net/ipv4/mac_text.h"
#include "net/vlan/vlan_tag.h"
#include "pwe/connection.h"
#include "pwe/rohc/profile_classes.h"
#include "pwe/spwp.h"
#include "pwe/spwp_header.h"

namespace Morvane {

namespace {

const ParamDef kCounterDefs[PseudoWire::kCounterCount] = {
    {"num_rx_invalid_version", Value(uint32_t{0})},
    {"num_rx_format0_data", Value(uint32_t{0})},
    {"num_rx_connection_data", Value(uint32_t{0})},
    {"num_rx_signaled_data", Value(uint32_t{0})},
    {"num_rx_pw_request", Value(uint32_t{0})},
    {"num_rx_pw_reply", Value(uint32_t{0})},
    {"num_rx_pw_connected", Value(uint32_t{0})},
    {"num_rx_pw_terminate", Value(uint32_t{0})},
    {"num_rx_connection_request", Value(uint32_t{0})},
    {"num_rx_connection_reply", Value(uint32_t{0})},
    {"num_rx_connection_connected", Value(uint32_t{0})},
    {"num_rx_connection_terminate", Value(uint32_t{0})},
    {"num_mac_table_recvd", Value(uint32_t{0})},
    {"num_fib_rqst_recvd", Value(uint32_t{0})},
    {"num_rx_unknown_control", Value(uint32_t{0})},
    {"num_use_existing_connection", Value(uint32_t{0})},
    {"num_tx_uncompressed", Value(uint32_t{0})},
    {"num_tx_compressed", Value(uint32_t{0})},
    {"num_connections_created", Value(uint32_t{0})},
    {"num_decompress_failed", Value(uint32_t{0})},
    {"num_invalid_conn_id", Value(uint32_t{0})},
    {"num_reverse_flow", Value(uint32_t{0})},
};

bool IsTwoPart(uint32_t svn) { return svn > 0xFFFFu; }

void Count(PwContext& context, int counter) { context.m_counters->IncUInt(counter); }

int OwnFirst(const PwContext& c) {
    return c.m_layer->IsInitiator() ? kInitiatorConnFirst : kResponderConnFirst;
}
int OwnLast(const PwContext& c) {
    return c.m_layer->IsInitiator() ? kInitiatorConnLast : kResponderConnLast;
}
int PeerFirst(const PwContext& c) {
    return c.m_layer->IsInitiator() ? kResponderConnFirst : kInitiatorConnFirst;
}
int PeerLast(const PwContext& c) {
    return c.m_layer->IsInitiator() ? kResponderConnLast : kInitiatorConnLast;
}

Connection* FindConnection(PwContext& context, int id) {
    const auto it = context.m_connections.find(id);
    return it == context.m_connections.end() ? nullptr : it->second.get();
}

Connection* CreateConnection(PwContext& context, int id) {
    PseudoWire* pw = context.m_pseudowire;
    pw->Debug(4, "PW_%d(%s) - creating new connection %d\n", pw->PwId(), pw->State()->Name(), id);
    RangeListInsert(context.m_id_pool, id);
    auto connection = std::make_unique<Connection>(id, pw, context.m_debug);
    Connection* made = connection.get();
    context.m_connections[id] = std::move(connection);
    return made;
}

void PrintRequestFields(PseudoWire* pw, const PWRequest& request) {
    pw->Debug(1,
              "- Version Requested: %u\n- Hardware Type:%u\n- PW Type: %u\n- Compression Type: "
              "%u\n- PW ID: %d\n- SVN ID:%u\n",
              request.GetPwVersion(), request.GetHardwareType(), request.GetPwType(),
              request.GetCompressionType(), request.GetPwId(), request.GetSvn());
}

bool IsDigits(const char* word) {
    if (word == nullptr || *word == '\0') return false;
    for (const char* c = word; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

uint32_t Number(const char* word) { return static_cast<uint32_t>(std::strtoul(word, nullptr, 0)); }

}  // namespace

bool IsUnicastIpFrame(const uint8_t* frame, uint32_t length) {
    if (frame == nullptr || length <= kUntaggedHeader) return false;
    if (frame[0] & 1) return false;
    const uint16_t ethertype = LoadBe16(frame + 12);
    const uint8_t version = frame[kUntaggedHeader] >> 4;
    return (ethertype == 0x0800 && version == 4) || (ethertype == 0x86DD && version == 6);
}

// ---- PwContext

PwContext::PwContext()
    : m_rohc(rohc::IpProfileClasses<l2_rohc::buf_t, l2_rohc::channel_t>::instance()) {}
PwContext::~PwContext() { m_connections.clear(); }

PwContext::FlowKey PwContext::KeyOf(const uint8_t* dmac, const uint8_t* smac, uint32_t ce_id) {
    FlowKey key{};
    std::memcpy(key.data(), dmac, 6);
    std::memcpy(key.data() + 6, smac, 6);
    StoreBe32(key.data() + 12, ce_id);
    return key;
}

Connection* PwContext::FindFlow(const FlowKey& key, int first, int last) const {
    const auto flow = m_flows.find(key);
    if (flow == m_flows.end()) return nullptr;
    const auto id = flow->second.lower_bound(first);
    if (id == flow->second.end() || *id > last) return nullptr;
    const auto it = m_connections.find(*id);
    return it == m_connections.end() ? nullptr : it->second.get();
}

void PwContext::IndexFlow(const FlowKey& key, int id) { m_flows[key].insert(id); }

void PwContext::UnindexFlow(const FlowKey& key, int id) {
    const auto flow = m_flows.find(key);
    if (flow == m_flows.end()) return;
    flow->second.erase(id);
    if (flow->second.empty()) m_flows.erase(flow);
}

// ---- PseudoWire

PseudoWire::PseudoWire(int pw_id, uint32_t svn, uint8_t ce_tag_transparency, SPWP* layer,
                       MemberSet* debug)
    : Timer::Oneshot("PwReplyTimer"),
      m_counters(kCounterCount, m_counter_values, kCounterDefs),
      m_pw_id(pw_id),
      m_svn(svn),
      m_ce_tag(ce_tag_transparency),
      m_debug(debug),
      m_layer(layer),
      m_state(PwStateIdle::Instance()),
      m_send_request(new MemberCallbackRt<PseudoWire>(this, &PseudoWire::RunSendRequest),
                     string::Format("PW%d_%u_send_request", pw_id, svn)),
      m_del_conn(new MemberCallbackRt<PseudoWire>(this, &PseudoWire::DeletePendingConnections),
                 string::Format("PW%d_%u_del_conn", pw_id, svn)) {
    Build();
}

PseudoWire::PseudoWire(int pw_id, SPWP* layer, MemberSet* debug)
    : PseudoWire(pw_id, kSpwpManagementSvn, 0, layer, debug) {}

void PseudoWire::Build() {
    m_counters.Reset();
    m_context.m_layer = m_layer;
    m_context.m_pseudowire = this;
    m_context.m_send_request = &m_send_request;
    m_context.m_debug = m_debug;
    m_context.m_counters = &m_counters;
    m_context.m_compression_type =
        static_cast<uint8_t>(m_layer->Params().GetInt(SPWP::kCompression));
    Timer::Base::SetManager(static_cast<Timer::Manager*>(m_layer));
}

PseudoWire::~PseudoWire() {
    // The connections go before the activities and the timer they may name.
    m_context.m_connections.clear();
    Deactivate();
}

void PseudoWire::LoadRohc() { m_context.m_rohc.load(m_layer->RohcChannel()); }

void PseudoWire::Debug(int level, const char* fmt, ...) const {
    if (m_debug == nullptr || m_debug->IsEmpty()) return;
    va_list args;
    va_start(args, fmt);
    m_debug->VPrintfLevel(level, fmt, args);
    va_end(args);
}

void PseudoWire::OnTimeout(uint32_t /*now*/) { m_state->ReplyTimeout(m_context); }

void PseudoWire::ChangeState(PwState* state, const char* reason) {
    if (state == nullptr) {
        Debug(0, "PW(%d) Invalid transition to NULL state from state %s (%s)\n", m_pw_id,
              m_state->Name(), reason);
        return;
    }
    if (state == m_state) {
        Debug(2, "PW(%d) Invalid transition to same state - %s (%s)\n", m_pw_id, m_state->Name(),
              reason);
        return;
    }
    Debug(3, "PW(%d) state change from %s to %s (%s)\n", m_pw_id, m_state->Name(), state->Name(),
          reason);
    m_state->Exit(m_context);
    m_state = state;
    m_state->Enter(m_context);
}

bool PseudoWire::SendControl(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    buffer->m_flags = (buffer->m_flags | kSpwpEthernetFrameFlag) & ~kSpwpPassThroughFlag;
    if (!WriteSpwpHeader(buffer, kSpwpControl, m_pw_id, 0)) {
        MssgBuf::Release(buffer, "SPWP");
        return false;
    }
    buffer->Data()[1] = 0;
    Protocol* lower = m_layer->GetLower();
    if (lower != nullptr && lower->PushDown(buffer)) return true;
    MssgBuf::Release(buffer, "SPWP");
    return false;
}

bool PseudoWire::SendMessage(Message& message) {
    MssgBuf* buffer = EncodeSpwpControl(message, m_state->Name());
    return buffer != nullptr && SendControl(buffer);
}

void PseudoWire::Reinitialize() {
    m_svn = 0;
    ChangeState(PwStateReady::Instance(), "reinitializing pw");
}

void PseudoWire::StartReplyTimer() {
    Start(static_cast<uint32_t>(m_layer->Params().GetInt(SPWP::kPwReplyTimeoutSec)));
}

void PseudoWire::StopReplyTimer() { Deactivate(); }

void PseudoWire::LinkUp() { m_state->LinkUp(m_context); }
void PseudoWire::LinkDown() { m_state->LinkDown(m_context); }

void PseudoWire::InitMgmt() {
    if (m_pw_id != 0) {
        Debug(2, "PW_%d(%s) - invalid InitMgmt request\n", m_pw_id, m_state->Name());
        return;
    }
    ChangeState(PwStateEstablished::Instance(), "Mgmt PW Init");
}

void PseudoWire::TearDownMgmt() {
    if (m_pw_id != 0) {
        Debug(2, "PW_%d(%s) - invalid TearDownMgmt request\n", m_pw_id, m_state->Name());
        return;
    }
    ChangeState(PwStateIdle::Instance(), "Mgmt PW Tear Down");
}

bool PseudoWire::RunSendRequest() { return m_state->SendRequest(m_context); }

void PseudoWire::SendPwRequest(int pw_id, uint8_t pw_type, uint8_t compression_type, uint32_t svn,
                               uint8_t version, uint16_t hardware_type) {
    PWRequest request;
    request.SetPwVersion(version);
    request.SetHardwareType(hardware_type);
    request.SetPwId(static_cast<uint8_t>(pw_id));
    request.SetSvn(svn);
    request.SetPwType(pw_type);
    request.SetCompressionType(compression_type);
    request.SetOptionFlag(m_ce_tag != 0);
    SendMessage(request);
    if (!m_context.m_debug_mode) StartReplyTimer();
    Debug(4, "PW_%d(%s) sending PW-Request (PW: %d, SVN: %d)\n", m_pw_id, m_state->Name(), pw_id,
          static_cast<int>(svn));
    ChangeState(PwStateRequested::Instance(), "Sent PW request");
}

void PseudoWire::SendPwReply(uint8_t code, int pw_id, uint8_t version) {
    PWReply reply;
    reply.SetVersionSupported(version);
    reply.SetPwId(static_cast<uint8_t>(pw_id));
    reply.SetCode(code);
    SendMessage(reply);
    if (code < 2) ChangeState(PwStateReplied::Instance(), "Send PW reply");
}

void PseudoWire::SendPwConnected(uint8_t reply_code, uint8_t own_code, int pw_id, uint8_t version) {
    if (reply_code < 3) {
        PWConnected connected;
        connected.SetVersionSelected(version);
        connected.SetPwId(static_cast<uint8_t>(pw_id));
        connected.SetCode(own_code);
        SendMessage(connected);
        if (own_code == 0) {
            PwState* next = m_context.m_compression_type == 2
                                ? static_cast<PwState*>(PwStateEstablishedROHC::Instance())
                                : static_cast<PwState*>(PwStateEstablished::Instance());
            ChangeState(next, "Sent Connected (success)");
            return;
        }
    }
    ChangeState(PwStateReady::Instance(), "Send Connected (failure)");
}

void PseudoWire::SendPwTerminate(uint8_t code, int pw_id) {
    PWTerminate terminate;
    terminate.SetPwId(static_cast<uint8_t>(pw_id));
    terminate.SetErrorCode(code);
    SendMessage(terminate);
    ChangeState(PwStateIdle::Instance(), "tear down");
}

void PseudoWire::ScheduleConnDelete(int connection_id) {
    m_context.m_pending_deletions.push_back(connection_id);
    if (EventLoop* loop = m_layer->Loop()) loop->AddActivity(&m_del_conn);
}

bool PseudoWire::DeletePendingConnections() {
    for (const int id : m_context.m_pending_deletions) {
        const auto it = m_context.m_connections.find(id);
        if (it == m_context.m_connections.end()) {
            Debug(2, "Unable to find pending connection deletion %d\n", id);
            continue;
        }
        Debug(2, "PW_%d deleting connection %d\n", m_pw_id, id);
        m_context.m_connections.erase(it);
        RangeListRemove(m_context.m_id_pool, id);
    }
    m_context.m_pending_deletions.clear();
    return true;
}

void PseudoWire::DeleteAllConnections() {
    // A pending id would otherwise delete a new connection that reuses it.
    m_context.m_pending_deletions.clear();
    if (EventLoop* loop = m_layer->Loop()) loop->RemoveActivity(&m_del_conn);
    for (const auto& [id, connection] : m_context.m_connections)
        RangeListRemove(m_context.m_id_pool, id);
    m_context.m_connections.clear();
}

namespace {

using RohcCompressorContext = PwContext::RohcEngines::ProfileT::CompressorContext;

// The dump level of the listings.
constexpr int kRohcListingLevel = 1;

// Depth first below the compressor's roots. Filtered, only the first context
// holding `wanted` is printed, and the walk ends there.
struct RohcContextPrinter {
    // False once the wanted context is printed.
    bool Visit(const std::vector<RohcCompressorContext*>& level, int depth) {
        for (const RohcCompressorContext* context : level) {
            const bool wanted_one = context->active && context->cid == wanted;
            if (!filter || wanted_one) {
                for (int i = 0; i < depth; ++i) stream.printf("--");
                context->dump(stream, verbose ? kRohcListingLevel : 0, true);
                if (filter) return false;
            }
            if (!Visit(context->children, depth + 1)) return false;
        }
        return true;
    }

    rohc::rohc_stream& stream;
    bool verbose;
    bool filter;
    int wanted;
};

void PrintPacketSummary(rohc::rohc_stream& stream, const uint64_t* counters) {
    static const char* const kNames[rohc::kPacketKindCount] = {
        "ir_1",      "ir_cr",       "co_common",   "co_repair", "pt_0_crc3",
        "pt_0_crc7", "pt_1_seq_id", "pt_2_seq_id", "unknown"};
    for (int i = 0; i < rohc::kPacketKindCount; ++i)
        stream.printf("    %s: %llu\n", kNames[i], static_cast<unsigned long long>(counters[i]));
}

}  // namespace

void PseudoWire::PrintConnections(Writable* session) {
    if (m_context.m_compression_type != 2) {
        session->Printf("Available Connections\n");
        for (const auto& [id, connection] : m_context.m_connections)
            session->Printf("[%3d]: %s\n", id, connection->Describe().c_str());
        return;
    }
    const PwContext::RohcEngines& engines = m_context.m_rohc;
    static const uint64_t kNone[rohc::kPacketKindCount] = {};
    rohc::my_rohc_stream stream(*session);
    stream.printf("\nROHC compressor contexts:\n");
    if (engines.compressor != nullptr) {
        RohcContextPrinter printer{stream, true, false, 0};
        printer.Visit(engines.compressor->roots, 0);
    }
    stream.printf("\nROHC compressor packet summary:\n");
    PrintPacketSummary(stream, engines.compressor ? engines.compressor->counters : kNone);
    stream.printf("\nROHC decompressor contexts:\n");
    if (engines.decompressor != nullptr) {
        for (const auto& [cid, context] : engines.decompressor->contexts)
            context->dump(stream, kRohcListingLevel, true);
    }
    stream.printf("\nROHC decompressor packet summary:\n");
    PrintPacketSummary(stream, engines.decompressor ? engines.decompressor->counters : kNone);
}

void PseudoWire::PrintRohcContext(Writable* session, int cid) {
    const PwContext::RohcEngines& engines = m_context.m_rohc;
    rohc::my_rohc_stream stream(*session);
    if (engines.compressor != nullptr) {
        RohcContextPrinter printer{stream, true, true, cid};
        printer.Visit(engines.compressor->roots, 0);
    }
    stream.printf("Decompressor context info for cid=%i\n", cid);
    if (engines.decompressor == nullptr) return;
    const auto found = engines.decompressor->contexts.find(cid);
    if (found != engines.decompressor->contexts.end())
        found->second->dump(stream, kRohcListingLevel, true);
}

int PseudoWire::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    static const char kUsage[] = "Usage: stats | conn <list|#>\n";
    if (argc < 1) {
        PrintConnections(session);
        return 0;
    }
    const char* word = argv[0];
    if (std::strcmp(word, "conn") == 0) {
        if (argc < 2 || std::strcmp(argv[1], "list") == 0) {
            PrintConnections(session);
            return 0;
        }
        if (!IsDigits(argv[1])) {
            session->Printf("%s", kUsage);
            return 0;
        }
        const int id = std::atoi(argv[1]);
        if (m_context.m_compression_type == 2) {
            PrintRohcContext(session, id);
            return 0;
        }
        Connection* connection = FindConnection(m_context, id);
        if (connection == nullptr) {
            session->Printf("Connection %d not found\n", id);
            return 0;
        }
        return connection->HandleCommand(session, argc - 2, argv + 2);
    }
    if (std::strcmp(word, "stats") == 0) {
        m_counters.HandleCommand(session, argc - 1, argv + 1);
        return 0;
    }
    if (std::strcmp(word, "reverse") == 0) {
        if (argc < 2) {
            session->Printf("reverse ob = %s ib = %s\n", m_reverse_outbound ? "true" : "false",
                            m_reverse_inbound ? "true" : "false");
        } else if (std::strcmp(argv[1], "ib") == 0) {
            m_reverse_inbound = 1;
        } else if (std::strcmp(argv[1], "ob") == 0) {
            m_reverse_outbound = 1;
        } else {
            session->Printf("%s", kUsage);
        }
        return 0;
    }
    if (std::strcmp(word, "debug_msg") == 0) {
        if (argc < 2) {
            session->Printf("%s", kUsage);
        } else if (std::strcmp(argv[1], "1") == 0) {
            m_context.m_debug_mode = 1;
        } else if (std::strcmp(argv[1], "0") == 0) {
            m_context.m_debug_mode = 0;
        }
        return 0;
    }
    if (std::strcmp(word, "send") == 0 && argc >= 2) {
        const char* what = argv[1];
        if (std::strcmp(what, "request") == 0) {
            if (argc == 2) {
                m_state->SendRequest(m_context);
            } else if (argc == 8) {
                SendPwRequest(
                    static_cast<int>(Number(argv[4])), static_cast<uint8_t>(Number(argv[6])),
                    static_cast<uint8_t>(Number(argv[7])), Number(argv[5]),
                    static_cast<uint8_t>(Number(argv[2])), static_cast<uint16_t>(Number(argv[3])));
            } else {
                session->Printf(
                    "Usage: send request <version> <hw_type> <pw_id> <svn_id> <pw_type> "
                    "<compression_type>\n");
            }
        } else if (std::strcmp(what, "reply") == 0) {
            if (argc == 5)
                SendPwReply(static_cast<uint8_t>(Number(argv[2])),
                            static_cast<int>(Number(argv[4])),
                            static_cast<uint8_t>(Number(argv[3])));
            else
                session->Printf("Usage: send reply <code> <version> <pw_id>\n");
        } else if (std::strcmp(what, "connected") == 0) {
            if (argc == 5)
                SendPwConnected(0, static_cast<uint8_t>(Number(argv[2])),
                                static_cast<int>(Number(argv[4])),
                                static_cast<uint8_t>(Number(argv[3])));
            else
                session->Printf("Usage: send connected <code> <version> <pw_id>\n");
        } else if (std::strcmp(what, "terminate") == 0) {
            if (argc == 3 || argc == 4)
                SendPwTerminate(static_cast<uint8_t>(Number(argv[2])),
                                argc == 4 ? static_cast<int>(Number(argv[3])) : m_pw_id);
            else
                session->Printf("Usage: send terminate <code> [pw_id]\n");
        }
        return 0;
    }
    session->Printf("%s", kUsage);
    return 0;
}

// ---- PwState: the behaviour of a state that does not expect the event

bool PwState::ProcessOutgoingData(MssgBuf*, PwContext&) { return false; }
void PwState::LinkUp(PwContext&) {}
void PwState::LinkDown(PwContext& c) {
    c.m_pseudowire->ChangeState(PwStateIdle::Instance(), "LL Down");
}
void PwState::Enter(PwContext&) {}
void PwState::Exit(PwContext&) {}
bool PwState::SendRequest(PwContext&) { return true; }
Morvane::string PwState::Describe(PwContext&) { return Morvane::string(""); }
void PwState::ReplyTimeout(PwContext&) {}

bool PwState::Format0Data(MssgBuf*, PwContext& c) {
    c.m_pseudowire->Debug(3, "PW_%d(%s) received unexpected format 0 data\n",
                          c.m_pseudowire->PwId(), Name());
    return false;
}

bool PwState::ConnectionData(MssgBuf*, PwContext& c, uint8_t) {
    c.m_pseudowire->Debug(3, "PW_%d(%s) received unexpected connection data\n",
                          c.m_pseudowire->PwId(), Name());
    return false;
}

bool PwState::SignaledData(MssgBuf* buffer, PwContext& c) {
    c.m_pseudowire->Debug(7, "PW_%d(%s) received signaled data\n", c.m_pseudowire->PwId(), Name());
    if (buffer->m_length < kSpwpSvnSize) return false;
    buffer->m_vlan_word = LoadBe32(buffer->Data());
    return buffer->StripFront(kSpwpSvnSize);
}

bool PwState::Control(MssgBuf* buffer, PwContext& c, uint8_t /*byte1*/) {
    PseudoWire* pw = c.m_pseudowire;
    const int32_t type = Message::PeekType(buffer->Data(), buffer->m_length);
    switch (type) {
        case PWRequest::kType:
            Count(c, PseudoWire::kNumRxPwRequest);
            PwRequest(buffer, c);
            break;
        case PWReply::kType:
            Count(c, PseudoWire::kNumRxPwReply);
            PwReply(buffer, c);
            break;
        case PWConnected::kType:
            Count(c, PseudoWire::kNumRxPwConnected);
            PwConnected(buffer, c);
            break;
        case PWTerminate::kType:
            Count(c, PseudoWire::kNumRxPwTerminate);
            PwTerminate(buffer, c);
            break;
        case ConnectionRequest::kType:
            Count(c, PseudoWire::kNumRxConnectionRequest);
            ConnRequest(buffer, c);
            break;
        case ConnectionReply::kType:
            Count(c, PseudoWire::kNumRxConnectionReply);
            ConnReply(buffer, c);
            break;
        case ConnectionConnected::kType:
            Count(c, PseudoWire::kNumRxConnectionConnected);
            ConnConnected(buffer, c);
            break;
        case ConnectionTerminate::kType:
            Count(c, PseudoWire::kNumRxConnectionTerminate);
            ConnTerminate(buffer, c);
            break;
        case L2Request::kType:
            Count(c, PseudoWire::kNumFibRqstRecvd);
            c.m_layer->OnFibRequest();
            break;
        case L2Response::kType:
            Count(c, PseudoWire::kNumMacTableRecvd);
            MacTable(buffer, c);
            break;
        default:
            Count(c, PseudoWire::kNumRxUnknownControl);
            pw->Debug(2, "PW_%d(%s) - Received unknown control msg type %d\n", pw->PwId(), Name(),
                      static_cast<int>(type));
            break;
    }
    return false;
}

void PwState::PwRequest(MssgBuf*, PwContext& c) {
    PseudoWire* pw = c.m_pseudowire;
    pw->Debug(3, "PW_%d(%s) received unexpected PW Request msg\n", pw->PwId(), Name());
    pw->SendPwTerminate(PWTerminate::kErrorStateMismatch, pw->PwId());
}

void PwState::PwReply(MssgBuf*, PwContext& c) {
    PseudoWire* pw = c.m_pseudowire;
    pw->Debug(3, "PW_%d(%s) received unexpected PW Reply msg\n", pw->PwId(), Name());
    pw->SendPwTerminate(PWTerminate::kErrorStateMismatch, pw->PwId());
}

void PwState::PwConnected(MssgBuf*, PwContext& c) {
    PseudoWire* pw = c.m_pseudowire;
    pw->Debug(3, "PW_%d(%s) discarding unexpected PW Connected msg\n", pw->PwId(), Name());
    pw->SendPwTerminate(PWTerminate::kErrorStateMismatch, pw->PwId());
}

void PwState::PwTerminate(MssgBuf* buffer, PwContext& c) {
    PseudoWire* pw = c.m_pseudowire;
    const PWTerminate terminate(buffer->Data(), buffer->m_length);
    if (terminate.GetPwId() != pw->PwId()) {
        pw->Debug(3, "PW_%d(%s): Received Terminate msg with invalid PW id: %d\n", pw->PwId(),
                  Name(), terminate.GetPwId());
        return;
    }
    if (terminate.GetErrorCode() == PWTerminate::kErrorStateMismatch)
        pw->Debug(1, "PW_%d(%s): Received Terminate msg with state mismatch alert\n", pw->PwId(),
                  Name());
    else
        pw->Debug(1, "PW_%d(%s): Received Terminate msg with Error code: %u\n", pw->PwId(), Name(),
                  terminate.GetErrorCode());
    pw->ChangeState(PwStateIdle::Instance(), "Received PW Terminate");
}

void PwState::ConnRequest(MssgBuf*, PwContext& c) {
    c.m_pseudowire->Debug(3, "PW_%d(%s) discarding unexpected Conn Request msg\n",
                          c.m_pseudowire->PwId(), Name());
}
void PwState::ConnReply(MssgBuf*, PwContext& c) {
    c.m_pseudowire->Debug(3, "PW_%d(%s) discarding unexpected Conn Reply msg\n",
                          c.m_pseudowire->PwId(), Name());
}
void PwState::ConnConnected(MssgBuf*, PwContext& c) {
    c.m_pseudowire->Debug(3, "PW_%d(%s) discarding unexpected Conn Connected msg\n",
                          c.m_pseudowire->PwId(), Name());
}
void PwState::ConnTerminate(MssgBuf*, PwContext& c) {
    c.m_pseudowire->Debug(3, "PW_%d(%s) discarding unexpected Conn Terminate msg\n",
                          c.m_pseudowire->PwId(), Name());
}

void PwState::MacTable(MssgBuf* buffer, PwContext& c) {
    const L2Response table(buffer->Data(), buffer->m_length);
    c.m_layer->PushUpMacTable(table);
}

bool PwState::HandleMessage(MssgBuf* buffer, PwContext& c) {
    PseudoWire* pw = c.m_pseudowire;
    PwState* state = pw->State();
    if (buffer->m_length < kSpwpHeaderSize) {
        TracePrintf("PW_%d(%s) Dropping the corrupted packet on terminal %s\n", pw->PwId(),
                    state->Name(), c.m_layer->TerminalText().c_str());
        return false;
    }
    const uint8_t byte0 = buffer->Data()[0];
    const uint8_t byte1 = buffer->Data()[1];
    if (SpwpHeaderVersion(byte0) != kSpwpVersion) {
        Count(c, PseudoWire::kNumRxInvalidVersion);
        pw->Debug(1, "PW_%d(%s) received data with invalid version field (%d)\n", pw->PwId(),
                  state->Name(), SpwpHeaderVersion(byte0));
        return false;
    }
    buffer->m_priority = byte1 & 7;
    const uint8_t type = SpwpHeaderType(byte0);
    const uint8_t rohc_flags = byte1 >> 3;
    static_cast<void>(buffer->StripFront(kSpwpHeaderSize));
    switch (type) {
        case kSpwpFormat0Data:
            Count(c, PseudoWire::kNumRxFormat0Data);
            return state->Format0Data(buffer, c);
        case kSpwpConnectionData:
            Count(c, PseudoWire::kNumRxConnectionData);
            return state->ConnectionData(buffer, c, rohc_flags);
        case kSpwpSignaledData:
            Count(c, PseudoWire::kNumRxSignaledData);
            return state->SignaledData(buffer, c);
        default:
            return state->Control(buffer, c, byte1);
    }
}

// ---- Idle

PwStateIdle* PwStateIdle::Instance() {
    static PwStateIdle* state = new PwStateIdle;
    return state;
}

void PwStateIdle::LinkUp(PwContext& c) {
    c.m_attempts = 0;
    c.m_pseudowire->ChangeState(PwStateReady::Instance(), "LL Up");
}
void PwStateIdle::LinkDown(PwContext&) {}
void PwStateIdle::PwRequest(MssgBuf*, PwContext&) {}
void PwStateIdle::PwReply(MssgBuf*, PwContext&) {}
void PwStateIdle::PwConnected(MssgBuf*, PwContext&) {}
void PwStateIdle::PwTerminate(MssgBuf*, PwContext&) {}

// ---- Ready

PwStateReady* PwStateReady::Instance() {
    static PwStateReady* state = new PwStateReady;
    return state;
}

void PwStateReady::Enter(PwContext& c) {
    if (!c.m_layer->IsInitiator()) return;
    if (c.m_debug_mode) {
        c.m_pseudowire->Debug(1, "PW_%d(%s): is in Debug mode... Not sending request\n",
                              c.m_pseudowire->PwId(), Name());
        return;
    }
    if (EventLoop* loop = c.m_layer->Loop()) loop->AddActivity(c.m_send_request);
}

void PwStateReady::Exit(PwContext& c) {
    if (EventLoop* loop = c.m_layer->Loop()) loop->RemoveActivity(c.m_send_request);
}

bool PwStateReady::SendRequest(PwContext& c) {
    PseudoWire* pw = c.m_pseudowire;
    pw->SendPwRequest(pw->PwId(), 0, c.m_compression_type, pw->Svn(), 0, 1);
    return true;
}

void PwStateReady::PwRequest(MssgBuf* buffer, PwContext& c) {
    PseudoWire* pw = c.m_pseudowire;
    const PWRequest request(buffer->Data(), buffer->m_length);
    pw->Debug(4, "PW_%d(%s): Received request for PW: %d, SVN: %u\n", pw->PwId(), Name(),
              request.GetPwId(), request.GetSvn());
    uint8_t code = PWRequest::kCodeAccepted;
    const int holder = c.m_layer->FindPwIdBySvn(request.GetSvn());
    if (holder >= 0) {
        code = 1;
        if (holder != request.GetPwId()) {
            pw->Debug(1,
                      "PW_%d(%s): PW request received for a pre-registered SVN: %u, updating "
                      "SVN->PW table and re-initializing\n",
                      pw->PwId(), Name(), request.GetSvn());
            c.m_layer->ReinitPwForSvn(request.GetSvn());
        }
    }
    if (!request.CompressionTypeValid()) {
        code = PWRequest::kCodeBadCompressionType;
        pw->Debug(1, "PW_%d(%s): PW request received with bad compression type: %d\n", pw->PwId(),
                  Name(), request.GetCompressionType());
    }
    if (!request.PwTypeValid()) {
        code = PWRequest::kCodeBadPwType;
        pw->Debug(1, "PW_%d(%s): PW request received with bad PW type: %d\n", pw->PwId(), Name(),
                  request.GetPwType());
    }
    if (!request.HardwareTypeValid()) {
        code = PWRequest::kCodeBadHardwareType;
        pw->Debug(1, "PW_%d(%s): PW request received with bad hardware type: %d\n", pw->PwId(),
                  Name(), request.GetHardwareType());
    }
    if (!request.VersionValid()) {
        code = PWRequest::kCodeBadVersion;
        pw->Debug(1, "PW_%d(%s): PW request received with bad version: %d\n", pw->PwId(), Name(),
                  request.GetPwVersion());
    }
    if (request.GetPwId() != pw->PwId()) {
        code = PWRequest::kCodeBadPwId;
        pw->Debug(1, "PW_%d(%s): PW request received with bad PW ID: %d\n", pw->PwId(), Name(),
                  request.GetPwId());
    }
    if (code <= 1) {
        c.m_compression_type = request.GetCompressionType();
        c.m_hardware_type = request.GetHardwareType();
        c.m_pw_type = request.GetPwType();
        c.m_version = request.GetPwVersion();
        c.m_layer->RegisterSvn(request.GetSvn(), request.GetPwId());
        pw->SetSvn(request.GetSvn());
        pw->SetCeTagTransparency(request.GetOptionFlag() ? 1 : 0);
    }
    if (c.m_debug_mode) {
        pw->Debug(1,
                  "PW_%d(%s): is in debug mode, not sending reply... Received request follows:\n",
                  pw->PwId(), Name());
        PrintRequestFields(pw, request);
        return;
    }
    pw->SendPwReply(code, pw->PwId(), request.GetPwVersion());
}

void PwStateReady::PwTerminate(MssgBuf*, PwContext&) {}

// ---- Requested

PwStateRequested* PwStateRequested::Instance() {
    static PwStateRequested* state = new PwStateRequested;
    return state;
}

void PwStateRequested::ReplyTimeout(PwContext& c) {
    PseudoWire* pw = c.m_pseudowire;
    pw->Debug(4, "PW_%d(%s) PW-Reply Timeout (PW: %d, SVN: %u, Attempt: %d)\n", pw->PwId(), Name(),
              pw->PwId(), pw->Svn(), c.m_attempts);
    ++c.m_attempts;
    pw->ChangeState(PwStateReady::Instance(), "PwReply timeout");
}

void PwStateRequested::PwReply(MssgBuf* buffer, PwContext& c) {
    PseudoWire* pw = c.m_pseudowire;
    pw->StopReplyTimer();
    const PWReply reply(buffer->Data(), buffer->m_length);
    pw->Debug(4, "PW_%d(%s): Received reply for PW: %d, Code: %d\n", pw->PwId(), Name(),
              reply.GetPwId(), reply.GetCode());
    uint8_t own = 0;
    if (reply.GetVersionSupported() != 0) {
        own = PWTerminate::kErrorBadVersion;
        pw->Debug(1, "PW_%d(%s): PW reply received with bad version: %d\n", pw->PwId(), Name(),
                  reply.GetVersionSupported());
    }
    if (reply.GetPwId() != pw->PwId()) {
        own = PWTerminate::kErrorBadPwId;
        pw->Debug(1, "PW_%d(%s): PW reply received with bad PW ID: %d\n", pw->PwId(), Name(),
                  reply.GetPwId());
    }
    if (c.m_debug_mode) {
        pw->Debug(1,
                  "PW_%d(%s): is in debug mode, not sending connected... Received reply follows:\n",
                  pw->PwId(), Name());
        pw->Debug(1, "- Version supported:%u\n- PW ID:%d\n- Code:%u\n", reply.GetVersionSupported(),
                  reply.GetPwId(), reply.GetCode());
        return;
    }
    pw->SendPwConnected(reply.GetCode(), own, pw->PwId(), reply.GetVersionSupported());
}

// ---- Replied

PwStateReplied* PwStateReplied::Instance() {
    static PwStateReplied* state = new PwStateReplied;
    return state;
}

void PwStateReplied::PwRequest(MssgBuf* buffer, PwContext& c) {
    PseudoWire* pw = c.m_pseudowire;
    const PWRequest request(buffer->Data(), buffer->m_length);
    const bool repeat =
        request.GetPwId() == pw->PwId() &&
        c.m_layer->IsSvnRegisteredTo(request.GetSvn(), pw->PwId()) &&
        request.GetPwVersion() == c.m_version && request.GetHardwareType() == c.m_hardware_type &&
        request.GetPwType() == c.m_pw_type && request.GetCompressionType() == c.m_compression_type;
    if (!repeat) {
        pw->Debug(4, "PW_%d(%s) received a new Request msg\n", pw->PwId(), Name());
        c.m_layer->ReinitPwForSvn(request.GetSvn());
        pw->ChangeState(PwStateReady::Instance(), "Received new Request");
        return;
    }
    pw->Debug(4, "PW_%d(%s) received a repeat Request, re-sending Reply\n", pw->PwId(), Name());
    if (c.m_debug_mode) {
        pw->Debug(
            1, "PW_%d(%s): is in debug mode, not re-sending Reply... Received request follows:\n",
            pw->PwId(), Name());
        PrintRequestFields(pw, request);
        return;
    }
    pw->SendPwReply(2, pw->PwId(), request.GetPwVersion());
}

void PwStateReplied::PwConnected(MssgBuf* buffer, PwContext& c) {
    PseudoWire* pw = c.m_pseudowire;
    const ::PWConnected connected(buffer->Data(), buffer->m_length);
    pw->Debug(4, "PW_%d(%s): Received Connected for PW: %d, Code: %d\n", pw->PwId(), Name(),
              connected.GetPwId(), connected.GetCode());
    uint8_t fault = 0;
    if (connected.GetVersionSelected() != 0) {
        fault = PWTerminate::kErrorBadVersion;
        pw->Debug(1, "PW_%d(%s): Received Connected with bad version: %d\n", pw->PwId(), Name(),
                  connected.GetVersionSelected());
    }
    if (connected.GetPwId() != pw->PwId()) {
        fault = PWTerminate::kErrorBadPwId;
        pw->Debug(1, "PW_%d(%s): Received connected with bad PW ID: %d\n", pw->PwId(), Name(),
                  connected.GetPwId());
    }
    if (c.m_debug_mode) {
        pw->Debug(1,
                  "PW_%d(%s): is in debug mode, not processing the Connected... Received "
                  "Connected follows:\n",
                  pw->PwId(), Name());
        pw->Debug(1, "- Version selected: %u\n- PW ID: %d\n- Code: %u\n",
                  connected.GetVersionSelected(), connected.GetPwId(), connected.GetCode());
        return;
    }
    if (connected.GetCode() != 0) {
        pw->ChangeState(PwStateReady::Instance(), "Received Connected (failure)");
        return;
    }
    if (fault != 0) {
        pw->SendPwTerminate(fault, pw->PwId());
        return;
    }
    PwState* next = c.m_compression_type == 2
                        ? static_cast<PwState*>(PwStateEstablishedROHC::Instance())
                        : static_cast<PwState*>(PwStateEstablished::Instance());
    pw->ChangeState(next, "Received Connected (success)");
}

// ---- PwDataState

bool PwDataState::ProcessOutgoingData(MssgBuf* buffer, PwContext& c) {
    if (!WriteSpwpHeader(buffer, kSpwpFormat0Data, c.m_pseudowire->PwId(), 0)) return false;
    Count(c, PseudoWire::kNumTxUncompressed);
    return true;
}

void PwDataState::Exit(PwContext& c) {
    PseudoWire* pw = c.m_pseudowire;
    if (c.m_layer->IsInitiator() || pw->PwId() == 0) return;
    c.m_layer->UnregisterSvn(pw->PwId(), pw->Svn());
    pw->SetSvn(kSpwpManagementSvn);
}

bool PwDataState::Format0Data(MssgBuf* buffer, PwContext& c) {
    buffer->m_vlan_word = c.m_pseudowire->Svn();
    return true;
}

bool PwDataState::SignaledData(MssgBuf* buffer, PwContext& c) {
    PseudoWire* pw = c.m_pseudowire;
    // A packet too short for its SVN is refused.
    if (buffer->m_length < kSpwpSvnSize) return false;
    const uint32_t svn = LoadBe32(buffer->Data());
    buffer->m_vlan_word = svn;
    static_cast<void>(buffer->StripFront(kSpwpSvnSize));
    if ((IsTwoPart(svn) && c.m_layer->IsSvnRegistered(svn >> 16)) ||
        c.m_layer->IsSvnRegistered(svn)) {
        pw->Debug(7, "PW_%d(%s) received svn id %u on incoming signaled data\n", pw->PwId(), Name(),
                  svn);
        return true;
    }
    pw->Debug(7, "[%s] PW_%d unknown svn %u on incoming signaled data\n", "HandleSignaledMsg",
              pw->PwId(), svn);
    return false;
}

// ---- Established

PwStateEstablished* PwStateEstablished::Instance() {
    static PwStateEstablished* state = new PwStateEstablished;
    return state;
}

bool PwStateEstablished::SendWhole(MssgBuf* buffer, PwContext& c) {
    if (c.m_pseudowire->CeTagTransparency()) {
        if (!IsTwoPart(buffer->m_vlan_word)) {
            c.m_pseudowire->Debug(7, "[%s] SVN format error. Drop packet\n", "ProcessOutgoingData");
            return false;
        }
        InsertVlanTag(buffer);
    }
    return PwDataState::ProcessOutgoingData(buffer, c);
}

bool PwStateEstablished::ProcessOutgoingData(MssgBuf* buffer, PwContext& c) {
    if (c.m_compression_type == 0 || !IsUnicastIpFrame(buffer->Data(), buffer->m_length))
        return SendWhole(buffer, c);
    PseudoWire* pw = c.m_pseudowire;
    const uint8_t* frame = buffer->Data();
    uint32_t ce_id = 0;
    if (pw->CeTagTransparency()) {
        if (!IsTwoPart(buffer->m_vlan_word))
            pw->Debug(7, "PW_%d(%s) - bad CE-id\n", pw->PwId(), Name());
        else
            ce_id = buffer->m_vlan_word & 0xFFF;
    }
    const PwContext::FlowKey key = PwContext::KeyOf(frame, frame + 6, ce_id);
    Connection* connection = c.FindFlow(key, OwnFirst(c), OwnLast(c));
    if (connection != nullptr) {
        Count(c, PseudoWire::kNumUseExistingConnection);
        return connection->ProcessOutgoingData(buffer);
    }
    if (c.FindFlow(key, PeerFirst(c), PeerLast(c)) != nullptr) {
        char from[24], to[24];
        FormatMacAddress(from, sizeof from, frame + 6, 0);
        FormatMacAddress(to, sizeof to, frame, 0);
        TracePrintf(
            "Received packet flow in the reverse direction from %s to %s for DID %s. Allowing it "
            "to create a new flow in correct direction\n",
            from, to, c.m_layer->TerminalText().c_str());
        Count(c, PseudoWire::kNumReverseFlow);
    }
    const int id = RangeListFirstFree(c.m_id_pool, OwnFirst(c));
    if (id > OwnLast(c)) {
        pw->Debug(7, "PW_%d(%s) - no available connection ids from the pool\n", pw->PwId(), Name());
        // Connections never age, so refusing here would lose every new
        // flow's frames until the pseudowire restarts: send it whole.
        return SendWhole(buffer, c);
    }
    Count(c, PseudoWire::kNumConnectionsCreated);
    connection = CreateConnection(c, id);
    connection->SetFlowFromFrame(frame, pw->CeTagTransparency() ? ce_id : 0);
    connection->Init();
    return connection->ProcessOutgoingData(buffer);
}

void PwStateEstablished::Exit(PwContext& c) {
    PwDataState::Exit(c);
    c.m_pseudowire->DeleteAllConnections();
}

Morvane::string PwStateEstablished::Describe(PwContext& c) {
    return string::Format("[%zu connections]", c.m_connections.size());
}

bool PwStateEstablished::ConnectionData(MssgBuf* buffer, PwContext& c, uint8_t) {
    PseudoWire* pw = c.m_pseudowire;
    if (buffer->m_length == 0) {
        TracePrintf("PW_%d(%s) Dropping the bad packet on terminal %s\n", pw->PwId(), Name(),
                    c.m_layer->TerminalText().c_str());
        return false;
    }
    const int id = buffer->Data()[0];
    static_cast<void>(buffer->StripFront(1));
    if (id < PeerFirst(c) || id > PeerLast(c)) {
        Count(c, PseudoWire::kNumInvalidConnId);
        if (c.m_layer->IsInitiator())
            TracePrintf("Received L2 SVN Packet with invalid connection ID %u on PW %u\n",
                        static_cast<unsigned>(id), static_cast<unsigned>(pw->PwId()));
        else
            TracePrintf(
                "Received L2 SVN Packet with invalid connection ID %u on Terminal %s PW %u\n",
                static_cast<unsigned>(id), c.m_layer->TerminalText().c_str(),
                static_cast<unsigned>(pw->PwId()));
        return false;
    }
    Connection* connection = FindConnection(c, id);
    if (connection == nullptr) {
        pw->Debug(1, "PW_%d(%s) - No connection found for conn id %d\n", pw->PwId(), Name(), id);
        return false;
    }
    return connection->ConnectionData(buffer);
}

void PwStateEstablished::ConnRequest(MssgBuf* buffer, PwContext& c) {
    PseudoWire* pw = c.m_pseudowire;
    const ConnectionRequest request(buffer->Data(), buffer->m_length);
    const int id = request.GetConnectionId();
    Connection* connection = FindConnection(c, id);
    if (connection != nullptr)
        pw->Debug(2, "PW_%d(%s) - Received Conn request for existing connection %d\n", pw->PwId(),
                  Name(), id);
    else
        connection = CreateConnection(c, id);
    connection->OnConnRequest(request);
}

// A peer naming a connection this end does not hold is told to end it.
static void TerminateUnknownConnection(PseudoWire* pw, int id) {
    ConnectionTerminate terminate;
    terminate.SetConnectionId(static_cast<uint8_t>(id));
    terminate.SetCode(2);
    pw->SendMessage(terminate);
}

void PwStateEstablished::ConnReply(MssgBuf* buffer, PwContext& c) {
    PseudoWire* pw = c.m_pseudowire;
    const ConnectionReply reply(buffer->Data(), buffer->m_length);
    const int id = reply.GetConnectionId();
    if (Connection* connection = FindConnection(c, id)) {
        connection->OnConnReply(reply);
        return;
    }
    pw->Debug(1, "PW_%d(%s) - Conn Reply - No connection found for conn id %d\n", pw->PwId(),
              Name(), id);
    TerminateUnknownConnection(pw, id);
}

void PwStateEstablished::ConnConnected(MssgBuf* buffer, PwContext& c) {
    PseudoWire* pw = c.m_pseudowire;
    const ConnectionConnected connected(buffer->Data(), buffer->m_length);
    const int id = connected.GetConnectionId();
    if (Connection* connection = FindConnection(c, id)) {
        connection->OnConnConnected(connected);
        return;
    }
    pw->Debug(1, "PW_%d(%s) - Conn Connected - No connection found for conn id %d\n", pw->PwId(),
              Name(), id);
    TerminateUnknownConnection(pw, id);
}

void PwStateEstablished::ConnTerminate(MssgBuf* buffer, PwContext& c) {
    PseudoWire* pw = c.m_pseudowire;
    const ConnectionTerminate terminate(buffer->Data(), buffer->m_length);
    const int id = terminate.GetConnectionId();
    if (Connection* connection = FindConnection(c, id)) {
        connection->OnConnTerminate(terminate);
        return;
    }
    pw->Debug(1, "PW_%d(%s) - Conn Terminate - No connection found for conn id %d\n", pw->PwId(),
              Name(), id);
}

// ---- Established[ROHC]

PwStateEstablishedROHC* PwStateEstablishedROHC::Instance() {
    static PwStateEstablishedROHC* state = new PwStateEstablishedROHC;
    return state;
}

bool PwStateEstablishedROHC::ProcessOutgoingData(MssgBuf* buffer, PwContext& c) {
    PseudoWire* pw = c.m_pseudowire;
    if (pw->CeTagTransparency()) {
        if (!IsTwoPart(buffer->m_vlan_word)) {
            pw->Debug(7, "[%s] SVN format error. Drop packet\n", "ProcessOutgoingData");
            return false;
        }
        InsertVlanTag(buffer);
    }
    if (c.m_rohc.loaded()) {
        l2_rohc::SpwpBufAdapter packet(buffer);
        uint32_t flags = 0;
        if (c.m_rohc.compressor->compress(packet, c.m_layer->RohcChannel(), flags)) {
            if (!WriteSpwpHeader(buffer, kSpwpConnectionData, pw->PwId(),
                                 static_cast<uint8_t>(flags & 31)))
                return false;
            Count(c, PseudoWire::kNumTxCompressed);
            return true;
        }
    }
    return PwDataState::ProcessOutgoingData(buffer, c);
}

void PwStateEstablishedROHC::Enter(PwContext& c) {
    if (!c.m_rohc.loaded()) c.m_pseudowire->LoadRohc();
}

void PwStateEstablishedROHC::Exit(PwContext& c) { c.m_rohc.reset(); }

Morvane::string PwStateEstablishedROHC::Describe(PwContext& c) {
    return string::Format("[c:%zu] [d:%zu]", c.m_rohc.compressor_contexts(),
                          c.m_rohc.decompressor_contexts());
}

bool PwStateEstablishedROHC::ConnectionData(MssgBuf* buffer, PwContext& c, uint8_t rohc_flags) {
    PseudoWire* pw = c.m_pseudowire;
    bool restored = false;
    if (c.m_rohc.loaded()) {
        l2_rohc::SpwpBufAdapter packet(buffer);
        restored = c.m_rohc.decompressor->decompress(packet, rohc_flags & 31u);
    }
    buffer->m_vlan_word = pw->Svn();
    if (restored) return true;
    pw->Debug(1, "PW_%d(%s) - ROHC decompression failure\n", pw->PwId(), Name());
    Count(c, PseudoWire::kNumDecompressFailed);
    return false;
}

}  // namespace Morvane
