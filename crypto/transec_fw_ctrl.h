// The TRANSEC controllers of the board's firmware: the TDMA inbound's
// encryptor (transmit) and the DVB-S2 outbound's decryptors (receive 1 and
// 2), each over a TransecPort of its own.
//
// Keys go to the firmware as AES-256 round-key schedules: the encryption
// schedule on the transmit side, the decryption schedule on the receive
// side. The controllers keep no key material; a schedule lives on the stack
// for the one export and is wiped after it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "crypto/transec_ctrl.h"
#include "crypto/transec_port.h"

namespace Morvane {

// The firmware's known-answer vector: FIPS 197's AES-256 example, key 00 01
// .. 1f. The decryptor must give back the plaintext, the encryptor the
// ciphertext.
inline constexpr uint8_t kTransecKatKey[32] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};
inline constexpr uint8_t kTransecKatPlainText[16] = {
    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
inline constexpr uint8_t kTransecKatCipherText[16] = {
    0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf, 0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};

// The texts of the refusals besides kTransecKeyIdRangeText.
inline constexpr const char kTransecKeyLengthText[] =
    "Error: TransecCtrl, the key is not an AES-256 key\n";
inline constexpr const char kTransecWriteFailedText[] =
    "Error: TransecCtrl, the firmware refused the write\n";
inline constexpr const char kTransecIvSeedLengthText[] =
    "Error: TransecCtrl, the IV seed is not 16 bytes\n";
inline constexpr const char kTransecNoAccSlotsText[] =
    "Error: TransecCtrl, the second receiver has no ACC key slots\n";

// A known-answer test asks this often whether its result is there, pausing
// between two asks: the firmware gets half a second.
inline constexpr int kTransecKatReadyPolls = 50;
using TransecPause = void (*)();
// Ten milliseconds.
void TransecKatPause();

class TdmaTransecCtrlTx : public TransecCtrlTx {
  public:
    explicit TdmaTransecCtrlTx(std::unique_ptr<TransecPort> port);
    ~TdmaTransecCtrlTx() override;

    bool Init() override;
    bool RunKat(std::string* error) override;
    const char* ErrorText() const override { return m_error.c_str(); }
    bool SetKey(int index, const EncryptionKey& key) override;
    bool SetAccKey(int index, const EncryptionKey& key) override;
    // Both active keys invalid, then every slot overwritten with zeros.
    void Zeroize() override;
    bool SetEncFlag(bool enable) override;
    bool SetActiveKeyId(int index) override;
    bool SetActiveKeyValid(bool valid) override;
    bool SetActiveAccKeyId(int index) override;
    bool SetActiveAccKeyValid(bool valid) override;
    bool SetIVSeed(const uint8_t* seed, uint32_t length) override;

    void SetKatPause(TransecPause pause) { m_pause = pause; }

  private:
    bool Fail(const char* text);

    std::unique_ptr<TransecPort> m_port;
    std::string m_error;
    TransecPause m_pause = &TransecKatPause;
};

class Dvbs2TransecCtrlRx : public TransecCtrlRx {
  public:
    // second: the second receiver's decryptor.
    Dvbs2TransecCtrlRx(std::unique_ptr<TransecPort> port, bool second);
    ~Dvbs2TransecCtrlRx() override;

    bool Init() override;
    bool RunKat(std::string* error) override;
    const char* ErrorText() const override { return m_error.c_str(); }
    bool SetKey(int index, const EncryptionKey& key) override;
    bool SetAccKey(int index, const EncryptionKey& key) override;
    // Every slot invalid, then overwritten with zeros.
    void Zeroize() override;
    bool SetEncFlag(bool enable) override;
    bool SetKeyIdValid(int index, bool valid) override;
    bool SetAccKeyIdValid(int index, bool valid) override;

    void SetKatPause(TransecPause pause) { m_pause = pause; }

  private:
    bool Fail(const char* text);

    std::unique_ptr<TransecPort> m_port;
    bool m_second;
    std::string m_error;
    TransecPause m_pause = &TransecKatPause;
};

}  // namespace Morvane
