/*
 * Drives the firmware's key slots, flags and known-answer test through a TransecPort. A key write
 * takes the same steps on both sides: index check, expansion of the 32-byte key, then one export
 * of the schedule that side needs. A refusal or a failed write leaves its text through Fail, where
 * ErrorText finds it until the next failure replaces it. Init tells whether there is a port at
 * all; the other operations use the port without asking, so Init comes first.
 */
#include "crypto/transec_fw_ctrl.h"

#include <time.h>

#include <cstring>

#include "crypto/encryption_key.h"

namespace Morvane {

TransecPort::~TransecPort() = default;

void TransecKatPause() {
    // 10,000,000 nanoseconds. A signal may cut the sleep short, which only brings the next ask
    // forward, so the remaining time is not fetched.
    const timespec ten_ms{0, 10 * 1000 * 1000};
    nanosleep(&ten_ms, nullptr);
}

namespace {

constexpr int kSlots = 4;
// What a cleared slot holds.
constexpr uint8_t kZeroSchedule[SAESeKey::kScheduleLength] = {};

// Must pass before an index is cast to uint32_t: -1 would turn into 4294967295.
bool InRange(int index) { return index >= 0 && index < kSlots; }

// The key's two schedules, or false when it is not 32 bytes.
bool Expand(const EncryptionKey& key, SAESeKey* out) {
    // The length is tested first, so a 16-byte key is refused here and never expanded.
    return key.GetLength() == SAESeKey::kKeyLength && out->SetData(key.GetData(), key.GetLength());
}

// Waits (bounded) for the firmware's result, reads its 16 bytes and compares
// them with the expected block; the failure's text names the controller.
template <typename Ready, typename Read>
bool JudgeKat(const char* name, const uint8_t* expected, Ready ready, Read read, TransecPause pause,
              std::string* error) {
    int poll = 0;
    // Any answer of 1 or more means ready. With 50 polls there are at most 50 asks and 49 pauses,
    // since the last ask that fails returns before pausing; that is about 490 ms.
    while (ready() < 1) {
        if (++poll >= kTransecKatReadyPolls) {
            *error = std::string(name) + ": firmware KAT result not ready";
            return false;
        }
        if (pause) pause();
    }
    uint8_t block[16] = {};
    const int32_t count = read(block, sizeof block);
    // The count is signed, so an error answer such as -1 fails here as a short read of 15 does,
    // before the block's bytes are judged.
    if (count != static_cast<int32_t>(sizeof block)) {
        *error = std::string(name) + ": firmware KAT result unreadable";
        return false;
    }
    if (std::memcmp(block, expected, sizeof block) != 0) {
        *error = std::string(name) + ": firmware KAT result does not match";
        return false;
    }
    // A pass leaves an empty text, whatever the caller's string held before.
    error->clear();
    return true;
}

}  // namespace

// ---- Transmit ----

TdmaTransecCtrlTx::TdmaTransecCtrlTx(std::unique_ptr<TransecPort> port) : m_port(std::move(port)) {}

TdmaTransecCtrlTx::~TdmaTransecCtrlTx() = default;

bool TdmaTransecCtrlTx::Fail(const char* text) {
    m_error = text;
    return false;
}

bool TdmaTransecCtrlTx::Init() { return m_port != nullptr; }

bool TdmaTransecCtrlTx::RunKat(std::string* error) {
    // JudgeKat writes its text unconditionally, while the caller's error may be null, so the text
    // goes through a local.
    std::string text;
    const bool passed = JudgeKat(
        "transec_ctrl_tx", kTransecKatCipherText, [this] { return m_port->GetTxKatEncReady(); },
        [this](uint8_t* block, uint32_t capacity) {
            return m_port->GetTxKatEncCipherText(block, capacity);
        },
        m_pause, &text);
    // Only a failure is kept; after a pass ErrorText still gives the last earlier failure.
    if (!passed) m_error = text;
    if (error) *error = text;
    return passed;
}

bool TdmaTransecCtrlTx::SetKey(int index, const EncryptionKey& key) {
    if (!InRange(index)) return Fail(kTransecKeyIdRangeText);
    SAESeKey expanded;
    if (!Expand(key, &expanded)) return Fail(kTransecKeyLengthText);
    // The encryptor gets the encryption schedule; the decryption one would make it produce blocks
    // the far end cannot decrypt.
    if (!m_port->SetTxExportKeyToFw(static_cast<uint32_t>(index), expanded.GetEncryptSchedule(),
                                    SAESeKey::kScheduleLength))
        return Fail(kTransecWriteFailedText);
    return true;
}

bool TdmaTransecCtrlTx::SetAccKey(int index, const EncryptionKey& key) {
    if (!InRange(index)) return Fail(kTransecKeyIdRangeText);
    SAESeKey expanded;
    if (!Expand(key, &expanded)) return Fail(kTransecKeyLengthText);
    if (!m_port->SetExportAccKeyToFirmware(
            static_cast<uint32_t>(index), expanded.GetEncryptSchedule(), SAESeKey::kScheduleLength))
        return Fail(kTransecWriteFailedText);
    return true;
}

void TdmaTransecCtrlTx::Zeroize() {
    // Nothing may go out under a key while its slot is being cleared.
    bool ok = m_port->SetActiveKeyValid(false);
    // The port call stands left of && so that it runs even when ok is already false; the other way
    // round, one failure would skip the writes after it.
    ok = m_port->SetActiveAccKeyValid(false) && ok;
    for (uint32_t i = 0; i < kSlots; ++i) {
        ok = m_port->SetTxExportKeyToFw(i, kZeroSchedule, sizeof kZeroSchedule) && ok;
        ok = m_port->SetExportAccKeyToFirmware(i, kZeroSchedule, sizeof kZeroSchedule) && ok;
    }
    // Zeroize returns nothing, so this text is the only sign that a write failed. A success leaves
    // an older text in place.
    if (!ok) m_error = kTransecWriteFailedText;
}

bool TdmaTransecCtrlTx::SetEncFlag(bool enable) {
    // Fail returns false, so the expression is true on success and otherwise stores the text and
    // answers false.
    return m_port->SetTxEncFlag(enable) || Fail(kTransecWriteFailedText);
}

bool TdmaTransecCtrlTx::SetActiveKeyId(int index) {
    if (!InRange(index)) return Fail(kTransecKeyIdRangeText);
    return m_port->SetActiveKeyId(static_cast<uint32_t>(index)) || Fail(kTransecWriteFailedText);
}

bool TdmaTransecCtrlTx::SetActiveKeyValid(bool valid) {
    return m_port->SetActiveKeyValid(valid) || Fail(kTransecWriteFailedText);
}

bool TdmaTransecCtrlTx::SetActiveAccKeyId(int index) {
    if (!InRange(index)) return Fail(kTransecKeyIdRangeText);
    return m_port->SetActiveAccKeyId(static_cast<uint32_t>(index)) || Fail(kTransecWriteFailedText);
}

bool TdmaTransecCtrlTx::SetActiveAccKeyValid(bool valid) {
    return m_port->SetActiveAccKeyValid(valid) || Fail(kTransecWriteFailedText);
}

bool TdmaTransecCtrlTx::SetIVSeed(const uint8_t* seed, uint32_t length) {
    // Both a missing seed and a wrong length get the same text, and neither reaches the port.
    if (seed == nullptr || length != 16) return Fail(kTransecIvSeedLengthText);
    return m_port->SetIVSeed(seed, length) || Fail(kTransecWriteFailedText);
}

// ---- Receive ----

Dvbs2TransecCtrlRx::Dvbs2TransecCtrlRx(std::unique_ptr<TransecPort> port, bool second)
    : m_port(std::move(port)), m_second(second) {}

Dvbs2TransecCtrlRx::~Dvbs2TransecCtrlRx() = default;

bool Dvbs2TransecCtrlRx::Fail(const char* text) {
    m_error = text;
    return false;
}

bool Dvbs2TransecCtrlRx::Init() { return m_port != nullptr; }

bool Dvbs2TransecCtrlRx::RunKat(std::string* error) {
    std::string text;
    const bool passed = JudgeKat(
        m_second ? "transec_ctrl_rx2" : "transec_ctrl_rx1", kTransecKatPlainText,
        [this] { return m_port->GetKatDecReady(m_second); },
        [this](uint8_t* block, uint32_t capacity) {
            return m_port->GetKatDecPlainText(block, capacity, m_second);
        },
        m_pause, &text);
    if (!passed) m_error = text;
    if (error) *error = text;
    return passed;
}

bool Dvbs2TransecCtrlRx::SetKey(int index, const EncryptionKey& key) {
    if (!InRange(index)) return Fail(kTransecKeyIdRangeText);
    SAESeKey expanded;
    if (!Expand(key, &expanded)) return Fail(kTransecKeyLengthText);
    if (!m_port->SetExportKeyToFw(static_cast<uint32_t>(index), expanded.GetDecryptSchedule(),
                                  SAESeKey::kScheduleLength, m_second))
        return Fail(kTransecWriteFailedText);
    return true;
}

bool Dvbs2TransecCtrlRx::SetAccKey(int index, const EncryptionKey& key) {
    // The range is checked before the receiver, so index 7 on the second receiver gets the range
    // text, not the one about ACC slots.
    if (!InRange(index)) return Fail(kTransecKeyIdRangeText);
    // The ACC events reach the first receiver only: a second receiver's key
    // must not land in the first one's slots.
    if (m_second) return Fail(kTransecNoAccSlotsText);
    SAESeKey expanded;
    if (!Expand(key, &expanded)) return Fail(kTransecKeyLengthText);
    if (!m_port->SetExportAccKeyToFW(static_cast<uint32_t>(index), expanded.GetDecryptSchedule(),
                                     SAESeKey::kScheduleLength))
        return Fail(kTransecWriteFailedText);
    return true;
}

void Dvbs2TransecCtrlRx::Zeroize() {
    bool ok = true;
    // A loop of its own: all slots are invalid before the first is overwritten, so the decryptor
    // is never told to use a half-cleared one.
    for (uint32_t i = 0; i < kSlots; ++i) {
        ok = m_port->SetKeyIdValid(i, false, m_second) && ok;
        // The ACC events carry no receiver argument, so sending them for the second receiver would
        // disable the first one's ACC keys.
        if (!m_second) ok = m_port->SetAccKeyIdValid(i, false) && ok;
    }
    for (uint32_t i = 0; i < kSlots; ++i) {
        ok = m_port->SetExportKeyToFw(i, kZeroSchedule, sizeof kZeroSchedule, m_second) && ok;
        if (!m_second)
            ok = m_port->SetExportAccKeyToFW(i, kZeroSchedule, sizeof kZeroSchedule) && ok;
    }
    // The first receiver sends 16 events and the second 8, and one failure among them is enough
    // for the text.
    if (!ok) m_error = kTransecWriteFailedText;
}

bool Dvbs2TransecCtrlRx::SetEncFlag(bool enable) {
    return m_port->SetEncFlag(enable, m_second) || Fail(kTransecWriteFailedText);
}

bool Dvbs2TransecCtrlRx::SetKeyIdValid(int index, bool valid) {
    if (!InRange(index)) return Fail(kTransecKeyIdRangeText);
    return m_port->SetKeyIdValid(static_cast<uint32_t>(index), valid, m_second) ||
           Fail(kTransecWriteFailedText);
}

bool Dvbs2TransecCtrlRx::SetAccKeyIdValid(int index, bool valid) {
    if (!InRange(index)) return Fail(kTransecKeyIdRangeText);
    // Refused for the same reason as in SetAccKey: the port event would act on the first
    // receiver's slot.
    if (m_second) return Fail(kTransecNoAccSlotsText);
    return m_port->SetAccKeyIdValid(static_cast<uint32_t>(index), valid) ||
           Fail(kTransecWriteFailedText);
}

}  // namespace Morvane
