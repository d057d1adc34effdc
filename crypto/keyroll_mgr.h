// The key-roll managers: who holds the transmit, receive and ACC key rolls.
//
// KeyrollMgr is the interface the encryption session controller and the
// TRANSEC manager share, its operations in a fixed slot order.
// MemoryKeyrollMgr keeps the three rolls in memory; the hub sends their keys,
// so it neither generates nor rolls them over itself.
//
// The operator's ACC key entry (ours): the 32-byte ACC key is typed as its key
// text (FormatKeyText: 48 characters with the sum word) in four parts of 12
// characters, one word per call. Each part must be 12 characters of the
// Text64 alphabet; after the fourth the sum word is checked and the key is
// applied through ApplyAcc as the ACC roll's only key (slot 0, valid and
// active; slots 1 to 3 invalid). "Q" ends the entry keeping the parts typed so
// far, so that a later entry goes on from there; "reset" drops them. Every
// buffer that held key text is wiped once used, and zeroizing drops the parts.
#pragma once

#include <cstdint>

#include "crypto/key_roll.h"
#include "foundation/core/string.h"

class SecureStorage;

class KeyrollMgr {
  public:
    virtual ~KeyrollMgr() = default;

    virtual bool HasKeyRolls() = 0;
    virtual KeyRoll* GetTxKeyRoll() = 0;
    virtual KeyRoll* GetRxKeyRoll() = 0;
    virtual KeyRoll* GetAccKeyRoll() = 0;
    virtual bool ApplyTx(const KeyRollCommandMssg& command) = 0;
    virtual bool ApplyRx(const KeyRollCommandMssg& command) = 0;
    virtual bool ApplyAcc(const KeyRollCommandMssg& command) = 0;
    virtual bool ApplyIV(const KeyRollCommandMssg&) { return false; }
    virtual void ClearTx() = 0;
    virtual void ClearRx() = 0;
    virtual void ClearAcc() = 0;
    virtual bool GenerateTx() = 0;
    virtual bool GenerateRx() = 0;
    virtual bool GenerateAcc() = 0;
    virtual bool RolloverTx() = 0;
    virtual bool RolloverRx() = 0;
    virtual bool RolloverAcc() = 0;
    virtual bool UpdateEncryption(int algorithm) = 0;
    virtual int GetEncryptionType() = 0;
    virtual void ZeroizeAll() = 0;
    virtual Morvane::string GetError() = 0;
};

class MemoryKeyrollMgr : public KeyrollMgr {
  public:
    // The text of the Generate* and Rollover* refusals (ours).
    static constexpr const char kHubKeysText[] = "the hub sends these keys";

    static constexpr uint32_t kAccKeyParts = 4;
    static constexpr uint32_t kAccKeyPartLength = 12;
    static constexpr uint32_t kAccKeyTextLength = kAccKeyParts * kAccKeyPartLength;

    // The entry's texts (ours).
    static constexpr const char kAccKeyPromptText[] =
        "Enter part %u of %u of the ACC key text of device %u";
    static constexpr const char kAccKeyResetText[] = "ACC key entry started over";
    static constexpr const char kAccKeyQuitText[] = "ACC key entry left with %u of %u parts kept";
    static constexpr const char kAccKeyAppliedText[] = "ACC key applied";
    static constexpr const char kAccKeyPartRefusedText[] =
        "an ACC key part is 12 characters of the key text";
    static constexpr const char kAccKeyCheckFailedText[] =
        "the ACC key text fails its check; the parts are dropped";
    static constexpr const char kAccKeyNotAppliedText[] = "the ACC key was not applied: %s";

    MemoryKeyrollMgr() = default;
    MemoryKeyrollMgr(const MemoryKeyrollMgr&) = delete;
    MemoryKeyrollMgr& operator=(const MemoryKeyrollMgr&) = delete;
    ~MemoryKeyrollMgr() override;

    // Keeps value as the encryption type and prepares the three rolls for
    // keys of key_length bytes; with a storage, the ACC roll is loaded from
    // it (a missing file leaves it empty).
    bool Init(unsigned value, unsigned key_length, Morvane::string* error, SecureStorage* storage);

    bool HasKeyRolls() override { return m_initialised; }
    KeyRoll* GetTxKeyRoll() override { return m_initialised ? &m_tx : nullptr; }
    KeyRoll* GetRxKeyRoll() override { return m_initialised ? &m_rx : nullptr; }
    KeyRoll* GetAccKeyRoll() override { return m_initialised ? &m_acc : nullptr; }
    bool ApplyTx(const KeyRollCommandMssg& command) override { return Apply(&m_tx, command); }
    bool ApplyRx(const KeyRollCommandMssg& command) override { return Apply(&m_rx, command); }
    bool ApplyAcc(const KeyRollCommandMssg& command) override { return Apply(&m_acc, command); }
    void ClearTx() override { m_tx.Clear(); }
    void ClearRx() override { m_rx.Clear(); }
    void ClearAcc() override { m_acc.Clear(); }
    bool GenerateTx() override { return Refuse(); }
    bool GenerateRx() override { return Refuse(); }
    bool GenerateAcc() override { return Refuse(); }
    bool RolloverTx() override { return Refuse(); }
    bool RolloverRx() override { return Refuse(); }
    bool RolloverAcc() override { return Refuse(); }
    // Only the type given to Init.
    bool UpdateEncryption(int algorithm) override;
    // The Init value; -1 before Init.
    int GetEncryptionType() override { return m_type; }
    // Also drops a partial ACC key entry.
    void ZeroizeAll() override;
    Morvane::string GetError() override { return m_error; }

    // One word of the ACC key entry (length bytes of word). True while the
    // entry stands: *message says what to type next or how it ended, *done
    // whether it has ended (the key applied, or "Q"). False ends it with the
    // reason in *message and GetError: a word that is no part (the parts kept),
    // a text that fails its check or a key ApplyAcc refuses (the parts dropped).
    bool EnterAccKey(const char* word, uint32_t length, uint32_t device_id,
                     Morvane::string* message, bool* done);
    // Whether parts of an earlier entry are kept.
    bool HasPartialAccKey() const { return m_acc_parts > 0; }
    void ResetAccKeyEntry();
    // What to type next.
    Morvane::string AccKeyPrompt(uint32_t device_id) const;

  protected:
    bool Apply(KeyRoll* roll, const KeyRollCommandMssg& command);
    bool Refuse() {
        m_error = kHubKeysText;
        return false;
    }

    bool m_initialised = false;
    int m_type = -1;
    KeyRoll m_tx;
    KeyRoll m_rx;
    KeyRoll m_acc;
    Morvane::string m_error;

  private:
    bool ApplyAccKeyText(Morvane::string* message);

    uint32_t m_acc_parts = 0;                     // parts held in m_acc_text
    char m_acc_text[kAccKeyTextLength + 1] = {};  // wiped whenever dropped
};
