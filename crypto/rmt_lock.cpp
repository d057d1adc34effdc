#include "crypto/rmt_lock.h"

#include <cstring>

#include "foundation/core/trace.h"

namespace Morvane {

RmtLock::~RmtLock() { WipeKey(); }

bool RmtLock::Init(uint32_t did) {
    if (did == 0) {
        m_error = "RmtLock: no device id to bind";
        return false;
    }
    m_did = did;
    m_bound = true;
    m_error.clear();
    return true;
}

bool RmtLock::CheckNetKey(const char* text) const {
    if (text == nullptr || !m_locked) return false;
    const size_t given = std::strlen(text);
    const size_t held = m_key.size();
    const char* key = m_key.c_str();
    // Every byte of the longer text is read, so that a mismatch early or late
    // costs the same.
    const size_t longest = given > held ? given : held;
    unsigned char difference = given == held ? 0 : 1;
    for (size_t i = 0; i < longest; ++i) {
        const unsigned char a = i < given ? static_cast<unsigned char>(text[i]) : 0;
        const unsigned char b = i < held ? static_cast<unsigned char>(key[i]) : 0;
        difference |= static_cast<unsigned char>(a ^ b);
    }
    return difference == 0;
}

bool RmtLock::Lock(const char* key) {
    if (key == nullptr || !m_bound) return false;
    WipeKey();
    m_key = key;
    m_locked = true;
    return true;
}

void RmtLock::Unlock() {
    WipeKey();
    m_locked = false;
}

int RmtLock::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return -1;
    if (argc == 0) {
        session->Printf("Remote lock: %s\n", m_locked ? "locked" : "unlocked");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[0], "lock") == 0 && argv[1][0] != '\0') {
        if (!Lock(argv[1])) {
            session->Printf("Error: the remote lock is not bound to this remote\n");
            return -1;
        }
        session->Printf("Remote locked\n");
        return 0;
    }
    if (argc == 1 && std::strcmp(argv[0], "unlock") == 0) {
        Unlock();
        session->Printf("Remote unlocked\n");
        return 0;
    }
    session->Printf("Usage: rmtlock [lock <key>|unlock]\r\n");
    return -1;
}

void RmtLock::WipeKey() {
    // Through a volatile pointer, so that the stores are not dropped.
    volatile char* bytes = m_key.data();
    for (size_t i = 0; i < m_key.size(); ++i) bytes[i] = 0;
    m_key.clear();
}

}  // namespace Morvane
