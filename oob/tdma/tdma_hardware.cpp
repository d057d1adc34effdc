/*
 * Puts the TDMA remote layer's requests through to the board: a call normally goes straight to the
 * hardware facade held in m_facade, with small conversions of type on the way. A null facade is
 * allowed: commands then do nothing and queries answer false or 0, so a caller can't tell a
 * missing facade from a real "off" or zero. The LFO correction goes another way, to the transmit
 * chain, and doesn't depend on the facade. Nothing is cached here, so each query asks the hardware
 * side again.
 */
#include "oob/tdma/tdma_hardware.h"

#include "board/ext_intf.h"
#include "board/tx_chain.h"

namespace Morvane {
namespace OOB {

// The facade takes an argument but this call doesn't: it passes a fixed 1, so the setting can't be
// put back to 0 through this interface.
void FacadeTdmaHardware::SetTimeSyncLFO() {
    if (m_facade) m_facade->SetTimeSyncLFO(1);
}
bool FacadeTdmaHardware::GetTxCLIMobileMuteEna() {
    return m_facade && m_facade->GetTxCLIMobileMuteEna() != 0;
}
// The cast drops the fraction, so 2.9 is passed on as 2. The value must be above -1 and below
// 2^32, since converting a double outside that range to uint32_t is undefined.
void FacadeTdmaHardware::SetCmnCtrlFrcTxBndSel(double value) {
    if (m_facade) m_facade->SetCmnCtrlFrcTxBndSel(static_cast<uint32_t>(value));
}
bool FacadeTdmaHardware::GetNCRLockStatus() { return m_facade && m_facade->GetNCRLockStatus(); }
bool FacadeTdmaHardware::GetTxCLIEna() { return m_facade && m_facade->GetTxCLIEna() != 0; }
bool FacadeTdmaHardware::IsLFOEnabled() { return m_facade && m_facade->IsLFOEnabled() != 0; }
uint32_t FacadeTdmaHardware::GetLFOAlgo() { return m_facade ? m_facade->GetLFOAlgo() : 0; }
bool FacadeTdmaHardware::IsSpecInv() { return m_facade && m_facade->IsSpecInv() != 0; }
uint32_t FacadeTdmaHardware::GetAcqBurstOffset() {
    return m_facade ? m_facade->GetAcqBurstOffset() : 0;
}
void FacadeTdmaHardware::SetAcqBurstOffset(uint32_t value) {
    if (m_facade) m_facade->SetAcqBurstOffset(value);
}
void FacadeTdmaHardware::AdjFSD(uint32_t value) {
    if (m_facade) m_facade->AdjFSD(value);
}
void FacadeTdmaHardware::SetHdlcAddrReg(uint32_t address) {
    if (m_facade) m_facade->SetHdlcAddrReg(address);
}
uint32_t FacadeTdmaHardware::GetMismatchedBTPCnt() {
    return m_facade ? m_facade->GetMismatchedBTPCnt() : 0;
}
uint32_t FacadeTdmaHardware::GetMsBTPCnt() { return m_facade ? m_facade->GetMsBTPCnt() : 0; }
void FacadeTdmaHardware::CheckAcqStatus() {
    if (m_facade) m_facade->CheckAcqStatus();
}
void FacadeTdmaHardware::CheckTSFifoStatus() {
    if (m_facade) m_facade->CheckTSFifoStatus();
}
void FacadeTdmaHardware::ClearInrouteInfo() {
    if (m_facade) m_facade->ClearInrouteInfo();
}
void FacadeTdmaHardware::AddBurst(uint32_t entry, bool traffic, uint64_t time, int16_t frame_id,
                                  uint16_t flags) {
    if (m_facade) m_facade->AddBurst(entry, traffic, time, frame_id, flags);
}
void FacadeTdmaHardware::MarkDebugSlot(uint32_t slot, uint64_t time) {
    if (m_facade) m_facade->MarkDebugSlot(slot, time);
}
// False means either that the facade answered false or that there is no facade to take the frame.
bool FacadeTdmaHardware::ProcessFrame(uint8_t sct_version, uint16_t seq, uint64_t time,
                                      uint32_t windows, uint32_t length, uint32_t modcod_changed,
                                      uint32_t fake_done, uint32_t sync_sent, bool acq_pending,
                                      uint32_t frequency_offset) {
    return m_facade &&
           m_facade->ProcessFrame(sct_version, seq, time, windows, length, modcod_changed,
                                  fake_done, sync_sent, acq_pending, frequency_offset);
}
bool FacadeTdmaHardware::IsInroutePowerValid(uint32_t frame_id) {
    return m_facade && m_facade->IsInroutePowerValid(frame_id);
}
void FacadeTdmaHardware::ClearConfigId() {
    if (m_facade) m_facade->ClearConfigId();
}
void FacadeTdmaHardware::ResetBurstController() {
    if (m_facade) m_facade->ResetBurstController();
}
void FacadeTdmaHardware::SetSBFreqOffset(int16_t frame_id, uint8_t offset, bool flag) {
    if (m_facade) m_facade->SetSBFreqOffset(frame_id, offset, flag ? 1 : 0);
}
void FacadeTdmaHardware::UpdateBandCode(uint16_t frame_id) {
    if (m_facade) m_facade->UpdateBandCode(frame_id);
}
void FacadeTdmaHardware::SetSiParser(SiTableParser* parser) {
    if (m_facade) m_facade->SetSiParser(parser);
}
// With no facade the callback is dropped, not kept for later, so it has to be registered again
// once there is one.
void FacadeTdmaHardware::SetBurstNotifyCallback2(const Notification& callback) {
    if (m_facade) m_facade->SetBurstNotifyCallback2(callback);
}
// Only the low byte of the facade's answer survives the cast: 0x101 would come back as 1, and
// 0x100 as 0.
uint8_t FacadeTdmaHardware::TakeTdmaStatus() {
    return m_facade ? static_cast<uint8_t>(m_facade->TakeBurstEventFlag()) : 0;
}
// Power comes first here and frequency second, while UpdateInrouteCarrier takes them the other way
// round. Both are plain numbers that convert silently, so a swapped pair still compiles.
void FacadeTdmaHardware::ApplyUcpCorrection(float power_tenths, int32_t frequency_hz,
                                            uint32_t fsd_adjust, uint16_t nominal_carrier) {
    if (m_facade)
        m_facade->ApplyUcpCorrection(power_tenths, frequency_hz, fsd_adjust, nominal_carrier);
}
void FacadeTdmaHardware::UpdateInrouteCarrier(int32_t frequency_hz, int16_t power_tenths,
                                              uint32_t timing, uint16_t frame_id) {
    if (m_facade) m_facade->UpdateInrouteCarrier(frequency_hz, power_tenths, timing, frame_id);
}
// The carrier group has no algorithm of its own for the LFO correction: it
// takes the hub's frequency offset as it is.
void FacadeTdmaHardware::SetLfoCorrection(int32_t frequency_hz) {
    // The chain is looked up on each call; while there is none, the correction is lost, not
    // queued.
    if (TxChain* chain = GetTxChain()) chain->SetLfoCorrection(frequency_hz);
}
uint8_t FacadeTdmaHardware::GetCarrierInfo(uint16_t frame_id) {
    uint8_t code = 0;
    // A failed look-up forces the code back to 0, whatever the call left in it, so that a caller
    // sees "none" and not a stale byte.
    if (m_facade && !m_facade->GetBandCode(code, frame_id)) code = 0;
    return code;
}

}  // namespace OOB
}  // namespace Morvane
