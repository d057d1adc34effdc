/*
 * Runs the controlling side of a handshake that agrees on features with a remote and then delivers
 * option text to it. State machine callbacks send the messages, and OnMessage turns what comes
 * back into events that move the machine between states. Feature lists and option segments are
 * cached and cloned for each send, so retries can reuse them. Version numbers for the local map,
 * the peer's map and the options text decide what still has to be exchanged. Data transfer opens
 * on entering the acked state and closes on leaving it, while passthrough mode opens it without
 * any exchange.
 */
#include "link/features_controller_master.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/digest.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/hex_dump.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "link/dfoe_layer.h"
#include "link/dfoe_messages.h"
#include "messages/options/compressed_options_data_msg.h"
#include "messages/xdr/xdr.h"

namespace Morvane {

namespace {

// Entries are found by position, so their order has to agree with the kTx, kRx and other indices
// passed to IncUInt. Too many entries fail to compile, but too few do not: the missing ones at the
// end are value-initialised.
const ParamDef kStatDefs[FeaturesControllerMaster::kStatCount] = {
    {"tx_solicit", Value(0u)},
    {"tx_solicit_ack", Value(0u)},
    {"tx_features_map", Value(0u)},
    {"tx_features_list", Value(0u)},
    {"tx_options", Value(0u)},
    {"tx_options_segments", Value(0u)},
    {"rx_solicit", Value(0u)},
    {"rx_solicit_ack", Value(0u)},
    {"rx_features_rsp", Value(0u)},
    {"features_map_retry_limit_exceeded", Value(0u)},
    {"options_retry_limit_exceeded", Value(0u)},
    {"num_update_features_list", Value(0u)},
    {"num_sync_features_map", Value(0u)},
};

// Defaults that Reload overrides from the "DFOE" group. They are indexed by position like the
// counters above. A retry limit includes the send made on entering the state, so 5 means one send
// on entry and four repeats.
const ParamDef kParamDefs[FeaturesControllerMaster::kParamCount] = {
    {"dfoe_passthru", Value(0)},
    {"dfoe_options_only", Value(1)},
    {"dfoe_solicit_interval", Value(5000)},
    {"dfoe_features_map_interval", Value(5000)},
    {"dfoe_options_interval", Value(5000)},
    {"dfoe_features_map_retry_limit", Value(5)},
    {"dfoe_options_retry_limit", Value(5)},
    {"dfoe_always_data_transfer", Value(1)},
};

// State names are also lookup keys: transitions are added by name, Reload finds states by name to
// set their intervals, and IsExchanging compares the current name with them.
const char kIdle[] = "idle";
const char kSoliciting[] = "soliciting";
const char kExchanging[] = "exchanging";
const char kPushing[] = "pushing";
const char kAcked[] = "acked";
const char kQueueOwner[] = "Dfoe-FeaturesControllerMaster";
const char kUsage[] = "Usage: [global] stats|params|debug|bounce|status|features|state\n";

// Shared by all controllers in the process. Zero means that no default line is added to the option
// text.
int32_t g_default_flush_timeout = 0;

// Text shorter than the prefix does not match, because the comparison stops at its terminator:
// "RMT" fails against "RMT_".
bool StartsWithNoCase(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// A bare "RMT_" is rejected because ComposeDynamicOptions skips the first four characters and
// would be left with an empty group name.
bool IsRemoteGroup(const Group* group) {
    return StartsWithNoCase(group->GetName(), "RMT_") && std::strlen(group->GetName()) > 4;
}

// The group's text under name, with the flush timeout an upstream virtual
// remote lacks.
void AppendRemoteGroup(Morvane::string& out, const Group* group, const char* name) {
    group->ToText(out, nullptr, "\n", name);
    // The extra line has to follow the group's own text directly, before the caller adds a
    // separator, so that it reads as one more key of that group. A flush_timeout set in the group
    // itself takes precedence.
    if (StartsWithNoCase(group->GetName(), "RMT_UPSTREAM_VR_") &&
        group->FindKey("flush_timeout") == nullptr && g_default_flush_timeout != 0)
        out.AppendFormat("\tflush_timeout = %d\n", g_default_flush_timeout);
}

}  // namespace

// Nothing is recomposed here. A new value reaches the remote at the next Reload, where it changes
// the digest if some upstream group relies on the default.
void FeaturesControllerMaster::SetDefaultFlushTimeout(int32_t timeout) {
    g_default_flush_timeout = timeout;
}

int32_t FeaturesControllerMaster::GetDefaultFlushTimeout() { return g_default_flush_timeout; }

// Counters are reset before ReComposeFeaturesList, which already increments one of them. The
// options buffer is allocated without throwing, so construction succeeds even when memory is
// short, and Reload then refuses to run on the null pointer.
FeaturesControllerMaster::FeaturesControllerMaster(const Morvane::string& name, DfoeLayer* layer,
                                                   FeaturesMapNode* parent)
    : FeaturesController(name, layer, parent),
      m_assembler(Dfoe::kSegmentSlots, Dfoe::kSegmentPayload),
      m_segments(Morvane::string(kQueueOwner)),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_list_timer(name.c_str()) {
    m_stats.Reset();
    m_params.Reset();
    m_list_timer.m_callback = MakeCallback(this, &FeaturesControllerMaster::OnListTimer);
    m_list_timer.SetManager(m_fsm.GetManager());
    ReComposeFeaturesList();
    InitStateMachine();
    m_options_buffer.reset(new (std::nothrow) uint8_t[Dfoe::kMaxOptionsEncoded]);
}

FeaturesControllerMaster::~FeaturesControllerMaster() {
    m_options_buffer.reset();
    ReleaseSegments();
    m_list_timer.Deactivate();
    // The qualified call names this class's version explicitly; virtual dispatch inside a
    // destructor would not reach a more derived one anyway.
    FeaturesControllerMaster::Clear();
}

// The queue holds the master copies that PushSegments clones, so they must be released here when
// they are replaced or the controller goes away.
void FeaturesControllerMaster::ReleaseSegments() {
    while (MssgBuf* segment = m_segments.First())
        MssgBuf::Release(m_segments.Remove(segment), kQueueOwner);
}

// Builds the whole machine from scratch, clearing it first so that states and transitions are not
// added twice. Activity intervals are left to Reload, because they come from configuration.
void FeaturesControllerMaster::InitStateMachine() {
    m_fsm.Clear();
    m_fsm.AddState(kIdle);
    DFOE::State* soliciting = m_fsm.AddState(kSoliciting);
    DFOE::State* exchanging = m_fsm.AddState(kExchanging);
    DFOE::State* pushing = m_fsm.AddState(kPushing);
    DFOE::State* acked = m_fsm.AddState(kAcked);
    m_fsm.SetStartState(kIdle);
    soliciting->SetEntryCallback(MakeCallback(this, &FeaturesControllerMaster::SolicitingEntry));
    // The same function serves entry and activity, so solicits repeat at the configured interval
    // without a retry limit, unlike the exchanging and pushing states.
    soliciting->SetActivityCallback(MakeCallback(this, &FeaturesControllerMaster::SolicitingEntry));
    exchanging->SetEntryCallback(MakeCallback(this, &FeaturesControllerMaster::ExchangingEntry));
    exchanging->SetActivityCallback(
        MakeCallback(this, &FeaturesControllerMaster::ExchangingActivity));
    exchanging->SetExitCallback(MakeCallback(this, &FeaturesControllerMaster::ExchangingExit));
    pushing->SetEntryCallback(MakeCallback(this, &FeaturesControllerMaster::PushingEntry));
    pushing->SetActivityCallback(MakeCallback(this, &FeaturesControllerMaster::PushingActivity));
    acked->SetEntryCallback(MakeCallback(this, &FeaturesControllerMaster::AckedEntry));
    acked->SetExitCallback(MakeCallback(this, &FeaturesControllerMaster::AckedExit));

    // The position in `to` is the event number, so the columns depend on the numeric order of the
    // event enumerators. A new event needs a wider array and a higher bound in the loop below.
    struct Row {
        const char* from;
        const char* to[9];
    };
    // nullptr means that no transition is added for that event. The idle row lists two targets and
    // the language fills the other seven with nullptr, so idle can be left through events 0 and 1
    // alone.
    const Row table[] = {
        {kIdle, {kSoliciting, kSoliciting}},
        {kSoliciting,
         {nullptr, nullptr, kSoliciting, kExchanging, kPushing, kAcked, kPushing, nullptr,
          nullptr}},
        {kExchanging,
         {kSoliciting, kSoliciting, kSoliciting, nullptr, nullptr, nullptr, kPushing, nullptr,
          kSoliciting}},
        {kPushing,
         {kSoliciting, kSoliciting, kSoliciting, kExchanging, nullptr, kAcked, nullptr, nullptr,
          kSoliciting}},
        {kAcked,
         {kSoliciting, kSoliciting, kSoliciting, nullptr, nullptr, kAcked, nullptr, kPushing,
          nullptr}},
    };
    for (const Row& row : table)
        for (uint32_t event = 0; event < 9; ++event)
            if (row.to[event] != nullptr) m_fsm.AddTransition(row.from, row.to[event], event);
}

// The list timer is separate from the state machine's timing, so it has to be moved to the new
// manager along with the base class.
void FeaturesControllerMaster::SetTimerManager(Timer::Manager* manager) {
    FeaturesController::SetTimerManager(manager);
    m_list_timer.SetManager(manager);
}

// ---- sending

void FeaturesControllerMaster::SendSolicit(uint8_t type) {
    MssgBuf* buffer = CreateSolicit(type);
    if (buffer == nullptr) return;
    ChannelLevelPrintf(
        &m_trace, 3,
        type == Dfoe::kSolicit ? "DFOE:CTRL -- Sent Solicit\n" : "DFOE:CTRL -- Sent Solicit_ack\n");
    SendMessage(buffer);
    m_stats.IncUInt(type == Dfoe::kSolicit ? kTxSolicit : kTxSolicitAck);
}

void FeaturesControllerMaster::SolicitingEntry(uint32_t) { SendSolicit(Dfoe::kSolicit); }

// Rebuilds the cached lists when m_changed is set and otherwise returns at once, so it is cheap to
// call before each round. The flag is cleared after the last list is stored; if an allocation
// fails part way, the next call starts over.
void FeaturesControllerMaster::ReComposeFeaturesList() {
    if (!m_changed) return;
    ReleaseLists();
    // Effective states: a feature an ancestor disables is not offered.
    FeaturesMap::Entries offered;
    for (const auto& entry : m_features)
        offered.emplace_hint(offered.end(), entry.first,
                             FeatureData(GetState(entry.first), entry.second.m_text));
    // The flag affects just the trace line and the allocation tag. Bodies are built in either
    // case, so the remote can still be sent a map when nothing is offered.
    bool any = false;
    for (const auto& entry : offered) any = any || entry.second.m_state != kFeatureDisabled;
    if (!any)
        ChannelLevelPrintf(&m_trace, 9,
                           "DFOE:CTRL -- Empty Features Map. Generate faked FeaturesList\n");
    const std::vector<std::vector<uint8_t>> bodies =
        Dfoe::BuildFeaturesListBodies(offered, &m_trace);
    const uint32_t count = static_cast<uint32_t>(bodies.size());
    for (uint32_t index = 0; index < count; ++index) {
        MssgBuf* list =
            MssgBuf::Allocate(any ? "FeaturesList" : "FeaturesControllerMaster", Dfoe::kHeadroom);
        // Layout: type in byte 0, map version in bytes 1-4, list index in bytes 5-6, number of
        // lists in bytes 7-8, all big-endian. The second of three lists at version 7 carries 00 00
        // 00 07 00 01 00 03 after the type byte.
        uint8_t header[Dfoe::kFeaturesListHeaderSize];
        header[0] = Dfoe::kFeaturesList;
        StoreBe32(header + 1, GetLocalFeaturesMapVer());
        StoreBe16(header + 5, static_cast<uint16_t>(index));
        StoreBe16(header + 7, static_cast<uint16_t>(count));
        if (list == nullptr || !list->Append(sizeof header, header) ||
            !list->Append(static_cast<uint32_t>(bodies[index].size()), bodies[index].data())) {
            if (list != nullptr) MssgBuf::Release(list, "FeaturesControllerMaster");
            TraceLevelPrintf(
                0,
                "FeaturesControllerMaster::ReComposeFeaturesList(), failed to allocate MssgBuf\n");
            return;
        }
        HexDumpLevel(9, m_trace, list->Data(), list->m_length);
        m_lists.emplace(index, list);
    }
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Features Lists updated, size=%d\n",
                       static_cast<int>(count));
    m_changed = false;
    // MapRound can rebuild the lists while the timer is still sending the old ones. Resetting the
    // cursor makes that running round start again with the first new list.
    m_list_cursor = 0;
    m_stats.IncUInt(kNumUpdateFeaturesList);
}

void FeaturesControllerMaster::MapRound() {
    ReComposeFeaturesList();
    // A round still in progress is left to finish instead of being started twice. It is not
    // counted again in tx_features_map, although the caller still uses up a retry.
    if (m_list_timer.m_running) return;
    m_list_cursor = 0;
    m_list_timer.StartAfter(0, 1);
    m_stats.IncUInt(kTxFeaturesMap);
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Will Send out FeaturesMap\n");
}

void FeaturesControllerMaster::OnListTimer(unsigned int, void*) { SendNextFeaturesList(); }

// Sends one list per timer tick and stops the timer after the last. The check at the top also
// covers an empty set of lists or a cursor beyond its end.
void FeaturesControllerMaster::SendNextFeaturesList() {
    if (m_list_cursor >= m_lists.size()) {
        m_list_timer.Deactivate();
        return;
    }
    auto it = m_lists.begin();
    std::advance(it, m_list_cursor);
    // A clone is sent so that the cached list stays available for the next retry. If cloning
    // fails, this round ends, and a later exchanging tick can start another through MapRound.
    MssgBuf* clone =
        it->second != nullptr ? MssgBuf::Clone(it->second, "FeaturesControllerMaster") : nullptr;
    if (clone == nullptr) {
        m_list_timer.Deactivate();
        TraceLevelPrintf(0, "FeaturescontrollerMaster failed to Clone MssgBuf\n");
        return;
    }
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Sent next FeaturesList of the FeaturesMap\n");
    SendMessage(clone);
    m_stats.IncUInt(kTxFeaturesList);
    ++m_list_cursor;
    if (m_list_cursor >= m_lists.size()) {
        ChannelLevelPrintf(&m_trace, 3,
                           "DFOE:CTRL -- All FeaturesList of the FeaturesMap were sent out\n");
        m_list_timer.Deactivate();
    }
}

void FeaturesControllerMaster::ExchangingEntry(uint32_t) {
    MapRound();
    // Entry has already started the first round, so counting begins at 1. With a limit of 5, the
    // next four ticks start rounds and the fifth posts kRetryLimit.
    m_map_retries = 1;
}

void FeaturesControllerMaster::ExchangingActivity(uint32_t) {
    if (m_map_retries < static_cast<uint32_t>(m_params.GetInt(kFeaturesMapRetryLimit))) {
        MapRound();
        ++m_map_retries;
        return;
    }
    m_stats.IncUInt(kFeaturesMapRetryLimitExceeded);
    m_fsm.PostEvent(kRetryLimit);
}

void FeaturesControllerMaster::ExchangingExit(uint32_t event) {
    // Stopping the timer on every way out keeps leftover lists from being sent in another state.
    // Those waiting for features are notified only if a response caused the exit, not on a restart
    // or retry limit.
    m_list_timer.Deactivate();
    if (event != kFeaturesRsp) return;
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- FeaturesExchangeFinished\n");
    NotifyFeaturesRequesters();
}

void FeaturesControllerMaster::PushSegments() {
    for (MssgBuf* segment = m_segments.First(); segment != nullptr;
         segment = m_segments.Next(segment)) {
        MssgBuf* clone = MssgBuf::Clone(segment, "PushDynamicOptions");
        // Counted before the outcome is known, so the segment that ends a round by failing is
        // included. The tx_options counter below counts rounds, complete or cut short.
        m_stats.IncUInt(kTxOptionsSegments);
        if (clone == nullptr || !SendMessage(clone)) {
            ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Failed to PushDynamicOptions\n");
            break;
        }
        ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Sending Dynamic option segment\n");
    }
    m_stats.IncUInt(kTxOptions);
    // Each round starts one segment later, so a segment lost every time in
    // the same place still gets through.
    if (m_segments.Count() > 1) m_segments.PushBack(m_segments.Remove(m_segments.First()));
}

void FeaturesControllerMaster::PushingEntry(uint32_t) {
    PushSegments();
    m_push_retries = 1;
}

// Works like ExchangingActivity with its own counter: PushingEntry accounts for the first send,
// and each tick resends all segments until the limit is reached.
void FeaturesControllerMaster::PushingActivity(uint32_t) {
    if (m_push_retries < static_cast<uint32_t>(m_params.GetInt(kOptionsRetryLimit))) {
        PushSegments();
        ++m_push_retries;
        return;
    }
    m_stats.IncUInt(kOptionsRetryLimitExceeded);
    m_fsm.PostEvent(kRetryLimit);
}

// The remote is told of the agreement before data transfer opens. This state has no activity
// callback, so the acknowledgement is not repeated on a timer.
void FeaturesControllerMaster::AckedEntry(uint32_t) {
    SendSolicit(Dfoe::kSolicitAck);
    if (m_layer != nullptr) m_layer->SetDataTransfer(true);
}

void FeaturesControllerMaster::AckedExit(uint32_t) {
    if (m_layer != nullptr) m_layer->SetDataTransfer(false);
}

// ---- options

Morvane::string FeaturesControllerMaster::ComposeDynamicOptions(const Options& options) {
    Morvane::string text;
    std::vector<Group*> groups;
    options.GetGroupVector(groups);
    for (const Group* group : groups) {
        if (!IsRemoteGroup(group)) continue;
        AppendRemoteGroup(text, group, group->GetName() + 4);
        text.Append("\n");
    }
    if (const Group* eth0 = options.FindGroup("ETH0")) {
        eth0->ToText(text, nullptr, "\n");
        text.Append("\n");
    }
    return text;
}

// Compares a SHA-1 of the relevant groups with the stored one, so the old text need not be kept.
// It uses the same groups and flush timeout rule as ComposeDynamicOptions; a change to what is
// sent must be made in both. Calling it has a side effect: the new digest is stored, so a second
// call with the same options returns false.
bool FeaturesControllerMaster::OptionsChanged(const Options& options) {
    Morvane::string text;
    std::vector<Group*> groups;
    options.GetGroupVector(groups);
    for (const Group* group : groups)
        if (IsRemoteGroup(group)) AppendRemoteGroup(text, group, nullptr);
    if (const Group* eth0 = options.FindGroup("ETH0")) eth0->ToText(text, nullptr, "\n");
    // The tab is part of the hashed text, so the range is not empty even when no group qualifies.
    // Removing it would change every digest.
    text.Append("\t");
    uint8_t digest[kDigestLength] = {};
    const ByteRange range = {text.c_str(), text.Length()};
    Sha1OfRanges(&range, 1, digest);
    if (std::memcmp(digest, m_digest, kDigestLength) == 0) return false;
    std::memcpy(m_digest, digest, kDigestLength);
    return true;
}

// Puts the type byte and the big-endian options version in front of each segment. Run it once per
// set of segments, since a second run would prepend another header.
bool FeaturesControllerMaster::SetDfoeDynamicOptionsHeader() {
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- set dfoe header sn = %u\n", m_options_file_ver);
    for (MssgBuf* segment = m_segments.First(); segment != nullptr;
         segment = m_segments.Next(segment)) {
        if (!segment->Prepend(Dfoe::kOptionsHeaderSize)) {
            TracePrintf(
                "FeaturesControllerMaster::SetDfoeDynamicOptionsHeader: failed to insert "
                "DfoeOptionsHdr\n");
            return false;
        }
        segment->Data()[0] = Dfoe::kOptionsSegment;
        StoreBe32(segment->Data() + 1, m_options_file_ver);
    }
    return true;
}

bool FeaturesControllerMaster::Reload(Options* options) {
    if (m_options_buffer == nullptr) {
        TraceLevelPrintf(0, "FeaturesControllerMaster::Reload() -- XDR BUF is null!\n");
        return false;
    }
    // The base class reloads first, then the parameters, because the intervals and the passthrough
    // choice below are read from them.
    if (!FeaturesController::Reload(options)) return false;
    m_params.LoadGroup(options, "DFOE");
    DFOE::State* soliciting = m_fsm.FindState(kSoliciting);
    DFOE::State* exchanging = m_fsm.FindState(kExchanging);
    DFOE::State* pushing = m_fsm.FindState(kPushing);
    if (soliciting == nullptr || exchanging == nullptr || pushing == nullptr) return false;
    soliciting->SetActivityInterval(static_cast<uint32_t>(m_params.GetInt(kSolicitInterval)));
    exchanging->SetActivityInterval(static_cast<uint32_t>(m_params.GetInt(kFeaturesMapInterval)));
    pushing->SetActivityInterval(static_cast<uint32_t>(m_params.GetInt(kOptionsInterval)));

    const bool changed = OptionsChanged(*options);
    if (!changed) {
        ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Dynamic options did not changed\n");
    } else {
        const Morvane::string text = ComposeDynamicOptions(*options);
        ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- New version of dynamic options:\n");
        // Raised before encoding because the assembler and the segment headers both carry the new
        // number. It also makes a remote that still reports the old version fail the options
        // comparison in OnMessage, so that it is sent the new text.
        ++m_options_file_ver;
        ChannelLevelPrintf(&m_trace, 5,
                           "DFOE:CTRL -- Dynamic Options before compression is %u bytes\n",
                           text.Length());
        ChannelLevelPrintf(&m_trace, 10, "%s\n", text.c_str());
        CompressedOptionsDataMsg message;
        message.SetText(text);
        // The limit passed here must equal the size allocated for the buffer in the constructor.
        CXDR xdr(CXDR::kEncode, m_options_buffer.get(), Dfoe::kMaxOptionsEncoded);
        if (!message.XdrProc(&xdr)) {
            TraceLevelPrintf(
                2, "FeaturesControllerMaster::PushDynamicOptions() - failed to compress options\n");
            return false;
        }
        m_encoded_length = xdr.GetPosition();
        if (!m_assembler.SegmentMsg(m_options_buffer.get(), m_encoded_length, m_options_file_ver)) {
            TraceLevelPrintf(
                2, "FeaturesControllerMaster::PushDynamicOptions() - failed to segment options\n");
            return false;
        }
        // The old segments are kept until the new message has been segmented, then dropped before
        // collecting, so the queue does not mix two versions.
        ReleaseSegments();
        const int32_t collected = m_assembler.CollectAndEmptyMssgs(m_segments);
        if (collected < 0) {
            TraceLevelPrintf(
                2, "FeaturesControllerMaster::PushDynamicOptions() - failed to collect segments\n");
            return false;
        }
        ChannelLevelPrintf(&m_trace, 5, "|m_dynamic_options_msg_queue| = %d\n",
                           static_cast<int>(m_segments.Count()));
        if (!SetDfoeDynamicOptionsHeader()) {
            TraceLevelPrintf(
                2, "FeaturesControllerMaster::PushDynamicOptions() - failed to set dfoe header\n");
            return false;
        }
        ChannelLevelPrintf(&m_trace, 5, "DFOE:CTRL -- Dynamic Options compressed to %u bytes\n",
                           m_encoded_length);
    }
    if (m_params.GetInt(kPassthru) == 0) {
        if (!m_fsm.IsRunning()) {
            // A fresh start begins in idle, which waits for an event. If the remote was acquired
            // earlier, that event has already passed, so Bounce() is needed to get the exchange
            // going.
            m_fsm.Start(DFOE::kNoEvent);
            if (m_acquired) Bounce();
        } else {
            m_fsm.Pause();
            m_fsm.Start(DFOE::kNoEvent);
            if (changed) m_fsm.PostEvent(kOptionsChanged);
        }
    } else {
        // With the machine paused, the acked state is not there to open data transfer, so it is
        // opened directly.
        m_fsm.Pause();
        if (m_layer != nullptr) m_layer->SetDataTransfer(true);
    }
    return true;
}

// ---- messages from the remote

bool FeaturesControllerMaster::OnMessage(MssgBuf* buffer) {
    if (m_params.GetInt(kPassthru) > 0 || buffer == nullptr) return false;
    const uint8_t* data = buffer->Data();
    const uint32_t length = buffer->m_length;
    // An empty buffer gets a placeholder type, so data[0] is not read and the message ends up in
    // the unrecognized branch. A solicit needs no length check beyond one byte, as nothing after
    // its type is used.
    const uint8_t type = length > 0 ? data[0] : 0xFF;
    if (length > 0 && type == Dfoe::kSolicit) {
        m_stats.IncUInt(kRxSolicit);
        ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Recvd DFOE SOLICIT message\n");
        m_fsm.PostEvent(kSolicitEvent);
    } else if (type == Dfoe::kSolicitAck && length >= Dfoe::kSolicitSize) {
        m_stats.IncUInt(kRxSolicitAck);
        const uint32_t remote_local = LoadBe32(data + 1);
        const uint32_t remote_peer = LoadBe32(data + 5);
        const uint32_t remote_options = LoadBe32(data + 9);
        // In options-only mode the remote's version numbers are adopted instead of being
        // negotiated, so the peer map comparison below cannot fail. m_changed forces the cached
        // lists to be rebuilt, since their headers contain the local version.
        if (m_params.GetInt(kOptionsOnly) != 0) {
            SetSequenceNumber(remote_peer);
            m_peer_features_map_ver = remote_local;
            m_changed = true;
        }
        if (remote_peer != GetLocalFeaturesMapVer()) {
            ChannelLevelPrintf(&m_trace, 3,
                               "DFOE:CTRL -- Recvd DFOE SOLICIT_ACK message, SOLICIT_ACK\n");
            m_fsm.PostEvent(kSolicitAck);
        } else if (remote_local != m_peer_features_map_ver) {
            TraceLevelPrintf(0, "DFOE:CTRL -- Recvd DFOE SOLICIT_ACK message, SOLICIT\n");
            m_fsm.PostEvent(kSolicitEvent);
        } else if (remote_options == m_options_file_ver) {
            ChannelLevelPrintf(&m_trace, 3,
                               "DFOE:CTRL -- Recvd DFOE SOLICIT_ACK message, OPT_ACK\n");
            m_fsm.PostEvent(kOptAck);
        } else {
            ChannelLevelPrintf(&m_trace, 3,
                               "DFOE:CTRL -- Recvd DFOE SOLICIT_ACK message, FEATURE_ACK\n");
            m_fsm.PostEvent(kFeatureAck);
        }
    } else if (type == Dfoe::kFeaturesRsp && length >= Dfoe::kFeaturesRspHeaderSize) {
        if (ProcessFeaturesRsp(buffer)) m_fsm.PostEvent(kFeaturesRsp);
    } else {
        ChannelLevelPrintf(&m_trace, 2, "DFOE:CTRL -- Recvd unrecognized message, discard!\n");
    }
    return true;
}

// Applies the remote's answer and returns true only if it was new and complete; the caller posts
// kFeaturesRsp just in that case. An answer to an outdated map is dropped, because its bits refer
// to a different list: with the local version at 8, a response naming 7 is ignored.
bool FeaturesControllerMaster::ProcessFeaturesRsp(const MssgBuf* buffer) {
    m_stats.IncUInt(kRxFeaturesRsp);
    const uint8_t* data = buffer->Data();
    const uint32_t length = buffer->m_length;
    const uint32_t remote_local = LoadBe32(data + 1);
    const uint32_t remote_peer = LoadBe32(data + 5);
    if (remote_peer != GetLocalFeaturesMapVer()) {
        ChannelLevelPrintf(&m_trace, 5, "DFOE:CTRL -- Local map sn=%u, peer sees sn=%u\n",
                           GetLocalFeaturesMapVer(), remote_peer);
        ChannelLevelPrintf(&m_trace, 2, "DFOE:CTRL -- Recvd obsoleted FeatruesMapRsp, discard\n");
        return false;
    }
    if (remote_local == m_peer_features_map_ver) {
        ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Recvd duplicated FeatruesMapRsp, discard\n");
        return false;
    }
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Recvd FeaturesRsp\n");
    HexDumpLevel(10, m_trace, data, length);
    ChannelLevelPrintf(&m_trace, 4, "DFOE:CTRL -- Sync with peer's FeaturesMap\n");
    // Counts bits, not features: disabled entries take no bit, so the order and the skipping must
    // match what was offered. Bits run from the highest down. For k = 10 the byte is the second
    // after the header and the mask is 0x80 >> 2 = 0x20.
    uint32_t k = 0;
    for (auto& entry : m_features) {
        if (GetState(entry.first) == kFeatureDisabled) continue;
        const uint32_t at = Dfoe::kFeaturesRspHeaderSize + k / 8;
        if (at >= length) {
            TraceLevelPrintf(
                0, "FeaturesControllerMaster::ProcessFeaturesRsp, recvd a incorrect format mssg\n");
            return false;
        }
        const bool on = (data[at] & (0x80u >> (k % 8))) != 0;
        // A declined feature becomes kFeatureOff, not kFeatureDisabled, so it is not skipped by
        // the disabled check and keeps its bit position in later responses.
        entry.second.m_state = on ? kFeatureEnabled : kFeatureOff;
        ++k;
    }
    // Recorded after all bits have been read. A response that was too short leaves the old version
    // in place, so a resent one is not taken for a duplicate.
    m_peer_features_map_ver = remote_local;
    m_stats.IncUInt(kNumSyncFeaturesMap);
    return true;
}

// ---- exchange control

void FeaturesControllerMaster::RestartExchange() {
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Restart features exchange\n");
    m_fsm.PostEvent(kRestart);
}

void FeaturesControllerMaster::OnRemoteAcquired() {
    // The machine has to be running before kAcquired is posted. m_acquired is remembered so that
    // Reload can tell whether a newly started machine has a remote to talk to.
    if (!m_fsm.IsRunning()) m_fsm.Start(DFOE::kNoEvent);
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Remote Acquired!\n");
    m_acquired = true;
    m_fsm.PostEvent(kAcquired);
}

void FeaturesControllerMaster::OnRemoteOutOfNetwork() {
    // Clearing m_acquired below makes repeated reports of the same loss do nothing.
    if (!m_acquired || !m_fsm.IsRunning()) return;
    ChannelLevelPrintf(&m_trace, 3, "DFOE:CTRL -- Remote out of network!\n");
    m_acquired = false;
    if (m_layer != nullptr) m_layer->SetDataTransfer(false);
    m_fsm.Stop();
}

void FeaturesControllerMaster::OnChanged() {
    FeaturesController::OnChanged();
    // An exchange under way would finish with an outdated map, so it is restarted. In the other
    // states the agreed features stay in use until someone bounces the controller.
    if (IsExchanging()) {
        ChannelLevelPrintf(
            &m_trace, 3,
            "DFOE:CTRL -- FeaturesMap changed during exchaning, Bounce automaticaly\n");
        RestartExchange();
    } else {
        ChannelLevelPrintf(&m_trace, 2, "DFOE:CTRL -- FeaturesMap changed, need to bounce!\n");
    }
}

// Pushing does not count, because the feature maps have been dealt with by then and only options
// are outstanding.
bool FeaturesControllerMaster::IsExchanging() {
    const char* current = m_fsm.CurrentName();
    return std::strcmp(current, kSoliciting) == 0 || std::strcmp(current, kExchanging) == 0;
}

bool FeaturesControllerMaster::AlwaysDataTransfer() {
    return m_params.GetInt(kAlwaysDataTransfer) != 0;
}

void FeaturesControllerMaster::Clear() {
    m_encoded_length = 0;
    ReleaseLists();
    m_fsm.Clear();
    FeaturesController::Clear();
    // Set after the lists have been released, so that the next ReComposeFeaturesList builds them
    // again instead of returning early with none.
    m_changed = true;
}

// "stats" and "params" are handled here with their own name stripped from the arguments, and they
// return true whatever their handlers report. Other commands go to the base class, and usage is
// printed if it declines. The session may be null where usage is printed.
bool FeaturesControllerMaster::HandleCommand(Writable* session, int argc,
                                             const char* const argv[]) {
    if (argc < 1) {
        if (session != nullptr) session->Printf("%s", kUsage);
        return false;
    }
    if (std::strcmp(argv[0], "stats") == 0) {
        m_stats.HandleCommand(session, argc - 1, argv + 1);
        return true;
    }
    if (std::strcmp(argv[0], "params") == 0) {
        m_params.HandleCommand(session, argc - 1, argv + 1);
        return true;
    }
    if (FeaturesController::HandleCommand(session, argc, argv)) return true;
    if (session != nullptr) session->Printf("%s", kUsage);
    return false;
}

}  // namespace Morvane
