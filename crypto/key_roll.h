// Key rolls: four key slots, the active one, and the command that moves them.
//
// A KeyRollCommandMssg names up to four slots, each valid with its key or
// invalid; it is coded packed: u8 active index (0xFF = none), u8 entry count,
// u32 next index, u32 roll time, then per entry u8 slot index, u8 valid flag
// and, when valid, the key (u32 length and the raw bytes). KeyRoll::Apply
// checks the whole command before it changes the roll.
#pragma once

#include <cstdint>

#include "crypto/encryption_key.h"
#include "foundation/core/string.h"
#include "messages/xdr/xdr.h"

class SecureStorage;
class Writable;

class KeyRollCommandMssg : public CEncodableItem {
  public:
    static constexpr uint8_t kNoActive = 0xFF;
    static constexpr uint8_t kMaxEntries = 4;

    struct Entry {
        uint8_t m_index = 0;
        bool m_valid = false;
        EncryptionKey m_key;  // empty unless valid
    };

    KeyRollCommandMssg() = default;
    ~KeyRollCommandMssg() override = default;
    // A count above kMaxEntries fails, on both sides.
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;
    void Clear();

    uint8_t m_activeIndex = kNoActive;
    uint8_t m_count = 0;
    uint32_t m_nextIndex = 0;
    uint32_t m_rollTime = 0;
    Entry m_entries[kMaxEntries];
};

class KeyRoll {
  public:
    static constexpr int kSlots = 4;

    struct Slot {
        bool m_valid = false;
        EncryptionKey m_key;
    };

    KeyRoll() = default;
    KeyRoll(const KeyRoll& other) = default;
    KeyRoll& operator=(const KeyRoll& other) = default;
    // Indices, times, valid flags and key bytes.
    bool operator==(const KeyRoll& other) const;

    // Every slot invalid and zeroed, no active key; algorithm and length kept.
    void Clear();
    // Cleared, for keys of key_length bytes (0: any length) of the algorithm.
    void Reset(int algorithm, uint32_t key_length);

    // Puts command into roll; false with a reason, roll unchanged, when an
    // index is outside 0..3 (active 0xFF = none), the count is above 4, or a
    // valid entry's key is empty or not of the roll's length.
    static bool Apply(KeyRoll* roll, const KeyRollCommandMssg& command, Morvane::string* error);
    // The active slot and the next count - 1 slots (modulo 4) into command;
    // false without an active slot.
    bool FillCommand(KeyRollCommandMssg* command, uint8_t count, Morvane::string* error) const;
    // "Keyroll: active key = %d" and each slot's state; never the key bytes.
    void Print(Writable* writer) const;

    Slot m_slots[kSlots];
    int m_activeIndex = -1;  // -1: none
    uint32_t m_nextIndex = 0;
    uint32_t m_rollTime = 0;
    int m_algorithm = 0;
    uint32_t m_keyLength = 0;  // 0: not fixed
};

// The roll's whole state as a command, XDR-coded and sealed into storage.
bool SaveKeyRoll(const KeyRoll& roll, SecureStorage* storage, Morvane::string* error);
// Reads, opens and decodes the command SaveKeyRoll stored; *existed tells a
// missing file ("file does not exist") from one that does not decode.
bool LoadKeyRollCommand(KeyRollCommandMssg* command, SecureStorage* storage, Morvane::string* error,
                        bool* existed);
// LoadKeyRollCommand, then the command into roll.
bool LoadKeyRoll(KeyRoll* roll, SecureStorage* storage, Morvane::string* error, bool* existed);
