// Recording TRANSEC controllers for tests: in-memory key and ACC key slots,
// the active and valid flags, every call in order, and failures on demand.
// Header-only; only tests include it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "crypto/encryption_key.h"
#include "crypto/transec_ctrl.h"

namespace Morvane::Testing {

// A test double laid over either abstract controller: Base is TransecCtrlTx or TransecCtrlRx, and
// what the two share is recorded here once. The setters go through Call first, so m_calls shows an
// operation even when it then fails, and a setter changes the state only after its checks have
// passed.
template <class Base>
class RecordingTransecCtrl : public Base {
  public:
    static constexpr int kSlots = 4;

    bool Init() override { return Call("Init"); }
    bool RunKat(std::string* error) override {
        // Cleared even when the test is made to fail; the failure's text is then in ErrorText
        // only.
        if (error) error->clear();
        return Call("RunKat");
    }
    const char* ErrorText() const override { return m_error.c_str(); }
    bool SetKey(int index, const EncryptionKey& key) override {
        return Write("SetKey", m_keys, index, key);
    }
    bool SetAccKey(int index, const EncryptionKey& key) override {
        return Write("SetAccKey", m_acc_keys, index, key);
    }
    void Zeroize() override {
        // The result is dropped: with Zeroize listed in m_fail the error text is set, yet the
        // slots are still cleared and counted.
        Call("Zeroize");
        for (int i = 0; i < kSlots; ++i) {
            m_keys[i].clear();
            m_acc_keys[i].clear();
        }
        ++m_zeroizes;
    }
    bool SetEncFlag(bool enable) override {
        // The argument is part of the record, so m_fail can hold "SetEncFlag 1" to refuse
        // switching on while switching off still works.
        if (!Call(std::string("SetEncFlag ") + (enable ? "1" : "0"))) return false;
        m_enc_flag = enable;
        return true;
    }

    // Names of the operations that fail ("SetKey", "SetActiveKeyId", ...), or
    // "SetKey 2" for one slot only.
    std::set<std::string> m_fail;
    std::string m_fail_text = "register write failed";
    std::vector<std::string> m_calls;  // "SetKey 3", "SetActiveKeyValid 1", ...
    std::vector<uint8_t> m_keys[kSlots];
    std::vector<uint8_t> m_acc_keys[kSlots];
    int m_zeroizes = 0;
    bool m_enc_flag = false;

  protected:
    bool Call(const std::string& call) {
        m_calls.push_back(call);
        // The name ends at the first space; a call without one, such as Init, gives npos and so
        // the whole string. For "SetKey 2" both "SetKey" and "SetKey 2" are looked up, so an entry
        // "SetKey 3" leaves it alone.
        const std::string name = call.substr(0, call.find(' '));
        if (m_fail.count(name) || m_fail.count(call)) {
            m_error = m_fail_text;
            return false;
        }
        return true;
    }
    bool InRange(int index) {
        if (index >= 0 && index < kSlots) return true;
        m_error = kTransecKeyIdRangeText;
        return false;
    }
    bool Write(const char* name, std::vector<uint8_t>* slots, int index, const EncryptionKey& key) {
        // Recorded before the range check, so a refused index such as 4 still shows in m_calls. A
        // scripted failure wins over the range text.
        if (!Call(std::string(name) + " " + std::to_string(index)) || !InRange(index)) return false;
        slots[index].assign(key.GetData(), key.GetData() + key.GetLength());
        return true;
    }
    bool Flag(const char* name, int index, bool valid, bool* flags) {
        // The flag is recorded too, so failing one exact call takes "SetKeyIdValid 2 1";
        // "SetKeyIdValid 2" matches nothing.
        if (!Call(std::string(name) + " " + std::to_string(index) + " " + (valid ? "1" : "0")) ||
            !InRange(index))
            return false;
        flags[index] = valid;
        return true;
    }

    // Stays until the next failure; a success does not clear it.
    std::string m_error;
};

class RecordingTransecTx : public RecordingTransecCtrl<TransecCtrlTx> {
  public:
    bool SetActiveKeyId(int index) override {
        if (!Call("SetActiveKeyId " + std::to_string(index)) || !InRange(index)) return false;
        m_active_key_id = index;
        return true;
    }
    bool SetActiveKeyValid(bool valid) override {
        if (!Call(std::string("SetActiveKeyValid ") + (valid ? "1" : "0"))) return false;
        m_active_key_valid = valid;
        return true;
    }
    bool SetActiveAccKeyId(int index) override {
        if (!Call("SetActiveAccKeyId " + std::to_string(index)) || !InRange(index)) return false;
        m_active_acc_key_id = index;
        return true;
    }
    bool SetActiveAccKeyValid(bool valid) override {
        if (!Call(std::string("SetActiveAccKeyValid ") + (valid ? "1" : "0"))) return false;
        m_active_acc_key_valid = valid;
        return true;
    }
    bool SetIVSeed(const uint8_t* seed, uint32_t length) override {
        if (!Call("SetIVSeed " + std::to_string(length))) return false;
        // A copy, so a test can compare the seed after the caller's buffer is gone.
        m_iv_seed.assign(seed, seed + length);
        return true;
    }
    bool SetIVKeyIdValid(int index, bool valid) override {
        // The base class's refusal is kept; the override only adds the attempt to m_calls.
        Call("SetIVKeyIdValid " + std::to_string(index) + " " + (valid ? "1" : "0"));
        return false;
    }

    // -1 until a call has succeeded, a value no accepted index can have.
    int m_active_key_id = -1;
    bool m_active_key_valid = true;  // so that clearing it shows
    int m_active_acc_key_id = -1;
    bool m_active_acc_key_valid = true;
    std::vector<uint8_t> m_iv_seed;
};

class RecordingTransecRx : public RecordingTransecCtrl<TransecCtrlRx> {
  public:
    bool SetKeyIdValid(int index, bool valid) override {
        return Flag("SetKeyIdValid", index, valid, m_key_valid);
    }
    bool SetAccKeyIdValid(int index, bool valid) override {
        return Flag("SetAccKeyIdValid", index, valid, m_acc_key_valid);
    }

    bool m_key_valid[kSlots] = {};
    bool m_acc_key_valid[kSlots] = {};
};

}  // namespace Morvane::Testing
