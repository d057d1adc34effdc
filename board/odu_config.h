// The outdoor unit's register tables: the IFL power and reference switches of
// the board logic (/proc/cpld), the LNB regulator of each family (an A8287 on
// Yltra, a 16-bit supply driver on Kelvra, one ISL9492-type regulator per
// receive path on Vorna) and Vorna's Tx IFL tone in the FPGA. The control
// objects reach the hardware only through these operations; a family that
// lacks a field answers 0 or false and writes nothing.
//
// Every field is a static ProcEntry shared by all instances of its class. A
// read that fails leaves the operation's local result at its initial value,
// so a getter answers 0 or false.
#pragma once

#include <cstdint>

#include "board/device.h"

namespace Morvane {

class OduConfig : public ProcIntf {
  public:
    OduConfig();
    const char* GetProcDir() const override { return m_proc_dir; }

    virtual uint16_t GetLnb1Sr2() { return 0; }
    virtual uint16_t GetLnb2Sr2() { return 0; }
    virtual void SetTxIflPower(uint8_t on);
    virtual void InitLeds() {}
    virtual void SetLnb1LedDebug(uint8_t) {}
    virtual void SetLnb2LedDebug(uint8_t) {}
    virtual bool GetTxIflPower();
    virtual bool GetLnbEnable() { return false; }
    virtual bool GetLnbPowerNotGood() { return false; }
    virtual void SetLnbEnable(uint8_t) {}
    virtual bool GetLnbTone() { return false; }
    virtual void SetLnbTone(uint8_t) {}
    virtual void SetLnbOdt(uint8_t) {}
    virtual bool GetLnb1Fault() { return false; }
    virtual bool GetLnb2Fault() { return false; }
    virtual void SetLnbCurrentLimit(uint8_t) {}
    virtual void SetTxIflLed(uint8_t) {}
    virtual void SetLnbVsel(uint32_t) {}
    virtual bool GetSupplyTone() { return false; }
    virtual void SetSupplyTone(uint8_t) {}
    virtual void SetSupplyVsel(uint8_t) {}
    virtual bool GetSupplyVsel() { return false; }
    virtual bool GetSupplyLlc() { return false; }
    virtual bool GetLnbOdt() { return false; }
    virtual bool GetLnbCurrentLimit() { return false; }
    virtual uint32_t GetLnbVsel() { return 0; }
    virtual bool GetTxExternalDisable() { return false; }
    virtual void SetTxExternalDisable(uint8_t) {}
    virtual bool GetSupplyEnable() { return false; }
    virtual void SetSupplyEnable(uint8_t) {}
    virtual void SetSupplyLlc(uint8_t) {}
    virtual uint16_t GetLnb1Sr4() { return 0; }
    virtual uint16_t GetLnb2Sr4() { return 0; }
    virtual void SetLnb1Registers(uint16_t, uint16_t, uint16_t, uint16_t) {}
    virtual void SetLnb2Registers(uint16_t, uint16_t, uint16_t, uint16_t) {}
    virtual void SetTxIfl50M(uint8_t) {}
    virtual bool GetTxIfl50M() { return false; }
    // 0 off, 1 on, 2 (or more) as the burst-event table says.
    virtual void SetTxIflTone(uint32_t) {}
    virtual uint32_t GetTxIflTone() { return 0; }
    virtual int16_t GetBuc48vStatus() { return 0; }
    virtual void SetLnb1LedDebugAlt(uint8_t) {}
    virtual void SetLnb1Led(uint8_t) {}
    virtual void SetLnb2Led(uint8_t) {}

    // The board logic's fields of every family, all under the second directory.
    void SetTx10M(uint8_t on);
    bool GetTx10M();
    void SetRx10M(uint8_t on);
    bool GetRx10M();
    void SetRxOscMux(uint8_t on);
    bool GetRxIflPower();
    void SetRxIflPower(uint8_t on);
    void SetSspaSwitch(uint8_t on);
    void SetTxRef10On(uint8_t on);
    void SetTxRef50On(uint8_t on);

    // This table's own fields by their number (the base: the eight board-logic
    // fields); false past the end.
    virtual bool ReadField(uint32_t field, uint32_t& out);
    virtual bool WriteField(uint32_t field, uint32_t value);

    const char* SecondDir() const { return m_dir2; }
    const char* ThirdDir() const { return m_dir3; }
    const char* FourthDir() const { return m_dir4; }

  protected:
    static void SetDir(char* dir, const char* text);

    char m_dir2[kDirSize] = {};
    char m_dir3[kDirSize] = {};
    char m_dir4[kDirSize] = {};
};

// Model 132 has no A8287 and instead the board logic's external-disable
// register; its answers come from the board record at every call.
class YltraOduConfig : public OduConfig {
  public:
    YltraOduConfig();

    bool GetLnbEnable() override;
    bool GetLnbPowerNotGood() override;
    void SetLnbEnable(uint8_t on) override;
    bool GetLnbTone() override;
    void SetLnbTone(uint8_t on) override;
    void SetLnbOdt(uint8_t on) override;
    void SetLnbCurrentLimit(uint8_t on) override;
    void SetLnbVsel(uint32_t step) override;
    bool GetLnbOdt() override;
    bool GetLnbCurrentLimit() override;
    uint32_t GetLnbVsel() override;
    bool GetTxExternalDisable() override;
    void SetTxExternalDisable(uint8_t on) override;

    bool ReadField(uint32_t field, uint32_t& out) override;
    bool WriteField(uint32_t field, uint32_t value) override;
};

class KestromOduConfig : public OduConfig {
  public:
    KestromOduConfig();
    bool GetTxExternalDisable() override;
    bool ReadField(uint32_t field, uint32_t& out) override;
    bool WriteField(uint32_t field, uint32_t value) override;
};

class KelvraOduConfig : public OduConfig {
  public:
    KelvraOduConfig();

    bool GetSupplyTone() override;
    void SetSupplyTone(uint8_t on) override;
    void SetSupplyVsel(uint8_t high) override;
    bool GetSupplyVsel() override;
    bool GetSupplyLlc() override;
    bool GetSupplyEnable() override;
    void SetSupplyEnable(uint8_t on) override;
    void SetSupplyLlc(uint8_t upper) override;

    bool ReadField(uint32_t field, uint32_t& out) override;
    bool WriteField(uint32_t field, uint32_t value) override;
};

// The third directory is the own path's regulator, the fourth always the
// second path's; the device id chooses them.
class VornaOduConfig : public OduConfig {
  public:
    explicit VornaOduConfig(uint32_t id);

    uint16_t GetLnb1Sr2() override;
    uint16_t GetLnb2Sr2() override;
    void SetTxIflPower(uint8_t on) override;
    void InitLeds() override;
    void SetLnb1LedDebug(uint8_t on) override;
    void SetLnb2LedDebug(uint8_t on) override;
    bool GetTxIflPower() override;
    bool GetLnb1Fault() override;
    bool GetLnb2Fault() override;
    void SetTxIflLed(uint8_t on) override;
    uint16_t GetLnb1Sr4() override;
    uint16_t GetLnb2Sr4() override;
    void SetLnb1Registers(uint16_t sr1, uint16_t sr2, uint16_t sr3, uint16_t sr4) override;
    void SetLnb2Registers(uint16_t sr1, uint16_t sr2, uint16_t sr3, uint16_t sr4) override;
    void SetTxIfl50M(uint8_t on) override;
    bool GetTxIfl50M() override;
    void SetTxIflTone(uint32_t mode) override;
    uint32_t GetTxIflTone() override;
    int16_t GetBuc48vStatus() override;
    void SetLnb1LedDebugAlt(uint8_t on) override;
    void SetLnb1Led(uint8_t value) override;
    void SetLnb2Led(uint8_t value) override;

    bool ReadField(uint32_t field, uint32_t& out) override;
    bool WriteField(uint32_t field, uint32_t value) override;

    const char* FifthDir() const { return m_dir5; }

  private:
    char m_dir5[kDirSize] = {};
};

}  // namespace Morvane
