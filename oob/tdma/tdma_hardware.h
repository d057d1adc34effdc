// What the TDMA remote layer asks of the transmit chain beyond the common
// remote seam: the burst-event table and its frame commit, the carrier
// group's corrections, the acquisition timing and the few transmit-controller
// switches the time plans read. On the board it is the hardware facade
// (FacadeTdmaHardware); tests put a recording stand-in in its place.
#pragma once

#include <cstdint>

#include "foundation/loop/callback.h"

namespace Morvane {

class ExtIntf;
class SiTableParser;

namespace OOB {

class TdmaHardware {
  public:
    using Notification = CallbackHandle<CallbackBuffer1<unsigned int>>;

    virtual ~TdmaHardware() = default;

    // Transmit-controller switches the time plan reads.
    virtual void SetTimeSyncLFO() = 0;
    virtual bool GetTxCLIMobileMuteEna() = 0;
    virtual void SetCmnCtrlFrcTxBndSel(double value) = 0;
    virtual bool GetNCRLockStatus() = 0;
    virtual bool GetTxCLIEna() = 0;
    virtual bool IsLFOEnabled() = 0;
    virtual uint32_t GetLFOAlgo() = 0;
    virtual bool IsSpecInv() = 0;
    virtual uint32_t GetAcqBurstOffset() = 0;
    virtual void SetAcqBurstOffset(uint32_t value) = 0;
    virtual void AdjFSD(uint32_t value) = 0;
    virtual void SetHdlcAddrReg(uint32_t address) = 0;
    virtual uint32_t GetMismatchedBTPCnt() = 0;
    virtual uint32_t GetMsBTPCnt() = 0;
    virtual void CheckAcqStatus() = 0;
    // The receive controllers' time-slot FIFO check (second receiver first
    // where it exists).
    virtual void CheckTSFifoStatus() = 0;
    virtual void ClearInrouteInfo() = 0;

    // The burst-event controller.
    virtual void AddBurst(uint32_t entry, bool traffic, uint64_t time, int16_t frame_id,
                          uint16_t flags) = 0;
    virtual void MarkDebugSlot(uint32_t slot, uint64_t time) = 0;
    virtual bool ProcessFrame(uint8_t sct_version, uint16_t seq, uint64_t time, uint32_t windows,
                              uint32_t length, uint32_t modcod_changed, uint32_t fake_done,
                              uint32_t sync_sent, bool acq_pending, uint32_t frequency_offset) = 0;
    virtual bool IsInroutePowerValid(uint32_t frame_id) = 0;
    virtual void ClearConfigId() = 0;
    virtual void ResetBurstController() = 0;
    virtual void SetSBFreqOffset(int16_t frame_id, uint8_t offset, bool flag) = 0;
    // The superburst word of the inroute's traffic burst takes the carrier
    // group's band code again.
    virtual void UpdateBandCode(uint16_t frame_id) = 0;
    virtual void SetSiParser(SiTableParser* parser) = 0;
    virtual void SetBurstNotifyCallback2(const Notification& callback) = 0;
    // Answers and clears the controller's one-byte flag.
    virtual uint8_t TakeTdmaStatus() = 0;

    // The carrier group.
    virtual void ApplyUcpCorrection(float power_tenths, int32_t frequency_hz, uint32_t fsd_adjust,
                                    uint16_t nominal_carrier) = 0;
    virtual void UpdateInrouteCarrier(int32_t frequency_hz, int16_t power_tenths, uint32_t timing,
                                      uint16_t frame_id) = 0;
    virtual void SetLfoCorrection(int32_t frequency_hz) = 0;
    // The carrier information byte of a frame: its band code, 0 for none.
    virtual uint8_t GetCarrierInfo(uint16_t frame_id) = 0;
};

// Over the hardware facade.
class FacadeTdmaHardware : public TdmaHardware {
  public:
    explicit FacadeTdmaHardware(ExtIntf* facade) : m_facade(facade) {}

    void SetTimeSyncLFO() override;
    bool GetTxCLIMobileMuteEna() override;
    void SetCmnCtrlFrcTxBndSel(double value) override;
    bool GetNCRLockStatus() override;
    bool GetTxCLIEna() override;
    bool IsLFOEnabled() override;
    uint32_t GetLFOAlgo() override;
    bool IsSpecInv() override;
    uint32_t GetAcqBurstOffset() override;
    void SetAcqBurstOffset(uint32_t value) override;
    void AdjFSD(uint32_t value) override;
    void SetHdlcAddrReg(uint32_t address) override;
    uint32_t GetMismatchedBTPCnt() override;
    uint32_t GetMsBTPCnt() override;
    void CheckAcqStatus() override;
    void CheckTSFifoStatus() override;
    void ClearInrouteInfo() override;
    void AddBurst(uint32_t entry, bool traffic, uint64_t time, int16_t frame_id,
                  uint16_t flags) override;
    void MarkDebugSlot(uint32_t slot, uint64_t time) override;
    bool ProcessFrame(uint8_t sct_version, uint16_t seq, uint64_t time, uint32_t windows,
                      uint32_t length, uint32_t modcod_changed, uint32_t fake_done,
                      uint32_t sync_sent, bool acq_pending, uint32_t frequency_offset) override;
    bool IsInroutePowerValid(uint32_t frame_id) override;
    void ClearConfigId() override;
    void ResetBurstController() override;
    void SetSBFreqOffset(int16_t frame_id, uint8_t offset, bool flag) override;
    void UpdateBandCode(uint16_t frame_id) override;
    void SetSiParser(SiTableParser* parser) override;
    void SetBurstNotifyCallback2(const Notification& callback) override;
    uint8_t TakeTdmaStatus() override;
    void ApplyUcpCorrection(float power_tenths, int32_t frequency_hz, uint32_t fsd_adjust,
                            uint16_t nominal_carrier) override;
    void UpdateInrouteCarrier(int32_t frequency_hz, int16_t power_tenths, uint32_t timing,
                              uint16_t frame_id) override;
    void SetLfoCorrection(int32_t frequency_hz) override;
    uint8_t GetCarrierInfo(uint16_t frame_id) override;

  private:
    ExtIntf* m_facade;
};

}  // namespace OOB
}  // namespace Morvane
