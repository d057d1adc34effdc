#include "pki/ca/ca_handler.h"

#include "messages/xdr/message.h"

namespace Morvane {

bool CaHandler::Init(int mode, void* callback_context) {
    ++m_inits;
    m_mode = mode;
    m_callback_context = callback_context;
    return !m_fail;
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
