// Console sessions and their manager.
//
// A Console::Session is one operator's conversation: the telnet protocol (or
// plain lines on the local socket), the line editor, the login, the command
// dispatch, dialogues (a State or an input handler) and the runner of child
// programs. It is a Writable, so a handler prints to it and a trace channel
// can hold it as a member.
//
// The session knows its connection only through a Transport, so tests and the
// fuzz target drive it with bytes and read back what it sends.
//
// Telnet, character mode: the server offers ECHO and SUPPRESS-GO-AHEAD, echoes
// and edits. Line mode: the client edits and echoes; the server offers ECHO
// only while a secret is typed, so the client stops echoing it. Options are
// negotiated as RFC 1143 says: a request already in force is never answered,
// an unknown one is refused once, sub-negotiations are skipped.
//
// Everything runs on the event-loop thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/trace.h"
#include "foundation/loop/event_loop.h"
#include "mgmt/console_command.h"

namespace Console {

class Manager;
class Session;

// The connection under a session.
class Transport {
  public:
    virtual ~Transport() = default;
    // Queues bytes for the peer; false when they do not fit (nothing queued).
    virtual bool Send(const char* data, uint32_t len) = 0;
    // Bytes queued and not yet taken by the peer.
    virtual uint32_t QueuedBytes() const = 0;
    // Closes once what is queued has gone (flush), or at once dropping it;
    // input after it is ignored.
    virtual void RequestClose(bool flush) = 0;
};

enum class Mode { kPlain, kTelnetCharacter, kTelnetLine };

// Telnet bytes.
namespace Telnet {
inline constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                         kEl = 248, kEc = 247, kIp = 244, kSe = 240;
inline constexpr uint8_t kOptEcho = 1, kOptSga = 3;
}  // namespace Telnet

// A dialogue that takes the session's lines while it is the current state.
class State {
  public:
    virtual ~State() = default;
    // Made the current state: prints its first prompt.
    virtual void Enter(Session& session) = 0;
    virtual void Line(Session& session, const std::string& line) = 0;
    // Ctrl-C: by default the dialogue ends.
    virtual void Interrupt(Session& session);
    // Whether what is typed now must not be echoed.
    virtual bool Secret() const { return false; }
};

// Something a command leaves with a session (a periodic command); it goes
// when the session goes or the command replaces it.
class Attachment {
  public:
    virtual ~Attachment() = default;
};

// Routes lines while it returns true.
using InputHandler = bool (*)(void* context, Session* session, const char* line);

// The password check of the login; CheckPasswordHash unless a test or the fuzz
// target puts a stand-in in its place (null restores it).
using PasswordCheckFn = bool (*)(const char* password, const char* stored);
void SetPasswordCheck(PasswordCheckFn check);

// The stored hash a level logs in with (SECURITY password for 2, admin_password
// for 4, 8 and 0x80000000), or null; index out the parameter's position.
const char* StoredHashForLevel(uint32_t level, int* index = nullptr);

class Session : public Writable {
  public:
    // local: the peer is on this machine (loopback or the local socket).
    Session(Manager* manager, Transport* transport, Mode mode, bool local, std::string name,
            EventLoop* loop = nullptr);
    ~Session() override;

    // Negotiation and the first prompt (or the refusal of a remote peer).
    void Start();
    // Bytes from the peer.
    void Feed(const uint8_t* data, size_t len);
    // The transport's queue has drained below the runner's mark.
    void OnOutputDrained();

    int Write(const char* buf, uint32_t len) override;

    uint32_t GetAccessLevel() const { return m_level; }
    bool IsLoggedIn() const { return m_phase == Phase::kReady; }
    bool IsDebugMode() const { return m_debug_mode; }
    void SetDebugMode(bool on) { m_debug_mode = on; }
    // "tlev on": the session receives the console's broadcast trace.
    bool IsTraceOn() const { return m_trace_on; }
    void SetTraceOn(bool on) { m_trace_on = on; }
    // Integer variables by name; 0 for one never set.
    int GetVariable(const char* name) const;
    void SetVariable(const char* name, int value);
    const std::string& Name() const { return m_name; }
    Mode GetMode() const { return m_mode; }
    Manager* GetManager() const { return m_manager; }
    EventLoop* Loop() const { return m_loop; }

    // Lines go to the handler until it returns false; no_echo hides them.
    void SetInputHandler(InputHandler handler, void* context, bool no_echo = false);
    // Makes the state current (the session owns it) and enters it; null goes
    // back to commands. A state may replace itself from its own Line.
    void SetState(State* state);
    State* GetState() const { return m_state.get(); }

    // Runs one typed line as a command (as pcmd does); output to this session.
    void ExecuteLine(const std::string& line);
    // Starts words[0] (through SysPath, no shell, stdin /dev/null) with the
    // words as its arguments; its output streams to the session until it ends
    // or Ctrl-C ends it. False with "Failed to start" printed when it cannot
    // start, or while another child runs.
    bool RunCommand(const std::vector<std::string>& words);
    bool IsRunning() const { return m_child_pid > 0; }
    pid_t ChildPid() const { return m_child_pid; }
    // The pipe the child's output comes through; -1 when none.
    int ChildOutputFd() const;

    // Keeps the attachment under the key (the session owns it; null removes).
    void SetAttachment(const std::string& key, Attachment* attachment);
    Attachment* GetAttachment(const std::string& key) const;

    // Ends the session once its output is sent.
    void Close();
    bool IsClosing() const { return m_closing; }
    void Prompt();

  private:
    enum class Phase { kRefused, kUsername, kPassword, kReady };
    enum class Q : uint8_t { kNo, kYes, kWantYes, kWantNo };
    class RunnerHandler;

    void SendRaw(const char* data, uint32_t len);
    void SendCommand(uint8_t verb, uint8_t option);
    void OnTelnetByte(uint8_t c);
    void OnVerb(uint8_t verb, uint8_t option);
    void Reply(uint8_t verb, uint8_t option);
    bool WillingUs(uint8_t option) const;
    void SetSecret(bool on);
    void OnChar(uint8_t c);
    void EndLine();
    void Interrupt();
    void Erase();
    void KillLine();
    bool Echoing() const;
    void OnLine(const std::string& line);
    void Login(const std::string& password);
    void FailLogin(const char* text);
    void RetireState();
    void StopChild(bool killed);
    void OnChildOutput();
    void UpdateRunnerInterest();

    Manager* m_manager;
    Transport* m_transport;
    Mode m_mode;
    bool m_local;
    std::string m_name;
    EventLoop* m_loop;

    Phase m_phase = Phase::kUsername;
    uint32_t m_level = kLevelUnknown;
    uint32_t m_failures = 0;
    std::string m_user;
    bool m_debug_mode = false;
    bool m_trace_on = false;
    std::map<std::string, int> m_variables;
    InputHandler m_input_handler = nullptr;
    void* m_input_context = nullptr;
    bool m_input_secret = false;
    std::unique_ptr<State> m_state;
    std::vector<std::unique_ptr<State>> m_retired;  // freed once their call returns
    std::map<std::string, std::unique_ptr<Attachment>> m_attachments;
    bool m_closing = false;
    bool m_in_write = false;

    // Telnet receive state.
    enum class Rx : uint8_t { kData, kIac, kVerb, kSb, kSbIac };
    Rx m_rx = Rx::kData;
    uint8_t m_verb = 0;
    Q m_us[256] = {};
    Q m_him[256] = {};
    bool m_refused_us[256] = {};
    bool m_refused_him[256] = {};
    static constexpr uint8_t kMaxRepliesPerOption = 8;
    uint8_t m_replies[256] = {};
    bool m_secret = false;

    // Line editor.
    std::string m_line;
    bool m_too_long = false;
    bool m_cr_seen = false;
    bool m_last_out_cr = false;

    // Runner.
    pid_t m_child_pid = -1;
    std::unique_ptr<RunnerHandler> m_child_output;
    std::string m_child_name;
};

class Manager {
  public:
    static Manager& Instance();

    void SetName(const char* name) { m_name = name ? name : ""; }
    const std::string& GetName() const { return m_name; }
    CommandTree& Tree() { return GlobalCommandTree(); }
    const std::list<Session*>& Sessions() const { return m_sessions; }
    void Add(Session* session) { m_sessions.push_back(session); }
    void Remove(Session* session) { m_sessions.remove(session); }
    // The session whose command is running now, or null.
    Session* Running() const { return m_running; }
    void SetRunning(Session* session) { m_running = session; }

  private:
    std::string m_name = "talvor";
    std::list<Session*> m_sessions;
    Session* m_running = nullptr;
};

}  // namespace Console
