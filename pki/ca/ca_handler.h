// Placeholder until the certificate-authority handler is built: it records its mode only.
//
// One handler serves the process (GetCaHandler). Its certificate directory is
// a board path: whoever opens a file there maps it through SysPath.
#pragma once

#include <sys/types.h>

#include <memory>

class Message;

namespace Morvane {

inline constexpr const char kCaCertDirectory[] = "/etc/morvane/certs_sha512";

class CaHandler {
  public:
    bool Init(int mode, void* callback_context);
    const char* CertDirectory() const { return kCaCertDirectory; }
    // Starts the generation of a new key pair and certificate request in a
    // child process through the key-generation action; false when one runs
    // already or the action could not start it. No action: nothing starts.
    bool StartKeyGeneration();
    // Whether a child was ever started, whether it still runs, and its pid.
    bool KeyGenerationStarted() const { return m_keygen_started; }
    bool KeyGenerationRunning() const { return m_keygen_running; }
    pid_t KeyGenerationPid() const { return m_keygen_pid; }
    // The child has ended: clears the running flag.
    void KeyGenerationEnded() { m_keygen_running = false; }
    // No action and no child ever started, for tests that share the process.
    void ResetKeyGenerationForTest() {
        m_keygen_action = nullptr;
        m_keygen_context = nullptr;
        m_keygen_started = m_keygen_running = false;
        m_keygen_pid = 0;
    }

    // Starts the child and returns its pid, or -1. Replaceable, so that
    // tests record the start instead of forking.
    using KeyGenerationAction = pid_t (*)(CaHandler& handler, void* context);
    void SetKeyGenerationAction(KeyGenerationAction action, void* context = nullptr) {
        m_keygen_action = action;
        m_keygen_context = context;
    }
    // The answer to a certificate-authority request; none yet.
    std::unique_ptr<Message> HandleMessage(const Message& message);

    bool m_fail = false;
    int m_inits = 0;
    int m_mode = 0;
    void* m_callback_context = nullptr;

  private:
    KeyGenerationAction m_keygen_action = nullptr;
    void* m_keygen_context = nullptr;
    bool m_keygen_started = false;
    bool m_keygen_running = false;
    pid_t m_keygen_pid = 0;
};

CaHandler& GetCaHandler();

}  // namespace Morvane
