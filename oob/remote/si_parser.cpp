/*
 * Collects the SCT, FCT and TCT tables of the remote's inroute group and puts them into use
 * together, as one set of a single version. Tables gather in a pending set; once all three are
 * there and agree on version and group, that set becomes current, the old current becomes
 * previous, and the old previous is emptied to collect the next. Repeats of the version in use do
 * not enter the pending set. Lookups by version search the current and the previous set, while the
 * slot limit and the table dumps read the current one.
 */
#include "oob/remote/si_parser.h"

#include <cinttypes>
#include <set>
#include <vector>

#include "dbenums/db_enum.h"
#include "dbenums/equipment_enums.h"
#include "dbenums/modcod_enums.h"
#include "foundation/core/trace.h"
#include "messages/dvbrcs/dvbrcs_messages.h"
#include "oob/remote/oob_remote.h"

namespace Morvane {
namespace OOB {

namespace {

// Whether a table is a repeat of the current set's: the version in use, and
// the current table of that kind already holds it for this group.
bool Repeats(int32_t version, int32_t group, uint8_t held_version, uint32_t held_group,
             uint8_t version_sent) {
    // The version in use is a wider signed value so that it can be -1 after a Reset; no 8-bit
    // version equals that, so nothing counts as a repeat until a set has been switched in.
    return version_sent == version && held_version == version_sent &&
           static_cast<int32_t>(held_group) == group;
}

}  // namespace

// Deleting here, where SiParser is a complete type, lets a unique_ptr with this deleter be held
// where the class is only declared.
void SiParserDeleter::operator()(SiParser* parser) const { delete parser; }

std::unique_ptr<SiParser, SiParserDeleter> MakeSiParser() {
    return std::unique_ptr<SiParser, SiParserDeleter>(new SiParser());
}

// This and the two calls below return false only for a table that cannot be decoded; one that is
// ignored or is a repeat gives true.
bool Remote::ProcessSctMsg(const uint8_t* data, uint32_t length) {
    return m_siParser->ProcessSct(data, length);
}
bool Remote::ProcessFctMsg(const uint8_t* data, uint32_t length) {
    return m_siParser->ProcessFct(data, length);
}
bool Remote::ProcessTctMsg(const uint8_t* data, uint32_t length) {
    return m_siParser->ProcessTct(data, length);
}

// Leaves m_valid and m_loaded as they are; TrySwitch and Reset set those two themselves.
void SiParser::TableSet::Clear() {
    m_sct.Clear();
    m_tct.Clear();
    m_fct.Clear();
    m_has_sct = false;
    m_has_fct = false;
    m_has_tct = false;
}

bool SiParser::ProcessSct(const uint8_t* data, uint32_t length) {
    SCT table;
    SctRcsMsg message(&table, data, length);
    if (!message.IsDecoded()) {
        TraceLevelPrintf(0, "Failed to decode SCT RCS message \n");
        return false;
    }
    // A table for another group is no error: it is dropped and reported as handled.
    if (!IsOwnGroup(table.m_inrouteGroupId)) return true;
    SCT& current = Current().m_sct;
    if (Repeats(m_version, m_group, current.m_version, current.m_inrouteGroupId, table.m_version)) {
        // The timing anchor moves on; the set stays.
        current.SetNcr(table.m_ncrHigh, table.m_ncrLow);
        current.m_sequenceNumber = table.m_sequenceNumber;
        return true;
    }
    // Replaces a waiting SCT whatever its version. If one of version 6 was waiting and 7 arrives,
    // the set now needs the FCT and TCT of version 7.
    Pending().m_sct = table;
    Pending().m_has_sct = true;
    TrySwitch();
    return true;
}

bool SiParser::ProcessFct(const uint8_t* data, uint32_t length) {
    FCT table;
    FctRcsMsg message(&table, data, length);
    if (!message.IsDecoded()) {
        TraceLevelPrintf(0, "Failed to decode FCT RCS message \n");
        return false;
    }
    if (!IsOwnGroup(table.m_inrouteGroupId)) return true;
    const FCT& current = Current().m_fct;
    if (Repeats(m_version, m_group, current.m_version, current.m_inrouteGroupId, table.m_version)) {
        return true;
    }
    // The table is moved from here on and must not be read again in this function.
    Pending().m_fct = std::move(table);
    Pending().m_has_fct = true;
    TrySwitch();
    return true;
}

bool SiParser::ProcessTct(const uint8_t* data, uint32_t length) {
    TCT table;
    TctRcsMsg message(&table, data, length);
    if (!message.IsDecoded()) {
        TraceLevelPrintf(0, "Failed to decode TCT RCS message \n");
        return false;
    }
    if (!IsOwnGroup(table.m_inrouteGroupId)) return true;
    TCT& current = Current().m_tct;
    // This path also serves segments that come late. With SCT 7 and FCT 7 waiting, the first TCT 7
    // segment already triggers the switch, so the second one finds version 7 in use and has to be
    // added to the current table.
    if (Repeats(m_version, m_group, current.m_version, current.m_inrouteGroupId, table.m_version)) {
        // A later segment of the table in use: only the ids it lacks.
        MergeTct(table, &current, true);
        return true;
    }
    TableSet& pending = Pending();
    // A table sent in segments: the segments of one version add up.
    if (pending.m_has_tct && pending.m_tct.m_version == table.m_version &&
        pending.m_tct.m_inrouteGroupId == table.m_inrouteGroupId) {
        MergeTct(table, &pending.m_tct, false);
        // Merging carries over timeslots only, so the loop count is taken from the latest segment
        // by hand.
        pending.m_tct.m_timeslotLoopCount = table.m_timeslotLoopCount;
    } else {
        // The first segment, or one of another version or group, starts the waiting table afresh.
        pending.m_tct = table;
    }
    pending.m_has_tct = true;
    TrySwitch();
    return true;
}

// Adds the timeslots of one table to another, either all of them or only the ids the target lacks.
// The target's other fields stay as they are.
void SiParser::MergeTct(const TCT& from, TCT* into, bool new_ids_only) {
    auto file = [into, new_ids_only](const TCT::TimeslotEntry& entry) {
        // Entries without a rate were pruned from the table in use.
        if (new_ids_only && (entry.m_symbolRate == 0 || into->FindTimeslot(entry.m_id) != nullptr))
            return;
        into->AddTimeslotEntry(entry);
    };
    for (const auto& [id, entry] : from.m_timeslots) file(entry);
    // An alias is an id that shares another id's entry. It is filed as a full copy under its own
    // id, so it passes the same filter: alias 9 of entry 4 arrives as entry 4's values with id 9.
    // An alias whose entry is not in this table is skipped.
    for (const auto& [id, held] : from.m_aliases) {
        if (const TCT::TimeslotEntry* entry = from.FindTimeslot(held)) {
            TCT::TimeslotEntry copy = *entry;
            copy.m_id = id;
            file(copy);
        }
    }
}

// Called after every table stored as pending, so the order in which the three kinds arrive does
// not matter.
void SiParser::TrySwitch() {
    TableSet& pending = Pending();
    // A set is complete only once all three of its tables have arrived.
    if (!pending.m_has_sct || !pending.m_has_fct || !pending.m_has_tct) return;
    const uint8_t version = pending.m_sct.m_version;
    const uint32_t group = pending.m_sct.m_inrouteGroupId;
    if (pending.m_tct.m_version != version || pending.m_fct.m_version != version ||
        pending.m_tct.m_inrouteGroupId != group || pending.m_fct.m_inrouteGroupId != group) {
        // A mixed set is kept, not thrown away. With SCT 7, FCT 7 and TCT 6 waiting, the TCT of
        // version 7 replaces the old one and completes the set.
        return;
    }
    // Only m_valid is cleared. m_loaded stays true, which is what lets SetOf still find this set
    // once it is the previous one.
    Current().m_valid = false;
    pending.m_valid = true;
    pending.m_loaded = true;
    // The three indexes rotate and no table is copied. With current 0, previous 1 and pending 2,
    // the result is current 2, previous 0 and pending 1.
    const int old_previous = m_previous;
    m_previous = m_current;
    m_current = m_pending;
    m_pending = old_previous;
    m_version = version;
    // Pending() now names the former previous set, while the local reference still names the set
    // just switched in, so the emptying has to go through Pending().
    Pending().Clear();
    Pending().m_valid = false;
    Pending().m_loaded = false;
    // Must follow the rotation, because it works on Current().
    PruneCurrent();
}

// Removes timeslots without a symbol rate and everything that depends on them. If entry 4 has rate
// 0 and alias 9 points to it, FCT groups naming 4 or 9 go, and an inroute left with no groups goes
// from both the FCT and the SCT.
void SiParser::PruneCurrent() {
    TableSet& set = Current();
    std::set<uint8_t> removed;
    // Ids are gathered first and removed in a second loop, since removing them here would change
    // the map being walked.
    std::vector<uint8_t> empty_rate;
    for (const auto& [id, entry] : set.m_tct.m_timeslots) {
        if (entry.m_symbolRate == 0) empty_rate.push_back(id);
    }
    if (empty_rate.empty()) return;
    for (uint8_t id : empty_rate) {
        removed.insert(id);
        // The aliases are noted before the entry is removed, so that groups which name only an
        // alias are caught too.
        for (const auto& [alias, held] : set.m_tct.m_aliases) {
            if (held == id) removed.insert(alias);
        }
        set.m_tct.RemoveTimeslot(id);
        TraceLevelPrintf(5, "TCT::%s Removed timeslot entry ID from TCT %u\n", "RemoveTimeslots",
                         static_cast<unsigned>(id));
    }

    std::vector<uint16_t> empty_inroutes;
    for (auto& [inroute_id, frame] : set.m_fct.m_inroutes) {
        auto& groups = frame->m_groups;
        for (auto group = groups.begin(); group != groups.end();) {
            if (removed.count(group->m_timeslotId) == 0) {
                ++group;
                continue;
            }
            TraceLevelPrintf(5, "FCT::%s Removed timeslot ID %u for from FCT inroute ID %u\n",
                             "RemoveFrames", static_cast<unsigned>(group->m_timeslotId),
                             static_cast<unsigned>(inroute_id));
            // erase returns the following group, so only the branch that keeps a group steps
            // forward.
            group = groups.erase(group);
        }
        // This also catches an inroute that arrived without groups, though only when some timeslot
        // lacked a rate; otherwise the function has already returned.
        if (groups.empty()) empty_inroutes.push_back(inroute_id);
    }
    for (uint16_t inroute_id : empty_inroutes) {
        set.m_fct.m_inroutes.erase(inroute_id);
        TraceLevelPrintf(5, "FCT::%s Removed inroute ID %u from FCT\n", "RemoveFrames",
                         static_cast<unsigned>(inroute_id));
    }
    for (uint16_t inroute_id : empty_inroutes) {
        auto& inroutes = set.m_sct.m_inroutes;
        // The search goes on after a hit, so an inroute listed twice in the SCT is removed twice.
        for (auto it = inroutes.begin(); it != inroutes.end();) {
            if (*it != inroute_id) {
                ++it;
                continue;
            }
            it = inroutes.erase(it);
            TraceLevelPrintf(5, "SCT::%s Removed inroute %u from SCT\n", "RemoveInroutes",
                             static_cast<unsigned>(inroute_id));
        }
    }
}

// Picks the table kind by number: 0 is the SCT, 1 the FCT, and other values the TCT. The current
// set is tried first and so wins if both hold the version. The pending set is not searched, so a
// half-collected version is not found.
SiParser::TableSet* SiParser::SetOf(uint8_t version, int which) {
    TableSet& current = Current();
    TableSet& previous = Previous();
    auto version_of = [which](TableSet& set) -> uint8_t {
        return which == 0 ? set.m_sct.m_version
                          : (which == 1 ? set.m_fct.m_version : set.m_tct.m_version);
    };
    if (current.m_loaded && version_of(current) == version) return &current;
    if (previous.m_loaded && version_of(previous) == version) return &previous;
    return nullptr;
}

// The pointer, like those of the two calls below, leads into the parser's own set. A current table
// lives on as previous after one switch and is cleared by the next, so callers should look it up
// again by version.
SCT* SiParser::GetSct(uint8_t version) {
    TableSet* set = SetOf(version, 0);
    return set ? &set->m_sct : nullptr;
}

FCT* SiParser::GetFct(uint8_t version) {
    TableSet* set = SetOf(version, 1);
    return set ? &set->m_fct : nullptr;
}

TCT* SiParser::GetTct(uint8_t version) {
    TableSet* set = SetOf(version, 2);
    return set ? &set->m_tct : nullptr;
}

// Forgets the tables but not the group or the last slot limit. The set indexes keep their places,
// which does no harm as all the sets are now empty.
void SiParser::Reset() {
    for (TableSet& set : m_sets) {
        set.Clear();
        set.m_valid = false;
        set.m_loaded = false;
    }
    m_version = -1;
}

// Does not touch the tables: the old group's set stays in use until a full set for the new group
// has arrived. The new tables are not taken for repeats even with an equal version, because the
// current set holds the old group. The trace prints the new group and then the old, so it has to
// come before the assignment.
void SiParser::SetGroup(int32_t group) {
    TraceLevelPrintf(3, "SiParser Inroute Group ID changed to %d [%d]\n", static_cast<int>(group),
                     static_cast<int>(m_group));
    m_group = group;
}

// Finds the largest number of timeslots in one inroute of the current set and reports it when it
// changes. Inroutes that the SCT lists but the FCT does not describe are left out.
void SiParser::UpdateSlotLimit() {
    TableSet& set = Current();
    uint32_t best = 0;
    uint32_t best_duration = 0;
    bool any = false;
    for (uint16_t inroute_id : set.m_sct.m_inroutes) {
        const FCT::Frame* frame = set.m_fct.FindInroute(inroute_id);
        if (frame == nullptr) continue;
        uint32_t total = 0;
        uint32_t duration = 0;
        for (const FCT::TimeslotGroup& group : frame->m_groups) {
            // m_count holds the number of timeslots less one, so groups with counts 9 and 4 add 10
            // + 5 = 15.
            total += group.m_count + 1u;
            const TCT::TimeslotEntry* entry = set.m_tct.FindTimeslot(group.m_timeslotId);
            // With several groups of mode type 0 the duration of the last one stands; without any
            // it stays 0.
            if (entry && entry->m_upstreamModeType == 0) duration = entry->m_timeslotDuration;
        }
        if (total > kMaxInrouteSlots) {
            TraceLevelPrintf(0, "max_slots = %d\n", static_cast<int>(total));
            // An inroute above the maximum counts as 0 slots, so it cannot set the limit.
            total = 0;
        }
        // The any flag lets the first inroute in even with 0 slots, so that its duration is
        // recorded. On a tie the earlier inroute stays.
        if (!any || total > best) {
            best = total;
            best_duration = duration;
            any = true;
        }
    }
    if (best == m_max_slots) return;
    // Both values are stored before the callback runs, so code called from it already sees the new
    // ones. If no inroute qualifies, a limit of 0 is reported once.
    m_max_slots = best;
    m_max_slots_duration = best_duration;
    m_slot_limit.invoke(m_max_slots);
}

// Prints whatever the current set holds, even when no set has been switched in yet.
void SiParser::DumpSct(Writable* out) {
    if (out == nullptr) return;
    const SCT& t = Current().m_sct;
    out->Printf("\r\n");
    out->Printf("SCT ID 0x%02X  Network ID %u  Inroute Group ID %u  Version %u\r\n",
                static_cast<unsigned>(t.m_id), static_cast<unsigned>(t.m_networkId),
                static_cast<unsigned>(t.m_inrouteGroupId), static_cast<unsigned>(t.m_version));
    out->Printf("  NCR 0x%03X:%08X  NCR Base %" PRIu64 "  Sequence Number %u\r\n",
                static_cast<unsigned>(t.m_ncrHigh), static_cast<unsigned>(t.m_ncrLow), t.m_ncrBase,
                static_cast<unsigned>(t.m_sequenceNumber));
    out->Printf("  Superframe Center Freq %u  Inroute Duration %u\r\n",
                static_cast<unsigned>(t.m_superframeCenterFreq),
                static_cast<unsigned>(t.m_inrouteDuration));
    for (uint16_t inroute : t.m_inroutes)
        out->Printf("  Inroute %u\r\n", static_cast<unsigned>(inroute));
}

void SiParser::DumpFct(Writable* out) {
    if (out == nullptr) return;
    const FCT& t = Current().m_fct;
    out->Printf("\r\n");
    out->Printf("FCT ID 0x%02X  Network ID %u  Inroute Group ID %u  Version %u\r\n",
                static_cast<unsigned>(t.m_id), static_cast<unsigned>(t.m_networkId),
                static_cast<unsigned>(t.m_inrouteGroupId), static_cast<unsigned>(t.m_version));
    for (const auto& [id, frame] : t.m_inroutes) {
        out->Printf("  Inroute %u  CF %u  Dur %u  TC %u\r\n", static_cast<unsigned>(id),
                    static_cast<unsigned>(frame->m_cf), static_cast<unsigned>(frame->m_dur),
                    static_cast<unsigned>(frame->m_tc));
        for (const FCT::TimeslotGroup& group : frame->m_groups) {
            // Printed with one added, as in UpdateSlotLimit: a stored count of 9 is shown as 10.
            out->Printf("    Timeslot ID %u  Count %u\r\n",
                        static_cast<unsigned>(group.m_timeslotId),
                        static_cast<unsigned>(group.m_count) + 1u);
        }
    }
}

// Shows the table after pruning and merging, so timeslots sent without a symbol rate do not
// appear.
void SiParser::DumpTct(Writable* out) {
    if (out == nullptr) return;
    const TCT& t = Current().m_tct;
    out->Printf("\r\n");
    out->Printf("TCT ID 0x%02X  Network ID %u  Inroute Group ID %u  Version %u\r\n",
                static_cast<unsigned>(t.m_id), static_cast<unsigned>(t.m_networkId),
                static_cast<unsigned>(t.m_inrouteGroupId), static_cast<unsigned>(t.m_version));
    for (const auto& [id, e] : t.m_timeslots) {
        out->Printf("  Timeslot ID %u  Symbol rate %u  Timeslot duration %u\r\n",
                    static_cast<unsigned>(id), static_cast<unsigned>(e.m_symbolRate),
                    static_cast<unsigned>(e.m_timeslotDuration));
        out->Printf(
            "    Upstream Mode type %u  Block size %s  FEC %s  Spread %s  Modulation %s\r\n",
            static_cast<unsigned>(e.m_upstreamModeType),
            DbEnum<EFecBlockSize>::NameOf(static_cast<int32_t>(e.m_blockSize)),
            DbEnum<EFecType>::NameOf(static_cast<int32_t>(TCT::GetFecType(e))),
            DbEnum<ESpreadingFactor>::NameOf(static_cast<int32_t>(e.m_spread)),
            DbEnum<EModulationType>::NameOf(static_cast<int32_t>(e.m_modulation)));
        out->Printf("    threshold_c_n %u  Burst Offset %u  preamble %u  postamble %u\r\n",
                    static_cast<unsigned>(e.m_threshold_c_n),
                    static_cast<unsigned>(e.m_burstOffset),
                    static_cast<unsigned>(e.m_preamble_length),
                    static_cast<unsigned>(e.m_postamble_length));
        out->Printf(
            "    pilot_period %u  pilot_block_len %u  pilot_sum 0x%04X  pilot_polynomial 0x%04X  "
            "pilot_init 0x%04X\r\n",
            static_cast<unsigned>(e.m_pilot_period), static_cast<unsigned>(e.m_pilot_block_len),
            static_cast<unsigned>(e.m_pilot_sum), static_cast<unsigned>(e.m_pilot_polynomial),
            static_cast<unsigned>(e.m_pilot_init));
    }
    // Aliases have no values of their own to print, so each line only names the id whose entry it
    // shares.
    for (const auto& [id, held] : t.m_aliases) {
        out->Printf("  Timeslot ID %u  as Timeslot ID %u\r\n", static_cast<unsigned>(id),
                    static_cast<unsigned>(held));
    }
}

// The sequence number of the current set moves on with each repeated SCT, whereas that of the
// previous set stays at the last one received while it was in use.
void SiParser::ShowVersions(Writable* out) {
    if (out == nullptr) return;
    const SCT& current = Current().m_sct;
    const SCT& previous = Previous().m_sct;
    out->Printf("Current Si Version  0x[%x] valid from btp seq num  0x[%x]  ncr base   %llu  \r\n",
                static_cast<unsigned>(current.m_version),
                static_cast<unsigned>(current.m_sequenceNumber),
                static_cast<unsigned long long>(current.m_ncrBase));
    out->Printf("Previous Si Version 0x[%x] valid from btp seq num  0x[%x]  ncr base   %llu  \r\n",
                static_cast<unsigned>(previous.m_version),
                static_cast<unsigned>(previous.m_sequenceNumber),
                static_cast<unsigned long long>(previous.m_ncrBase));
}

}  // namespace OOB
}  // namespace Morvane
