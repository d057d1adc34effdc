/*
 * Keeps a set of key slots in step with roll commands and stores them through SecureStorage. A
 * command names an active slot, a next index, a roll time and a list of slot entries; Apply checks
 * all of it before changing the roll, and FillCommand builds one from the roll's current state.
 * Saving encodes the roll as such a command, and loading decodes it and passes it through Apply,
 * so stored data meets the same checks as any other command. An absent active key is -1 in the
 * roll and kNoActive in the command.
 */
#include "crypto/key_roll.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>

#include "crypto/secure_storage.h"
#include "foundation/core/trace.h"

namespace {

// Callers may pass null when they do not want the message.
void SetError(Morvane::string* error, const char* text) {
    if (error) *error = text;
}

}  // namespace

bool KeyRollCommandMssg::XdrProc(CXDR* xdr) {
    if (!xdr->XdrPacked8(&m_activeIndex) || !xdr->XdrPacked8(&m_count)) return false;
    // The count may come from decoded input, so it is checked before it is used to index
    // m_entries.
    if (m_count > kMaxEntries) return false;
    if (!xdr->XdrUInt(&m_nextIndex) || !xdr->XdrUInt(&m_rollTime)) return false;
    for (uint8_t i = 0; i < m_count; ++i) {
        Entry& entry = m_entries[i];
        if (!xdr->XdrPacked8(&entry.m_index) || !xdr->XdrPackedBool(&entry.m_valid)) return false;
        // A key is present in the encoding only when its entry is valid. When decoding an invalid
        // entry, the key from an earlier use is cleared so that it does not stay beside the new
        // index.
        if (entry.m_valid) {
            if (!entry.m_key.XdrProc(xdr)) return false;
        } else if (xdr->IsDecoding()) {
            entry.m_key.Clear();
        }
    }
    return true;
}

void KeyRollCommandMssg::Clear() {
    m_activeIndex = kNoActive;
    m_count = 0;
    m_nextIndex = 0;
    m_rollTime = 0;
    // Goes over every entry, not just the first m_count, because entries past the count may still
    // hold keys from an earlier use.
    for (Entry& entry : m_entries) {
        entry.m_index = 0;
        entry.m_valid = false;
        entry.m_key.Clear();
    }
}

// The algorithm and key length are not compared. Keys count even in invalid slots, which works
// because Apply and Clear leave those empty.
bool KeyRoll::operator==(const KeyRoll& other) const {
    if (m_activeIndex != other.m_activeIndex || m_nextIndex != other.m_nextIndex ||
        m_rollTime != other.m_rollTime) {
        return false;
    }
    for (int i = 0; i < kSlots; ++i) {
        if (m_slots[i].m_valid != other.m_slots[i].m_valid ||
            !m_slots[i].m_key.Equals(other.m_slots[i].m_key)) {
            return false;
        }
    }
    return true;
}

// The algorithm and key length stay as they are; Reset is the call that changes them.
void KeyRoll::Clear() {
    for (Slot& slot : m_slots) {
        slot.m_valid = false;
        slot.m_key.Clear();
    }
    m_activeIndex = -1;
    m_nextIndex = 0;
    m_rollTime = 0;
}

void KeyRoll::Reset(int algorithm, uint32_t key_length) {
    Clear();
    m_algorithm = algorithm;
    m_keyLength = key_length;
}

bool KeyRoll::Apply(KeyRoll* roll, const KeyRollCommandMssg& command, Morvane::string* error) {
    if (!roll) return false;
    if (command.m_count > KeyRollCommandMssg::kMaxEntries) {
        SetError(error, "key roll command has too many entries");
        return false;
    }
    if (command.m_activeIndex != KeyRollCommandMssg::kNoActive && command.m_activeIndex >= kSlots) {
        SetError(error, "key roll command active index out of range");
        return false;
    }
    // This first pass only checks, so a bad last entry cannot leave earlier ones applied.
    for (uint8_t i = 0; i < command.m_count; ++i) {
        const KeyRollCommandMssg::Entry& entry = command.m_entries[i];
        if (entry.m_index >= kSlots) {
            SetError(error, "key roll command slot index out of range");
            return false;
        }
        // A required length of 0 accepts any key that is not empty; with 32 set, a 16-byte key is
        // refused. The key of an invalid entry is not looked at.
        if (entry.m_valid &&
            (entry.m_key.GetLength() == 0 ||
             (roll->m_keyLength != 0 && entry.m_key.GetLength() != roll->m_keyLength))) {
            SetError(error, "key roll command key has the wrong length");
            return false;
        }
    }
    // Copied first, so running out of memory leaves the roll as it was.
    KeyRoll next(*roll);
    for (uint8_t i = 0; i < command.m_count; ++i) {
        const KeyRollCommandMssg::Entry& entry = command.m_entries[i];
        // Slots the command does not name keep their keys. If two entries name the same slot, the
        // later one wins.
        Slot& slot = next.m_slots[entry.m_index];
        slot.m_valid = entry.m_valid;
        // An invalid entry empties its slot's key.
        if (!(entry.m_valid ? slot.m_key.Copy(entry.m_key) : slot.m_key.Resize(0))) {
            SetError(error, "out of memory");
            return false;
        }
    }
    next.m_activeIndex =
        command.m_activeIndex == KeyRollCommandMssg::kNoActive ? -1 : command.m_activeIndex;
    next.m_nextIndex = command.m_nextIndex;
    next.m_rollTime = command.m_rollTime;
    *roll = next;
    return true;
}

// Sends count slots starting with the active one and wrapping past the last. If kSlots were 4 and
// slot 3 active, a count of 2 would give slots 3 and 0. The command must not be null.
bool KeyRoll::FillCommand(KeyRollCommandMssg* command, uint8_t count,
                          Morvane::string* error) const {
    if (m_activeIndex < 0 || m_activeIndex >= kSlots) {
        SetError(error, "no active key");
        return false;
    }
    if (count > KeyRollCommandMssg::kMaxEntries) count = KeyRollCommandMssg::kMaxEntries;
    command->Clear();
    command->m_activeIndex = static_cast<uint8_t>(m_activeIndex);
    command->m_nextIndex = m_nextIndex;
    command->m_rollTime = m_rollTime;
    for (uint8_t i = 0; i < count; ++i) {
        const int index = (m_activeIndex + i) % kSlots;
        KeyRollCommandMssg::Entry& entry = command->m_entries[i];
        entry.m_index = static_cast<uint8_t>(index);
        entry.m_valid = m_slots[index].m_valid;
        if (entry.m_valid && !entry.m_key.Copy(m_slots[index].m_key)) {
            SetError(error, "out of memory");
            return false;
        }
    }
    // Set last, so after a failed key copy the command still has a count of 0 and its partly
    // filled entries are not encoded.
    command->m_count = count;
    return true;
}

// Prints which slots are valid but no key bytes.
void KeyRoll::Print(Writable* writer) const {
    if (!writer) return;
    writer->Printf("Keyroll: active key = %d\n", m_activeIndex);
    for (int i = 0; i < kSlots; ++i) {
        writer->Printf("Key %u, %s\n", static_cast<unsigned>(i),
                       m_slots[i].m_valid ? "VALID" : "INVALID");
    }
}

bool SaveKeyRoll(const KeyRoll& roll, SecureStorage* storage, Morvane::string* error) {
    if (!storage) return false;
    // Filled here and not by FillCommand, which refuses a roll without an active key; such a roll
    // must be storable too. All slots are written in index order, so m_entries needs room for
    // kSlots of them.
    KeyRollCommandMssg command;
    command.m_activeIndex = roll.m_activeIndex < 0 ? KeyRollCommandMssg::kNoActive
                                                   : static_cast<uint8_t>(roll.m_activeIndex);
    command.m_nextIndex = roll.m_nextIndex;
    command.m_rollTime = roll.m_rollTime;
    for (int i = 0; i < KeyRoll::kSlots; ++i) {
        KeyRollCommandMssg::Entry& entry = command.m_entries[i];
        entry.m_index = static_cast<uint8_t>(i);
        entry.m_valid = roll.m_slots[i].m_valid;
        if (entry.m_valid && !entry.m_key.Copy(roll.m_slots[i].m_key)) return false;
    }
    command.m_count = KeyRoll::kSlots;
    void* memory = nullptr;
    uint32_t length = 0;
    bool ok = command.EncodeToNewBuffer(&memory, &length, false);
    if (ok) {
        ok = storage->Save(static_cast<const uint8_t*>(memory), length, error);
        // The encoded buffer holds the keys in the clear, so it is wiped before being freed
        // whether or not the save worked.
        OPENSSL_cleanse(memory, length);
    } else {
        SetError(error, "failed to encode the key roll");
    }
    std::free(memory);
    return ok;
}

bool LoadKeyRollCommand(KeyRollCommandMssg* command, SecureStorage* storage, Morvane::string* error,
                        bool* existed) {
    if (existed) *existed = false;
    if (!command || !storage) return false;
    EncryptionKey plain;
    if (!storage->Load(&plain, error, existed)) return false;
    command->Clear();
    if (!command->Decode(plain.GetData(), plain.GetLength())) {
        // Decoding may have filled some entries before it failed, so the caller gets an empty
        // command instead of half of one.
        command->Clear();
        SetError(error, "failed to decode the xdr message from disk");
        return false;
    }
    return true;
}

// Call Reset with the expected key length first, because Apply checks the stored keys against the
// roll's own m_keyLength. On failure the roll keeps its previous contents.
bool LoadKeyRoll(KeyRoll* roll, SecureStorage* storage, Morvane::string* error, bool* existed) {
    if (existed) *existed = false;
    if (!roll) return false;
    KeyRollCommandMssg command;
    if (!LoadKeyRollCommand(&command, storage, error, existed)) return false;
    return KeyRoll::Apply(roll, command, error);
}
