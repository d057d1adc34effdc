// The key-roll managers: who holds the transmit, receive and ACC key rolls.
//
// KeyrollMgr is the interface the encryption session controller and the
// TRANSEC manager share, its operations in a fixed slot order.
// MemoryKeyrollMgr keeps the three rolls in memory; the hub sends their keys,
// so it neither generates nor rolls them over itself.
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

    MemoryKeyrollMgr() = default;
    ~MemoryKeyrollMgr() override = default;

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
    void ZeroizeAll() override;
    Morvane::string GetError() override { return m_error; }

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
};
