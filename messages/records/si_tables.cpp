#include "messages/records/si_tables.h"

#include <algorithm>
#include <utility>

namespace {

// The newer TCT record files entries by content. The next id is normally the
// number of entries held; a table that lost entries on the way may have that
// id in use already, so the search moves on rather than overwrite it.
template <class Entry>
int32_t AddByContents(std::map<uint8_t, Entry>* timeslots, const Entry& entry) {
    for (const auto& [id, held] : *timeslots) {
        if (held.SameContents(entry)) return id;
    }
    if (timeslots->size() >= 256) return -1;
    uint32_t id = static_cast<uint32_t>(timeslots->size());
    while (timeslots->count(static_cast<uint8_t>(id)) != 0) id = (id + 1) & 0xFFu;
    Entry copy = entry;
    copy.m_id = static_cast<uint8_t>(id);
    timeslots->emplace(static_cast<uint8_t>(id), copy);
    return static_cast<int32_t>(id);
}

template <class Entry>
const Entry* FindById(const std::map<uint8_t, Entry>& timeslots, uint8_t id) {
    auto found = timeslots.find(id);
    return found == timeslots.end() ? nullptr : &found->second;
}

}  // namespace

// ---------------------------------------------------------------- SCT

void SCT::SetNcr(uint16_t high, uint32_t low) {
    m_ncrHigh = high & 0x3FFu;
    m_ncrLow = low;
    const uint64_t base = uint64_t{m_ncrHigh} << 23 | low >> 9;
    m_ncrBase = base * 300 + (low & 0x1FFu);
}

void SCT::AddFrameId(uint16_t frameId) {
    if (std::find(m_inroutes.begin(), m_inroutes.end(), frameId) == m_inroutes.end()) {
        m_inroutes.push_back(frameId);
    }
}

// ---------------------------------------------------------------- FCT

FCT::FCT(const FCT& other)
    : m_id(other.m_id),
      m_networkId(other.m_networkId),
      m_inrouteGroupId(other.m_inrouteGroupId),
      m_version(other.m_version),
      m_frameCount(other.m_frameCount) {
    for (const auto& [id, frame] : other.m_inroutes) {
        m_inroutes.emplace(id, std::make_unique<Frame>(*frame));
    }
}

FCT& FCT::operator=(const FCT& other) {
    if (this != &other) {
        FCT copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void FCT::AddFrame(std::unique_ptr<Frame> frame) {
    if (!frame) return;
    const uint16_t id = frame->m_id;
    m_inroutes[id] = std::move(frame);
}

const FCT::Frame* FCT::FindInroute(uint16_t inrouteId) const {
    auto found = m_inroutes.find(inrouteId);
    return found == m_inroutes.end() ? nullptr : found->second.get();
}

// ---------------------------------------------------------------- TCT

bool TCT::TimeslotEntry::SameContents(const TimeslotEntry& other) const {
    return m_symbolRate == other.m_symbolRate && m_timeslotDuration == other.m_timeslotDuration &&
           m_upstreamModeType == other.m_upstreamModeType && m_blockSize == other.m_blockSize &&
           m_fec == other.m_fec && m_threshold_c_n == other.m_threshold_c_n &&
           m_burstOffset == other.m_burstOffset && m_spread == other.m_spread &&
           m_modulation == other.m_modulation && m_preamble_length == other.m_preamble_length &&
           m_postamble_length == other.m_postamble_length &&
           m_pilot_period == other.m_pilot_period && m_pilot_block_len == other.m_pilot_block_len &&
           m_pilot_sum == other.m_pilot_sum && m_pilot_polynomial == other.m_pilot_polynomial &&
           m_pilot_init == other.m_pilot_init;
}

void TCT::InitTimeslotEntry(TimeslotEntry* entry) {
    if (entry != nullptr) *entry = TimeslotEntry();
}

int32_t TCT::AddTimeslotEntry(const TimeslotEntry& entry) {
    const uint8_t id = entry.m_id;
    int32_t same = -1;
    for (const auto& [held_id, held] : m_timeslots) {
        if (held.SameContents(entry)) {
            same = held_id;
            break;
        }
    }
    if (same == id) return id;
    auto replaced = m_timeslots.find(id);
    if (replaced != m_timeslots.end()) {
        // Ids that named the old contents keep them: the first becomes their
        // holder, the rest resolve to it.
        int32_t holder = -1;
        for (auto alias = m_aliases.begin(); alias != m_aliases.end();) {
            if (alias->second != id) {
                ++alias;
            } else if (holder < 0) {
                holder = alias->first;
                TimeslotEntry moved = replaced->second;
                moved.m_id = alias->first;
                m_timeslots.emplace(alias->first, moved);
                alias = m_aliases.erase(alias);
            } else {
                alias->second = static_cast<uint8_t>(holder);
                ++alias;
            }
        }
        m_timeslots.erase(id);
    }
    if (same >= 0) {
        m_aliases[id] = static_cast<uint8_t>(same);
        return same;
    }
    m_aliases.erase(id);
    m_timeslots[id] = entry;
    return id;
}

const TCT::TimeslotEntry* TCT::FindTimeslot(uint8_t id) const {
    if (const TimeslotEntry* entry = FindById(m_timeslots, id)) return entry;
    auto alias = m_aliases.find(id);
    return alias == m_aliases.end() ? nullptr : FindById(m_timeslots, alias->second);
}

void TCT::RemoveTimeslot(uint8_t id) {
    m_timeslots.erase(id);
    m_aliases.erase(id);
    for (auto alias = m_aliases.begin(); alias != m_aliases.end();) {
        alias = alias->second == id ? m_aliases.erase(alias) : std::next(alias);
    }
}

uint32_t TCT::GetFecType(const TimeslotEntry& entry) {
    if (entry.m_blockSize > 2 || entry.m_fec < 1 || entry.m_fec > 8) return kNoFecType;
    return 23 + 8 * entry.m_blockSize + entry.m_fec - 1;
}

// ---------------------------------------------------------------- Tctv1::TCT

namespace Tctv1 {

bool TCT::TimeslotEntry::SameContents(const TimeslotEntry& other) const {
    return m_symbolRate == other.m_symbolRate && m_timeslotDuration == other.m_timeslotDuration &&
           m_rollOffFactor == other.m_rollOffFactor &&
           m_upstreamModeType == other.m_upstreamModeType && m_blockSize == other.m_blockSize &&
           m_fec == other.m_fec && m_threshold_c_n == other.m_threshold_c_n &&
           m_burstOffset == other.m_burstOffset && m_spread == other.m_spread &&
           m_modulation == other.m_modulation && m_preamble_length == other.m_preamble_length &&
           m_postamble_length == other.m_postamble_length &&
           m_pilot_period == other.m_pilot_period && m_pilot_block_len == other.m_pilot_block_len &&
           m_pilot_sum == other.m_pilot_sum && m_pilot_polynomial == other.m_pilot_polynomial &&
           m_pilot_init == other.m_pilot_init;
}

int32_t TCT::AddTimeslot(const TimeslotEntry& entry) { return AddByContents(&m_timeslots, entry); }

const TCT::TimeslotEntry* TCT::FindTimeslot(uint8_t id) const { return FindById(m_timeslots, id); }

}  // namespace Tctv1
