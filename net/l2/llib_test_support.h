// What the learning table's tests and the bridge's share: the table as its
// listing and its ageing see it, slots in creation order with emptied ones
// taken again last-emptied first, every lookup a walk of the slots. Header
// only; nothing here is built into the library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/l2/llib.h"

namespace Morvane::Testing {

class PlainLlib {
  public:
    struct Station {
        bool live;
        uint32_t svn;
        uint8_t mac[6];
        uint32_t port;
        int32_t remaining;
        int32_t initial;
    };

    Station* Find(uint32_t svn, const uint8_t* mac) {
        for (Station& s : m_slots)
            if (s.live && s.svn == svn && std::memcmp(s.mac, mac, 6) == 0) return &s;
        return nullptr;
    }
    bool Learn(uint32_t svn, const uint8_t* mac, uint32_t port) {
        if (Station* s = Find(svn, mac)) {
            s->port = port;
            s->remaining = m_life;
            return false;
        }
        return Add(svn, mac, port);
    }
    bool Add(uint32_t svn, const uint8_t* mac, uint32_t port) {
        if (m_count >= LLIB::kMaxStations || Find(svn, mac)) return false;
        Station station{true, svn, {}, port, m_life, m_life};
        std::memcpy(station.mac, mac, 6);
        if (m_free.empty()) {
            m_slots.push_back(station);
        } else {
            m_slots[m_free.back()] = station;
            m_free.pop_back();
        }
        ++m_count;
        return true;
    }
    void Age() {
        for (size_t i = 0; i < m_slots.size(); ++i) {
            Station& s = m_slots[i];
            if (!s.live) continue;
            if (s.remaining < 1) {
                s.live = false;
                m_free.push_back(static_cast<uint32_t>(i));
                --m_count;
            } else {
                --s.remaining;
            }
        }
    }
    std::string Listing() const {
        std::string text = "\nSVN ID\tMAC Address\t\tSource Port\tEntry TTL\n";
        for (const Station& s : m_slots) {
            if (!s.live) continue;
            char line[80];
            snprintf(line, sizeof line, "%d\t%02X:%02X:%02X:%02X:%02X:%02X\t\t%s\t%d\n",
                     static_cast<int>(s.svn), s.mac[0], s.mac[1], s.mac[2], s.mac[3], s.mac[4],
                     s.mac[5], s.port == 1 ? "SAT" : "ETH", static_cast<int>(s.remaining));
            text += line;
        }
        return text;
    }

    int32_t m_life = 300;
    size_t m_count = 0;
    std::vector<Station> m_slots;
    std::vector<uint32_t> m_free;
};

}  // namespace Morvane::Testing
