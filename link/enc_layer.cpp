/*
 * Passes link traffic through unchanged while disabled; while enabled it encrypts packets going
 * down and decrypts those coming up, in place, through the single engine in m_engine. Reload reads
 * the parameters and may build the engine at once, while with a "dynamic" algorithm it succeeds
 * without one and UpdateEncryption builds it later. The key roll methods act on the rolls inside
 * that engine, so they need it to exist, and replacing it loses its keys. Refusals leave their
 * reason in m_error for GetError to return.
 */
#include "link/enc_layer.h"

#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/group.h"
#include "foundation/options/secret_keys.h"
#include "pki/rsa/sym_algorithm.h"

namespace Morvane {

namespace {

const char kGroupName[] = "ENC";
const char kNoMode[] = "no encryption mode setup";

// Rows are found by index, so they must stand in the order of EncLayer::Param: row 1 has to be
// "enc_key" because kEncKey is 1.
const ParamDef kParamDefs[] = {
    {"enc_layer_enabled", Value(0)},
    {"enc_key", Value("disabled")},
    {"enc_algorithm", Value("dynamic")},
    {"enc_algorithm_mode", Value("dynamic")},
    {"enc_static", Value(0)},
};

// Same rule as above, with EncLayer::Stat. The two names come first and start as text; the
// counters start as unsigned zeros.
const ParamDef kStatDefs[] = {
    {"CurrentEncryptor", Value("none")},
    {"CurrentEncryptorMode", Value("none")},
    {"Encrypted", Value(0u)},
    {"Decrypted", Value(0u)},
    {"FailedToEncrypt", Value(0u)},
    {"FailedToDecrypt", Value(0u)},
    {"PushThruRefused", Value(0u)},
    {"PushThruFailed", Value(0u)},
    {"Filtered", Value(0u)},
};

// Catches a row added without its enum value, or the reverse. Two swapped rows still compile.
static_assert(sizeof kParamDefs / sizeof kParamDefs[0] == EncLayer::kParamCount);
static_assert(sizeof kStatDefs / sizeof kStatDefs[0] == EncLayer::kStatCount);

// A null matches nothing, not even another null, so an unset text is never taken for "dynamic" or
// "disabled".
bool Same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

}  // namespace

EncLayer::EncLayer()
    : Protocol("EncLayer"),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs) {
    MarkSecretParamTable(kParamDefs, kGroupName);
    m_params.Reset();
    m_stats.Reset();
}

EncLayer::~EncLayer() {
    m_engine.reset();
    // The scratch buffer is a raw pointer owned by this layer and goes back to the pool here; it
    // is null if CreateEngine never ran.
    if (m_scratch) MssgBuf::Release(m_scratch, "EncLayer::~EncLayer");
    m_params.Wipe();
    m_stats.Wipe();
    m_options.Wipe();
}

// Answers false so that callers can record the reason and leave in one return statement.
bool EncLayer::Refuse(const char* text) {
    m_error = text;
    return false;
}

bool EncLayer::NoEngine() { return Refuse(kNoMode); }

// ---- data path ----

bool EncLayer::FitsBelow(MssgBuf* buffer) {
    // Size after encryption. With algorithm 507, 33 bytes take 15 of padding and 2 of header,
    // which makes 50.
    const uint32_t grown =
        buffer->m_length + m_engine->GetPadCount(buffer->m_length) + m_engine->GetHeaderLength();
    // Tested before the length is stored, so the scratch buffer never claims more bytes than its
    // area holds behind the headroom.
    bool fits = grown <= MssgBuf::kDataSize - m_scratch->m_headroom;
    if (fits) {
        m_scratch->m_length = grown;
        MssgBuf::CopyMeta(m_scratch, buffer);
        fits = Protocol::CanPushDown(m_scratch);
        // The scratch buffer only lends its length and metadata to the question, so it is left
        // empty for the next one.
        m_scratch->m_length = 0;
    }
    if (!fits) m_stats.IncUInt(kPushThruRefused);
    return fits;
}

bool EncLayer::PushDown(MssgBuf* buffer) {
    if (!Enabled()) return Protocol::PushDown(buffer);
    if (!buffer) return false;
    // An engine may exist without an active key, as after ClearKeys or before GenerateTx. The
    // callback runs for every such packet; nothing here limits it.
    if (!m_engine || m_engine->GetTxKeyRoll()->m_activeIndex < 0) {
        m_need_channel.invoke();
        return false;
    }
    // Must come before Encrypt, which changes the buffer in place: after it the plain packet could
    // no longer be handed back. m_scratch is set here, since CreateEngine allocates it before it
    // makes an engine.
    if (!FitsBelow(buffer)) return false;
    if (!m_engine->Encrypt(buffer)) {
        m_stats.IncUInt(kFailedToEncrypt);
        m_error = m_engine->GetError();
        return false;
    }
    m_stats.IncUInt(kEncrypted);
    // The buffer now holds ciphertext. Answering false would return it to a caller that could
    // offer it again and have it encrypted twice, so it is released and reported as taken.
    if (!Protocol::PushDown(buffer)) {
        m_stats.IncUInt(kPushThruFailed);
        MssgBuf::Release(buffer, "Enc PushThruFailed");
    }
    return true;
}

bool EncLayer::CanPushDown(MssgBuf* buffer) {
    if (!Enabled()) return Protocol::CanPushDown(buffer);
    if (!m_engine || !buffer || !m_scratch) return false;
    return FitsBelow(buffer);
}

bool EncLayer::PushUp(MssgBuf* buffer) {
    if (!Enabled()) return Protocol::PushUp(buffer);
    if (!m_engine || !buffer) return false;
    // Only an empty key slot leaves the buffer with the caller; other failures consume it. Both
    // count as kFailedToDecrypt.
    switch (m_engine->Decrypt(buffer)) {
        case VeskoInterface::kDecrypted:
            m_stats.IncUInt(kDecrypted);
            return Protocol::PushUp(buffer);
        case VeskoInterface::kNoKey:
            m_stats.IncUInt(kFailedToDecrypt);
            m_no_key.invoke(static_cast<KeyrollMgr*>(this));
            return false;
        default:
            m_stats.IncUInt(kFailedToDecrypt);
            MssgBuf::Release(buffer, "enc::coudnt decrypt");
            return true;
    }
}

// ---- configuration ----

bool EncLayer::CreateEngine(const char* algorithm, const char* mode) {
    // Allocated once and kept across engine changes, also when the algorithm is still "dynamic".
    if (!m_scratch) {
        m_scratch = MssgBuf::Allocate("Enc", kScratchHeadroom);
        if (!m_scratch) {
            m_error = "EncLayer failed to allocate MssgBuf for internal use";
            m_trace.PrintfLevel(0, "%s\n", m_error.c_str());
            return false;
        }
    }
    if (Same(algorithm, "dynamic")) return true;
    Morvane::string why;
    m_engine = VeskoInterface::Create(algorithm, m_options.FindGroup(kGroupName), &why);
    if (!m_engine) {
        m_error = string::Format("EncLayer: Failed to initialize algorithm %s: %s",
                                 algorithm ? algorithm : "(null)", why.c_str());
        return false;
    }
    // An engine that refuses the mode is dropped, so none stays half set up. Its error text is
    // copied into m_error first, because reset destroys it.
    if (!m_engine->SetCipherMode(mode)) {
        m_error = string::Format("EncLayer: Failed to set algorithm mode \"%s\": %s",
                                 mode ? mode : "(null)", m_engine->GetError().c_str());
        m_engine.reset();
        return false;
    }
    // Remembered for UpdateEncryption, since the parameter itself keeps reading "dynamic".
    m_algorithm = algorithm;
    if (m_params.GetInt(kEncStatic) != 0) {
        const char* key = m_params.GetValue(kEncKey).AsString();
        // Leaves an engine without keys, so PushDown asks for a channel.
        if (Same(key, "disabled")) {
            m_engine->ClearKeys();
        } else if (!m_engine->LoadKeyText(key)) {
            m_error = string::Format("EncLayer: Failed to set static key: %s",
                                     m_engine->GetError().c_str());
            m_trace.PrintfLevel(0, "%s\n", m_error.c_str());
            m_engine.reset();
            return false;
        }
    }
    return true;
}

bool EncLayer::Reload(Group* group) {
    if (m_engine) {
        // Compares configured values, not the engine's own names: an engine chosen by
        // UpdateEncryption survives a reload that still says "dynamic".
        if (m_params.Differs(kEncAlgorithm, group) || m_params.Differs(kEncAlgorithmMode, group)) {
            m_engine.reset();
        } else {
            // Has to be worked out before the two calls below overwrite the values it compares.
            const bool key_changed =
                m_params.Differs(kEncStatic, group) || m_params.Differs(kEncKey, group);
            m_params.ResetToDefaults();
            m_params.Load(group);
            if (!Enabled()) {
                m_engine.reset();
                return true;
            }
            // Without a static key, or with the same one, the engine keeps the keys it holds.
            if (m_params.GetInt(kEncStatic) == 0 || !key_changed) return true;
            const char* key = m_params.GetValue(kEncKey).AsString();
            if (Same(key, "disabled")) {
                m_engine->ClearKeys();
                return true;
            }
            if (!m_engine->LoadKeyText(key)) {
                m_error =
                    string::Format("Failed to SetKeyWithChksum: %s", m_engine->GetError().c_str());
                return false;
            }
            return true;
        }
    }
    m_params.ResetToDefaults();
    m_params.Load(group);
    if (group) {
        // The old group is wiped while it is still held, then dropped, before the new one is
        // copied in.
        m_options.Wipe();
        m_options.Clear();
        m_options.SetGroup(group, kGroupName);
    }
    if (!Enabled()) return true;
    return CreateEngine(m_params.GetValue(kEncAlgorithm).AsString(),
                        m_params.GetValue(kEncAlgorithmMode).AsString());
}

bool EncLayer::UpdateEncryption(int algorithm) {
    if (!Enabled()) return Refuse("not enabled");
    const string cipher = SymCipherName(algorithm);
    const string mode = SymModeName(algorithm);
    if (!Same(m_params.GetValue(kEncAlgorithm).AsString(), "dynamic"))
        return Refuse("Cannot dynamically update enc layer, its algorithm must be set to dynamic");
    // Rebuilding would lose the keys, so a repeated request for the same cipher and mode changes
    // nothing.
    if (m_engine && Same(m_algorithm.c_str(), cipher.c_str()) &&
        Same(m_engine->GetCipherModeName(), mode.c_str())) {
        return true;
    }
    // Dropped first, so a failed creation leaves no engine rather than the former one.
    m_engine.reset();
    return CreateEngine(cipher.c_str(), mode.c_str());
}

int EncLayer::GetEncryptionType() { return SymAlgorithmOfEngine(m_engine.get()); }

ParamSet& EncLayer::UpdateStats() {
    // Engine changes don't touch the statistics, so the names are filled in on request.
    m_stats.SetValue(kCurrentEncryptor,
                     Value(m_engine ? m_engine->GetImplementationName() : "none"));
    m_stats.SetValue(kCurrentEncryptorMode,
                     Value(m_engine ? m_engine->GetCipherModeName() : "none"));
    return m_stats;
}

// ---- key rolls ----

KeyRoll* EncLayer::GetTxKeyRoll() {
    // Null means no engine, with the reason in m_error.
    if (m_engine) return m_engine->GetTxKeyRoll();
    NoEngine();
    return nullptr;
}

KeyRoll* EncLayer::GetRxKeyRoll() {
    if (m_engine) return m_engine->GetRxKeyRoll();
    NoEngine();
    return nullptr;
}

KeyRoll* EncLayer::GetAccKeyRoll() {
    m_error = "should not reach EncLayer::GetAccKeyRoll";
    return nullptr;
}

bool EncLayer::ApplyTx(const KeyRollCommandMssg& command) {
    if (!m_engine) return NoEngine();
    // Apply writes its own refusal text straight into m_error.
    return KeyRoll::Apply(m_engine->GetTxKeyRoll(), command, &m_error);
}

bool EncLayer::ApplyRx(const KeyRollCommandMssg& command) {
    if (!m_engine) return NoEngine();
    return KeyRoll::Apply(m_engine->GetRxKeyRoll(), command, &m_error);
}

bool EncLayer::ApplyAcc(const KeyRollCommandMssg&) {
    return Refuse("should not reach EncLayer::ApplyAcc");
}

void EncLayer::ClearTx() {
    if (m_engine) m_engine->GetTxKeyRoll()->Clear();
}

void EncLayer::ClearRx() {
    if (m_engine) m_engine->GetRxKeyRoll()->Clear();
}

bool EncLayer::GenerateTx() {
    if (!m_engine) return NoEngine();
    // Both directions share this engine call; the roll passed in decides which keys are made.
    if (m_engine->GenerateInitialKeys(m_engine->GetTxKeyRoll())) return true;
    return Refuse(m_engine->GetError().c_str());
}

bool EncLayer::GenerateRx() {
    if (!m_engine) return NoEngine();
    if (m_engine->GenerateInitialKeys(m_engine->GetRxKeyRoll())) return true;
    return Refuse(m_engine->GetError().c_str());
}

bool EncLayer::GenerateAcc() { return Refuse("should not reach EncLayer::GenerateAcc"); }

bool EncLayer::RolloverTx() {
    if (!m_engine) return NoEngine();
    if (m_engine->RolloverKeyring(m_engine->GetTxKeyRoll())) return true;
    return Refuse(m_engine->GetError().c_str());
}

bool EncLayer::RolloverRx() {
    if (!m_engine) return NoEngine();
    if (m_engine->RolloverKeyring(m_engine->GetRxKeyRoll())) return true;
    return Refuse(m_engine->GetError().c_str());
}

bool EncLayer::RolloverAcc() { return Refuse("should not reach EncLayer::RolloverAcc"); }

void EncLayer::ZeroizeAll() {
    // The engine object stays, with its rolls inactive. The wiped parameters then read as
    // disabled, so Enabled() answers false until they are loaded again.
    if (m_engine) m_engine->ClearKeys();
    m_params.Wipe();
    m_stats.Wipe();
    m_options.Wipe();
    m_options.Clear();
}

}  // namespace Morvane
