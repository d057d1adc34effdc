// Morvane::EncLayer ("EncLayer"): enciphers the remote's link traffic toward
// the hub and deciphers what comes back, in place, below the VLAN layer and
// above the QoS distributor.
//
// It owns one link-encryption engine (VeskoInterface), made from the "ENC"
// options: "enc_algorithm" and "enc_algorithm_mode" name it, or "dynamic"
// leaves the choice to the encryption session controller, which then calls
// UpdateEncryption. Keys come from "enc_key" when "enc_static" is set, else
// from the controller through the KeyrollMgr operations.
//
// Ownership: PushDown answers false, the buffer still the caller's and
// untouched, when it cannot encrypt (no engine, no active key, no room below,
// an engine refusal); an encrypted buffer refused below is released here and
// true is answered. PushUp answers false for a packet whose key slot is empty
// (the no-key callback told, the buffer the caller's) and without engine;
// it releases a packet that does not decrypt and answers true.
//
// "enc_key" is a secret of the "ENC" group: every show of the parameters
// masks it, no trace or error text carries it, and ZeroizeAll wipes the
// private copy of the group as well. Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/keyroll_mgr.h"
#include "crypto/vesko.h"
#include "foundation/core/protocol.h"
#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/options/options.h"
#include "foundation/options/param_set.h"

class Group;
class MssgBuf;

namespace Morvane {

class EncLayer : public Protocol, public KeyrollMgr {
  public:
    enum Param : int {
        kEncLayerEnabled = 0,
        kEncKey,
        kEncAlgorithm,
        kEncAlgorithmMode,
        kEncStatic,
        kParamCount
    };
    enum Stat : int {
        kCurrentEncryptor = 0,
        kCurrentEncryptorMode,
        kEncrypted,
        kDecrypted,
        kFailedToEncrypt,
        kFailedToDecrypt,
        kPushThruRefused,
        kPushThruFailed,
        kFiltered,
        kStatCount
    };

    using NeedChannelCallback = CallbackHandle<CallbackBuffer>;
    using NoKeyCallback = CallbackHandle<CallbackBuffer1<KeyrollMgr*>>;

    static constexpr uint32_t kScratchHeadroom = 128;

    EncLayer();
    ~EncLayer() override;

    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;
    bool CanPushDown(MssgBuf* buffer) override;

    bool HasKeyRolls() override { return m_engine != nullptr; }
    KeyRoll* GetTxKeyRoll() override;
    KeyRoll* GetRxKeyRoll() override;
    KeyRoll* GetAccKeyRoll() override;
    bool ApplyTx(const KeyRollCommandMssg& command) override;
    bool ApplyRx(const KeyRollCommandMssg& command) override;
    bool ApplyAcc(const KeyRollCommandMssg& command) override;
    void ClearTx() override;
    void ClearRx() override;
    void ClearAcc() override {}
    bool GenerateTx() override;
    bool GenerateRx() override;
    bool GenerateAcc() override;
    bool RolloverTx() override;
    bool RolloverRx() override;
    bool RolloverAcc() override;
    bool UpdateEncryption(int algorithm) override;
    int GetEncryptionType() override;
    void ZeroizeAll() override;
    Morvane::string GetError() override { return m_error; }

    // From the "ENC" group (null: every default).
    bool Reload(Group* group);
    // The statistics with the engine's names refreshed.
    ParamSet& UpdateStats();

    void SetNeedChannelCallback(const NeedChannelCallback& callback) { m_need_channel = callback; }
    void SetNoKeyCallback(const NoKeyCallback& callback) { m_no_key = callback; }

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    MemberSet& Trace() { return m_trace; }
    VeskoInterface* GetEngine() const { return m_engine.get(); }
    const Options& GetOptionsForTest() const { return m_options; }

  private:
    bool Enabled() const { return m_params.GetInt(kEncLayerEnabled) != 0; }
    bool CreateEngine(const char* algorithm, const char* mode);
    // Puts the grown size and the metadata into the scratch buffer and asks
    // below; counts a refusal.
    bool FitsBelow(MssgBuf* buffer);
    bool NoEngine();
    bool Refuse(const char* text);

    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    MemberSet m_trace;
    std::unique_ptr<VeskoInterface> m_engine;
    NeedChannelCallback m_need_channel;
    NoKeyCallback m_no_key;
    MssgBuf* m_scratch = nullptr;
    Morvane::string m_error;
    Options m_options;  // the private "ENC" copy the engine is made from
    Morvane::string m_algorithm;
};

}  // namespace Morvane
