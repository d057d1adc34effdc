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
    bool KeyGenerationStarted() const { return false; }
    bool KeyGenerationRunning() const { return false; }
    pid_t KeyGenerationPid() const { return 0; }
    // The answer to a certificate-authority request; none yet.
    std::unique_ptr<Message> HandleMessage(const Message& message);

    bool m_fail = false;
    int m_inits = 0;
    int m_mode = 0;
    void* m_callback_context = nullptr;
};

CaHandler& GetCaHandler();

}  // namespace Morvane
