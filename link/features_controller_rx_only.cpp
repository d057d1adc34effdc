/*
 * A periodic timer drives this code: each tick runs OnTimer, which builds one rx-only message from
 * the current settings and hands it to the DFOE layer for multicast. Reload, the remote's acquire
 * and loss events and the console all steer that timer through RestartSending and StopSending, so
 * the rules for when it may run sit in one place. The settings are read again at each send, so a
 * changed base or bitmap shows in the next message without a restart. A new timeout does need a
 * restart, because the period is given to the timer only when it starts.
 */
#include "link/features_controller_rx_only.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "link/dfoe_layer.h"
#include "link/dfoe_messages.h"
#include "mgmt/console_commands.h"

namespace Morvane {

namespace {

// Entries are found by position, so their order must follow the Stat enum: kPacketsSent is 0 and
// names "packets_sent". The two tables below are tied to RxOnlyParam and FastPathParam in the same
// way.
const ParamDef kStatDefs[FeaturesControllerRxOnly::kStatCount] = {
    {"packets_sent", Value(0u)},
    {"packets_errors", Value(0u)},
};
const ParamDef kRxOnlyDefs[FeaturesControllerRxOnly::kRxOnlyParamCount] = {
    {"dfoe_rxonly_multicast", Value(0u)},
    {"dfoe_multicast_timeout_sec", Value(60u)},
};
const ParamDef kFastPathDefs[FeaturesControllerRxOnly::kFastPathParamCount] = {
    {"base", Value(0u)},
    {"bitmap", Value(0u)},
};

// Passed to both Allocate and Release, so that a buffer is given back under the same owner name it
// was taken with.
const char kOwner[] = "FeaturesControllerRxOnly";
const char kDebugUsage[] = "Usage: stats|debug [on|off|level]\n";

}  // namespace

// The timer is set up but not started here; sending waits for Reload, a remote event or a console
// command. With a null layer the timer gets no manager here, and SetTimerManager has to supply
// one.
FeaturesControllerRxOnly::FeaturesControllerRxOnly(const Morvane::string& name, DfoeLayer* layer,
                                                   uint32_t did)
    : m_stats(kStatCount, m_stat_values, kStatDefs),
      m_name(name),
      m_layer(layer),
      m_did(did),
      m_timer(name.c_str()),
      m_rx_only_params(kRxOnlyParamCount, m_rx_only_values, kRxOnlyDefs),
      m_fast_path_params(kFastPathParamCount, m_fast_path_values, kFastPathDefs) {
    m_stats.Reset();
    m_rx_only_params.Reset();
    m_fast_path_params.Reset();
    m_timer.m_callback = MakeCallback(this, &FeaturesControllerRxOnly::OnTimer);
    if (layer != nullptr) m_timer.SetManager(layer->GetTimerManager());
}

// The timer's callback is bound to this object, so the timer is stopped before the members go.
FeaturesControllerRxOnly::~FeaturesControllerRxOnly() { m_timer.Deactivate(); }

void FeaturesControllerRxOnly::OnTimer(unsigned int, void*) { SendRxOnlyDFOEMessage(); }

// Loads both groups, raises a timeout that is too short and then restarts the timer so that the
// new values take effect. A configured timeout of 5 is stored as 10, and the log line below then
// reports 10. The result is true in every case, also when the timeout had to be raised.
bool FeaturesControllerRxOnly::Reload(Options* options) {
    m_rx_only_params.LoadGroup(options, "DFOE");
    m_fast_path_params.LoadGroup(options, "RMT_FASTPATH");
    if (m_rx_only_params.GetUInt(kMulticastTimeoutSec) < kMinTimeoutSec) {
        TraceLevelPrintf(1,
                         "DFOE RX-ONLY -- timeout is less then %d seconds, changed to %d seconds\n",
                         static_cast<int>(kMinTimeoutSec), static_cast<int>(kMinTimeoutSec));
        m_rx_only_params.SetUInt(kMulticastTimeoutSec, kMinTimeoutSec);
    }
    // Must come after the minimum is applied, since the period is read from the parameter at the
    // start of the timer.
    RestartSending();
    ChannelLevelPrintf(&m_trace, 3,
                       "DFOE RX-ONLY -- Reload: RxOnly=%s,  Timeout=%ds, Base=0x%04x, "
                       "Bitmap=0x%04x\n",
                       m_rx_only_params.GetUInt(kRxOnlyMulticast) != 0 ? "enabled" : "disabled",
                       static_cast<int>(m_rx_only_params.GetUInt(kMulticastTimeoutSec)),
                       m_fast_path_params.GetUInt(kBase), m_fast_path_params.GetUInt(kBitmap));
    return true;
}

void FeaturesControllerRxOnly::SetTimerManager(Timer::Manager* manager) {
    m_timer.SetManager(manager);
}

void FeaturesControllerRxOnly::OnRemoteAcquired() {
    // The flag outlives the stop: while it is set, a later Reload, "enable" or "bounce" cannot
    // start the timer again.
    m_acquired = true;
    StopSending();
}

void FeaturesControllerRxOnly::OnRemoteOutOfNetwork() {
    // Cleared before the restart, because RestartSending refuses to start while the remote counts
    // as acquired.
    m_acquired = false;
    RestartSending();
}

void FeaturesControllerRxOnly::StopSending() {
    // A stopped timer returns early, so the OFF line is logged only when sending really ends.
    if (!m_timer.m_running) return;
    ChannelLevelPrintf(&m_trace, 3, "DFOE RX-ONLY -- OFF\n");
    m_timer.Deactivate();
}

// Stops first and then decides, so a call while the remote is acquired or the option is off leaves
// the timer stopped. When it does start, a timeout of 60 becomes a period of 60000.
void FeaturesControllerRxOnly::RestartSending() {
    StopSending();
    if (m_acquired || m_rx_only_params.GetUInt(kRxOnlyMulticast) == 0) return;
    m_timer.Start(m_rx_only_params.GetUInt(kMulticastTimeoutSec) * 1000u);
    ChannelLevelPrintf(&m_trace, 3, "DFOE RX-ONLY -- ON\n");
}

// Checks the device id, takes a buffer, appends the message in two parts and passes it to the
// layer. Up to the hand-over each failure returns early, counts one error, and releases the buffer
// if there is one.
void FeaturesControllerRxOnly::SendRxOnlyDFOEMessage() {
    if (m_did == 0) {
        TraceLevelPrintf(1,
                         "FeaturesControllerRxOnly::SendRxOnlyDFOEMessage() -- tried to send "
                         "message with null DID\n");
        m_stats.IncUInt(kPacketsErrors);
        return;
    }
    MssgBuf* buffer = MssgBuf::Allocate(kOwner, Dfoe::kHeadroom);
    if (buffer == nullptr) {
        TraceLevelPrintf(1,
                         "FeaturesControllerRxOnly::SendRxOnlyDFOEMessage() -- failed to allocate "
                         "MssgBuf\n");
        m_stats.IncUInt(kPacketsErrors);
        return;
    }
    const uint32_t base = m_fast_path_params.GetUInt(kBase);
    const uint32_t bitmap = m_fast_path_params.GetUInt(kBitmap);
    // The message comes as one block, header first and the record right behind it. It is appended
    // in two pieces so that each failure has its own log line; the second piece starts
    // kRxOnlyHeaderSize bytes in.
    const std::vector<uint8_t> message = Dfoe::BuildRxOnlyMessage(m_did, base, bitmap);
    if (!buffer->Append(Dfoe::kRxOnlyHeaderSize, message.data())) {
        TraceLevelPrintf(1,
                         "FeaturesControllerRxOnly::SendRxOnlyDFOEMessage() -- failed to allocate "
                         "DfoeRxOnlyMsg\n");
        MssgBuf::Release(buffer, kOwner);
        m_stats.IncUInt(kPacketsErrors);
        return;
    }
    if (!buffer->Append(Dfoe::kRxOnlyRecordSize, message.data() + Dfoe::kRxOnlyHeaderSize)) {
        TraceLevelPrintf(1,
                         "FeaturesControllerRxOnly::SendRxOnlyDFOEMessage() -- failed to allocate "
                         "DfoeRxOnlyMulticast\n");
        MssgBuf::Release(buffer, kOwner);
        m_stats.IncUInt(kPacketsErrors);
        return;
    }
    // Without a layer nobody takes the buffer, so it is released here. Once it has been passed to
    // the layer, this method does not touch it again.
    if (m_layer == nullptr) {
        MssgBuf::Release(buffer, kOwner);
        m_stats.IncUInt(kPacketsErrors);
    } else if (!m_layer->SendDfoeMssgMulticast(buffer)) {
        m_stats.IncUInt(kPacketsErrors);
    }
    // The masks shorten only the logged values to four hex digits: 0x12345 is shown as 0x2345,
    // while BuildRxOnlyMessage was given the full number.
    ChannelLevelPrintf(&m_trace, 7,
                       "DFOE RX-ONLY -- Send: Timeout=%ds, DID=%d, Base=0x%04x, Bitmap=0x%04x\n",
                       static_cast<int>(m_rx_only_params.GetUInt(kMulticastTimeoutSec)),
                       static_cast<int>(m_did), base & 0xFFFF, bitmap & 0xFFFF);
    m_stats.IncUInt(kPacketsSent);
}

// Here argv[0] is already the first word after the command name. The commands that change a
// setting alter only the parameter in memory and then the timer; a later Reload loads the groups
// again.
void FeaturesControllerRxOnly::HandleCommand(Writable* session, int argc,
                                             const char* const argv[]) {
    if (session == nullptr || !CheckCspAccess(session)) return;
    const char* word = argc >= 1 ? argv[0] : nullptr;
    if (word == nullptr) {
        // Active means the timer runs. Inactive means the option is on but the timer is stopped,
        // as when the remote is acquired. Disabled means the option is off.
        const char* state = m_timer.m_running                                 ? "%s is: Active\n"
                            : m_rx_only_params.GetUInt(kRxOnlyMulticast) != 0 ? "%s is: Inactive\n"
                                                                              : "%s is: Disabled\n";
        session->Printf(state, m_name.c_str());
        session->Printf(
            "Usage: params [rxonly|fastpath] | stats | debug [on|off|level] | enable | disable | "
            "timeout <value> | bounce\n");
    } else if (std::strcmp(word, "bounce") == 0) {
        RestartSending();
    } else if (std::strcmp(word, "enable") == 0) {
        m_rx_only_params.SetUInt(kRxOnlyMulticast, 1);
        RestartSending();
    } else if (std::strcmp(word, "disable") == 0) {
        m_rx_only_params.SetUInt(kRxOnlyMulticast, 0);
        StopSending();
    } else if (std::strcmp(word, "timeout") == 0) {
        if (argc < 2) {
            session->Printf("dfoerxonly timeout <value>\n");
            return;
        }
        // Text that does not begin with a number parses as 0 and is refused by the minimum below,
        // so the old timeout stays in force.
        const uint32_t value = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
        if (value < kMinTimeoutSec) {
            session->Printf("Timeout unchanged. Timeout should be >= 10 seconds\n");
            return;
        }
        m_rx_only_params.SetUInt(kMulticastTimeoutSec, value);
        RestartSending();
    } else if (std::strcmp(word, "params") == 0) {
        // Both words are dropped before the call, so the parameter set sees only what follows
        // "rxonly" or "fastpath".
        if (argc >= 2 && std::strcmp(argv[1], "rxonly") == 0)
            m_rx_only_params.HandleCommand(session, argc - 2, argv + 2);
        else if (argc >= 2 && std::strcmp(argv[1], "fastpath") == 0)
            m_fast_path_params.HandleCommand(session, argc - 2, argv + 2);
        else
            session->Printf("params rxonly|fastpath\n");
    } else if (std::strcmp(word, "stats") == 0) {
        m_stats.HandleCommand(session, argc - 1, argv + 1);
    } else if (std::strcmp(word, "debug") == 0 && argc == 2) {
        if (std::strcmp(argv[1], "off") == 0) {
            session->Printf("Quenching %s Debug output\n", m_name.c_str());
            m_trace.RemoveMember(session);
        } else {
            // "on" stands for level 3, which shows the ON, OFF and Reload lines logged at that
            // level. The line for each send is logged at 7.
            const int level = std::strcmp(argv[1], "on") == 0
                                  ? 3
                                  : static_cast<int>(std::strtol(argv[1], nullptr, 10));
            session->Printf("Enabling %s Debug output (DebugLevel:%d)\n", m_name.c_str(), level);
            m_trace.AddMember(level, session);
        }
    } else {
        session->Printf("%s", kDebugUsage);
    }
}

// Adapter for a plain function pointer: context carries the controller, and the command's own name
// is dropped from argv. A null context or an empty argv is ignored, and the result is 0 either
// way.
int FeaturesControllerRxOnly::Command(void* context, Writable* session, int argc,
                                      const char* const argv[]) {
    if (context != nullptr && argc >= 1)
        static_cast<FeaturesControllerRxOnly*>(context)->HandleCommand(session, argc - 1, argv + 1);
    return 0;
}

}  // namespace Morvane
