/*
 * Keeps three key rolls under one encryption type and one error text, and collects a typed ACC key
 * until it can be applied as a command. Init comes first, since Apply refuses before it. Typed
 * parts gather in m_acc_text, counted by m_acc_parts; the fourth sends them through
 * ApplyAccKeyText to ApplyAcc, after which they are wiped.
 */
#include "crypto/keyroll_mgr.h"

#include <openssl/crypto.h>
#include <strings.h>

#include <cstring>

#include "crypto/secure_storage.h"
#include "crypto/text64.h"

MemoryKeyrollMgr::~MemoryKeyrollMgr() { ResetAccKeyEntry(); }

bool MemoryKeyrollMgr::Init(unsigned value, unsigned key_length, Morvane::string* error,
                            SecureStorage* storage) {
    m_type = static_cast<int>(value);
    for (KeyRoll* roll : {&m_tx, &m_rx, &m_acc}) roll->Reset(m_type, key_length);
    // Set before the load, so the getters hand out the rolls even when the stored one fails to
    // load.
    m_initialised = true;
    if (!storage) return true;
    bool existed = false;
    Morvane::string why;
    // Only a file that exists but does not load is a failure. The separate why keeps the
    // missing-file text out of m_error.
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
    ResetAccKeyEntry();
}

void MemoryKeyrollMgr::ResetAccKeyEntry() {
    // Unlike a plain memset, this wipe is not optimised away. The count is zeroed with it because
    // it gives the next part's offset.
    OPENSSL_cleanse(m_acc_text, sizeof m_acc_text);
    m_acc_parts = 0;
}

Morvane::string MemoryKeyrollMgr::AccKeyPrompt(uint32_t device_id) const {
    return Morvane::string::Format(kAccKeyPromptText, m_acc_parts + 1, kAccKeyParts, device_id);
}

bool MemoryKeyrollMgr::EnterAccKey(const char* word, uint32_t length, uint32_t device_id,
                                   Morvane::string* message, bool* done) {
    *done = false;
    // A null word counts as a blank line. The command words have 1 and 5 characters, so they
    // cannot be mistaken for a 12-character part.
    if (!word) length = 0;
    if (length == 1 && (word[0] == 'Q' || word[0] == 'q')) {
        *message = Morvane::string::Format(kAccKeyQuitText, m_acc_parts, kAccKeyParts);
        *done = true;
        return true;
    }
    if (length == 5 && strncasecmp(word, "reset", 5) == 0) {
        ResetAccKeyEntry();
        *message =
            Morvane::string::Format("%s. %s", kAccKeyResetText, AccKeyPrompt(device_id).c_str());
        return true;
    }
    if (length == 0) {
        *message = AccKeyPrompt(device_id);
        return true;
    }
    // Each part is whole Text64 bytes, so its characters check on their own.
    uint8_t bytes[Text64DecodedLength(kAccKeyPartLength)];
    // The length is tested first, so exactly 12 characters are decoded, into 9 bytes. The result
    // serves only as a check and is wiped at once.
    const bool part =
        length == kAccKeyPartLength && Text64Decode(bytes, word, sizeof bytes, kAccKeyPartLength);
    OPENSSL_cleanse(bytes, sizeof bytes);
    if (!part) {
        m_error = kAccKeyPartRefusedText;
        *message = m_error;
        return false;
    }
    // At most three parts are held here, so the last copy starts at 36 and ends at 48, leaving the
    // final zero byte in place.
    std::memcpy(m_acc_text + m_acc_parts * kAccKeyPartLength, word, kAccKeyPartLength);
    if (++m_acc_parts < kAccKeyParts) {
        *message = AccKeyPrompt(device_id);
        return true;
    }
    const bool applied = ApplyAccKeyText(message);
    ResetAccKeyEntry();
    *done = applied;
    return applied;
}

bool MemoryKeyrollMgr::ApplyAccKeyText(Morvane::string* message) {
    KeyRollCommandMssg command;
    EncryptionKey& key = command.m_entries[0].m_key;
    if (!ParseKeyText(m_acc_text, kAccKeyTextLength, &key)) {
        m_error = kAccKeyCheckFailedText;
        *message = m_error;
        return false;
    }
    command.m_activeIndex = 0;
    command.m_count = KeyRollCommandMssg::kMaxEntries;
    command.m_nextIndex = 1;
    // Names all four slots, because Apply leaves unnamed ones alone and an older key could stay
    // valid.
    for (uint8_t i = 0; i < KeyRollCommandMssg::kMaxEntries; ++i) {
        command.m_entries[i].m_index = i;
        command.m_entries[i].m_valid = i == 0;
    }
    // A virtual call, so a derived manager's override sees the typed key too.
    if (!ApplyAcc(command)) {
        const Morvane::string why = m_error;
        m_error = Morvane::string::Format(kAccKeyNotAppliedText, why.c_str());
        *message = m_error;
        return false;
    }
    *message = kAccKeyAppliedText;
    return true;
}
