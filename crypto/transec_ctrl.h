// The TRANSEC controllers: the transmit and receive key slots in the firmware.
//
// The board's controllers come from factories that the TRANSEC layer installs;
// until it does, none exists and the factories answer null.
#pragma once

#include <cstdint>
#include <string>

class EncryptionKey;

namespace Morvane {

// Key and ACC key slots are numbered 0..3; a write outside them fails.
class TransecCtrl {
  public:
    virtual ~TransecCtrl();
    virtual bool Init() = 0;
    // The firmware's known-answer test; false with the reason in error.
    virtual bool RunKat(std::string* error) = 0;
    // The last failure's text.
    virtual const char* ErrorText() const = 0;
    // Write one key into the firmware's key or ACC key slot; false with ErrorText.
    virtual bool SetKey(int index, const EncryptionKey& key) = 0;
    virtual bool SetAccKey(int index, const EncryptionKey& key) = 0;
    // Clears every key and ACC key slot.
    virtual void Zeroize() = 0;
    // Switches the firmware's encryption (transmit) or decryption (receive) on or off.
    virtual bool SetEncFlag(bool enable) = 0;
};

class TransecCtrlTx : public TransecCtrl {
  public:
    // Select and validate the key and the ACC key the transmitter uses.
    virtual bool SetActiveKeyId(int index) = 0;
    virtual bool SetActiveKeyValid(bool valid) = 0;
    virtual bool SetActiveAccKeyId(int index) = 0;
    virtual bool SetActiveAccKeyValid(bool valid) = 0;
    // The encryptor's IV seed: 16 bytes, else false with ErrorText.
    virtual bool SetIVSeed(const uint8_t* seed, uint32_t length) = 0;
    // No transmit firmware of this system keeps IV keys apart: false, no effect.
    virtual bool SetIVKeyIdValid(int /*index*/, bool /*valid*/) { return false; }
};

class TransecCtrlRx : public TransecCtrl {
  public:
    // Mark a key or ACC key slot valid or not; false outside 0..3.
    virtual bool SetKeyIdValid(int index, bool valid) = 0;
    virtual bool SetAccKeyIdValid(int index, bool valid) = 0;
};

// The text of an index outside 0..3.
inline constexpr const char kTransecKeyIdRangeText[] = "Error: TransecCtrl, key_id out of range\n";

using TransecTxFactory = TransecCtrlTx* (*)();
// Index 1 or 2: the first or second receive path.
using TransecRxFactory = TransecCtrlRx* (*)(int index);

// A new controller owned by the caller, or null (no factory, an index other
// than 1 or 2, or the factory failed).
TransecCtrlTx* CreateTransecTxCtrl();
TransecCtrlRx* CreateTransecRxCtrl(int index);
// Null puts back the factory that makes nothing.
void SetTransecFactories(TransecTxFactory tx, TransecRxFactory rx);

}  // namespace Morvane
