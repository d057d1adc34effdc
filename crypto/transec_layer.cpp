/*
 * Puts a four-byte length in front of outgoing frames and takes it off again when the frame cannot
 * be sent. PushDown calls InsertPrefix, then offers the frame to the lower layer, and on a refusal
 * strips what was added. Both count their outcomes in m_stats, which the console can show, while
 * Reload fills m_params from the options. The frame stays with the caller until the lower layer
 * accepts it.
 */
#include "crypto/transec_layer.h"

#include <cstring>

#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"

namespace Morvane {

namespace {

constexpr const char* kGroup = "TRANSEC";
constexpr const char* kUsage = "usage: transec_layer stats|params\r\n";
constexpr const char* kBypassText = "TransecLayer::InsertPrefix -- bypass packet\n";
// Per packet: only a debug level shows it.
constexpr int kBypassTraceLevel = 4;

// ParamIndex picks entries by position, so the order here has to follow that enum; the names
// double as option keys and console words.
const ParamDef kParamDefs[TransecLayer::kParamCount] = {
    {"enc_flag", Value(0)},
    {"inroute_firmware_transec", Value(1)},
};

const ParamDef kStatDefs[TransecLayer::kStatCount] = {
    {"prefix_inserted", Value(0u)}, {"prefix_bypassed", Value(0u)}, {"prefix_no_room", Value(0u)},
    {"tx_packets", Value(0u)},      {"tx_refused", Value(0u)},
};

}  // namespace

TransecLayer::TransecLayer(uint32_t instance)
    : Protocol("TransecLayer"),
      m_instance(instance),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs) {
    m_params.Reset();
    m_stats.Reset();
}

TransecLayer::~TransecLayer() = default;

bool TransecLayer::InsertPrefix(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (buffer->m_flags & kBypassFlag) {
        TraceLevelPrintf(kBypassTraceLevel, "%s", kBypassText);
        m_stats.IncUInt(kPrefixBypassed);
        return true;
    }
    // Read before Prepend, which makes m_length four larger: a 300-byte frame has to say 00 00 01
    // 2C, not 00 00 01 30.
    const uint32_t length = buffer->m_length;
    if (!buffer->Prepend(kPrefixSize)) {
        m_stats.IncUInt(kPrefixNoRoom);
        return false;
    }
    StoreBe32(buffer->Data(), length);
    m_stats.IncUInt(kPrefixInserted);
    return true;
}

bool TransecLayer::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    // Taken before the buffer is handed down, since the refusal path needs it to know whether
    // there are four bytes to strip.
    const bool bypass = (buffer->m_flags & kBypassFlag) != 0;
    if (!InsertPrefix(buffer)) return false;
    if (m_lower != nullptr && m_lower->PushDown(buffer)) {
        m_stats.IncUInt(kTxPackets);
        return true;
    }
    // The caller gets the frame back as it gave it.
    if (!bypass) static_cast<void>(buffer->StripFront(kPrefixSize));
    // Also reached with no lower layer; a frame without room never gets here and counts as
    // kPrefixNoRoom alone.
    m_stats.IncUInt(kTxRefused);
    return false;
}

bool TransecLayer::Reload(Options* options) {
    m_params.ResetToDefaults();
    m_params.LoadGroup(options, kGroup);
    return true;
}

int TransecLayer::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    if (argc >= 2 && argv != nullptr && argv[1] != nullptr) {
        if (strcmp(argv[1], "stats") == 0)
            return m_stats.HandleCommand(session, argc - 2, argv + 2);
        if (strcmp(argv[1], "params") == 0)
            return m_params.HandleCommand(session, argc - 2, argv + 2);
    }
    session->Printf("%s", kUsage);
    return 0;
}

int TransecLayer::Command(void* context, Writable* session, int argc, const char* const argv[]) {
    if (context == nullptr || argc < 0) return 0;
    return static_cast<TransecLayer*>(context)->HandleCommand(session, argc, argv);
}

}  // namespace Morvane
