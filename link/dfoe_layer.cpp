/*
 * Gates data between the upper and lower protocol layers and carries the controller's own messages
 * past that gate. Each push or pull first looks at the two flags, counts the outcome, and then
 * either refuses or hands the call to the neighbouring layer. DFOE frames coming up are handled
 * before the flags are read, and outgoing ones go straight to the lower layer, so the exchange can
 * run while data is blocked. The flags, the counters and the controller pointer are the shared
 * state, with no locking around them.
 */
#include "link/dfoe_layer.h"

#include <strings.h>

#include <cstdlib>

#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "link/dfoe_messages.h"
#include "link/features_controller_client.h"
#include "link/features_controller_master.h"
#include "link/features_controller_rx_only.h"
#include "mgmt/console_commands.h"

namespace Morvane {

namespace {

// Entries are matched to DfoeLayer::Counter by position: kPushDownForced is 8 and names the ninth
// entry. A new counter has to go into both lists at the same place, or values appear under the
// wrong name.
const ParamDef kCounterDefs[DfoeLayer::kCounterCount] = {
    {"push_up", Value(0u)},          {"push_down", Value(0u)},
    {"pull_up", Value(0u)},          {"pull_down", Value(0u)},
    {"push_up_rejected", Value(0u)}, {"push_down_rejected", Value(0u)},
    {"pull_up_rejected", Value(0u)}, {"pull_down_rejected", Value(0u)},
    {"push_down_forced", Value(0u)}, {"pull_down_forced", Value(0u)},
    {"push_up_rx_only", Value(0u)},  {"pull_up_rx_only", Value(0u)},
};

const char kReleaser[] = "DfoeLayer";

}  // namespace

// m_counters works on m_counter_values, so the array has to stay declared before it in the class;
// members are built in declaration order.
DfoeLayer::DfoeLayer(bool master, uint32_t rx_only_did, FeaturesMapNode* parent)
    : Protocol(Morvane::string("DFOE layer")),
      m_counters(kCounterCount, m_counter_values, kCounterDefs),
      m_master(master) {
    m_counters.Reset();
    if (master) {
        FeaturesMapNode* root = parent != nullptr ? parent : &FeaturesControllerClient::Instance();
        m_owned_controller = std::make_unique<FeaturesControllerMaster>(
            Morvane::string("DFOE master controller"), this, root);
        m_controller = m_owned_controller.get();
        m_rx_only = std::make_unique<FeaturesControllerRxOnly>(Morvane::string("DFOE Rx-Only"),
                                                               this, rx_only_did);
    } else {
        m_controller = &FeaturesControllerClient::Instance();
        // The client controller is shared by the process, so a later non-master layer takes this
        // place over from an earlier one.
        m_controller->SetLayer(this);
    }
}

// The GetLayer check covers that takeover: if another layer has registered since, the controller
// now serves that one and is left untouched.
DfoeLayer::~DfoeLayer() {
    // The process-wide controller outlives the layer: it must not send here.
    if (!m_master && m_controller != nullptr && m_controller->GetLayer() == this) {
        m_controller->SetLayer(nullptr);
        // Nor keep a timer queued in this layer's manager, which may go with it.
        if (m_timers != nullptr) m_controller->SetTimerManager(nullptr);
    }
    // Both were given a pointer to this layer, so they are destroyed while its members still
    // exist.
    m_rx_only.reset();
    m_owned_controller.reset();
}

bool DfoeLayer::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (Dfoe::IsDfoeFrame(buffer->Data(), buffer->m_length)) {
        // The controller gets the message without the link header. If stripping fails the frame is
        // dropped, yet it still counts as taken.
        if (buffer->StripFront(Dfoe::kLinkHeaderSize)) m_controller->OnMessage(buffer);
        // Released here after OnMessage returns, so a controller must neither release the buffer
        // nor keep a pointer to it.
        MssgBuf::Release(buffer, kReleaser);
        return true;
    }
    // Data transfer is tested first, so the rx-only counter covers just the buffers let up while
    // data transfer is off.
    if (m_data_transfer) {
        m_counters.IncUInt(kPushUp);
    } else if (m_rx_enabled) {
        m_counters.IncUInt(kPushUpRxOnly);
    } else {
        m_counters.IncUInt(kPushUpRejected);
        return false;
    }
    // The counter has already been raised, so it counts buffers that passed the gate, including
    // those the upper layer is missing for or refuses. On false the caller still owns the buffer.
    return m_upper != nullptr && m_upper->PushUp(buffer);
}

// The rx flag plays no part going down: while rx alone is enabled, data is refused here unless the
// controller forces it.
bool DfoeLayer::PushDown(MssgBuf* buffer) {
    if (m_data_transfer) {
        m_counters.IncUInt(kPushDown);
    } else if (!m_controller->AlwaysDataTransfer()) {
        m_counters.IncUInt(kPushDownRejected);
        return false;
    } else {
        m_counters.IncUInt(kPushDownForced);
    }
    return m_lower != nullptr && m_lower->PushDown(buffer);
}

// A closed gate returns null without asking the lower layer, so whatever waits there stays there.
MssgBuf* DfoeLayer::PullUp(void* argument) {
    if (m_data_transfer) {
        m_counters.IncUInt(kPullUp);
    } else if (m_rx_enabled) {
        m_counters.IncUInt(kPullUpRxOnly);
    } else {
        m_counters.IncUInt(kPullUpRejected);
        return nullptr;
    }
    return m_lower != nullptr ? m_lower->PullUp(argument) : nullptr;
}

// Null can mean a closed gate, no upper layer or nothing to send; the rejected counter tells the
// first from the others.
MssgBuf* DfoeLayer::PullDown(void* argument) {
    if (m_data_transfer) {
        m_counters.IncUInt(kPullDown);
    } else if (!m_controller->AlwaysDataTransfer()) {
        m_counters.IncUInt(kPullDownRejected);
        return nullptr;
    } else {
        m_counters.IncUInt(kPullDownForced);
    }
    return m_upper != nullptr ? m_upper->PullDown(argument) : nullptr;
}

bool DfoeLayer::Reload(Options* options) {
    if (options == nullptr) return false;
    // A failure here ends the reload, leaving the rx-only controller with its earlier options.
    if (!m_controller->Reload(options)) return false;
    if (m_rx_only != nullptr) return m_rx_only->Reload(options);
    return true;
}

void DfoeLayer::SetTimerManager(Timer::Manager* manager) {
    // Kept as well as passed on, because the destructor uses it to decide whether the shared
    // controller's manager has to be withdrawn.
    m_timers = manager;
    m_controller->SetTimerManager(manager);
    if (m_rx_only != nullptr) m_rx_only->SetTimerManager(manager);
}

void DfoeLayer::SetHDLCAddress(uint32_t address) {
    ChannelLevelPrintf(&m_trace, 3, "DFOE: -- SetHDLCAddress(), from 0x%X, to 0x%X\n", m_hdlc,
                       address);
    // Just the low 16 bits are kept: 0x12345 is stored as 0x2345, although the trace line above
    // prints the full value.
    m_hdlc = static_cast<uint16_t>(address);
}

// Takes effect from the next push or pull. The layer queues nothing, so buffers refused earlier
// are not sent when the flag comes on.
void DfoeLayer::SetDataTransfer(bool on) {
    m_data_transfer = on;
    ChannelLevelPrintf(
        &m_trace, 3,
        on ? "DFOE: -- Get into data transfer\n" : "DFOE: -- Get out of data transfer\n");
}

void DfoeLayer::EnableRx() {
    m_rx_enabled = true;
    ChannelLevelPrintf(&m_trace, 3, "DFOE: -- rx enabled\n");
}

void DfoeLayer::DisableRx() {
    m_rx_enabled = false;
    ChannelLevelPrintf(&m_trace, 3, "DFOE: -- rx disabled\n");
}

bool DfoeLayer::AddOptionsRequester(OptionsRequester* requester) {
    if (m_master) return true;
    // The cast holds because a non-master layer's controller is the client instance set in the
    // constructor; the master case has returned by now.
    return static_cast<FeaturesControllerClient*>(m_controller)->AddOptionsRequester(requester);
}

bool DfoeLayer::AddFeaturesRequester(FeaturesRequester* requester) {
    return m_controller->AddFeaturesRequester(requester);
}

// True means the buffer was taken, not that it was sent: a failed header or a refusing lower layer
// also ends in true. False is returned for null alone.
bool DfoeLayer::SendDfoeMssg(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (!buffer->Prepend(Dfoe::kLinkHeaderSize)) {
        TraceLevelPrintf(0, "DfoeLayer::SendDfoeMssg() -- Failed to InsertHeader\n");
        MssgBuf::Release(buffer, kReleaser);
        return true;
    }
    // The header is big-endian: the address in bytes 0 and 1, the marker in bytes 2 to 5.
    StoreBe16(buffer->Data(), static_cast<uint16_t>(Dfoe::kUnicastBit | m_hdlc));
    StoreBe32(buffer->Data() + 2, Dfoe::kMarker);
    buffer->m_flags |= Dfoe::kLinkControlFlag;
    // Calls the lower layer directly, since this layer's own PushDown would refuse the message
    // while data transfer is off. A refused buffer is still ours and has to be released.
    if (m_lower == nullptr || !m_lower->PushDown(buffer)) {
        ChannelLevelPrintf(&m_trace, 2, "DFOE: -- SendDown DFOE message failed!!!\n");
        MssgBuf::Release(buffer, "DfoeLayer::SendDfoeMssg\n");
    }
    return true;
}

// Unlike the unicast call, this one reports a failed send as false. The buffer is gone then too,
// so the caller must not release it again.
bool DfoeLayer::SendDfoeMssgMulticast(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (!buffer->Prepend(Dfoe::kLinkHeaderSize)) {
        TraceLevelPrintf(1, "DfoeLayer::SendDfoeMssg() -- Failed to InsertHeader\n");
        MssgBuf::Release(buffer, "DfoeLayer::SendDfoeMssgMulticast\n");
        return false;
    }
    StoreBe16(buffer->Data(), Dfoe::kMulticastAddress);
    StoreBe32(buffer->Data() + 2, Dfoe::kMarker);
    if (m_lower == nullptr || !m_lower->PushDown(buffer)) {
        ChannelLevelPrintf(&m_trace, 2, "DFOE: -- SendDown DFOE message failed!!!\n");
        MssgBuf::Release(buffer, "DfoeLayer::SendDfoeMssgMulticast\n");
        return false;
    }
    return true;
}

void DfoeLayer::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr || !CheckCspAccess(session)) return;
    if (argc >= 1 && std::strcmp(argv[0], "stats") == 0) {
        m_counters.HandleCommand(session, argc - 1, argv + 1);
    } else if (argc >= 1 && std::strcmp(argv[0], "status") == 0) {
        session->Printf("data_transfer = %u\n", m_data_transfer ? 1u : 0u);
        session->Printf("rx_enabled = %u\n", m_rx_enabled ? 1u : 0u);
        session->Printf("hdlc = 0x%x\n", m_hdlc);
    } else if (argc == 2 && std::strcmp(argv[0], "debug") == 0) {
        // "on" stands for level 3, at which the flag changes are traced. Other words go through
        // strtol, which yields 0 for text that is no number.
        if (strcasecmp(argv[1], "off") == 0)
            m_trace.RemoveMember(session);
        else
            m_trace.AddMember(strcasecmp(argv[1], "on") == 0
                                  ? 3
                                  : static_cast<int>(std::strtol(argv[1], nullptr, 10)),
                              session);
    }
    // Reached for handled words too, so the controller sees every command that passed the access
    // check, with its arguments unchanged.
    m_controller->HandleCommand(session, argc, argv);
}

int DfoeLayer::Command(void* context, Writable* session, int argc, const char* const argv[]) {
    // The context is cast unchecked, so it has to be a DfoeLayer that is still alive when the
    // command runs.
    if (context != nullptr && argc >= 1)
        static_cast<DfoeLayer*>(context)->HandleCommand(session, argc - 1, argv + 1);
    return 0;
}

}  // namespace Morvane
