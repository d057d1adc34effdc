#pragma once

// Helpers the console tests share: a transport that keeps what a session sends
// and records how it asked to close. Header-only; only *_test.cpp files of
// mgmt include it.

#include <cstdint>
#include <string>

#include "mgmt/console_session.h"

namespace Console::Testing {

class FakeTransport : public Console::Transport {
  public:
    bool Send(const char* data, uint32_t len) override {
        if (m_refuse) return false;
        m_sent.append(data, len);
        return true;
    }
    uint32_t QueuedBytes() const override { return m_queued; }
    void RequestClose(bool flush) override {
        m_close_requested = true;
        m_flush = flush;
    }
    // What was sent since the last call.
    std::string Take() {
        std::string sent;
        sent.swap(m_sent);
        return sent;
    }

    std::string m_sent;
    uint32_t m_queued = 0;
    bool m_refuse = false;  // Send fails, as on a link that is gone
    bool m_close_requested = false;
    bool m_flush = false;
};

}  // namespace Console::Testing
