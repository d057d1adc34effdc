// Arbitrary bytes from a console peer: the first byte chooses plain lines,
// telnet character mode or telnet line mode, the rest arrive in the chunk
// sizes the second byte suggests. They go through the telnet parser, the line
// editor, the login (with the hash check stubbed: "pw" is every password) and
// dispatch into a small tree, nested paths, masks, a dialogue and a handler
// that clears the tree. Nothing may crash, leak or read out of bounds, and
// the session's answers stay bounded by what it was sent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/options/param_set.h"
#include "mgmt/console_commands.h"
#include "mgmt/console_session.h"

namespace {

class CountingTransport : public Console::Transport {
  public:
    bool Send(const char*, uint32_t len) override {
        m_bytes += len;
        return m_bytes < (1u << 22);
    }
    uint32_t QueuedBytes() const override { return 0; }
    void RequestClose(bool) override {}

    uint64_t m_bytes = 0;
};

bool StubCheck(const char* password, const char* stored) {
    return stored != nullptr && std::strcmp(password, "pw") == 0;
}

int Words(void*, Writable* out, int argc, const char* const argv[]) {
    for (int i = 0; i < (argc < 0 ? 1 : argc); ++i) out->Puts(argv[i]);
    return 0;
}

int Clear(void*, Writable*, int, const char* const[]) {
    ConsoleClearCommands();
    return 0;
}

void PasswordDone(Console::Session* session, Console::ChgPwdRecord* record) {
    session->Printf("%u %d\n", record->m_target_level, record->m_abandoned);
}

int Passwd(void*, Console::Session* session, int argc, const char* const argv[]) {
    const uint32_t target =
        argc > 1 ? ConsoleUserTable::Lookup(argv[1]) : session->GetAccessLevel();
    session->SetState(new Console::ChgPwdState(session, &PasswordDone, target, nullptr));
    return 0;
}

void Populate() {
    ConsoleRegisterCommand(0, &Words, nullptr, "a", "a", false);
    ConsoleRegisterCommand(0, &Words, nullptr, "a/b", "ab", false);
    ConsoleRegisterCommand(4, &Words, nullptr, "a/b/c", "abc", false);
    ConsoleRegisterCommand(0x10000000, &Words, nullptr, "n", "n", false);
    ConsoleRegisterCommand(0, &Words, nullptr, "d", "d", true);
    ConsoleRegisterCommand(0, &Clear, nullptr, "clear", "clear", false);
    ConsoleRegisterCommand(0, &Passwd, nullptr, "passwd", "passwd", false);
    ConsoleRegisterCommand(Console::kAccessAll, &TlevCommand, nullptr, "tlev", "", false);
    ConsoleRegisterCommand(0x80000004, &DebugmodeCommand, nullptr, "debugmode", "", false);
    ConsoleRegisterCommand(4, &CspCommand, nullptr, "csp", "", false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 8192) return 0;
    static bool ready = [] {
        ParamSet& security = Morvane::GetGlobalParams(Morvane::Params::kSecurity);
        security.SetValue(Morvane::Params::kPassword, Value("user"));
        security.SetValue(Morvane::Params::kAdminPassword, Value("admin"));
        Console::SetPasswordCheck(&StubCheck);
        return true;
    }();
    (void)ready;
    ConsoleClearCommands();
    Populate();

    const Console::Mode modes[] = {Console::Mode::kPlain, Console::Mode::kTelnetCharacter,
                                   Console::Mode::kTelnetLine};
    CountingTransport transport;
    {
        Console::Session session(nullptr, &transport, modes[data[0] % 3], data[0] & 4, "fuzz");
        session.Start();
        const size_t chunk = 1 + data[1] % 64;
        for (size_t at = 2; at < size; at += chunk)
            session.Feed(data + at, at + chunk <= size ? chunk : size - at);
    }
    // A refusal, echo or answer per byte at most, beside the help listings.
    if (transport.m_bytes > 64 * size + 65536) __builtin_trap();
    Morvane::GetGlobalParams(Morvane::Params::kGlobal).SetInt(Morvane::Params::kDebugLevel, 3);
    return 0;
}
