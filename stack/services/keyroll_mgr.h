// TalvorKeyrollMgr: the stack's TRANSEC key-roll manager.
//
// It keeps the transmit, receive and ACC rolls the hub sends (through
// MemoryKeyrollMgr), pushes every change into the board's TRANSEC controllers
// (transmit, receive 1 and, with a second demodulator, receive 2), keeps the
// ACC roll in a sealed checkpoint so that it survives a restart, takes part in
// zeroizing and serves the console command "keyroll_mgr". The checkpoint's key
// comes from GenerateAesKey, which derives it from the device secret: the
// device id alone is public. Nothing here prints or traces key bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/keyroll_mgr.h"
#include "crypto/secure_storage.h"
#include "crypto/zeroize.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"

namespace Console {
class Session;
}

namespace Morvane {

class TransecCtrlTx;
class TransecCtrlRx;

inline constexpr const char kKeyrollCheckpointFile[] =
    "/etc/morvane/certs_sha512/keyroll_checkpoint";

class TalvorKeyrollMgr : public MemoryKeyrollMgr {
  public:
    // The kinds of roll writes.
    enum class Kind { kTx, kRx1, kRx2, kAcc };
    static const char* KindName(Kind kind);

    TalvorKeyrollMgr();
    ~TalvorKeyrollMgr() override;

    // Registers the console command under name, derives the checkpoint's key
    // for the device and prepares the rolls (507, 32-byte keys).
    bool Init(const char* name, uint32_t device_id);

    bool ApplyTx(const KeyRollCommandMssg& command) override;
    bool ApplyRx(const KeyRollCommandMssg& command) override;
    bool ApplyAcc(const KeyRollCommandMssg& command) override;
    bool ApplyIV(const KeyRollCommandMssg& command) override;
    // Also the action of the "TalvorKeyrollMgr" zeroize entry.
    void ZeroizeAll() override { Zeroize(); }

    bool UpdateTxKey();
    bool UpdateRxKey();
    bool UpdateIVKey();
    bool UpdateAccKey();
    // Controllers, rolls, then the checkpoint file.
    void Zeroize();
    // Restores the ACC roll from path (null: the checkpoint); a missing file
    // is success with *error still set.
    bool LoadAccKey(const char* path, Morvane::string* error);
    // Seals the ACC roll into the checkpoint.
    bool DumpAccKey(Morvane::string* error);
    // The active slot of the kind's roll and the next one into its controller.
    bool WriteRollToTransec(Kind kind, Morvane::string* error);

    static int HandleCommand(void* context, Console::Session* session, int argc,
                             const char* const argv[]);

    MemberSet m_trace;
    ZeroizeEntry m_zeroize;  // "TalvorKeyrollMgr": Zeroize
    uint32_t m_device_id = 0;
    AESCipherOP m_cipher;
    // Made by Init, when the board's root is known; null before.
    std::unique_ptr<SecureStorage> m_checkpoint;
    bool m_transec_ready = false;
    TransecCtrlTx* m_tx_ctrl = nullptr;   // not owned
    TransecCtrlRx* m_rx1_ctrl = nullptr;  // not owned
    TransecCtrlRx* m_rx2_ctrl = nullptr;  // not owned; null without a second demodulator
    // Makes Init fail at once, for the stack manager's tests.
    bool m_fail = false;

  private:
    void Debug(Console::Session* session, int argc, const char* const argv[]);
    void StartAccKeyEntry(Console::Session* session);
    static bool OnAccKeyLine(void* context, Console::Session* session, const char* line);
};

}  // namespace Morvane
