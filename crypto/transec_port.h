// Morvane::TransecPort: what the TRANSEC controllers send to the cipher
// blocks of the firmware, one operation per event.
//
// The board's implementation sends each one through the hardware facade,
// which stands above this area; tests record them. Keys cross as AES-256
// round-key schedules of 240 bytes, each word most significant byte first.
// Receive operations take the path: false the first receiver, true the
// second. The ACC key slots exist on the first receiver only.
#pragma once

#include <cstdint>

namespace Morvane {

class TransecPort {
  public:
    virtual ~TransecPort();

    // The outbound decryptor.
    virtual bool SetEncFlag(bool enable, bool second_path) = 0;
    virtual bool SetExportKeyToFw(uint32_t index, const uint8_t* schedule, uint32_t length,
                                  bool second_path) = 0;
    virtual bool SetExportAccKeyToFW(uint32_t index, const uint8_t* schedule, uint32_t length) = 0;
    virtual bool SetKeyIdValid(uint32_t index, bool valid, bool second_path) = 0;
    virtual bool SetAccKeyIdValid(uint32_t index, bool valid) = 0;
    // 1 or more: the known-answer test's result is there.
    virtual uint32_t GetKatDecReady(bool second_path) = 0;
    // Bytes read into buffer, or -1.
    virtual int32_t GetKatDecPlainText(uint8_t* buffer, uint32_t capacity, bool second_path) = 0;

    // The inbound encryptor.
    virtual bool SetTxEncFlag(bool enable) = 0;
    virtual bool SetTxExportKeyToFw(uint32_t index, const uint8_t* schedule, uint32_t length) = 0;
    virtual bool SetExportAccKeyToFirmware(uint32_t index, const uint8_t* schedule,
                                           uint32_t length) = 0;
    virtual bool SetActiveKeyId(uint32_t index) = 0;
    virtual bool SetActiveKeyValid(bool valid) = 0;
    virtual bool SetActiveAccKeyId(uint32_t index) = 0;
    virtual bool SetActiveAccKeyValid(bool valid) = 0;
    virtual bool SetIVSeed(const uint8_t* seed, uint32_t length) = 0;
    virtual uint32_t GetTxKatEncReady() = 0;
    virtual int32_t GetTxKatEncCipherText(uint8_t* buffer, uint32_t capacity) = 0;
};

}  // namespace Morvane
