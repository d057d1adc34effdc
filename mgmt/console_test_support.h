#pragma once

// Helpers the console tests share: a transport that keeps what a session sends
// and records how it asked to close, and typing into a session. Header-only;
// only *_test.cpp files include it.

#include <cstdint>
#include <string>

#include "foundation/options/param_set.h"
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

// Every level that has a stored password ("u" for level 2, "a" for level 4)
// logs in with any password: the tests are about what comes after the login.
inline bool AcceptAnyPassword(const char*, const char* stored) { return stored != nullptr; }
inline void AcceptEveryLogin() {
    Morvane::GetGlobalParamTable().ResetAll();
    ::ParamSet& security = Morvane::GetGlobalParams(Morvane::Params::kSecurity);
    security.SetValue(Morvane::Params::kPassword, ::Value("u"));
    security.SetValue(Morvane::Params::kAdminPassword, ::Value("a"));
    SetPasswordCheck(&AcceptAnyPassword);
}

// Feeds text to the session as if typed.
inline void Type(Session& session, const std::string& text) {
    session.Feed(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// What a line prints, without the "talvor> " prompt that follows it.
inline std::string RunLine(Session& session, FakeTransport& transport, const std::string& line) {
    Type(session, line + "\n");
    std::string out = transport.Take();
    const std::string prompt = "talvor> ";
    if (out.size() >= prompt.size() &&
        out.compare(out.size() - prompt.size(), prompt.size(), prompt) == 0)
        out.resize(out.size() - prompt.size());
    return out;
}

}  // namespace Console::Testing
