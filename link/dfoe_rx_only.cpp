/*
 * Takes frames apart one at a time: the link header is stripped, the device id compared, and the
 * records behind it are walked, each giving a base and bitmap to the handler. How far a frame gets
 * decides which one of the three counters it moves; a null buffer moves none. The console side
 * shows those counters and puts sessions on the trace channel that the receive path prints to.
 */
#include "link/dfoe_rx_only.h"

#include <cstdlib>
#include <cstring>

#include "drivers/fastpath/multicast_fp.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "link/dfoe_messages.h"
#include "mgmt/console_commands.h"

namespace Morvane {

namespace {

// Rows follow the order of the Counter enum, whose values are the indexes passed to IncUInt.
const ParamDef kCounterDefs[DfoeRxOnly::kCounterCount] = {
    {"packets_received", Value(0u)},
    {"packets_rejected", Value(0u)},
    {"packets_errors", Value(0u)},
};

}  // namespace

DfoeRxOnly::DfoeRxOnly(const char* name, uint32_t did)
    : m_counters(kCounterCount, m_counter_values, kCounterDefs),
      m_name(name != nullptr ? name : ""),
      m_did(did) {
    m_counters.Reset();
}

bool DfoeRxOnly::ProcessRxOnlyMessage(MssgBuf* buffer) {
    if (buffer == nullptr) return true;
    if (!buffer->StripFront(Dfoe::kLinkHeaderSize)) {
        TraceLevelPrintf(
            1, "DfoeRxOnly::ProcessRxOnlyMessage() -- failed to RemoveHeader: LLHeader\n");
        m_counters.IncUInt(kPacketsErrors);
    } else if (buffer->m_length < Dfoe::kRxOnlyHeaderSize) {
        TraceLevelPrintf(
            1, "DfoeRxOnly::ProcessRxOnlyMessage() -- failed to RemoveHeader: DfoeRxOnlyMsg\n");
        m_counters.IncUInt(kPacketsErrors);
    } else if (const uint32_t did = LoadBe32(buffer->Data() + 1); did != m_did) {
        // The id sits behind a type byte that is not checked: 0A 0B 0C 0D at offsets 1 to 4 reads
        // as 0x0A0B0C0D.
        ChannelLevelPrintf(&m_trace, 9, "DFOE RX-ONLY -- Rejected: DID=%u\n", did);
        m_counters.IncUInt(kPacketsRejected);
    } else {
        bool error = false;
        uint32_t at = Dfoe::kRxOnlyHeaderSize;
        const uint8_t* data = buffer->Data();
        while (at < buffer->m_length) {
            // The length of an unknown option is not known, so the walk cannot step over it.
            // Records before it stand, and the message still counts as received.
            if (data[at] != 0) {
                TraceLevelPrintf(1,
                                 "DfoeRxOnly::ProcessRxOnlyMessage() -- encountered unknown "
                                 "Rx-Only option: %d\n",
                                 data[at]);
                break;
            }
            // The loop condition keeps this unsigned difference from wrapping. In a 14-byte
            // message the first record fills offsets 5 to 9 and the 4 bytes left are too few: an
            // error, though the first pair was already handed on.
            if (buffer->m_length - at < Dfoe::kRxOnlyRecordSize) {
                TraceLevelPrintf(1,
                                 "DfoeRxOnly::ProcessRxOnlyMessage() -- invalid message size: "
                                 "DfoeRxOnlyMulticast\n");
                m_counters.IncUInt(kPacketsErrors);
                error = true;
                break;
            }
            const uint16_t base = LoadBe16(data + at + 1);
            const uint16_t bitmap = LoadBe16(data + at + 3);
            ChannelLevelPrintf(&m_trace, 7,
                               "DFOE RX-ONLY -- Received: DID=%u Base=0x%04x Bitmap=0x%04x\n",
                               m_did, base, bitmap);
            if (m_handler != nullptr) m_handler->SetRxOnlyMask(base, bitmap);
            at += Dfoe::kRxOnlyRecordSize;
        }
        if (!error) m_counters.IncUInt(kPacketsReceived);
    }
    // The branches above all meet here, so a buffer is released exactly once, whatever was found
    // in it.
    MssgBuf::Release(buffer, "DfoeRxOnly::ProcessRxOnlyMessage");
    return true;
}

void DfoeRxOnly::RejectInNetwork() {
    ChannelLevelPrintf(&m_trace, 9, "DFOE RX-ONLY -- Rejected: Remote already in network\n");
    m_counters.IncUInt(kPacketsRejected);
}

void DfoeRxOnly::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr || !CheckCspAccess(session)) return;
    if (argc >= 1 && std::strcmp(argv[0], "stats") == 0) {
        m_counters.HandleCommand(session, argc - 1, argv + 1);
    } else if (argc == 2 && std::strcmp(argv[0], "debug") == 0) {
        if (std::strcmp(argv[1], "off") == 0) {
            session->Printf("Quenching %s Debug output\n", m_name.c_str());
            m_trace.RemoveMember(session);
        } else {
            // A word without leading digits makes strtol return 0, so the session is still added,
            // at level 0.
            const int level = std::strcmp(argv[1], "on") == 0
                                  ? 3
                                  : static_cast<int>(std::strtol(argv[1], nullptr, 10));
            session->Printf("Enabling %s Debug output (DebugLevel:%d)\n", m_name.c_str(), level);
            m_trace.AddMember(level, session);
        }
    } else {
        session->Printf("Usage: stats|debug [on|off|level]\n");
    }
}

// argv[0] is the command's own word and is dropped before HandleCommand sees the rest.
int DfoeRxOnly::Command(void* context, Writable* session, int argc, const char* const argv[]) {
    if (context != nullptr && argc >= 1)
        static_cast<DfoeRxOnly*>(context)->HandleCommand(session, argc - 1, argv + 1);
    return 0;
}

}  // namespace Morvane
