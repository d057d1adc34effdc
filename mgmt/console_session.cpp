#include "mgmt/console_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "crypto/password_hash.h"
#include "foundation/core/sys_path.h"
#include "foundation/options/param_set.h"
#include "mgmt/console_texts.h"

namespace Console {

namespace {

PasswordCheckFn g_password_check = nullptr;

bool CheckPassword(const char* password, const char* stored) {
    return (g_password_check ? g_password_check : &CheckPasswordHash)(password, stored);
}

// A well-formed hash no password is known for: an unknown user name costs the
// same check as a known one.
const char* DummyHash() {
    static const Morvane::string hash = HashNewPassword("unknown user", kPasswordHashV3);
    return hash.c_str();
}

ParamSet& Security() { return Morvane::GetGlobalParams(Morvane::Params::kSecurity); }

void Wipe(std::string& text) {
    if (!text.empty()) std::memset(text.data(), 0, text.size());
    text.clear();
}

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

void SetPasswordCheck(PasswordCheckFn check) { g_password_check = check; }

const char* StoredHashForLevel(uint32_t level, int* index) {
    int at;
    switch (level) {
        case kLevelUser:
            at = Morvane::Params::kPassword;
            break;
        case kLevelAdmin:
        case kLevelCrypto:
        case kLevelDiagnostic:
            // No password of their own exists for levels 8 and 0x80000000; they
            // must never log in unchecked, so they prove the admin password.
            at = Morvane::Params::kAdminPassword;
            break;
        default:
            return nullptr;
    }
    if (index) *index = at;
    return Security().GetValue(at).AsString();
}

void State::Interrupt(Session& session) { session.SetState(nullptr); }

class Session::RunnerHandler : public FileDescriptorHandler {
  public:
    RunnerHandler(Session* session, int fd, EventLoop* loop)
        : FileDescriptorHandler("console runner", fd, loop, kEventRead), m_session(session) {}
    void read() override { m_session->OnChildOutput(); }
    void write() override {}

  private:
    Session* m_session;
};

Session::Session(Manager* manager, Transport* transport, Mode mode, bool local, std::string name,
                 EventLoop* loop)
    : m_manager(manager ? manager : &Manager::Instance()),
      m_transport(transport),
      m_mode(mode),
      m_local(local),
      m_name(std::move(name)),
      m_loop(loop ? loop : &GlobalEventLoop()) {
    m_manager->Add(this);
}

Session::~Session() {
    // Out of the manager first: nothing traced from here on comes back here.
    if (m_manager->Running() == this) m_manager->SetRunning(nullptr);
    m_manager->Remove(this);
    StopChild(true);
    m_attachments.clear();
    m_retired.clear();
    m_state.reset();
    Wipe(m_line);
}

void Session::Start() {
    if (!m_local && Security().GetInt(Morvane::Params::kTalvorConsoleFromLocalhostOnly) == 1) {
        m_phase = Phase::kRefused;
        Write(Texts::kLocalhostOnly, sizeof(Texts::kLocalhostOnly) - 1);
        Close();
        return;
    }
    if (m_mode == Mode::kTelnetCharacter) {
        m_us[Telnet::kOptEcho] = Q::kWantYes;
        SendCommand(Telnet::kWill, Telnet::kOptEcho);
        m_us[Telnet::kOptSga] = Q::kWantYes;
        SendCommand(Telnet::kWill, Telnet::kOptSga);
    }
    Prompt();
}

void Session::Prompt() {
    if (m_closing) return;
    switch (m_phase) {
        case Phase::kRefused:
            return;
        case Phase::kUsername:
            Puts(Texts::kUsernamePrompt);
            return;
        case Phase::kPassword:
            Puts(Texts::kPasswordPrompt);
            return;
        case Phase::kReady:
            if (m_state || m_input_handler || IsRunning()) return;
            Printf(Texts::kPromptFormat, m_manager->GetName().c_str());
            return;
    }
}

// ---------------------------------------------------------------------------
// Output

void Session::SendRaw(const char* data, uint32_t len) {
    if (len == 0 || !m_transport) return;
    if (m_transport->Send(data, len)) return;
    if (m_closing) return;
    m_closing = true;
    TraceLevelPrintf(0, Texts::kOverflowTrace, m_name.c_str());
    // What is queued will never drain in time: the client is too slow.
    m_transport->RequestClose(false);
}

void Session::SendCommand(uint8_t verb, uint8_t option) {
    const char bytes[3] = {char(Telnet::kIac), char(verb), char(option)};
    SendRaw(bytes, 3);
}

int Session::Write(const char* buf, uint32_t len) {
    if (buf == nullptr || m_in_write) return 0;
    m_in_write = true;
    if (m_mode == Mode::kPlain) {
        SendRaw(buf, len);
    } else {
        // A LF alone becomes CR LF; one next to a CR stays as written.
        std::string out;
        out.reserve(len + 8);
        for (uint32_t i = 0; i < len; ++i) {
            const char c = buf[i];
            if (c == '\n') {
                const bool cr_before = i > 0 ? buf[i - 1] == '\r' : m_last_out_cr;
                const bool cr_after = i + 1 < len && buf[i + 1] == '\r';
                if (!cr_before && !cr_after) out += '\r';
                out += '\n';
            } else if (uint8_t(c) == Telnet::kIac) {
                out += c;
                out += c;
            } else {
                out += c;
            }
        }
        if (len) m_last_out_cr = buf[len - 1] == '\r';
        SendRaw(out.data(), uint32_t(out.size()));
    }
    m_in_write = false;
    return int(len);
}

// ---------------------------------------------------------------------------
// Telnet

bool Session::WillingUs(uint8_t option) const {
    if (option == Telnet::kOptSga) return true;
    if (option == Telnet::kOptEcho) return m_mode == Mode::kTelnetCharacter || m_secret;
    return false;
}

void Session::Reply(uint8_t verb, uint8_t option) {
    ++m_replies[option];
    SendCommand(verb, option);
}

void Session::OnVerb(uint8_t verb, uint8_t option) {
    // A peer that keeps toggling an option, or answers our answers, would
    // have us answer forever: past a few answers the option is left as it is.
    if (m_replies[option] >= kMaxRepliesPerOption) return;
    switch (verb) {
        case Telnet::kDo:
            switch (m_us[option]) {
                case Q::kNo:
                    if (WillingUs(option)) {
                        m_us[option] = Q::kYes;
                        Reply(Telnet::kWill, option);
                    } else if (!m_refused_us[option]) {
                        m_refused_us[option] = true;
                        Reply(Telnet::kWont, option);
                    }
                    break;
                case Q::kYes:
                    break;
                case Q::kWantYes:
                    m_us[option] = Q::kYes;
                    break;
                case Q::kWantNo:
                    m_us[option] = Q::kNo;
                    break;
            }
            break;
        case Telnet::kDont:
            if (m_us[option] == Q::kYes) Reply(Telnet::kWont, option);
            m_us[option] = Q::kNo;
            break;
        case Telnet::kWill:
            switch (m_him[option]) {
                case Q::kNo:
                    if (option == Telnet::kOptSga) {
                        m_him[option] = Q::kYes;
                        Reply(Telnet::kDo, option);
                    } else if (!m_refused_him[option]) {
                        m_refused_him[option] = true;
                        Reply(Telnet::kDont, option);
                    }
                    break;
                case Q::kYes:
                    break;
                case Q::kWantYes:
                    m_him[option] = Q::kYes;
                    break;
                case Q::kWantNo:
                    m_him[option] = Q::kNo;
                    break;
            }
            break;
        case Telnet::kWont:
            if (m_him[option] == Q::kYes) Reply(Telnet::kDont, option);
            m_him[option] = Q::kNo;
            break;
    }
}

void Session::SetSecret(bool on) {
    if (on == m_secret) return;
    m_secret = on;
    if (m_mode != Mode::kTelnetLine) return;
    // In line mode the client echoes; taking the echo over keeps a secret off
    // its screen.
    Q& echo = m_us[Telnet::kOptEcho];
    if (on && echo == Q::kNo) {
        echo = Q::kWantYes;
        SendCommand(Telnet::kWill, Telnet::kOptEcho);
    } else if (!on && (echo == Q::kYes || echo == Q::kWantYes)) {
        echo = Q::kWantNo;
        SendCommand(Telnet::kWont, Telnet::kOptEcho);
    }
}

void Session::OnTelnetByte(uint8_t c) {
    switch (m_rx) {
        case Rx::kData:
            if (c == Telnet::kIac)
                m_rx = Rx::kIac;
            else
                OnChar(c);
            return;
        case Rx::kIac:
            m_rx = Rx::kData;
            if (c == Telnet::kIac) {
                OnChar(c);
            } else if (c >= Telnet::kWill) {
                m_verb = c;
                m_rx = Rx::kVerb;
            } else if (c == Telnet::kSb) {
                m_rx = Rx::kSb;
            } else if (c == Telnet::kIp) {
                Interrupt();
            } else if (c == Telnet::kEc) {
                Erase();
            } else if (c == Telnet::kEl) {
                KillLine();
            }
            return;
        case Rx::kVerb:
            m_rx = Rx::kData;
            OnVerb(m_verb, c);
            return;
        case Rx::kSb:
            if (c == Telnet::kIac) m_rx = Rx::kSbIac;
            return;
        case Rx::kSbIac:
            m_rx = c == Telnet::kSe ? Rx::kData : Rx::kSb;
            return;
    }
}

void Session::Feed(const uint8_t* data, size_t len) {
    if (data == nullptr) return;
    for (size_t i = 0; i < len && !m_closing; ++i) {
        if (m_mode == Mode::kPlain)
            OnChar(data[i]);
        else
            OnTelnetByte(data[i]);
        m_retired.clear();
    }
}

// ---------------------------------------------------------------------------
// Line editor

bool Session::Echoing() const { return m_mode == Mode::kTelnetCharacter && !m_secret; }

void Session::OnChar(uint8_t c) {
    if (m_cr_seen) {
        m_cr_seen = false;
        if (c == '\n' || c == '\0') return;
    }
    switch (c) {
        case '\r':
            m_cr_seen = true;
            EndLine();
            return;
        case '\n':
            EndLine();
            return;
        case 0x03:
            Interrupt();
            return;
        case 0x08:
        case 0x7F:
            Erase();
            return;
        case 0x15:
            KillLine();
            return;
        default:
            break;
    }
    // A tab is kept: it separates words as a blank does.
    if ((c < 0x20 && c != '\t') || m_phase == Phase::kRefused || IsRunning()) return;
    if (m_line.size() >= Texts::kMaxLineLength) {
        m_too_long = true;
        return;
    }
    m_line += char(c);
    if (Echoing() && !m_too_long) {
        const char echo = char(c);
        Write(&echo, 1);
    }
}

void Session::Erase() {
    if (m_line.empty() || m_too_long) return;
    m_line.pop_back();
    if (Echoing()) Puts("\b \b");
}

void Session::KillLine() {
    if (Echoing() && !m_too_long)
        for (size_t i = 0; i < m_line.size(); ++i) Puts("\b \b");
    Wipe(m_line);
    m_too_long = false;
}

void Session::EndLine() {
    if (m_phase == Phase::kRefused || IsRunning()) {
        Wipe(m_line);
        m_too_long = false;
        return;
    }
    // The client moved its cursor itself unless the server echoes.
    if (m_mode == Mode::kTelnetCharacter || (m_mode == Mode::kTelnetLine && m_secret)) Puts("\n");
    std::string line;
    line.swap(m_line);
    const bool too_long = m_too_long;
    m_too_long = false;
    if (too_long) {
        Wipe(line);
        Puts(Texts::kLineTooLong);
        Prompt();
        return;
    }
    OnLine(line);
    Wipe(line);
}

void Session::Interrupt() {
    if (m_phase == Phase::kRefused || m_closing) return;
    KillLine();
    Puts(Texts::kInterrupted);
    if (IsRunning()) {
        StopChild(true);
    } else if (m_phase == Phase::kReady && m_state) {
        m_state->Interrupt(*this);
    } else if (m_input_handler) {
        SetInputHandler(nullptr, nullptr);
    }
    SetSecret(m_phase == Phase::kPassword || m_input_secret || (m_state && m_state->Secret()));
    Prompt();
    m_retired.clear();
}

// ---------------------------------------------------------------------------
// Login and dispatch

void Session::OnLine(const std::string& line) {
    switch (m_phase) {
        case Phase::kRefused:
            return;
        case Phase::kUsername:
            m_user = Trim(line);
            if (!m_user.empty()) m_phase = Phase::kPassword;
            SetSecret(m_phase == Phase::kPassword);
            Prompt();
            return;
        case Phase::kPassword: {
            std::string password = line;
            Login(password);
            Wipe(password);
            return;
        }
        case Phase::kReady:
            break;
    }
    if (m_state) {
        m_state->Line(*this, line);
    } else if (m_input_handler) {
        const InputHandler handler = m_input_handler;
        const bool keep = handler(m_input_context, this, line.c_str());
        if (!keep && m_input_handler == handler) SetInputHandler(nullptr, nullptr);
    } else {
        ExecuteLine(line);
    }
    SetSecret(m_input_secret || (m_state && m_state->Secret()));
    Prompt();
}

void Session::Login(const std::string& password) {
    const uint32_t level = ConsoleUserTable::Lookup(m_user.c_str());
    int index = -1;
    const char* stored = StoredHashForLevel(level, &index);
    bool right;
    if (stored == nullptr) {
        CheckPassword(password.c_str(), DummyHash());
        right = false;
    } else {
        right = CheckPassword(password.c_str(), stored);
    }
    if (!right) {
        FailLogin(Texts::kLoginIncorrect);
        return;
    }
    if (Security().GetInt(Morvane::Params::kAllowDefaultPassword) == 0) {
        const Value& installed = Security().GetDefault(index);
        if (installed.AsString() != nullptr && Security().GetValue(index) == installed) {
            FailLogin(Texts::kDefaultPasswordRefused);
            return;
        }
    }
    m_level = level;
    m_phase = Phase::kReady;
    m_failures = 0;
    SetSecret(false);
    TraceLevelPrintf(1, "Console::Session(%s) %s logged in\n", m_name.c_str(), m_user.c_str());
    Prompt();
}

void Session::FailLogin(const char* text) {
    Puts(text);
    ++m_failures;
    TraceLevelPrintf(1, "Console::Session(%s) login of \"%s\" refused\n", m_name.c_str(),
                     m_user.c_str());
    m_phase = Phase::kUsername;
    SetSecret(false);
    if (m_failures >= Texts::kMaxLoginFailures) {
        Close();
        return;
    }
    Prompt();
}

void Session::ExecuteLine(const std::string& line) {
    const std::vector<std::string> words = CommandTree::SplitWords(line);
    if (words.empty() || m_phase != Phase::kReady) return;
    if (words[0] == Texts::kExitWord) {
        Close();
        return;
    }
    Caller caller;
    caller.m_out = this;
    caller.m_session = this;
    caller.m_level = m_level;
    caller.m_debug = m_debug_mode;
    Session* previous = m_manager->Running();
    m_manager->SetRunning(this);
    if (words[0] == Texts::kHelpWord || words[0] == Texts::kHelpShortWord) {
        m_manager->Tree().Help(std::vector<std::string>(words.begin() + 1, words.end()), caller);
    } else {
        m_manager->Tree().Execute(words, caller);
    }
    m_manager->SetRunning(previous);
}

void Session::SetInputHandler(InputHandler handler, void* context, bool no_echo) {
    m_input_handler = handler;
    m_input_context = handler ? context : nullptr;
    m_input_secret = handler && no_echo;
    SetSecret(m_input_secret);
}

void Session::SetState(State* state) {
    if (m_state) m_retired.push_back(std::move(m_state));
    m_state.reset(state);
    if (m_state) m_state->Enter(*this);
    SetSecret(m_input_secret || (m_state && m_state->Secret()));
}

int Session::GetVariable(const char* name) const {
    if (name == nullptr) return 0;
    auto at = m_variables.find(name);
    return at == m_variables.end() ? 0 : at->second;
}

void Session::SetVariable(const char* name, int value) {
    if (name) m_variables[name] = value;
}

void Session::SetAttachment(const std::string& key, Attachment* attachment) {
    std::unique_ptr<Attachment> old;
    auto at = m_attachments.find(key);
    if (at != m_attachments.end()) {
        old = std::move(at->second);
        m_attachments.erase(at);
    }
    if (attachment) m_attachments[key].reset(attachment);
}

Attachment* Session::GetAttachment(const std::string& key) const {
    auto at = m_attachments.find(key);
    return at == m_attachments.end() ? nullptr : at->second.get();
}

void Session::Close() {
    if (m_closing) return;
    m_closing = true;
    StopChild(true);
    if (m_transport) m_transport->RequestClose(true);
}

// ---------------------------------------------------------------------------
// Runner

bool Session::RunCommand(const std::vector<std::string>& words) {
    if (words.empty() || IsRunning() || m_closing) return false;
    const std::string path = Morvane::SysPath(words[0].c_str()).c_str();
    int out[2];
    int report[2];
    if (pipe2(out, O_CLOEXEC) < 0) {
        Printf(Texts::kFailedToStart, words[0].c_str(), std::strerror(errno));
        return false;
    }
    if (pipe2(report, O_CLOEXEC) < 0) {
        Printf(Texts::kFailedToStart, words[0].c_str(), std::strerror(errno));
        close(out[0]);
        close(out[1]);
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Its own process group, so Ctrl-C ends whatever the program started.
        setpgid(0, 0);
        // The null device is the host's own, not a board file.
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) dup2(null_fd, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != report[1]) close(fd);
        execv(path.c_str(), argv.data());
        const int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    const int fork_error = errno;
    close(out[1]);
    close(report[1]);
    if (pid < 0) {
        close(out[0]);
        close(report[0]);
        Printf(Texts::kFailedToStart, words[0].c_str(), std::strerror(fork_error));
        return false;
    }
    // The report pipe closes on a successful exec, or carries exec's error.
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == ssize_t(sizeof error)) {
        close(out[0]);
        waitpid(pid, nullptr, 0);
        Printf(Texts::kFailedToStart, words[0].c_str(), std::strerror(error));
        return false;
    }
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    m_child_output = std::make_unique<RunnerHandler>(this, out[0], m_loop);
    if (!m_loop->AddHandler(m_child_output.get())) {
        m_child_output.reset();
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        Printf(Texts::kFailedToStart, words[0].c_str(), "cannot watch its output");
        return false;
    }
    m_child_pid = pid;
    m_child_name = words[0];
    TraceLevelPrintf(4, "Console::Session(%s) started %s (%d)\n", m_name.c_str(),
                     m_child_name.c_str(), int(pid));
    UpdateRunnerInterest();
    return true;
}

void Session::UpdateRunnerInterest() {
    if (!m_child_output || m_child_output->Fd() < 0 || !m_transport) return;
    const bool room = m_transport->QueuedBytes() < Texts::kRunnerMark;
    m_child_output->SetEvents(room ? FileDescriptorHandler::kEventRead : 0);
}

void Session::OnOutputDrained() { UpdateRunnerInterest(); }

int Session::ChildOutputFd() const { return m_child_output ? m_child_output->Fd() : -1; }

void Session::OnChildOutput() {
    if (!m_child_output) return;
    char buffer[4096];
    const ssize_t got = read(m_child_output->Fd(), buffer, sizeof buffer);
    if (got > 0) {
        Write(buffer, uint32_t(got));
        UpdateRunnerInterest();
        return;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    StopChild(false);
    Prompt();
}

void Session::StopChild(bool kill_it) {
    if (m_child_output) {
        // Called from the handler's own read: it leaves the loop now and is
        // freed after the call has returned.
        m_child_output->Close();
        struct Retired : State {
            std::unique_ptr<RunnerHandler> m_handler;
            void Enter(Session&) override {}
            void Line(Session&, const std::string&) override {}
        };
        auto retired = std::make_unique<Retired>();
        retired->m_handler = std::move(m_child_output);
        m_retired.push_back(std::move(retired));
    }
    if (m_child_pid <= 0) return;
    const pid_t pid = m_child_pid;
    m_child_pid = -1;
    int status = 0;
    if (kill_it || waitpid(pid, &status, WNOHANG) == 0) {
        // Output closed but the child lives on (or an interrupt): it ends now,
        // so nothing is ever left unreaped.
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    TraceLevelPrintf(4, "Console::Session(%s) %s (%d) ended\n", m_name.c_str(),
                     m_child_name.c_str(), int(pid));
}

Manager& Manager::Instance() {
    static Manager manager;
    return manager;
}

}  // namespace Console
