#include "link/features_controller_client.h"

#include <algorithm>
#include <cstring>

#include "foundation/core/byte_order.h"
#include "foundation/core/hex_dump.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/options/group.h"
#include "foundation/options/secret_keys.h"
#include "link/dfoe_layer.h"
#include "link/dfoe_messages.h"
#include "messages/options/compressed_options_data_msg.h"
#include "messages/xdr/xdr.h"

namespace Morvane {

namespace {

const ParamDef kCounterDefs[FeaturesControllerClient::kCounterCount] = {
    {"tx_solicit", Value(0u)},
    {"tx_solicit_ack", Value(0u)},
    {"tx_features_rsp", Value(0u)},
    {"rx_solicit", Value(0u)},
    {"rx_solicit_ack", Value(0u)},
    {"rx_features_map", Value(0u)},
    {"rx_features_list", Value(0u)},
    {"rx_options", Value(0u)},
    {"rx_options_segments", Value(0u)},
    {"num_update_features_rsp", Value(0u)},
    {"num_sync_features_map", Value(0u)},
};

const ParamDef kParamDefs[FeaturesControllerClient::kParamCount] = {
    {"dfoe_passthru", Value(0)},
    {"dfoe_options_only", Value(1)},
    {"dfoe_solicit_interval", Value(5000)},
    {"dfoe_features_rsp_interval", Value(3000)},
    {"dfoe_bounce_on_acquired", Value(1)},
    {"dfoe_always_data_transfer", Value(0)},
    {"dfoe_ignore_rmt_out", Value(0)},
};

const char kUsage[] = "Usage: stats|params|debug|bounce|status|features|state|options\n";

const char kAcking[] = "acking";
const char kSoliciting[] = "soliciting";
const char kExchanging[] = "exchanging";
const char kReloaded[] = "reloaded";
const char kReloadedAcked[] = "reloaded_acked";

std::unique_ptr<FeaturesControllerClient>& Holder() {
    static std::unique_ptr<FeaturesControllerClient> instance;
    return instance;
}

using Callback = DFOE::State::Callback;

}  // namespace

FeaturesControllerClient& FeaturesControllerClient::Instance() {
    auto& holder = Holder();
    if (!holder)
        holder = std::make_unique<FeaturesControllerClient>(
            Morvane::string("DFOE slave controller"), nullptr, nullptr);
    return *holder;
}

void FeaturesControllerClient::ResetInstanceForTest() { Holder().reset(); }

FeaturesControllerClient::FeaturesControllerClient(const Morvane::string& name, DfoeLayer* layer,
                                                   FeaturesMapNode* parent)
    : FeaturesController(name, layer, parent),
      m_counters(kCounterCount, m_counter_values, kCounterDefs),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_assembler(Dfoe::kSegmentSlots, Dfoe::kSegmentPayload) {
    m_counters.Reset();
    m_params.Reset();
    InitStateMachine();
    m_target_peer_features_map_ver = RandomVersion();
}

FeaturesControllerClient::~FeaturesControllerClient() {
    FeaturesControllerClient::Clear();
    if (m_features_rsp != nullptr) MssgBuf::Release(m_features_rsp, "FeaturesControllerClient");
}

void FeaturesControllerClient::InitStateMachine() {
    m_fsm.Clear();
    DFOE::State* acking = m_fsm.AddState(kAcking);
    DFOE::State* soliciting = m_fsm.AddState(kSoliciting);
    DFOE::State* exchanging = m_fsm.AddState(kExchanging);
    DFOE::State* reloaded = m_fsm.AddState(kReloaded);
    DFOE::State* reloaded_acked = m_fsm.AddState(kReloadedAcked);
    m_fsm.SetStartState(kAcking);
    acking->SetEntryCallback(MakeCallback(this, &FeaturesControllerClient::AckingEntry));
    soliciting->SetEntryCallback(MakeCallback(this, &FeaturesControllerClient::SolicitingEntry));
    soliciting->SetActivityCallback(
        MakeCallback(this, &FeaturesControllerClient::SolicitingActivity));
    exchanging->SetEntryCallback(MakeCallback(this, &FeaturesControllerClient::ExchangingEntry));
    exchanging->SetActivityCallback(
        MakeCallback(this, &FeaturesControllerClient::ExchangingActivity));
    exchanging->SetExitCallback(MakeCallback(this, &FeaturesControllerClient::ExchangingExit));
    reloaded->SetEntryCallback(MakeCallback(this, &FeaturesControllerClient::ReloadedEntry));
    reloaded->SetActivityCallback(MakeCallback(this, &FeaturesControllerClient::ReloadedActivity));
    reloaded->SetExitCallback(MakeCallback(this, &FeaturesControllerClient::ReloadedExit));
    reloaded_acked->SetEntryCallback(
        MakeCallback(this, &FeaturesControllerClient::ReloadedAckedEntry));
    reloaded_acked->SetExitCallback(
        MakeCallback(this, &FeaturesControllerClient::ReloadedAckedExit));

    const char* const all[] = {kAcking, kSoliciting, kExchanging, kReloaded, kReloadedAcked};
    for (const char* from : all) {
        m_fsm.AddTransition(from, kSoliciting, kRestart);
        m_fsm.AddTransition(from, kAcking, kSolicitEvent);
        m_fsm.AddTransition(from, kExchanging, kSolicitFeature);
        m_fsm.AddTransition(from, kAcking, kSolicitOpt);
        m_fsm.AddTransition(from, kReloaded, kOptAck);
        if (std::strcmp(from, kSoliciting) != 0) {
            m_fsm.AddTransition(from, kExchanging, kMapComplete);
            m_fsm.AddTransition(from, kExchanging, kMapCurrent);
            m_fsm.AddTransition(from, kReloaded, kOptions);
        }
        const bool reloaded_side =
            std::strcmp(from, kReloaded) == 0 || std::strcmp(from, kReloadedAcked) == 0;
        m_fsm.AddTransition(from, reloaded_side ? kReloadedAcked : kAcking, kAckOptAck);
    }
}

// ---- state actions

void FeaturesControllerClient::SendSolicit() {
    MssgBuf* buffer = CreateSolicit(Dfoe::kSolicit);
    if (buffer == nullptr) return;
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Sent Solicit\n");
    SendMessage(buffer);
    m_counters.IncUInt(kTxSolicit);
}

void FeaturesControllerClient::SendSolicitAck() {
    MssgBuf* buffer = CreateSolicit(Dfoe::kSolicitAck);
    if (buffer == nullptr) return;
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL Sent Solicit ACK\n");
    SendMessage(buffer);
    m_counters.IncUInt(kTxSolicitAck);
}

void FeaturesControllerClient::SendFeaturesRsp() {
    UpdateFeaturesResponse();
    MssgBuf* copy = m_features_rsp != nullptr
                        ? MssgBuf::Clone(m_features_rsp, "FeaturesControllerClient")
                        : nullptr;
    if (copy == nullptr) {
        TraceLevelPrintf(0, "FeaturesControllerClient failed to clone MssgBuf\n");
        return;
    }
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL Sent Features RSP\n");
    SendMessage(copy);
    m_counters.IncUInt(kTxFeaturesRsp);
}

void FeaturesControllerClient::AckingEntry(uint32_t event) {
    if (event != DFOE::kNoEvent) SendSolicitAck();
}

void FeaturesControllerClient::SolicitingEntry(uint32_t) { SendSolicit(); }
void FeaturesControllerClient::SolicitingActivity(uint32_t) { SendSolicit(); }
void FeaturesControllerClient::ExchangingEntry(uint32_t) { SendFeaturesRsp(); }
void FeaturesControllerClient::ExchangingActivity(uint32_t) { SendFeaturesRsp(); }

void FeaturesControllerClient::ExchangingExit(uint32_t event) {
    if (event != kOptions && event != kOptAck) return;
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Features exchanged, event=%u\n", event);
    SyncWithPeerFeaturesMap();
    NotifyFeaturesRequesters();
}

void FeaturesControllerClient::ReloadedEntry(uint32_t event) { ReloadOptionsRequesters(event); }
void FeaturesControllerClient::ReloadedActivity(uint32_t) { SendSolicitAck(); }

void FeaturesControllerClient::ReloadedExit(uint32_t) {
    if (m_layer != nullptr) m_layer->DisableRx();
}

void FeaturesControllerClient::ReloadedAckedEntry(uint32_t) {
    if (m_layer != nullptr) m_layer->SetDataTransfer(true);
}

void FeaturesControllerClient::ReloadedAckedExit(uint32_t) {
    if (m_layer == nullptr) return;
    m_layer->SetDataTransfer(false);
    m_layer->DisableRx();
}

// ---- the exchange

void FeaturesControllerClient::UpdateFeaturesResponse() {
    if (!m_peer_map_complete && !m_changed) return;
    m_counters.IncUInt(kNumUpdateFeaturesRsp);
    if (m_features_rsp == nullptr)
        m_features_rsp = MssgBuf::Allocate("FeaturesControllerClient", Dfoe::kHeadroom);
    uint8_t header[Dfoe::kFeaturesRspHeaderSize];
    header[0] = Dfoe::kFeaturesRsp;
    StoreBe32(header + 1, GetLocalFeaturesMapVer());
    StoreBe32(header + 5, m_peer_features_map_ver);
    if (m_features_rsp != nullptr) {
        m_features_rsp->m_headroom = Dfoe::kHeadroom;
        m_features_rsp->m_length = 0;
        m_features_rsp->m_service_level = Dfoe::kControlServiceLevel;
    }
    if (m_features_rsp == nullptr || !m_features_rsp->Append(sizeof header, header)) {
        TracePrintf(
            "FeaturesControllerClient::UpdateFeaturesResponse(), MssgBuff::AddTrailer() failed\n");
        return;
    }
    uint32_t k = 0;
    for (const auto& entry : m_peer_map) {
        if (k % 8 == 0) {
            if (!m_features_rsp->Append(1)) return;
            m_features_rsp->Data()[m_features_rsp->m_length - 1] = 0;
            if (m_features_rsp->m_length > Dfoe::kMaxFeaturesRsp - 1) {
                TracePrintf(
                    "FeaturesControllerClient::UpdateFeautresResponse(), too much features\n");
                return;
            }
        }
        uint8_t& byte = m_features_rsp->Data()[m_features_rsp->m_length - 1];
        const uint8_t bit = static_cast<uint8_t>(0x80u >> (k % 8));
        if (GetState(entry.first) != kFeatureDisabled)
            byte |= bit;
        else
            byte &= static_cast<uint8_t>(~bit);
        ++k;
    }
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Features response updated\n");
    HexDumpLevel(10, m_trace, m_features_rsp->Data(), m_features_rsp->m_length);
    m_peer_map_complete = false;
    m_changed = false;
}

void FeaturesControllerClient::SyncWithPeerFeaturesMap() {
    if (m_peer_features_map_ver != m_target_peer_features_map_ver) return;
    m_counters.IncUInt(kNumSyncFeaturesMap);
    ChannelLevelPrintf(&m_trace, 4, "DFOE:CTRL: sync with peer's FeaturesMap\n");
    for (auto& entry : m_features) {
        const uint8_t effective = GetState(entry.first);
        const bool peer_has = m_peer_map.count(entry.first) != 0;
        if (peer_has && effective == kFeatureOff)
            entry.second.m_state = kFeatureEnabled;
        else if (!peer_has && effective == kFeatureEnabled)
            entry.second.m_state = kFeatureOff;
    }
}

void FeaturesControllerClient::ReloadOptionsRequesters(uint32_t event) {
    if (event != DFOE::kNoEvent) SendSolicitAck();
    if (!m_reload_pending) {
        ChannelLevelPrintf(&m_trace, 5, "DFOE:CTRL -- Skip dynamic options push\n");
        if (m_layer != nullptr) m_layer->EnableRx();
        return;
    }
    ChannelLevelPrintf(&m_trace, 5, "DFOE:CTRL -- Dynamic Reload() all options requesters\n");
    Options merged(m_static);
    merged.Merge(m_dynamic);
    const std::vector<OptionsRequester*> requesters = m_options_requesters;
    for (OptionsRequester* requester : requesters)
        if (std::find(m_options_requesters.begin(), m_options_requesters.end(), requester) !=
            m_options_requesters.end())
            requester->OptionsUpdated(&merged);
    m_reload_pending = false;
    if (m_layer != nullptr) m_layer->EnableRx();
}

void FeaturesControllerClient::Unrecognized() {
    ChannelLevelPrintf(&m_trace, 2, "DFOE:CTRL -- Recvd unrecognized message\n");
}

bool FeaturesControllerClient::OnMessage(MssgBuf* buffer) {
    if (m_params.GetInt(kPassthru) > 0 || buffer == nullptr) return false;
    const uint8_t* data = buffer->Data();
    const uint32_t length = buffer->m_length;
    const uint8_t type = length > 0 ? data[0] : 0xFF;
    uint32_t event = DFOE::kNoEvent;
    if (length == 0) {
        Unrecognized();
    } else if (type == Dfoe::kSolicit || type == Dfoe::kSolicitAck) {
        if (length < Dfoe::kSolicitSize) {
            Unrecognized();
        } else if (type == Dfoe::kSolicit) {
            m_counters.IncUInt(kRxSolicit);
            OnSolicit(data);
            return true;
        } else {
            m_counters.IncUInt(kRxSolicitAck);
            OnSolicitAck(data);
            return true;
        }
    } else if (type == Dfoe::kFeaturesList) {
        if (length < Dfoe::kFeaturesListHeaderSize) {
            Unrecognized();
        } else {
            const int r = AddFeaturesList(buffer);
            if (r == 2) event = kMapComplete;
            if (r == 1) event = kMapCurrent;
        }
    } else if (type == Dfoe::kOptionsSegment) {
        // Every segment moves the machine, whatever became of it.
        if (length < Dfoe::kOptionsHeaderSize)
            Unrecognized();
        else
            ProcessOptions(buffer);
        event = kOptions;
    } else {
        Unrecognized();
    }
    if (event != DFOE::kNoEvent) m_fsm.PostEvent(event);
    return true;
}

void FeaturesControllerClient::OnSolicit(const uint8_t* data) {
    const uint32_t hub_local = LoadBe32(data + 1);
    const uint32_t hub_peer = LoadBe32(data + 5);
    const uint32_t hub_options = LoadBe32(data + 9);
    if (m_params.GetInt(kOptionsOnly) != 0) {
        m_peer_features_map_ver = hub_local;
        SetSequenceNumber(hub_peer);
        m_changed = true;
    }
    uint32_t event;
    if (hub_local != m_peer_features_map_ver) {
        ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE Solicit, SOLICIT\n");
        event = kSolicitEvent;
    } else if (hub_peer != GetLocalFeaturesMapVer()) {
        ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE Solicit, SOLICIT_FEATURE\n");
        event = kSolicitFeature;
    } else if (hub_options == m_options_file_ver) {
        ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE Solicit, OPT_ACK\n");
        event = kOptAck;
    } else {
        ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE Solicit, SOLICIT_OPT\n");
        event = kSolicitOpt;
    }
    m_fsm.PostEvent(event);
}

void FeaturesControllerClient::OnSolicitAck(const uint8_t* data) {
    const uint32_t hub_local = LoadBe32(data + 1);
    const uint32_t hub_peer = LoadBe32(data + 5);
    const uint32_t hub_options = LoadBe32(data + 9);
    if (m_params.GetInt(kOptionsOnly) != 0) {
        m_peer_features_map_ver = hub_local;
        SetSequenceNumber(hub_peer);
        m_changed = true;
    }
    uint32_t event = kSolicitEvent;
    if (hub_local != m_peer_features_map_ver) {
        ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE Solicit ack, SOLICIT (%u != %u)\n",
                           hub_local, m_peer_features_map_ver);
    } else if (hub_peer != GetLocalFeaturesMapVer()) {
        ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE Solicit ack, SOLICIT(%u != %u)\n",
                           hub_peer, GetLocalFeaturesMapVer());
    } else if (hub_options != m_options_file_ver) {
        ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE Solicit ack, SOLICIT(%u != %u)\n",
                           hub_options, m_options_file_ver);
    } else {
        ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE SolicitAck(%d), OPT_ACK\n",
                           data[0]);
        event = kAckOptAck;
    }
    m_fsm.PostEvent(event);
}

int FeaturesControllerClient::AddFeaturesList(const MssgBuf* message) {
    m_counters.IncUInt(kRxFeaturesList);
    const uint8_t* data = message->Data();
    const uint32_t version = LoadBe32(data + 1);
    const uint32_t index = LoadBe16(data + 5);
    const uint32_t count = LoadBe16(data + 7);
    if (version != m_target_peer_features_map_ver) {
        m_target_peer_features_map_ver = version;
        m_peer_map.clear();
        ReleaseLists();
        ChannelLevelPrintf(&m_trace, 3,
                           "DFOE:CTRL -- New Features list, obsolete old peer FeaturesMap\n");
    } else if (version == m_peer_features_map_ver) {
        if (index == 0) {
            ChannelLevelPrintf(
                &m_trace, 3,
                "DFOE:CTRL -- Duplicate Features list, current peer FeaturesMap complete\n");
            return 1;
        }
        ChannelLevelPrintf(&m_trace, 4, "DFOE:CTRL -- Duplicate Features list, discard\n");
        return 0;
    } else if (m_lists.count(index) != 0) {
        ChannelLevelPrintf(
            &m_trace, 4,
            "DFOE:CTRL -- Duplicate Features list, current peer FeaturesMap incomplete\n");
        return 0;
    }
    m_lists.emplace(index, nullptr);
    AddPeerFeatures(message);
    if (m_lists.size() == count) {
        m_peer_map_complete = true;
        m_peer_features_map_ver = m_target_peer_features_map_ver;
        OnChanged();
        ChannelLevelPrintf(&m_trace, 3,
                           "DFOE:CTRL -- New peer FeaturesMap completed, %u features lists\n",
                           static_cast<uint32_t>(m_lists.size()));
        m_counters.IncUInt(kRxFeaturesMap);
        return 2;
    }
    ChannelLevelPrintf(&m_trace, 4,
                       "DFOE:CTRL -- %u of %u featrues lists received, waiting for more\n",
                       static_cast<uint32_t>(m_lists.size()), count);
    return 0;
}

void FeaturesControllerClient::AddPeerFeatures(const MssgBuf* message) {
    const uint8_t* data = message->Data();
    const uint32_t length = message->m_length;
    uint32_t at = Dfoe::kFeaturesListHeaderSize;
    while (at < length) {
        if (length - at < Dfoe::kGroupHeaderSize) {
            TraceLevelPrintf(
                2, "FeaturesControllerClient::AddPeerFeatures() - wrong message format\n");
            return;
        }
        const uint8_t category = data[at + 1];
        const uint32_t n = LoadBe16(data + at + 2);
        if (Dfoe::kGroupHeaderSize + Dfoe::kEntrySize * n > length - at) {
            TraceLevelPrintf(
                2, "FeaturesControllerClient::AddPeerFeatures() - wrong message format\n");
            return;
        }
        for (uint32_t k = 0; k < n; ++k) {
            const uint8_t* entry = data + at + Dfoe::kGroupHeaderSize + Dfoe::kEntrySize * k;
            m_peer_map.emplace(FeatureKey(category, LoadBe16(entry), LoadBe16(entry + 2)),
                               FeatureData(kFeatureEnabled, Morvane::string()));
        }
        at += Dfoe::kGroupHeaderSize + Dfoe::kEntrySize * n;
    }
}

void FeaturesControllerClient::ProcessOptions(const MssgBuf* message) {
    m_counters.IncUInt(kRxOptionsSegments);
    const uint32_t sequence = LoadBe32(message->Data() + 1);
    if (sequence == m_options_file_ver) {
        ChannelLevelPrintf(
            &m_trace, 3,
            "DFOE:CTRL -- Dynamic options recvd, same as the current version, disard\n");
        return;
    }
    MssgBuf* copy = MssgBuf::Clone(message, "ProcessOptions-Clone");
    if (copy == nullptr) {
        TracePrintf("FeaturesControllerClient::ProcessOptions: Failed to clone message buffer\n");
        return;
    }
    if (!copy->StripFront(Dfoe::kOptionsHeaderSize)) {
        MssgBuf::Release(copy, "ProcessOptions-RemoveHeader");
        return;
    }
    int32_t code = m_assembler.AddSegment(copy);
    if (code == MsgAssembler::kMessageIdLess || code == MsgAssembler::kMessageIdLarger) {
        m_assembler.ResetAll();
        TraceLevelPrintf(2, "FeaturesControllerClient::ProcessOptions() - recvd new option (%u)\n",
                         m_options_file_ver);
        code = m_assembler.AddSegment(copy);
        if (code != MsgAssembler::kNoError) {
            MssgBuf::Release(copy, "ProcessOptions-AddSegment");
            TraceLevelPrintf(2, "FeaturesControllerClient::ProcessOptions() (%s)\n",
                             MsgAssembler::ResultText(code));
            return;
        }
    } else if (code != MsgAssembler::kNoError) {
        TraceLevelPrintf(2, "FeaturesControllerClient::ProcessOptions() 2 - %s\n",
                         MsgAssembler::ResultText(code));
        MssgBuf::Release(copy, "ProcessOptions-AddSegment-2");
        return;
    }
    if (m_assembler.Expected() == 0 ||
        m_assembler.Received() != static_cast<uint32_t>(m_assembler.Expected())) {
        ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Dynamic options segment recvd\n");
        return;
    }
    m_counters.IncUInt(kRxOptions);
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- New version of dynamic options rcvd\n");
    const int32_t length = m_assembler.AssembleMsg();
    if (length < 7) {
        TraceLevelPrintf(
            2, "FeaturesControllerClient::ProcessOptions() - failed to assemble options\n");
        m_assembler.ResetAll();
        return;
    }
    // The text's declared size (bytes 8-11 of the compressed block) is the
    // hub's word: refused past the bound before the decoder allocates it.
    const uint8_t* assembled = m_assembler.Buffer();
    CompressedOptionsDataMsg decoded;
    CXDR xdr(CXDR::kDecode, assembled, static_cast<uint32_t>(length));
    if ((length >= 12 && LoadBe32(assembled + 8) > kMaxOptionsText) || !decoded.XdrProc(&xdr)) {
        TraceLevelPrintf(
            2, "FeaturesControllerClient::ProcessOptions() - failed to decompress options\n");
        m_assembler.ResetAll();
        return;
    }
    const Morvane::string text = decoded.GetText();
    m_dynamic.Parse(text.c_str(), true);
    m_reload_pending = true;
    m_options_file_ver = sequence;
    m_assembler.ResetAll();
}

// ---- reload, network state, console

bool FeaturesControllerClient::Reload(Options* options) {
    if (!FeaturesController::Reload(options)) return false;
    m_params.Reset();
    if (Group* group = options->FindGroup("DFOE")) m_params.Load(group);
    m_static = *options;
    DFOE::State* soliciting = m_fsm.FindState(kSoliciting);
    DFOE::State* reloaded = m_fsm.FindState(kReloaded);
    DFOE::State* exchanging = m_fsm.FindState(kExchanging);
    if (soliciting == nullptr || reloaded == nullptr || exchanging == nullptr) return false;
    const uint32_t solicit = static_cast<uint32_t>(m_params.GetInt(kSolicitInterval));
    soliciting->SetActivityInterval(solicit);
    reloaded->SetActivityInterval(solicit);
    exchanging->SetActivityInterval(static_cast<uint32_t>(m_params.GetInt(kFeaturesRspInterval)));
    if (m_params.GetInt(kPassthru) != 0) {
        if (m_layer != nullptr) m_layer->SetDataTransfer(true);
        m_fsm.Pause();
    } else {
        if (m_layer != nullptr) {
            m_layer->SetDataTransfer(false);
            m_layer->DisableRx();
        }
        if (m_fsm.IsRunning()) {
            m_fsm.Pause();
            m_fsm.Start(DFOE::kNoEvent);
            const char* current = m_fsm.CurrentName();
            if (std::strcmp(current, kReloadedAcked) == 0 || std::strcmp(current, kReloaded) == 0) {
                m_reload_pending = true;
                ReloadOptionsRequesters(DFOE::kNoEvent);
            }
        } else {
            m_fsm.Start(DFOE::kNoEvent);
            if (!m_first_reload) Bounce();
        }
    }
    m_first_reload = false;
    return true;
}

void FeaturesControllerClient::RestartExchange() {
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Restart features exchang\n");
    --m_target_peer_features_map_ver;
    --m_peer_features_map_ver;
    m_fsm.PostEvent(kRestart);
}

void FeaturesControllerClient::OnRemoteAcquired() {
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Remote Acquired!\n");
    if (!m_fsm.IsRunning()) m_fsm.Start(DFOE::kNoEvent);
    if (m_params.GetInt(kBounceOnAcquired) != 0) {
        ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Remote Bounce!\n");
        Bounce();
    }
}

void FeaturesControllerClient::OnRemoteOutOfNetwork() {
    if (!m_fsm.IsRunning() || m_params.GetInt(kIgnoreRmtOut) != 0) return;
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Remote out of network!\n");
    if (m_layer != nullptr) {
        m_layer->SetDataTransfer(false);
        m_layer->DisableRx();
    }
    m_fsm.Stop();
}

bool FeaturesControllerClient::AlwaysDataTransfer() {
    return m_params.GetInt(kAlwaysDataTransfer) != 0;
}

bool FeaturesControllerClient::AddOptionsRequester(OptionsRequester* requester) {
    if (requester == nullptr || std::find(m_options_requesters.begin(), m_options_requesters.end(),
                                          requester) != m_options_requesters.end())
        return false;
    m_options_requesters.push_back(requester);
    requester->SetController(this);
    return true;
}

bool FeaturesControllerClient::RemoveOptionsRequester(OptionsRequester* requester) {
    auto it = std::find(m_options_requesters.begin(), m_options_requesters.end(), requester);
    if (requester == nullptr || it == m_options_requesters.end()) return false;
    m_options_requesters.erase(it);
    requester->SetController(nullptr);
    return true;
}

void FeaturesControllerClient::Clear() {
    while (!m_options_requesters.empty()) RemoveOptionsRequester(m_options_requesters.front());
    m_static.Clear();
    m_dynamic.Clear();
    FeaturesController::Clear();
}

void FeaturesControllerClient::ShowOptions(Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return;
    const char* word = argc >= 1 ? argv[0] : "";
    // Secret values (the static link key among them) never reach the screen.
    if (std::strcmp(word, "dynamic") == 0) {
        session->Printf("%s\n", MaskedOptionsText(m_dynamic).c_str());
    } else if (std::strcmp(word, "static") == 0) {
        session->Printf("%s\n", MaskedOptionsText(m_static).c_str());
    } else if (std::strcmp(word, "all") == 0) {
        Options all(m_static);
        all.Merge(m_dynamic);
        session->Printf("%s\n", MaskedOptionsText(all).c_str());
    } else {
        session->Printf("Usage: dynamic|static|all\n");
    }
}

bool FeaturesControllerClient::HandleCommand(Writable* session, int argc,
                                             const char* const argv[]) {
    if (argc < 1) {
        if (session != nullptr) session->Printf("%s", kUsage);
        return false;
    }
    const char* word = argv[0];
    if (std::strcmp(word, "stats") == 0) {
        m_counters.HandleCommand(session, argc - 1, argv + 1);
        return true;
    }
    if (std::strcmp(word, "params") == 0) {
        m_params.HandleCommand(session, argc - 1, argv + 1);
        return true;
    }
    if (std::strcmp(word, "status") == 0) {
        if (session != nullptr)
            session->Printf("target_peer_features_map_ver=%u\n", m_target_peer_features_map_ver);
        return FeaturesController::HandleCommand(session, argc, argv);
    }
    if (std::strcmp(word, "options") == 0) {
        ShowOptions(session, argc - 1, argv + 1);
        return true;
    }
    if (FeaturesController::HandleCommand(session, argc, argv)) return true;
    if (session != nullptr) session->Printf("%s", kUsage);
    return false;
}

}  // namespace Morvane
