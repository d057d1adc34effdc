// The outdoor unit: the BUC on the transmit IFL and the LNB on the receive
// IFL, which the modem powers over the cables and feeds with references.
//
// One OduDevice per outdoor-unit id (DEV_TX_ODU, DEV_RX1_ODU, DEV_RX2_ODU)
// owns a control object of its board family and the family's register table.
// The control object tells from its id whether it is the transmit or a
// receive instance, applies the ODU options at every reload (On), answers the
// outdoor-unit events on behalf of the rest of the program and offers the
// console commands of its instance. The capability questions go to the
// facade as events; a board without a capability drops the request.
//
// Every wait (the 500 ms between Tx DC and the reference, the 1 s reference
// pulse, the PNG poll, Vorna's 100 ms LED blink) holds the loop through the
// board's one wait, so that a test records them.
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"
#include "board/odu_config.h"

class Options;
namespace Console {
class Session;
}

namespace Morvane {

class OduCtrl : public Interface {
  public:
    OduCtrl(BoardCtrl* owner, uint32_t id);
    ~OduCtrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool Reload(Options* options) override;
    bool HandleEvent(uint32_t event, void* argument) override;

    virtual void SetTx10MHz(bool on);
    virtual bool GetTx10MHz();
    virtual void GetTxRefClock(void* record);
    virtual void SetTxRefClock(void*) {}
    virtual void RegisterCommands() {}
    virtual bool GetToneEnabled() { return false; }
    virtual void SetToneEnabled(bool) {}
    virtual void SetRx2DCVoltage(float) {}
    virtual float GetRx2DCVoltage() { return 0; }
    virtual void SetRx2DC(bool) {}
    virtual bool GetRx2DC() { return false; }
    virtual void OnGetRxDc(void* record);
    virtual bool GetRxDC();
    virtual void SetRxDC(bool on);
    virtual void OnGetRxDcVoltage(void* record);
    virtual float GetRxDCVoltage() { return 22.0f; }
    virtual void SetRxDCVoltage(float) {}
    virtual bool GetTxExtDisStatus() { return false; }
    virtual void SetTxExtDisStatus(bool) {}
    virtual void Reload_inherit(Options* options) = 0;
    virtual void ApplyRxPower(bool on) = 0;
    virtual void RxIflDcCommand(Console::Session* session, int argc, const char* const argv[],
                                int receiver) = 0;
    virtual uint32_t GetTxRefClockHz() const { return m_tx_ref_clock; }

    void On();
    void Off();
    void SetTxDC(bool on);
    bool GetTxDC();
    void SetRx10Mhz(bool on);
    bool GetRx10Mhz();
    void SetTx27Mhz(uint8_t mode);
    void PulseTxRef();

    void SetConfig(OduConfig* config) { m_config = config; }
    OduConfig* Config() const { return m_config; }
    bool IsTx() const { return m_i_am_tx; }
    bool IsRx() const { return m_i_am_rx; }
    uint32_t DcVoltage() const { return m_dc_voltage; }
    bool RefusedTenMhz() const { return m_refused_10mhz; }
    bool TxTenMhzMember() const { return m_tx_10mhz; }

    // Console handlers shared by the families; argv[0] is the command word.
    void TxDcCommand(Console::Session* session, int argc, const char* const argv[]);
    void TxRefCommand(Console::Session* session, int argc, const char* const argv[]);
    void TxToneCommand(Console::Session* session, int argc, const char* const argv[]);
    void Rx10MhzCommand(Console::Session* session, int argc, const char* const argv[]);
    void RxToneCommand(Console::Session* session, int argc, const char* const argv[]);
    virtual void ExtDisableCommand(Console::Session*, int, const char* const[]) {}
    virtual void VornaToneCommand(Console::Session*, int, const char* const[]) {}

  protected:
    using Handler = void (OduCtrl::*)(void* argument);
    // Asks the facade one capability; false when nobody answers.
    bool Capable(uint32_t event);
    // The instance kind of the id's path bits.
    uint32_t PathBits() const { return m_id & 0x30; }
    // Registers one command with this object as context.
    void AddCommand(const char* path, const char* help,
                    int (*handler)(void*, Console::Session*, int, const char* const[]));
    // Parses the words of the Rx IFL DC command: false at the first that is
    // neither on, off nor an accepted voltage (the error line already
    // printed). clamp_range: the float range check, else the four voltages.
    bool ParseRxIflDc(Console::Session* session, int argc, const char* const argv[],
                      bool range_check, int& power, bool& has_voltage, float& voltage);
    // The Rx IFL DC command of a unit with one receive path: the privilege
    // rule, the words (a voltage handed to set_voltage), then the state line.
    template <class SetVoltage>
    void SinglePathRxIflDc(Console::Session* session, int argc, const char* const argv[],
                           bool range_check, SetVoltage set_voltage);

    void OnSetTx10mhz(void* argument);
    void OnSetTxDc(void* argument);
    void OnGetTxDc(void* argument);
    void OnGetRxDcVlt(void* argument);
    void OnGetRxDcEvent(void* argument);
    void OnSetRxDc(void* argument);
    void OnGetRx10Mhz(void* argument);
    void OnSetRx10Mhz(void* argument);
    void OnGetTxExtDisStatus(void* argument);
    void OnSetTxExtDisStatus(void* argument);
    void OnGetTx10Mhz(void* argument);
    void OnSetTxref(void* argument);
    void OnSetSpaSw(void* argument);
    void OnGet48vBucStatus(void* argument);
    void OnSetDcVoltage(void* argument);
    void OnGetToneEnabledEvent(void* argument);
    void OnSetToneEnabledEvent(void* argument);
    void OnGetTxRefClock(void* argument);
    void OnSetTxRefClock(void* argument);
    void OnSetTx27Mhz(void* argument);

    std::map<int32_t, Handler> m_events;
    bool m_i_am_tx = false;
    bool m_i_am_rx = false;
    bool m_rx_dc_power = false;
    uint32_t m_dc_voltage = 19;
    bool m_tx_10mhz = false;
    OduConfig* m_config = nullptr;
    uint32_t m_tx_ref_clock = 0;  // Hz after Reload
    bool m_tx_dc_power = false;
    uint8_t m_tx_27mhz_mode = 0;  // 0 off, 1 on, 2 as the burst-event table says
    bool m_rx_10mhz = false;
    bool m_refused_10mhz = false;
    bool m_standby = false;
    bool m_dvbs2_product = false;
    bool m_force_mux_on = false;
    bool m_commands_registered = false;
};

class YltraOduCtrl : public OduCtrl {
  public:
    using OduCtrl::OduCtrl;

    void RegisterCommands() override;
    bool GetToneEnabled() override;
    void SetToneEnabled(bool on) override;
    bool GetRxDC() override;
    void SetRxDC(bool on) override;
    float GetRxDCVoltage() override;
    void SetRxDCVoltage(float volts) override;
    bool GetTxExtDisStatus() override { return m_ext_disable; }
    void SetTxExtDisStatus(bool on) override;
    void Reload_inherit(Options* options) override;
    void ApplyRxPower(bool) override {}
    void RxIflDcCommand(Console::Session* session, int argc, const char* const argv[],
                        int receiver) override;
    void ExtDisableCommand(Console::Session* session, int argc, const char* const argv[]) override;

  private:
    bool m_odt_enable = true;
    bool m_current_limit_700 = true;
    bool m_lnb_tone = false;
    bool m_ext_disable = false;  // changed only by the console
};

class KestromOduCtrl : public OduCtrl {
  public:
    using OduCtrl::OduCtrl;

    void RegisterCommands() override;
    void SetRxDC(bool on) override;
    bool GetTxExtDisStatus() override;
    void Reload_inherit(Options* options) override;
    void ApplyRxPower(bool) override {}
    void RxIflDcCommand(Console::Session*, int, const char* const[], int) override {}
    void ExtDisableCommand(Console::Session* session, int argc, const char* const argv[]) override;
    // Nothing calls it; kept for the board that may one day refuse Tx DC.
    void RejectTxDC(bool on);

  private:
    bool m_ext_disable = false;  // last value read
};

class KelvraOduCtrl : public OduCtrl {
  public:
    using OduCtrl::OduCtrl;

    void RegisterCommands() override;
    bool GetToneEnabled() override;
    void SetToneEnabled(bool on) override;
    bool GetRxDC() override;
    void SetRxDC(bool on) override;
    float GetRxDCVoltage() override;
    void SetRxDCVoltage(float volts) override;
    void Reload_inherit(Options* options) override;
    void ApplyRxPower(bool) override {}
    void RxIflDcCommand(Console::Session* session, int argc, const char* const argv[],
                        int receiver) override;
    uint32_t LnbVoltage() const { return m_lnb_voltage; }

  private:
    uint32_t m_lnb_voltage = 19;
    bool m_lnb_tone = false;
};

// One ISL9492-type regulator per receive path, written as its four system
// registers together; the copies here are what was last written.
class VornaOduCtrl : public OduCtrl {
  public:
    VornaOduCtrl(BoardCtrl* owner, uint32_t id);

    void SetTx10MHz(bool on) override;
    bool GetTx10MHz() override;
    void SetTxRefClock(void* record) override;
    void RegisterCommands() override;
    bool GetToneEnabled() override;
    void SetToneEnabled(bool on) override;
    void SetRx2DCVoltage(float volts) override;
    float GetRx2DCVoltage() override;
    void SetRx2DC(bool on) override;
    bool GetRx2DC() override { return ReadDc(2, nullptr); }
    bool GetRxDC() override { return ReadDc(1, nullptr); }
    void SetRxDC(bool on) override;
    float GetRxDCVoltage() override;
    void SetRxDCVoltage(float volts) override;
    void Reload_inherit(Options* options) override;
    void ApplyRxPower(bool on) override;
    void RxIflDcCommand(Console::Session* session, int argc, const char* const argv[],
                        int receiver) override;
    void VornaToneCommand(Console::Session* session, int argc, const char* const argv[]) override;

    // The power state of a path (1 or 2) from its SR4; valid false for a
    // reading that is neither off nor one of the four voltages.
    bool ReadDc(int path, bool* valid);
    float ReadVoltage(int path);
    uint16_t Sr(int path, int index) const { return m_sr[path - 1][index]; }

  private:
    void WriteRegisters(int path);
    void SetVoltage(int path, float volts);
    void SetDc(int path, bool on);

    bool m_lnb_tone = false;
    uint16_t m_sr[2][4] = {{0x00, 0x28, 0x4A, 0x7B}, {0x00, 0x28, 0x4A, 0x7B}};
    bool m_i_am_rx1 = false;
    bool m_i_am_rx2 = false;
};

class OduDevice : public Device {
  public:
    using Device::Device;
    ~OduDevice() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override;
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;

    OduCtrl* Ctrl() const { return static_cast<OduCtrl*>(m_control); }

  private:
    OduConfig* m_config = nullptr;  // owned
};

Device* CreateOduDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
