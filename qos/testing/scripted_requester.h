// The driven pieces of opportunistic sending for tests.
//
// ScriptedRequester answers CreateMessage from a script: each entry is a
// message size and what the requester does after handing it out (nothing,
// arm active or arm opportunistic again). It records every maximum length it
// was asked with; its messages carry its tag and their sequence number in
// front, so a test sees whose message went where. GetDemand answers what the
// test set.
//
// RecordingManager is a manager whose SendLargeMessage keeps (or, told so,
// refuses) what it is given, as the oobc layer's segmenting would take it.
// Header only, without GoogleTest.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "qos/pull/opportunistic_sending.h"

namespace Morvane::Testing {

class ScriptedRequester : public OpportunisticSending::Requester {
  public:
    enum class Then { kStop, kActive, kOpportunistic };
    struct Entry {
        uint32_t size;
        Then then;
    };

    ScriptedRequester(const char* name, OpportunisticSending::Manager* manager, uint8_t tag = 0)
        : Requester(string(name), manager), m_tag(tag) {}

    void Script(uint32_t size, Then then = Then::kStop) { m_script.push_back({size, then}); }
    void SetDemandAnswer(uint32_t demand) { m_demand = demand; }

    MssgBuf* CreateMessage(uint32_t max_length) override {
        m_asked.push_back(max_length);
        if (m_script.empty()) return nullptr;
        const Entry entry = m_script.front();
        m_script.pop_front();
        Bytes bytes(entry.size);
        for (uint32_t i = 0; i < entry.size; ++i) bytes[i] = static_cast<uint8_t>(m_tag + i);
        if (entry.size >= 2) {
            bytes[0] = m_tag;
            bytes[1] = static_cast<uint8_t>(m_made);
        }
        ++m_made;
        // Less headroom for a message that would not fit behind the normal one.
        const uint32_t room = MssgBuf::kDataSize - std::min(entry.size, MssgBuf::kDataSize);
        const uint32_t headroom = std::min(MssgBuf::kNormalHeadroom, room);
        MssgBuf* buffer = BufferOf(bytes, headroom, "ScriptedRequester");
        if (entry.then == Then::kActive) SetActive();
        if (entry.then == Then::kOpportunistic) SetOpportunistic();
        return buffer;
    }
    uint32_t GetDemand(uint32_t /*burst_size*/) override { return m_demand; }

    size_t Left() const { return m_script.size(); }
    const std::vector<uint32_t>& Asked() const { return m_asked; }

  private:
    uint8_t m_tag;
    uint32_t m_made = 0;
    uint32_t m_demand = 0;
    std::deque<Entry> m_script;
    std::vector<uint32_t> m_asked;
};

class RecordingManager : public OpportunisticSending::Manager {
  public:
    explicit RecordingManager(const char* name = "test-oobc") : Manager(string(name)) {}
    ~RecordingManager() override { Clear(); }

    bool SendLargeMessage(MssgBuf* buffer) override {
        if (m_refuseLarge) return false;
        m_large.push_back(buffer);
        return true;
    }
    void Clear() {
        for (MssgBuf* buffer : m_large) MssgBuf::Release(buffer, "RecordingManager");
        m_large.clear();
    }

    std::vector<MssgBuf*> m_large;  // owned
    bool m_refuseLarge = false;
};

// The message's source tag and sequence number, as ScriptedRequester wrote them.
inline std::pair<int, int> TagOf(const MssgBuf* buffer) {
    if (buffer == nullptr || buffer->m_length < 2) return {-1, -1};
    return {buffer->Data()[0], buffer->Data()[1]};
}

}  // namespace Morvane::Testing
