#include "net/l2/llib.h"

#include <cstdio>
#include <cstring>

#include "foundation/core/trace.h"

namespace Morvane {

namespace {

constexpr uint32_t kAgePeriodMs = 1000;
const char kHeading[] = "\nSVN ID\tMAC Address\t\tSource Port\tEntry TTL\n";

}  // namespace

LLIB::LLIB() : m_timer("l2_llib", MakeCallback(this, &LLIB::Age)) {
    // Reserved once: learning at the bound never reallocates, and entry
    // pointers handed out stay where they are.
    m_slots.reserve(kMaxStations);
    m_free.reserve(kMaxStations);
    static_cast<void>(m_index.Reserve(kMaxStations));
}

LLIB::~LLIB() { m_timer.Deactivate(); }

LLIB::Entry* LLIB::Scan(uint32_t svn, const uint8_t* mac) {
    for (Slot& slot : m_slots)
        if (slot.m_live && SameStation(slot.m_entry, svn, mac)) return &slot.m_entry;
    return nullptr;
}

void LLIB::RebuildIndex() {
    m_index.Clear();
    for (Slot& slot : m_slots) {
        if (!slot.m_live) continue;
        // A failed Add leaves the index unusable again, for the next tick.
        if (!m_index.Add(&slot.m_entry, Hash(slot.m_entry.m_svn, slot.m_entry.m_mac))) return;
    }
}

void LLIB::SetManager(Timer::Manager* manager) { m_timer.SetManager(manager); }

bool LLIB::Start() {
    m_timer.Start(kAgePeriodMs);
    return true;
}

void LLIB::SetTtl(int32_t life) { m_default_life = life; }

bool LLIB::Learn(uint32_t svn, const uint8_t* mac, uint32_t port) {
    if (mac == nullptr) return false;
    if (Entry* entry = Find(svn, mac)) {
        entry->m_port = port;
        entry->m_remaining = m_default_life;
        return false;
    }
    return AddNewEntry(svn, mac, port);
}

bool LLIB::AddNewEntry(uint32_t svn, const uint8_t* mac, uint32_t port) {
    if (mac == nullptr || m_count >= kMaxStations || Find(svn, mac) != nullptr) return false;
    uint32_t slot;
    if (!m_free.empty()) {
        slot = m_free.back();
        m_free.pop_back();
    } else {
        // Within the reserved room: every slot is live, so fewer than the bound.
        slot = static_cast<uint32_t>(m_slots.size());
        m_slots.emplace_back();
    }
    Slot& place = m_slots[slot];
    Entry& entry = place.m_entry;
    std::memcpy(entry.m_mac, mac, sizeof entry.m_mac);
    entry.m_port = port;
    entry.m_svn = svn;
    entry.m_remaining = m_default_life;
    entry.m_initial = m_default_life;
    place.m_live = true;
    ++m_count;
    // Without memory to grow, the index gives up and lookups scan the slots
    // until the next tick rebuilds it: the station is kept either way.
    static_cast<void>(m_index.Add(&entry, Hash(svn, mac)));
    return true;
}

void LLIB::Age(unsigned int, void*) {
    for (uint32_t slot = 0; slot < m_slots.size(); ++slot) {
        Slot& place = m_slots[slot];
        if (!place.m_live) continue;
        Entry& entry = place.m_entry;
        if (entry.m_remaining < 1) {
            m_index.Remove(&entry, Hash(entry.m_svn, entry.m_mac));
            place.m_live = false;
            m_free.push_back(slot);
            --m_count;
        } else {
            --entry.m_remaining;
        }
    }
    if (!m_index.Usable()) RebuildIndex();
}

void LLIB::FormatEntry(const Entry& entry, char* line, size_t size) {
    const uint8_t* m = entry.m_mac;
    snprintf(line, size, "%d\t%02X:%02X:%02X:%02X:%02X:%02X\t\t%s\t%d",
             static_cast<int>(entry.m_svn), m[0], m[1], m[2], m[3], m[4], m[5],
             entry.m_port == kPortSatellite ? "SAT" : "ETH", static_cast<int>(entry.m_remaining));
}

void LLIB::Print(Writable* out) const {
    if (out == nullptr) return;
    out->Printf("%s", kHeading);
    ForEach([out](const Entry& entry) {
        char line[kLineSize];
        FormatEntry(entry, line, sizeof line);
        out->Printf("%s\n", line);
    });
}

}  // namespace Morvane
