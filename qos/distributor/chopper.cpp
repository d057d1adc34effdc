/*
 * Cuts packets into segments with headers, packs them into frames and hands the frames out one by
 * one. CanAccept comes first, since a packet of several segments gets its id there, and Push takes
 * that id along. Push runs ChopInto on the current cache and then, for what is left, on the next
 * one; GetFrame drains the current cache and swaps the two once its partial frame has left. Both
 * then work the state out anew from the caches and report a change to the owner, while TIMEOUT
 * comes from the timer alone.
 */
#include "qos/distributor/chopper.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "foundation/core/hex_dump.h"
#include "foundation/core/random_below.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "qos/distributor/header.h"
#include "qos/distributor/packet_id_mgr.h"

namespace Morvane::QoS::Distributor {

namespace {

// In the order of ParamIndex. The values are signed because the code sets and reads them with
// SetInt and GetInt.
const ParamDef kParamDefs[Chopper::kParamCount] = {
    {"payload_size", Value(0)},
    {"time_out", Value(0)},
    {"hexdump", Value(0)},
};

// In the order of StatIndex, and unsigned because they are counted with IncUInt.
const ParamDef kStatDefs[Chopper::kStatCount] = {
    {"num_processed", Value(0u)},      {"fail_process", Value(0u)},
    {"fail_segment_id", Value(0u)},    {"fail_packet_id", Value(0u)},
    {"fail_partial", Value(0u)},       {"fail_other", Value(0u)},
    {"drop_invalid_size", Value(0u)},  {"num_auto_reset", Value(0u)},
    {"num_mssg_return", Value(0u)},    {"num_full_return", Value(0u)},
    {"num_partial_return", Value(0u)}, {"num_timeout_return", Value(0u)},
};

constexpr const char kPartialReleaser[] = "ChopperCache";

// Frames outlive their chopper in the pool's records of owner and releaser,
// so the names they point at are kept for the life of the process.
const char* Intern(const std::string& name) {
    // Never deleted, so the names also outlast static destruction. A set does not move its
    // elements on insertion, so pointers handed out earlier stay valid.
    static auto* names = new std::set<std::string>();
    return names->insert(name).first->c_str();
}

// Level 3 and key 14 give "Chopper_SL3_14"; without an owner the level shows as 0. The constructor
// calls this, so the owner must be able to answer GetId by then.
std::string NameOf(ChopperOwner* owner, uint16_t key) {
    char name[48];
    std::snprintf(name, sizeof name, "Chopper_SL%u_%u", owner ? owner->GetId() : 0u,
                  static_cast<unsigned>(key));
    return name;
}

uint32_t NextToken() {
    static uint32_t last = 0;
    // Skips 0 when the counter wraps: after 4294967295 comes 1.
    if (++last == 0) ++last;
    return last;
}

uint32_t Low32(const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

// Whether n more bytes fit behind the data already there. The sum is taken in 64 bits so that it
// cannot wrap.
bool Fits(const MssgBuf* buffer, uint32_t n) {
    return uint64_t{buffer->m_headroom} + buffer->m_length + n <= MssgBuf::kDataSize;
}

}  // namespace

// ---- Cache ----

Chopper::Cache::Cache(const char* name)
    : m_full(Morvane::string::Concat(name, "_FullSegments")),
      m_queue_name(Intern(m_full.GetName().c_str())) {}

Chopper::Cache::~Cache() { Clear(); }

// Gives no packet ids back: a caller that still has to free one must do so first, while the header
// holding it can be read.
void Chopper::Cache::Clear() {
    while (MssgBuf* frame = m_full.First()) MssgBuf::Release(m_full.Remove(frame), m_queue_name);
    if (m_partial != nullptr) MssgBuf::Release(m_partial, kPartialReleaser);
    m_partial = nullptr;
}

// ---- Chopper ----

Chopper::Chopper(uint16_t key, ChopperOwner* owner, DestPacketIdMgr* id_mgr, uint32_t payload_size,
                 uint32_t timeout_ms)
    : Timer::Oneshot(NameOf(owner, key).c_str()),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_key(key),
      m_owner(owner),
      m_id_mgr(id_mgr),
      m_payload_size(payload_size),
      m_timeout(timeout_ms),
      m_name(Intern(NameOf(owner, key))),
      m_cache1(Intern(NameOf(owner, key) + "_Cache1")),
      m_cache2(Intern(NameOf(owner, key) + "_Cache2")),
      m_current(&m_cache1),
      m_next(&m_cache2),
      m_token(NextToken()) {
    m_params.Reset();
    m_stats.Reset();
    // Cutting and waiting go by m_payload_size and m_timeout, not by these two entries.
    m_params.SetInt(kPayloadSize, static_cast<int32_t>(payload_size));
    m_params.SetInt(kTimeOut, static_cast<int32_t>(timeout_ms));
}

// The ids are read out of the frames, so they must be freed before Clear releases those. The cache
// destructors clear once more and then find nothing.
Chopper::~Chopper() {
    if (m_cache1.m_partial) FreeIdOfFirstHeader(m_cache1.m_partial);
    if (m_cache2.m_partial) FreeIdOfFirstHeader(m_cache2.m_partial);
    m_cache1.Clear();
    m_cache2.Clear();
}

const char* Chopper::StateText(uint32_t state) {
    switch (state) {
        case IDLE:
            return "IDLE";
        case PARTIAL:
            return "PARTIAL";
        case FULL_READY:
            return "FULL_READY";
        case TIMEOUT:
            return "TIMEOUT";
        default:
            return "INVALID";
    }
}

// The new state is stored before the owner is told, so GetState already returns it inside the
// callback. Setting the same state again is not reported.
void Chopper::SetState(State state) {
    if (state == m_state) return;
    m_state = state;
    if (m_owner != nullptr) m_owner->OnChopperStateChange(this);
}

// An id of 0 or below stands for none, so callers may pass on whatever they have without a check.
void Chopper::FreeId(int id) {
    if (id > 0 && m_id_mgr != nullptr) m_id_mgr->Free(id);
}

// Looking at the first header is enough: the last segment of a packet with an id opens its partial
// frame, and the segments appended after it belong to later packets.
void Chopper::FreeIdOfFirstHeader(const MssgBuf* frame) {
    if (frame->m_length < 1) return;
    FreeId(Header::PacketIdOf(frame->Data()));
}

void Chopper::OnTimeout(uint32_t) { SetState(TIMEOUT); }

uint32_t Chopper::FramesHeld() const { return m_current->FramesHeld() + m_next->FramesHeld(); }

// Never yields TIMEOUT, so the next successful Push or GetFrame replaces that state with one taken
// from the caches.
Chopper::State Chopper::ComputeState() const {
    // The next cache is filled only when the current one could not take a whole packet, so the
    // current frames need wait no longer.
    if (m_next->Holds()) return FULL_READY;
    if (!m_current->m_full.IsEmpty()) return FULL_READY;
    if (m_current->m_partial == nullptr) return IDLE;
    // Another segment needs 4 header bytes and at least 1 of data. With P = 100, a partial frame
    // of 95 bytes still waits, while one of 96 is ready. Signed arithmetic keeps a frame longer
    // than P from wrapping to a large remainder.
    return int64_t{m_payload_size} - m_current->m_partial->m_length > 4 ? PARTIAL : FULL_READY;
}

MssgBuf* Chopper::FreshFrame(const MssgBuf* packet, uint32_t extra) const {
    MssgBuf* frame = MssgBuf::Allocate(m_name, kFrameHeadroom);
    if (frame == nullptr) return nullptr;
    // Moves the data start up to a multiple of 4, then adds the extra bytes: a start 1 past a
    // multiple moves by 3, an aligned one by 0. If the result would lie outside the buffer, the
    // headroom stays as allocated.
    const uint32_t misalign = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(frame->Data()) & 3);
    const uint32_t offset = frame->m_headroom + ((4 - misalign) & 3) + extra + m_extra_headroom;
    if (offset <= MssgBuf::kDataSize - 1) frame->m_headroom = offset;
    frame->m_length = 0;
    MssgBuf::CopyMeta(frame, packet);
    return frame;
}

// Not a mere query: an id allocated here stays taken until a failing chop frees it or the packet's
// last frame leaves through GetFrame.
bool Chopper::CanAccept(MssgBuf* packet, int* packet_id) {
    if (packet_id != nullptr) *packet_id = 0;
    if (m_busy || packet == nullptr) return false;
    const int64_t p = m_payload_size;
    // The key is the HDLC address x 2 plus a flag bit, so above 1 means there is an address. This
    // agrees with the E that ChopInto takes from the packet as long as packets reach the chopper
    // of their own key.
    const int64_t e = m_key > 1 ? 2 : 0;
    if (p - 4 - e < 1) {
        // Too small a payload for one data byte behind a long header.
        m_stats.IncUInt(kFailOther);
        return false;
    }
    // Full frames without a partial one lack the segment that ends their packet, so the cache is
    // emptied and the id freed, here from the first full frame.
    for (Cache* cache : {m_current, m_next}) {
        if (!cache->m_full.IsEmpty() && cache->m_partial == nullptr) {
            m_stats.IncUInt(kNumAutoReset);
            FreeIdOfFirstHeader(cache->m_full.First());
            cache->Clear();
        }
    }
    const int64_t l = packet->m_length;
    // The current cache is closed by now, so the packet must fit whole, with its long header, into
    // the partial frame of the next one.
    if (m_next->Holds()) return l + m_next->PartialLength() + 4 <= p - e;
    // Whether an empty cache needs more than one segment. With P = 100 and E = 0, 98 bytes fill
    // one short-form frame and 96 one long-form frame, but 97 are too few for the first and too
    // many for the second. With E = 2 the same happens at 95, and everything above 96 is split.
    bool multi = l > p - 2 || l == p - 3;
    if (e != 0) multi = multi || l == p - 2 || l == p - 5;
    if (m_current->Holds()) {
        const int64_t room = p - e - m_current->PartialLength();
        // 5 is a long header plus one data byte. From there on the packet starts in the current
        // partial frame and is split if it does not fit whole; below that it goes to the empty
        // next cache, where the test for multi decides.
        if (room >= 5) {
            if (l + 4 <= room) return true;
        } else if (!multi) {
            return true;
        }
    } else if (!multi) {
        return true;
    }
    const int id = m_id_mgr ? m_id_mgr->Allocate(m_token) : -1;
    if (id > 0) {
        if (packet_id != nullptr) *packet_id = id;
        return true;
    }
    m_stats.IncUInt(kFailPacketId);
    return false;
}

// The cache was empty when the filling began, so clearing it drops frames of the failed packet
// only.
bool Chopper::FailFull(Cache* cache, MssgBuf* frame, int packet_id, int stat) {
    if (frame != nullptr) MssgBuf::Release(frame, m_name);
    FreeId(packet_id);
    cache->Clear();
    m_stats.IncUInt(stat);
    return false;
}

bool Chopper::FillFullFrames(Cache* cache, MssgBuf* packet, int packet_id, unsigned key,
                             unsigned* segment_id, int32_t c2, int32_t c4) {
    const uint32_t e = packet->m_sat_mac_id != 0 ? 2 : 0;
    // With P = 100 and E = 0, c2 is 98: a packet of 200 bytes gives two full frames here and
    // leaves 4 bytes for the partial frame that ChopInto makes.
    while (packet->m_length >= static_cast<uint32_t>(c2)) {
        MssgBuf* frame = FreshFrame(packet, e);
        if (frame == nullptr) return FailFull(cache, nullptr, packet_id, kFailOther);
        if (!frame->Append(Header::kShortSize))
            return FailFull(cache, frame, packet_id, kFailOther);
        if (*segment_id > Header::kMaxSegmentId)
            return FailFull(cache, frame, packet_id, kFailSegmentId);
        const bool last = packet->m_length == static_cast<uint32_t>(c2);
        if (!Header(frame->Data()).Set(packet_id, key, last, (*segment_id)++))
            return FailFull(cache, frame, packet_id, kFailOther);
        if (!frame->Append(c2, packet->Data()) || !packet->StripFront(c2))
            return FailFull(cache, frame, packet_id, kFailOther);
        if (last) {
            MssgBuf::AddCounters(frame->m_counters, packet);
            // The frame with the last segment becomes the partial one although it is full, because
            // GetFrame frees the packet id when a partial frame leaves.
            cache->m_partial = frame;
        } else {
            cache->m_full.PushBack(frame);
        }
    }
    // More than a long-form segment holds, yet less than a short-form one: of 97 bytes with c4 =
    // 96, 96 go out here and 1 stays behind to open the partial frame.
    if (packet->m_length > static_cast<uint32_t>(c4)) {
        MssgBuf* frame = FreshFrame(packet, e);
        if (frame == nullptr) return FailFull(cache, nullptr, packet_id, kFailOther);
        if (!frame->Append(Header::kLongSize)) return FailFull(cache, frame, packet_id, kFailOther);
        if (*segment_id > Header::kMaxSegmentId)
            return FailFull(cache, frame, packet_id, kFailSegmentId);
        if (!Header(frame->Data()).SetWithLength(packet_id, key, 0, (*segment_id)++, c4))
            return FailFull(cache, frame, packet_id, kFailOther);
        if (!frame->Append(c4, packet->Data()) || !packet->StripFront(c4))
            return FailFull(cache, frame, packet_id, kFailOther);
        cache->m_full.PushBack(frame);
    }
    return true;
}

bool Chopper::ChopInto(Cache* cache, MssgBuf* packet, int packet_id, unsigned key,
                       unsigned* segment_id, bool must_finish) {
    if (cache == nullptr || packet == nullptr || segment_id == nullptr) return false;
    const int32_t e = packet->m_sat_mac_id != 0 ? 2 : 0;
    const int32_t c2 = static_cast<int32_t>(m_payload_size) - 2 - e;
    const int32_t c4 = c2 - 2;
    if (c4 < 1) {
        FreeId(packet_id);
        m_stats.IncUInt(kFailOther);
        return false;
    }
    // Full frames are cut only into an empty cache; behind an existing partial frame they would
    // leave before it, since GetFrame empties the queue first.
    if (!cache->Holds() && !FillFullFrames(cache, packet, packet_id, key, segment_id, c2, c4))
        return false;

    const bool had_partial = cache->m_partial != nullptr;
    const uint32_t l = packet->m_length;
    if (l == 0) return true;
    // With c4 = 96 and a partial frame of 40 bytes, 56 data bytes fit, as 40 + 4 + 56 = 100. Of 60
    // bytes left, 56 go in here and 4 pass to the next cache.
    const int32_t room = c4 - static_cast<int32_t>(cache->PartialLength());
    int stat = kDropInvalidSize;
    if (room <= 0) {
        // A full frame is no failure in the current cache: Push sees the data left over and turns
        // to the next one.
        if (!must_finish) return true;
    } else if (!(must_finish && l > static_cast<uint32_t>(room))) {
        stat = kFailPartial;
        MssgBuf* frame = cache->m_partial;
        if (frame == nullptr) frame = cache->m_partial = FreshFrame(packet, e);
        if (frame != nullptr && frame->Append(Header::kLongSize)) {
            const uint32_t n = l < static_cast<uint32_t>(room) ? l : static_cast<uint32_t>(room);
            const bool last = n == l;
            uint8_t* at = frame->Data() + frame->m_length - Header::kLongSize;
            // Checked before the packet is touched. On failure the header just appended is cut off
            // again, so the segments already in the frame stay intact.
            if (Header(at).SetWithLength(packet_id, key, last, *segment_id, n) && Fits(frame, n)) {
                ++*segment_id;
                (void)frame->Append(n, packet->Data());
                (void)packet->StripFront(n);
                // Counted with the last segment only, so a packet spread over several frames adds
                // its counters once.
                if (last) MssgBuf::AddCounters(frame->m_counters, packet);
                return true;
            }
            (void)frame->Shorten(frame->m_length - Header::kLongSize);
        }
    }
    FreeId(packet_id);
    m_stats.IncUInt(stat);
    // A partial frame that was there before holds other packets' segments and is kept.
    if (!had_partial) cache->Clear();
    return false;
}

bool Chopper::Push(MssgBuf* packet, int packet_id) {
    m_stats.IncUInt(kNumProcessed);
    if (packet == nullptr) {
        m_stats.IncUInt(kFailProcess);
        return false;
    }
    // Drawn once per packet, so all its segments carry the same bit. The segment number likewise
    // runs on from the first cache into the second.
    const unsigned key = static_cast<unsigned>(RandomDrawValue()) & 1;
    unsigned segment_id = 0;
    bool ok = true;
    if (packet->m_length > 0) {
        ok = ChopInto(m_current, packet, packet_id, key, &segment_id, false);
        if (packet->m_length > 0) {
            if (!ok) {
                m_stats.IncUInt(kFailProcess);
                return false;
            }
            ok = ChopInto(m_next, packet, packet_id, key, &segment_id, true);
        }
    }
    if (ok && packet->m_length == 0) {
        SetState(ComputeState());
        // A running timer is left alone, so later packets do not prolong the wait of the one that
        // opened the frame.
        if (m_state == PARTIAL && !IsActive()) Start(m_timeout);
        return true;
    }
    m_stats.IncUInt(kFailProcess);
    return false;
}

MssgBuf* Chopper::GetFrame() {
    // Kept because SetState overwrites it below, while the return counters go by the state in
    // which the frame was taken.
    const State old = m_state;
    MssgBuf* frame = nullptr;
    if (!m_current->m_full.IsEmpty()) {
        frame = m_current->m_full.Remove(m_current->m_full.First());
    } else if (m_current->m_partial != nullptr) {
        frame = m_current->m_partial;
        // The id must be read before the frame goes to the caller, who may release it.
        FreeIdOfFirstHeader(frame);
        m_current->m_partial = nullptr;
        // The next cache becomes the one to send from, and the emptied one takes its place.
        if (m_next->Holds()) {
            Cache* was = m_current;
            m_current = m_next;
            m_next = was;
        }
    }
    SetState(ComputeState());
    if (frame == nullptr) return nullptr;
    if (m_params.GetInt(kHexdump) != 0) TraceHexDump(frame->Data(), frame->m_length);
    m_stats.IncUInt(kNumMssgReturn);
    if (old == FULL_READY) m_stats.IncUInt(kNumFullReturn);
    if (old == TIMEOUT) m_stats.IncUInt(kNumTimeoutReturn);
    if (old == PARTIAL) m_stats.IncUInt(kNumPartialReturn);
    // The partial frame now waiting gets the whole timeout, whatever was left of the old wait.
    if (m_state == PARTIAL) RestartWait();
    return frame;
}

void Chopper::RestartWait() {
    // Frames leave many to a millisecond: queuing the timer again for the
    // due time it has, where it would land in the same place, is left out.
    const uint32_t now = GetTickMs();
    Timer::Manager* manager = GetManager();
    if (manager && m_base == now && m_interval == m_timeout && manager->WouldKeepPlace(this, now)) {
        return;
    }
    Activate(now, m_timeout);
}

bool Chopper::HoldsSessionTag(uint32_t tag) const {
    for (const Cache* cache : {&m_cache1, &m_cache2}) {
        for (MssgBuf* frame = cache->m_full.First(); frame; frame = cache->m_full.Next(frame)) {
            if (frame->m_packet_id == tag) return true;
        }
        if (cache->m_partial != nullptr && cache->m_partial->m_packet_id == tag) return true;
    }
    return false;
}

void Chopper::PrintStatus(Writable* out) const {
    if (out == nullptr) return;
    char ids[2][16];
    const Cache* caches[2] = {m_current, m_next};
    for (int i = 0; i < 2; ++i) {
        const MssgBuf* partial = caches[i]->m_partial;
        // The id shown is the one that is freed when this frame leaves; 0, for a packet of one
        // segment, prints as N/A.
        const int id = partial && partial->m_length > 0 ? Header::PacketIdOf(partial->Data()) : 0;
        if (id > 0)
            std::snprintf(ids[i], sizeof ids[i], "%d", id);
        else
            std::snprintf(ids[i], sizeof ids[i], "N/A");
    }
    out->Printf("\n0x%-8X\t0x%-8X\t%-12s\t%-6s\t%-5d\t%-6s\t%-5d", Low32(this),
                static_cast<unsigned>(m_key), StateText(m_state), ids[0],
                static_cast<int>(m_current->FramesHeld()), ids[1],
                static_cast<int>(m_next->FramesHeld()));
}

int Chopper::Console(Writable* out, int argc, const char* const argv[]) {
    if (out == nullptr) return 0;
    // The command word is dropped, so the set sees only its own arguments. Anything else, an empty
    // line included, gets the usage text.
    if (argc >= 1 && argv != nullptr && std::strcmp(argv[0], "params") == 0)
        return m_params.HandleCommand(out, argc - 1, argv + 1);
    if (argc >= 1 && argv != nullptr && std::strcmp(argv[0], "stats") == 0)
        return m_stats.HandleCommand(out, argc - 1, argv + 1);
    out->Printf("Usage: params|stats");
    return 0;
}

}  // namespace Morvane::QoS::Distributor
