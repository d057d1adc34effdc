#include "net/l2/llib.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "foundation/core/trace.h"

namespace Morvane {

namespace {

constexpr uint32_t kAgePeriodMs = 1000;
const char kHeading[] = "\nSVN ID\tMAC Address\t\tSource Port\tEntry TTL\n";

}  // namespace

LLIB::LLIB() : m_timer("l2_llib", MakeCallback(this, &LLIB::Age)) {
    // Reserved once, so that learning at the bound never reallocates.
    m_slots.reserve(kMaxStations);
    m_free.reserve(kMaxStations);
    m_index.reserve(kMaxStations);
}

LLIB::~LLIB() { m_timer.Deactivate(); }

size_t LLIB::KeyHash::operator()(const Key& key) const {
    // The low MAC bytes vary most between stations of one vendor.
    uint64_t h = key.m_mac ^ (static_cast<uint64_t>(key.m_svn) << 48) ^ (key.m_svn >> 16);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<size_t>(h);
}

LLIB::Key LLIB::MakeKey(uint32_t svn, const uint8_t* mac) {
    uint64_t packed = 0;
    for (int i = 0; i < 6; ++i) packed = packed << 8 | mac[i];
    return Key{svn, packed};
}

void LLIB::SetManager(Timer::Manager* manager) { m_timer.SetManager(manager); }

bool LLIB::Start() {
    m_timer.Start(kAgePeriodMs);
    return true;
}

void LLIB::SetTtl(int32_t life) { m_default_life = life; }

LLIB::Entry* LLIB::Find(uint32_t svn, const uint8_t* mac) {
    if (mac == nullptr) return nullptr;
    const auto found = m_index.find(MakeKey(svn, mac));
    return found == m_index.end() ? nullptr : m_slots[found->second].get();
}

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
    if (mac == nullptr || m_index.size() >= kMaxStations) return false;
    const Key key = MakeKey(svn, mac);
    if (m_index.count(key) != 0) return false;
    std::unique_ptr<Entry> entry(new (std::nothrow) Entry);
    if (!entry) {
        TraceLevelPrintf(0, "%s:%s:%d Error: Failed to Allocate Memory\n", "llib.cpp",
                         "AddNewEntry", __LINE__);
        return false;
    }
    for (int i = 0; i < 6; ++i) entry->m_mac[i] = mac[i];
    entry->m_port = port;
    entry->m_svn = svn;
    entry->m_remaining = m_default_life;
    entry->m_initial = m_default_life;

    uint32_t slot;
    if (!m_free.empty()) {
        slot = m_free.back();
        m_free.pop_back();
        m_slots[slot] = std::move(entry);
    } else {
        slot = static_cast<uint32_t>(m_slots.size());
        m_slots.push_back(std::move(entry));
    }
    m_index.emplace(key, slot);
    return true;
}

uint32_t LLIB::GetPort(uint32_t svn, const uint8_t* mac) {
    const Entry* entry = Find(svn, mac);
    return entry ? entry->m_port : 0;
}

void LLIB::Age(unsigned int, void*) {
    for (uint32_t slot = 0; slot < m_slots.size(); ++slot) {
        Entry* entry = m_slots[slot].get();
        if (entry == nullptr) continue;
        if (entry->m_remaining < 1) {
            m_index.erase(MakeKey(entry->m_svn, entry->m_mac));
            m_slots[slot].reset();
            m_free.push_back(slot);
        } else {
            --entry->m_remaining;
        }
    }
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
