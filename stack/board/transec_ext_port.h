// The TRANSEC controllers' port on the board: each event through the
// hardware facade's cipher methods, and the factories that make the
// controllers over the running modem control's facade.
#pragma once

#include <cstdint>

#include "crypto/transec_port.h"

namespace Morvane {

class ExtIntf;

class ExtTransecPort : public TransecPort {
  public:
    // The facade is not owned and must outlive the port.
    explicit ExtTransecPort(ExtIntf* facade) : m_facade(facade) {}

    bool SetEncFlag(bool enable, bool second_path) override;
    bool SetExportKeyToFw(uint32_t index, const uint8_t* schedule, uint32_t length,
                          bool second_path) override;
    bool SetExportAccKeyToFW(uint32_t index, const uint8_t* schedule, uint32_t length) override;
    bool SetKeyIdValid(uint32_t index, bool valid, bool second_path) override;
    bool SetAccKeyIdValid(uint32_t index, bool valid) override;
    uint32_t GetKatDecReady(bool second_path) override;
    int32_t GetKatDecPlainText(uint8_t* buffer, uint32_t capacity, bool second_path) override;
    bool SetTxEncFlag(bool enable) override;
    bool SetTxExportKeyToFw(uint32_t index, const uint8_t* schedule, uint32_t length) override;
    bool SetExportAccKeyToFirmware(uint32_t index, const uint8_t* schedule,
                                   uint32_t length) override;
    bool SetActiveKeyId(uint32_t index) override;
    bool SetActiveKeyValid(bool valid) override;
    bool SetActiveAccKeyId(uint32_t index) override;
    bool SetActiveAccKeyValid(bool valid) override;
    bool SetIVSeed(const uint8_t* seed, uint32_t length) override;
    uint32_t GetTxKatEncReady() override;
    int32_t GetTxKatEncCipherText(uint8_t* buffer, uint32_t capacity) override;

  private:
    ExtIntf* m_facade;
};

// Installs the TRANSEC factories: each makes its controller over the facade
// of the modem control then running, or null while there is none.
void InstallTransecFactories();

}  // namespace Morvane
