/*
 * Turns received frames back into whole packets and pushes them to the upper layer. Process takes
 * over a frame and walks its pieces: packet id 0 is a whole packet and goes to Deliver, another id
 * goes to the PacketAssembler kept for it. That one holds segments by number until as many have
 * come as the last segment calls for, then Join strips their headers and copies them into one
 * buffer. Tick counts down the time since the latest frame and drops unfinished packets when it
 * runs out.
 */
#include "qos/distributor/assembler.h"

#include <cstring>
#include <new>
#include <string>

#include "foundation/core/hex_dump.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "qos/distributor/chop_stats.h"
#include "qos/distributor/header.h"

namespace Morvane::QoS::Distributor {

namespace {

// The entries are read by index through kObsoleteTimeout, kTrace and the rest, so their order has
// to match those constants. The timeout is in the unit that Tick receives.
const ParamDef kParamDefs[Assembler::kParamCount] = {
    {"obsolete_timeout", Value(120000)},
    {"trace", Value(0)},
    {"hexdump", Value(0)},
    {"trace_error", Value(0)},
};

const ParamDef kStatDefs[Assembler::kStatCount] = {
    {"num_no_chop", Value(0u)},
    {"num_assemble_succeed", Value(0u)},
    {"num_fail_key_match", Value(0u)},
    {"num_segment_id_conflict", Value(0u)},
    {"num_segment_id_invalid", Value(0u)},
    {"num_segment_missing", Value(0u)},
    {"num_segment_length_invalid", Value(0u)},
    {"num_packet_id_invalid", Value(0u)},
    {"num_drop_reset", Value(0u)},
    {"num_assemble_fail_other", Value(0u)},
};

constexpr uint32_t kPacketHeadroom = 128;

uint32_t Low32(const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

// The usual headroom, less where a packet of this length would not fit
// behind it.
uint32_t HeadroomFor(uint64_t length) {
    // A packet 100 bytes shorter than kDataSize gets 100 bytes of headroom instead of 128. From
    // kDataSize up the answer is 0, and the result of Append tells whether the bytes fitted.
    if (length + kPacketHeadroom <= MssgBuf::kDataSize) return kPacketHeadroom;
    return length >= MssgBuf::kDataSize ? 0 : static_cast<uint32_t>(MssgBuf::kDataSize - length);
}

// n bytes from the front of source to the end of target.
bool MoveBytes(MssgBuf* target, MssgBuf* source, uint32_t n) {
    // The copy has to come before the strip, which moves the front of source past these bytes.
    if (source->m_length < n || !target->Append(n, source->Data())) return false;
    return source->StripFront(n);
}

}  // namespace

// ---- PacketAssembler ----

PacketAssembler::PacketAssembler(int packet_id, Assembler* owner)
    : m_packet_id(packet_id), m_owner(owner) {
    Init();
}

PacketAssembler::~PacketAssembler() { Reset(); }

// Overwrites the slots without releasing them, so it is for a new object only; Reset is the way to
// empty a used one.
void PacketAssembler::Init() {
    for (int i = 0; i < kSegments; ++i) {
        m_segments[i] = nullptr;
        m_timestamps[i] = 0;
    }
    m_num_recv = 0;
    m_to_recv = -1;
    m_current_key = -1;
    m_max_segment_id = -1;
}

// Releases the held segments and goes back to the state for a new packet, with -1 meaning not
// known yet. The loop ends at m_max_segment_id, so a segment stored above that mark would leak;
// Assemble raises the mark before it stores.
void PacketAssembler::Reset() {
    for (int i = 0; i <= m_max_segment_id && i < kSegments; ++i) {
        if (m_segments[i] != nullptr) MssgBuf::Release(m_segments[i], "PacketAssembler::Reset()");
        m_segments[i] = nullptr;
        m_timestamps[i] = 0;
    }
    m_num_recv = 0;
    m_to_recv = -1;
    m_current_key = -1;
    m_max_segment_id = -1;
}

void PacketAssembler::TraceError(const char* error, const MssgBuf* segment) const {
    TraceLevelPrintf(1, "\nAssemble ERROR {%s} : PacketID {%d}", error, m_packet_id);
    TraceLevelPrintf(1,
                     "\nCurrent: m_num_recv{%d}, m_to_recv{%d}, m_current_key{%d}, "
                     "m_max_segment_id{%d}",
                     m_num_recv, m_to_recv, m_current_key, m_max_segment_id);
    for (int i = 0; i <= m_max_segment_id && i < kSegments; ++i) {
        const MssgBuf* held = m_segments[i];
        if (held == nullptr) continue;
        TraceLevelPrintf(1, "\nSegment [%d] Len {%d} Timestamp {%u}\n", i,
                         static_cast<int>(held->m_length), m_timestamps[i]);
        TraceHexDump(held->Data(), held->m_length);
    }
    TraceLevelPrintf(1, "\nNew Mssg Len {%d} Timestamp {%u}\n", static_cast<int>(segment->m_length),
                     GetTickMs());
    TraceHexDump(segment->Data(), segment->m_length);
}

// Takes over the segment whatever happens and returns a finished packet, or null while parts are
// missing or when Join failed. A segment that clashes with the packet in progress is not dropped:
// it discards what was collected and becomes the first segment of a new packet. With segments 0
// and 1 held under key 3, a segment of key 4 releases both and leaves one received.
MssgBuf* PacketAssembler::Assemble(MssgBuf* segment, const Header& header) {
    const int key = header.GetKey();
    const unsigned s = header.GetSegmentId();
    const char* error = nullptr;
    if (m_current_key != -1 && m_current_key != key) {
        m_owner->CountKeyMismatch();
        error = "Key mismatch";
    } else if (m_segments[s] != nullptr) {
        m_owner->CountSegmentIdConflict();
        error = "Segment ID conflict";
    } else if (m_to_recv != -1 && static_cast<int32_t>(s) >= m_to_recv) {
        // The last segment has already fixed the count: after a last segment 2, m_to_recv is 3 and
        // a segment 3 or above cannot belong.
        m_owner->CountSegmentIdInvalid();
        error = "Segment ID invalid";
    }
    if (error != nullptr) {
        // Traced before Reset so the log still shows the segments about to go.
        if (m_owner->TraceErrors()) TraceError(error, segment);
        Reset();
    }
    m_current_key = key;
    // Numbers start at 0, so a last segment 4 means five in all. It may arrive before the others.
    if (header.IsLastSegment()) m_to_recv = static_cast<int32_t>(s) + 1;
    if (static_cast<int32_t>(s) > m_max_segment_id) m_max_segment_id = static_cast<int32_t>(s);
    m_segments[s] = segment;
    if (m_owner->TraceErrors()) m_timestamps[s] = GetTickMs();
    ++m_num_recv;
    if (m_to_recv == -1 || m_num_recv < m_to_recv) return nullptr;
    // Join copies out of the held segments, so Reset may release them only afterwards. It also
    // clears the slots when Join failed, or the next packet with this id would run into them.
    MssgBuf* out = Join();
    Reset();
    return out;
}

MssgBuf* PacketAssembler::Join() {
    uint64_t total = 0;
    for (int i = 0; i < m_to_recv; ++i) {
        if (m_segments[i] != nullptr) total += m_segments[i]->m_length;
    }
    MssgBuf* out = MssgBuf::Allocate("PacketAssembler::Assemble", HeadroomFor(total));
    if (out == nullptr) return nullptr;
    for (int i = 0; i < m_to_recv; ++i) {
        MssgBuf* segment = m_segments[i];
        // The count can be right with a hole in the row. If 0 and 5 arrive first and then 2 as the
        // last, m_to_recv is 3 and three are held, but slot 1 is empty.
        if (segment == nullptr) {
            m_owner->CountSegmentMissing();
            MssgBuf::Release(out, "PacketAssembler::Assemble (2)");
            return nullptr;
        }
        if (i == 0) MssgBuf::CopyMeta(out, segment);
        const Header header(segment->Data());
        int64_t length;
        if (!header.HasLength()) {
            length = int64_t{segment->m_length} - Header::kShortSize;
            if (segment->m_length > 1) (void)segment->StripFront(Header::kShortSize);
        } else {
            length = segment->m_length >= Header::kLongSize ? header.GetLength() : -1;
            if (segment->m_length > 3) (void)segment->StripFront(Header::kLongSize);
        }
        // The header is already stripped, so m_length is the payload alone. A length field smaller
        // than that is accepted and the surplus bytes are left out; an empty segment is refused.
        if (length < 1 || length > segment->m_length) {
            m_owner->CountSegmentLengthInvalid();
            MssgBuf::Release(out, "PacketAssembler::Assemble (3)");
            return nullptr;
        }
        if (!out->Append(static_cast<uint32_t>(length), segment->Data())) {
            m_owner->CountFailOther();
            MssgBuf::Release(out, "PacketAssembler::Assemble (4)");
            return nullptr;
        }
    }
    return out;
}

bool PacketAssembler::PrintStatus(Writable* out) const {
    if (m_num_recv == 0 || out == nullptr) return false;
    std::string text;
    char line[128];
    char to_recv[16];
    if (m_to_recv == -1)
        std::snprintf(to_recv, sizeof to_recv, "UNKNOWN");
    else
        std::snprintf(to_recv, sizeof to_recv, "%u", static_cast<unsigned>(m_to_recv));
    std::snprintf(
        line, sizeof line, "\nPacketID[0x%-2X]: Key[%-1u] Rexed[%-3u] ToRx[%-7s] MaxSegID[%-3u]",
        static_cast<unsigned>(m_packet_id), static_cast<unsigned>(m_current_key),
        static_cast<unsigned>(m_num_recv), to_recv, static_cast<unsigned>(m_max_segment_id));
    text += line;
    for (int i = 0; i <= m_max_segment_id && i < kSegments; ++i) {
        if (m_segments[i] == nullptr) continue;
        std::snprintf(line, sizeof line, "\nSegment[%u]: Len[%d] ", static_cast<unsigned>(i),
                      static_cast<int>(m_segments[i]->m_length));
        text += line;
        if (m_timestamps[i] != 0) {
            std::snprintf(line, sizeof line, "Timestamp[%u] ", m_timestamps[i]);
            text += line;
        }
    }
    out->Printf("%s", text.c_str());
    return true;
}

// ---- Assembler ----

Assembler::Assembler()
    : m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs) {
    m_params.Reset();
    m_stats.Reset();
}

Assembler::~Assembler() {
    for (PacketAssembler*& assembler : m_assemblers) {
        delete assembler;
        assembler = nullptr;
    }
}

void Assembler::Deliver(MssgBuf* packet, AssemblerCore* core, const char* releaser) {
    Protocol* upper = core->GetUpperLayer();
    // A true PushUp hands the packet on; after false it is still ours and has to be released.
    if (upper == nullptr || !upper->PushUp(packet)) {
        core->GetChopStats().IncUInt(kRxFailPushUp);
        MssgBuf::Release(packet, releaser);
    }
}

void Assembler::Process(MssgBuf* frame, AssemblerCore* core) {
    if (frame == nullptr) return;
    // A frame restarts the countdown whatever packet id it carries, so time runs out only after a
    // pause in the traffic as a whole.
    m_countdown = m_params.GetInt(kObsoleteTimeout);
    if (core == nullptr) {
        m_stats.IncUInt(kNumAssembleFailOther);
        MssgBuf::Release(frame, "Assembler::Process (1)");
        return;
    }
    const bool trace = m_params.GetInt(kTrace) != 0;
    if (m_params.GetInt(kHexdump) != 0) TraceHexDump(frame->Data(), frame->m_length);
    if (trace)
        TraceLevelPrintf(1, "\nAssembler Process %d bytes [Mssg 0x%X]",
                         static_cast<int>(frame->m_length), Low32(frame));
    ParamSet& chop = core->GetChopStats();
    // A frame may carry several pieces in a row. A rest no longer than a short header can hold no
    // data and is released after the loop.
    while (frame->m_length > Header::kShortSize) {
        const Header header(frame->Data());
        if (header.IsEndMarker()) {
            MssgBuf::Release(frame, "Assembler::Process (3)");
            return;
        }
        const int id = header.GetPacketId();
        if (id == 0) {
            m_stats.IncUInt(kNumNoChop);
            chop.IncUInt(kRxNoChop);
            // Without a length field the packet reaches to the end of the frame, so the frame
            // itself goes up and nothing is copied.
            if (!header.HasLength()) {
                (void)frame->StripFront(Header::kShortSize);
                if (trace)
                    TraceLevelPrintf(1, "\nAssembler PushUp %d bytes [Mssg 0x%X]",
                                     static_cast<int>(frame->m_length), Low32(frame));
                Deliver(frame, core, "Assembler::Process (4)");
                return;
            }
            // Three bytes left hold no length field.
            const uint32_t n = frame->m_length >= Header::kLongSize ? header.GetLength() : 0;
            // The subtraction counts on the first test: with fewer bytes than a long header there
            // is no rest to compare with n.
            if (frame->m_length < Header::kLongSize || frame->m_length - Header::kLongSize < n) {
                m_stats.IncUInt(kNumSegmentLengthInvalid);
                MssgBuf::Release(frame, "Assembler::Process (5)");
                return;
            }
            (void)frame->StripFront(Header::kLongSize);
            MssgBuf* packet = MssgBuf::Allocate("Assembler::Process (6)", HeadroomFor(n));
            if (packet == nullptr) {
                m_stats.IncUInt(kNumAssembleFailOther);
                MssgBuf::Release(frame, "Assembler::Process (7)");
                return;
            }
            MssgBuf::CopyMeta(packet, frame);
            if (!MoveBytes(packet, frame, n)) {
                MssgBuf::Release(packet, "Assembler::Process (8)");
                MssgBuf::Release(frame, "Assembler::Process (9)");
                return;
            }
            if (trace) {
                TraceLevelPrintf(1, "\nAssembler PushUp %d bytes [Mssg 0x%X]",
                                 static_cast<int>(packet->m_length), Low32(packet));
                TraceLevelPrintf(1, "\n");
                TraceHexDump(packet->Data(), packet->m_length);
            }
            Deliver(packet, core, "Assembler::Process (10)");
            continue;
        }

        chop.IncUInt(kRxChopped);
        PacketAssembler*& assembler = m_assemblers[id];
        // Made on the first segment with this id and then kept; a finished packet only empties it.
        if (assembler == nullptr) assembler = new (std::nothrow) PacketAssembler(id, this);
        if (assembler == nullptr) {
            m_stats.IncUInt(kNumAssembleFailOther);
            MssgBuf::Release(frame, "Assembler::Process (11)");
            return;
        }
        if (!header.HasLength()) {
            // The frame becomes the segment with its header still on, since Join reads the header
            // again. It now belongs to the assembler, so the function returns without touching it.
            MssgBuf* out = assembler->Assemble(frame, header);
            if (out != nullptr) {
                m_stats.IncUInt(kNumAssembleSucceed);
                if (trace)
                    TraceLevelPrintf(1, "\nAssembler PushUp %d bytes [Mssg 0x%X]",
                                     static_cast<int>(out->m_length), Low32(out));
                Deliver(out, core, "Assembler::Process (12)");
            }
            return;
        }
        // The header is copied along because Join expects it: a length of 100 moves 100 +
        // kLongSize bytes. When the length field is cut off, n is kLongSize, which exceeds the
        // frame and is refused below.
        const uint32_t n = frame->m_length >= Header::kLongSize
                               ? static_cast<uint32_t>(header.GetLength()) + Header::kLongSize
                               : Header::kLongSize;
        if (n > frame->m_length) {
            m_stats.IncUInt(kNumSegmentLengthInvalid);
            MssgBuf::Release(frame, "Assembler::Process (13)");
            return;
        }
        MssgBuf* segment = MssgBuf::Allocate("Assembler::Process (13)", HeadroomFor(n));
        if (segment == nullptr) {
            m_stats.IncUInt(kNumAssembleFailOther);
            MssgBuf::Release(frame, "Assembler::Process (14)");
            return;
        }
        MssgBuf::CopyMeta(segment, frame);
        if (!MoveBytes(segment, frame, n)) {
            MssgBuf::Release(segment, "Assembler::Process (15)");
            MssgBuf::Release(frame, "Assembler::Process (16)");
            return;
        }
        // The header is read from the copy, as the front of the frame has moved on to the next
        // piece.
        MssgBuf* out = assembler->Assemble(segment, Header(segment->Data()));
        if (out != nullptr) {
            m_stats.IncUInt(kNumAssembleSucceed);
            if (trace)
                TraceLevelPrintf(1, "\nAssembler PushUp %d bytes [Mssg 0x%X]",
                                 static_cast<int>(out->m_length), Low32(out));
            Deliver(out, core, "Assembler::Process (17)");
        }
    }
    MssgBuf::Release(frame, "Assembler::Process (2)");
}

void Assembler::PrintStatus(Writable* out) const {
    if (out == nullptr) return;
    bool printed = false;
    for (const PacketAssembler* assembler : m_assemblers) {
        if (assembler != nullptr && assembler->PrintStatus(out)) printed = true;
    }
    if (!printed) out->Printf("No Packet ID in re-assemble process\n");
}

// Drops the packets still being collected, one count each in num_drop_reset, and leaves the
// assemblers in their slots for reuse. Both the timeout and the console command reset end up here.
void Assembler::ResetIncomplete() {
    for (PacketAssembler* assembler : m_assemblers) {
        if (assembler == nullptr || assembler->IsEmpty()) continue;
        m_stats.IncUInt(kNumDropReset);
        assembler->Reset();
    }
}

void Assembler::Tick(uint32_t elapsed) {
    // 0 means stopped, so an obsolete_timeout of 0 or less turns the timeout off.
    if (m_countdown <= 0) return;
    // Taken in 64 bits because elapsed may be larger than a signed 32-bit value can hold.
    const int64_t left = int64_t{m_countdown} - elapsed;
    if (left > 0) {
        m_countdown = static_cast<int32_t>(left);
        return;
    }
    m_countdown = 0;
    ResetIncomplete();
}

int Assembler::Console(Writable* out, int argc, const char* const argv[]) {
    if (out == nullptr) return 0;
    // No arguments give an empty word, which matches no command and prints the usage. The calls
    // with argc - 1 and argv + 1 are therefore reached with at least one argument.
    const char* word = argc >= 1 && argv != nullptr ? argv[0] : "";
    if (std::strcmp(word, "params") == 0) return m_params.HandleCommand(out, argc - 1, argv + 1);
    if (std::strcmp(word, "stats") == 0) return m_stats.HandleCommand(out, argc - 1, argv + 1);
    if (std::strcmp(word, "status") == 0) {
        PrintStatus(out);
    } else if (std::strcmp(word, "reset") == 0) {
        ResetIncomplete();
    } else {
        out->Printf("Usage: params|stats|status|reset");
    }
    return 0;
}

}  // namespace Morvane::QoS::Distributor
