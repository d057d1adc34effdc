// What the remote OOB layer asks of the hardware: the transmitter and its mute
// set, the outdoor unit's switches, the receivers' locks, the sensors behind
// the LEDs, the demand word and the frame-start delay. On the board it is the
// hardware facade (FacadeRemoteHardware); tests put a stand-in in its place.
#pragma once

#include <cstdint>

#include "oob/remote/oob_base.h"

class PowerOffsetSyncMsg;
class Writable;

namespace Morvane {

class ExtIntf;

namespace OOB {

// The modem controller's temperature limits and their margins, in degrees.
struct TemperatureLimits {
    float m_low = -30.0f;
    float m_high = 75.0f;
    float m_low_margin = 5.0f;
    float m_high_margin = 5.0f;
};

class RemoteHardware : public BaseHardware {
  public:
    // The facade itself where there is one (the RX-only release veto reads it).
    virtual ExtIntf* Facade() { return nullptr; }

    // Transmitter.
    virtual void TxOff() = 0;
    virtual void TxOn() = 0;
    virtual bool IsSetCW() = 0;
    virtual bool IsSetPN() = 0;
    virtual bool IsTxInhibited() = 0;
    virtual bool SetPwrLvl(double dbm) = 0;
    virtual bool SetRefCarrierPower(float dbm) = 0;
    virtual void SetPowerOffsetSync(const PowerOffsetSyncMsg& message) = 0;
    virtual void SetMetricData(uint32_t word) = 0;
    virtual uint32_t GetFSD() = 0;
    virtual void SetFSD(uint32_t fsd) = 0;
    // The frame-start delay for the remote's position; -1 when none is known.
    virtual int32_t ComputeFsd() = 0;
    // The transmit controller's Tx-enable command status.
    virtual uint8_t GetTxCtrlFlag() = 0;
    // The cross-polarisation test signal: the transmitter under console
    // control, CW or a modulated carrier (BER pattern) on a rate, frequency
    // (Hz) and power.
    virtual void SetTxCLIEna(bool on) = 0;
    virtual void SetCW() = 0;
    virtual void UnsetCW() = 0;
    virtual void SetBER() = 0;
    virtual void UnsetBER() = 0;
    virtual void SetSymbolRate(uint32_t rate) = 0;
    virtual void SetTxFreq(uint32_t hz) = 0;
    // The transmitter must be set up again (Yltra TDMA, after a test signal):
    // the modem controller's flag.
    virtual void SetTxSetupAgain() = 0;

    // The mute set of the transmitter (requester bits).
    virtual uint32_t AllocMuteRequester() = 0;
    virtual void FreeMuteRequester(uint32_t bit) = 0;
    virtual void Mute(uint32_t bit) = 0;
    virtual void Unmute(uint32_t bit) = 0;
    virtual bool IsMuted() = 0;

    // Outdoor unit.
    virtual bool OduGetTxDc() = 0;
    virtual void OduSetTxDc(bool on) = 0;
    virtual bool OduGetTx10Mhz() = 0;
    virtual void OduSetTx10Mhz(bool on) = 0;
    virtual bool OduGetRxDc() = 0;
    virtual void OduSetRxDc(bool on) = 0;
    virtual bool OduGetRx10Mhz() = 0;
    virtual void OduSetRx10Mhz(bool on) = 0;
    virtual bool OduGetTxExtDisStatus() = 0;

    // Receivers and sensors.
    virtual bool GetDmdLckStatus(bool second) = 0;
    virtual float GetTemperature() = 0;
    virtual TemperatureLimits GetTemperatureLimits() = 0;
    // False when a fan fails.
    virtual bool GetAllFanStatus() = 0;

    // The transmit-state display's facade lines.
    virtual double GetTxFreqHz() = 0;
    virtual double ScpcRefLoHz() = 0;
    virtual void ProcessTxState(Writable* session) = 0;
    virtual uint32_t GetWatchDogCtrlCnt() = 0;
    virtual bool IsCarrierTxMuted() = 0;
    virtual bool GetTxMobileMuteEna() = 0;
    virtual bool IsOfflineCommandEnabled() = 0;
    // The modem controller's mode field, the board's product mode: 2 (DVB-S2)
    // enables the LFO seconds counter.
    virtual uint32_t GetModemMode() { return 0; }
};

// Over the hardware facade; every call is a no-op or reads 0 without one.
class FacadeRemoteHardware : public RemoteHardware {
  public:
    explicit FacadeRemoteHardware(ExtIntf* facade) : m_base(facade), m_facade(facade) {}

    bool IsNcrLocked() override { return m_base.IsNcrLocked(); }
    uint16_t GetRefClockDac() override { return m_base.GetRefClockDac(); }
    void SetRefClockDac(uint16_t value) override { m_base.SetRefClockDac(value); }
    int GetCalibratedRefClockDac() override { return m_base.GetCalibratedRefClockDac(); }

    ExtIntf* Facade() override { return m_facade; }
    void TxOff() override;
    void TxOn() override;
    bool IsSetCW() override;
    bool IsSetPN() override;
    bool IsTxInhibited() override;
    bool SetPwrLvl(double dbm) override;
    bool SetRefCarrierPower(float dbm) override;
    void SetPowerOffsetSync(const PowerOffsetSyncMsg& message) override;
    void SetMetricData(uint32_t word) override;
    uint32_t GetFSD() override;
    void SetFSD(uint32_t fsd) override;
    int32_t ComputeFsd() override;
    uint8_t GetTxCtrlFlag() override;
    void SetTxCLIEna(bool on) override;
    void SetCW() override;
    void UnsetCW() override;
    void SetBER() override;
    void UnsetBER() override;
    void SetSymbolRate(uint32_t rate) override;
    void SetTxFreq(uint32_t hz) override;
    void SetTxSetupAgain() override;
    uint32_t AllocMuteRequester() override;
    void FreeMuteRequester(uint32_t bit) override;
    void Mute(uint32_t bit) override;
    void Unmute(uint32_t bit) override;
    bool IsMuted() override;
    bool OduGetTxDc() override;
    void OduSetTxDc(bool on) override;
    bool OduGetTx10Mhz() override;
    void OduSetTx10Mhz(bool on) override;
    bool OduGetRxDc() override;
    void OduSetRxDc(bool on) override;
    bool OduGetRx10Mhz() override;
    void OduSetRx10Mhz(bool on) override;
    bool OduGetTxExtDisStatus() override;
    bool GetDmdLckStatus(bool second) override;
    float GetTemperature() override;
    TemperatureLimits GetTemperatureLimits() override;
    bool GetAllFanStatus() override;
    double GetTxFreqHz() override;
    double ScpcRefLoHz() override;
    void ProcessTxState(Writable* session) override;
    uint32_t GetWatchDogCtrlCnt() override;
    bool IsCarrierTxMuted() override;
    bool GetTxMobileMuteEna() override;
    bool IsOfflineCommandEnabled() override;
    uint32_t GetModemMode() override;

  private:
    FacadeBaseHardware m_base;
    ExtIntf* m_facade;
};

}  // namespace OOB
}  // namespace Morvane
