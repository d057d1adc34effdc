/*
 * Wraps an owned SAR layer from both sides, so PushUp and PushDown each run twice for a segmented
 * message: once for the outside neighbour and once for the SAR layer calling back. The queue id,
 * kept in m_service_level, and m_inSarUp tell the two passes apart. Large messages take a separate
 * route, in which m_staging diverts the wrapped segments into a local queue until the whole set is
 * known to fit. Reload sets the segment size that cutting and slot counting depend on, and the
 * console functions show or change the settings.
 */
#include "oob/oobc/oobc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/core/byte_order.h"
#include "foundation/core/trace.h"
#include "foundation/loop/timer.h"
#include "foundation/options/group.h"
#include "mgmt/console_commands.h"

namespace Morvane {

namespace {

// Entries are looked up by ParamIndex, so their order must follow that enum.
const ParamDef kParamDefs[oobc::kParamCount] = {{"block_size", Value(256)}};
const ParamDef kStatDefs[oobc::kStatCount] = {{"dummy", Value(0)}};

constexpr const char kName[] = "oobc";
constexpr const char kNewOwner[] = "New for oobc";
constexpr const char kDone[] = "oobc done";
constexpr const char kSendFailed[] = "oobc Failed to send down pnew";
constexpr const char kCopyOwner[] = "oobc large message";
constexpr uint32_t kNewHeadroom = 128;

constexpr const char kUsage[] = "usage:\n stats|params|sar\n";
constexpr const char kSetUsage[] = "Usage: stats|params\n";
constexpr const char kHdlcHelp[] =
    "oobc hdlc subcommand:\nShow HDLC address:  oobc hdlc\nChange HDLC address: oobc hdlc set "
    "0x1234\n";

}  // namespace

oobc::oobc(Timer::Manager* timers)
    : Protocol(string(kName)),
      OpportunisticSending::Manager(string(kName)),
      m_params(kParamCount, m_paramValues, kParamDefs),
      m_stats(kStatCount, m_statValues, kStatDefs) {
    m_params.Reset();
    m_stats.Reset();
    // Both neighbours of the SAR layer are this object: segments it cuts arrive in PushDown and
    // messages it reassembles arrive in PushUp.
    m_sar.SetUpper(this);
    m_sar.SetLower(this);
    m_sar.SetManager(timers);
}

oobc::~oobc() = default;

bool oobc::Reload(Group* group, int32_t size) {
    Manager::Reload(group);
    m_params.ResetToDefaults();
    if (group) m_params.Load(group);
    // With size 0 and the default block_size, 256 - 10 gives segments of 246 bytes. The result is
    // checked before any SAR parameter is written, so a refused size leaves the old segmenting in
    // force, although m_params has been reloaded by then.
    const int32_t segment = (size != 0 ? size : m_params.GetInt(kBlockSize)) - kBlockOverhead;
    if (segment <= 0) {
        GetChannel().Printf("oobc::Reload: segment size %d refused\n", static_cast<int>(segment));
        return false;
    }
    ParamSet& sar = m_sar.GetParams();
    sar.SetInt(SAR::Layer::kRxPassthru, 0);
    sar.SetInt(SAR::Layer::kTxPassthru, 0);
    sar.SetInt(SAR::Layer::kTxSegmentSize, segment);
    return m_sar.StartTimer();
}

bool oobc::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    // The length test comes first because the marker is read from bytes 2 to 5. The mask ignores
    // the top bit and the low 18, so 0xFFE00000 and 0x7FE3FFFF both match while 0x7FE80000 does
    // not. Without the m_inSarUp test, a reassembled message with the marker at that offset would
    // be stripped again as a segment.
    if (!m_inSarUp && buffer->m_length >= kHeaderSize &&
        (LoadBe32(buffer->Data() + 2) & kMarkerMask) == kSegmentMarker) {
        if (!buffer->StripFront(kHeaderSize)) return false;
        buffer->m_service_level = kWholeMessage;
        m_inSarUp = true;
        const bool taken = m_sar.PushUp(buffer);
        m_inSarUp = false;
        return taken;
    }
    if (buffer->m_service_level == kWholeMessage) {
        if (buffer->m_length < kPrefixSize) return false;
        const uint32_t length = LoadBe16(buffer->Data());
        if (!buffer->StripFront(kPrefixSize)) return false;
        // Drops bytes beyond the stated length: 300 bytes behind a prefix of 290 go up as 290.
        if (buffer->m_length > length && length <= MssgBuf::kDataSize - buffer->m_headroom) {
            if (!buffer->Shorten(length)) return false;
        }
    }
    return m_upper ? m_upper->PushUp(buffer) : false;
}

bool oobc::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    const uint32_t queue = buffer->m_service_level;
    if (queue == kWholeMessage) {
        // Read before Prepend, which adds the prefix to m_length.
        const uint32_t length = buffer->m_length;
        if (buffer->m_headroom < kPrefixSize || !buffer->Prepend(kPrefixSize)) return false;
        StoreBe16(buffer->Data(), static_cast<uint16_t>(length));
        buffer->m_service_level = kSegmentNow;
        if (m_sar.PushDown(buffer)) return true;
        // Refused: the caller keeps the message as it gave it.
        if (buffer->StripFront(kPrefixSize)) buffer->m_service_level = kWholeMessage;
        return false;
    }
    // Answers true even if the segment is dropped on the way, since SendSegment has released it
    // and the caller must not touch it again.
    if (queue == kSegmentNow || queue == kSegmentQueued) {
        SendSegment(buffer);
        return true;
    }
    return m_lower ? m_lower->PushDown(buffer) : false;
}

void oobc::SendSegment(MssgBuf* segment) {
    const bool queued = segment->m_service_level == kSegmentQueued;
    MssgBuf* out = MssgBuf::Allocate(kNewOwner, kNewHeadroom);
    if (out == nullptr) {
        if (m_staging) m_stagingFailed = true;
        MssgBuf::Release(segment, kDone);
        return;
    }
    // The marker word on a 4-byte boundary: the data starts 2 bytes before one.
    const uintptr_t at = reinterpret_cast<uintptr_t>(out->Data());
    // If the data starts at an address with remainder 1 modulo 4, the headroom grows by 1, putting
    // the header at remainder 2 and the marker at 0. This works only while the buffer is empty,
    // because it moves where the data begins.
    out->m_headroom += static_cast<uint32_t>((4 - (at + 2) % 4) % 4);
    out->m_flags |= segment->m_flags & (kClearTextFlag | kForceToGoFlag);
    uint8_t header[kHeaderSize];
    StoreBe16(header, static_cast<uint16_t>(0x8000 | m_hdlcAddress));
    StoreBe32(header + 2, kSegmentMarker);
    if (!out->Append(kHeaderSize, header) || !out->Append(segment->m_length, segment->Data())) {
        // PushDown still reports success to the SAR layer, so this flag is how SendLargeMessage
        // learns that a segment is missing.
        if (m_staging) m_stagingFailed = true;
        MssgBuf::Release(out, kName);
        MssgBuf::Release(segment, kDone);
        return;
    }
    if (!queued) {
        if (m_lower == nullptr || !m_lower->PushDown(out)) MssgBuf::Release(out, kSendFailed);
    } else if (m_staging) {
        m_staging->PushBack(out);
    } else if (!CacheMessage(out)) {
        MssgBuf::Release(out, kName);
    }
    MssgBuf::Release(segment, kDone);
}

// Rounds up: at a segment size of 246, a 500-byte message is 502 with its prefix and needs (502 +
// 245) / 246 = 3 segments.
uint32_t oobc::SegmentCount(uint32_t length) {
    if (m_sar.GetParams().GetInt(SAR::Layer::kTxPassthru) != 0) return 1;
    const uint32_t size = m_sar.SegmentSize();
    return length <= size ? 1 : (length + size - 1) / size;
}

bool oobc::SendLargeMessage(MssgBuf* buffer) {
    if (buffer == nullptr || buffer->m_headroom < kPrefixSize) return false;
    // The prefix can cost a slot: 246 bytes of message at segment size 246 take two.
    const uint32_t count = SegmentCount(buffer->m_length + kPrefixSize);
    if (count > GetFreeSlots()) return false;
    // The SAR layer consumes what it cuts; it cuts a copy, so that a message
    // whose segments cannot all be queued is still the caller's to drop.
    MssgBuf* copy = MssgBuf::Clone(buffer, kCopyOwner);
    if (copy == nullptr) return false;
    if (!copy->Prepend(kPrefixSize)) {
        MssgBuf::Release(copy, kName);
        return false;
    }
    StoreBe16(copy->Data(), static_cast<uint16_t>(buffer->m_length));
    copy->m_service_level = kSegmentQueued;

    MssgQueue staged;
    // Points at a local queue, so it must be cleared before this function returns; until then
    // SendSegment parks segments there instead of caching them.
    m_staging = &staged;
    m_stagingFailed = false;
    const bool taken = m_sar.PushDown(copy);
    m_staging = nullptr;
    if (!taken) MssgBuf::Release(copy, kName);
    // Checks the slots again with the number of segments really produced, as the earlier count was
    // a prediction.
    const bool whole =
        taken && !m_stagingFailed && !staged.IsEmpty() && staged.Count() <= GetFreeSlots();
    // Empties the local queue in either case, caching the segments in order or releasing them.
    // Each is unlinked first, before it can join another queue.
    while (MssgBuf* segment = staged.First()) {
        staged.Remove(segment);
        if (!whole || !CacheMessage(segment)) MssgBuf::Release(segment, kName);
    }
    if (!whole) return false;
    MssgBuf::Release(buffer, kDone);
    return true;
}

// Serves both this layer's sets and the SAR layer's; Console picks which and skips the words
// already used.
int oobc::SetCommand(Writable* session, ParamSet& params, ParamSet& stats, int argc,
                     const char* const argv[]) {
    const char* word = argc > 0 ? argv[0] : nullptr;
    if (word && std::strcmp(word, "stats") == 0)
        return stats.HandleCommand(session, argc - 1, argv + 1);
    if (word && std::strcmp(word, "params") == 0)
        return params.HandleCommand(session, argc - 1, argv + 1);
    session->Printf("%s", kSetUsage);
    return 0;
}

int oobc::HdlcCommand(Writable* session, int argc, const char* const argv[]) {
    if (argc == 2) {
        session->Printf("HDLC Address: 0x%04X\n", static_cast<unsigned>(m_hdlcAddress));
        return 0;
    }
    // argc still counts "oobc" and "hdlc" here. An empty argument is turned away because strtoll
    // would read it as 0 and leave end on the terminator, passing the check below.
    if (argc == 4 && argv[2] && std::strcmp(argv[2], "set") == 0 && argv[3] && argv[3][0]) {
        char* end = nullptr;
        errno = 0;
        // Base 0 accepts 0x1234 as hexadecimal, 4660 as decimal and a leading 0 as octal. errno is
        // cleared beforehand because strtoll sets it only on failure.
        const long long value = std::strtoll(argv[3], &end, 0);
        // Only a whole number is taken; anything else gets the help text.
        if (errno == 0 && end && *end == '\0') {
            const auto address = static_cast<uint16_t>(value);
            session->Printf("Changing HDLC Address: 0x%04X to 0x%04X\n",
                            static_cast<unsigned>(m_hdlcAddress), static_cast<unsigned>(address));
            m_hdlcAddress = address;
            return 0;
        }
    }
    session->Printf("%s", kHdlcHelp);
    return 0;
}

int oobc::Console(Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    if (!CheckCspAccess(session)) return 0;
    if (argc < 2 || argv == nullptr || argv[1] == nullptr) {
        session->Printf("%s", kUsage);
        return 0;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "sar") == 0)
        return SetCommand(session, m_sar.GetParams(), m_sar.GetCounters(), argc - 2, argv + 2);
    if (std::strcmp(command, "hdlc") == 0) return HdlcCommand(session, argc, argv);
    if (std::strcmp(command, "help") == 0) {
        session->Printf("%s", kUsage);
        return 0;
    }
    // Any other word is tried as "stats" or "params" of this layer, and SetCommand prints its
    // usage if it is neither.
    return SetCommand(session, m_params, m_stats, argc - 1, argv + 1);
}

// The context must have been an oobc pointer when it became void*: with two base classes, a base
// pointer may hold a different address, which the cast back would not correct.
int oobc::ConsoleCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    auto* layer = static_cast<oobc*>(context);
    return layer ? layer->Console(session, argc, argv) : 0;
}

}  // namespace Morvane
