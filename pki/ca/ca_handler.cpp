#include "pki/ca/ca_handler.h"

#include "messages/xdr/message.h"

namespace Morvane {

bool CaHandler::Init(int mode, void* callback_context) {
    ++m_inits;
    m_mode = mode;
    m_callback_context = callback_context;
    return !m_fail;
}

bool CaHandler::StartKeyGeneration() {
    if (m_keygen_running || !m_keygen_action) return false;
    const pid_t pid = m_keygen_action(*this, m_keygen_context);
    if (pid <= 0) return false;
    m_keygen_pid = pid;
    m_keygen_started = true;
    m_keygen_running = true;
    return true;
}

std::unique_ptr<Message> CaHandler::HandleMessage(const Message& message) {
    (void)message;
    return nullptr;
}

CaHandler& GetCaHandler() {
    static CaHandler handler;
    return handler;
}

}  // namespace Morvane
