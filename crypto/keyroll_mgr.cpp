#include "crypto/keyroll_mgr.h"

#include "crypto/secure_storage.h"

bool MemoryKeyrollMgr::Init(unsigned value, unsigned key_length, Morvane::string* error,
                            SecureStorage* storage) {
    m_type = static_cast<int>(value);
    for (KeyRoll* roll : {&m_tx, &m_rx, &m_acc}) roll->Reset(m_type, key_length);
    m_initialised = true;
    if (!storage) return true;
    bool existed = false;
    Morvane::string why;
    if (LoadKeyRoll(&m_acc, storage, &why, &existed) || !existed) return true;
    m_error = why;
    if (error) *error = why;
    return false;
}

bool MemoryKeyrollMgr::Apply(KeyRoll* roll, const KeyRollCommandMssg& command) {
    if (!m_initialised) {
        m_error = "key rolls not initialised";
        return false;
    }
    return KeyRoll::Apply(roll, command, &m_error);
}

bool MemoryKeyrollMgr::UpdateEncryption(int algorithm) {
    if (m_initialised && algorithm == m_type) return true;
    m_error = "unsupported encryption type";
    return false;
}

void MemoryKeyrollMgr::ZeroizeAll() {
    m_tx.Clear();
    m_rx.Clear();
    m_acc.Clear();
}
