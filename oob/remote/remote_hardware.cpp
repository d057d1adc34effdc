/*
 * Hands each request of the remote OOB layer to the hardware facade, after checking that there is
 * one. Without a facade, commands do nothing and most queries answer 0 or false; the exceptions
 * are ComputeFsd, the fan status and the temperature limits, whose fallbacks are chosen so that a
 * missing facade is not taken for a real reading or a fault. The facade's integer answers become
 * bool by comparing with 0. SetTxSetupAgain alone bypasses the facade and goes to the modem
 * controller.
 */
#include "oob/remote/remote_hardware.h"

#include "board/ext_intf.h"
#include "board/mdm_ctrl.h"
#include "foundation/core/trace.h"
#include "messages/hub_timing/hub_timing_messages.h"
#include "mobility/mobility_location.h"

namespace Morvane {
namespace OOB {

void FacadeRemoteHardware::TxOff() {
    if (m_facade) m_facade->TxOff();
}

void FacadeRemoteHardware::TxOn() {
    if (m_facade) m_facade->TxOn();
}

bool FacadeRemoteHardware::IsSetCW() { return m_facade && m_facade->IsSetCW() != 0; }
bool FacadeRemoteHardware::IsSetPN() { return m_facade && m_facade->IsSetPN() != 0; }
bool FacadeRemoteHardware::IsTxInhibited() { return m_facade && m_facade->IsTxInhibited(); }

// False means either that the facade refused the level or that there is no facade.
bool FacadeRemoteHardware::SetPwrLvl(double dbm) {
    return m_facade && m_facade->SetPwrLvl(dbm, true);
}

bool FacadeRemoteHardware::SetRefCarrierPower(float dbm) {
    return m_facade && m_facade->SetTxReferencePower(dbm);
}

// Makes one facade call per entry, in list order, so a message with two entries gives two calls. A
// message without a list and entries without a value are passed over.
void FacadeRemoteHardware::SetPowerOffsetSync(const PowerOffsetSyncMsg& message) {
    if (!m_facade || !message.GetEntries()) return;
    const PowerOffsetSyncMsg::EntryList& list = *message.GetEntries();
    for (auto* node = list.First(); node; node = list.Next(node)) {
        if (node->m_value) m_facade->SetPowerOffsetSync(node->m_value->m_powerOffset);
    }
}

void FacadeRemoteHardware::SetMetricData(uint32_t word) {
    if (m_facade) m_facade->SetMetricData(word);
}

uint32_t FacadeRemoteHardware::GetFSD() { return m_facade ? m_facade->GetFSD() : 0; }

void FacadeRemoteHardware::SetFSD(uint32_t fsd) {
    if (m_facade) m_facade->SetFSD(fsd);
}

// The -1 set here stands for a missing facade only. While no position is known, the
// default-constructed Position is handed over and the facade's answer is returned as it is.
int32_t FacadeRemoteHardware::ComputeFsd() {
    if (!m_facade) return -1;
    MobilityLocation& location = GetMobilityLocation();
    Position position;
    if (location.HasPosition()) {
        position.m_x = location.Position()[0];
        position.m_y = location.Position()[1];
        position.m_z = location.Position()[2];
    }
    return m_facade->ComputeFsd(position);
}

// Passes the status byte on whole instead of reducing it to a bool: 0xA5 comes back as 0xA5.
uint8_t FacadeRemoteHardware::GetTxCtrlFlag() {
    return m_facade ? m_facade->GetTxEnCmdStatus() : 0;
}

void FacadeRemoteHardware::SetTxCLIEna(bool on) {
    if (m_facade) m_facade->SetTxCLIEna(on ? 1 : 0);
}
void FacadeRemoteHardware::SetCW() {
    if (m_facade) m_facade->SetCW();
}
void FacadeRemoteHardware::UnsetCW() {
    if (m_facade) m_facade->UnsetCW();
}
void FacadeRemoteHardware::SetBER() {
    if (m_facade) m_facade->SetBER();
}
void FacadeRemoteHardware::UnsetBER() {
    if (m_facade) m_facade->UnsetBER();
}
void FacadeRemoteHardware::SetSymbolRate(uint32_t rate) {
    if (m_facade) m_facade->SetSymbolRate(rate);
}
void FacadeRemoteHardware::SetTxFreq(uint32_t hz) {
    if (m_facade) m_facade->SetTxFreq(hz);
}
// Looks the modem controller up at each call, so this works even when m_facade is null, and does
// nothing while no controller exists.
void FacadeRemoteHardware::SetTxSetupAgain() {
    if (MdmCtrl* modem = MdmCtrl::Factory()) modem->SetTxSetupAgain(true);
}

// A result of 0 means that no requester bit was given out. The three calls below ignore bit 0, so
// a caller may keep the 0 and go on using it: Mute(0) simply returns.
uint32_t FacadeRemoteHardware::AllocMuteRequester() {
    return m_facade ? m_facade->MuteRequests()->AllocRequester() : 0;
}

void FacadeRemoteHardware::FreeMuteRequester(uint32_t bit) {
    if (m_facade && bit) m_facade->MuteRequests()->FreeRequester(bit);
}

void FacadeRemoteHardware::Mute(uint32_t bit) {
    if (m_facade && bit) m_facade->MuteRequests()->Mute(bit);
}

void FacadeRemoteHardware::Unmute(uint32_t bit) {
    if (m_facade && bit) m_facade->MuteRequests()->Unmute(bit);
}

// Asks about the whole mute set, so it can be true because of another requester's bit.
bool FacadeRemoteHardware::IsMuted() { return m_facade && m_facade->MuteRequests()->IsMuted(); }

bool FacadeRemoteHardware::OduGetTxDc() { return m_facade && m_facade->Odu_GetTxDc() != 0; }
void FacadeRemoteHardware::OduSetTxDc(bool on) {
    if (m_facade) m_facade->Odu_SetTxDc(on ? 1 : 0);
}
bool FacadeRemoteHardware::OduGetTx10Mhz() { return m_facade && m_facade->Odu_GetTx10Mhz() != 0; }
void FacadeRemoteHardware::OduSetTx10Mhz(bool on) {
    if (m_facade) m_facade->Odu_SetTx10mhz(on ? 1 : 0);
}
bool FacadeRemoteHardware::OduGetRxDc() { return m_facade && m_facade->Odu_GetRxDc() != 0; }
void FacadeRemoteHardware::OduSetRxDc(bool on) {
    if (m_facade) m_facade->Odu_SetRxDc(on ? 1 : 0);
}
bool FacadeRemoteHardware::OduGetRx10Mhz() { return m_facade && m_facade->Odu_GetRx10Mhz() != 0; }
void FacadeRemoteHardware::OduSetRx10Mhz(bool on) {
    if (m_facade) m_facade->Odu_SetRx10Mhz(on ? 1 : 0);
}
bool FacadeRemoteHardware::OduGetTxExtDisStatus() {
    return m_facade && m_facade->Odu_GetTxExtDisStatus() != 0;
}

bool FacadeRemoteHardware::GetDmdLckStatus(bool second) {
    return m_facade && m_facade->GetDmdLckStatus(second) != 0;
}

// The fallback of 0 lies inside the default limits of -30 to 75, margins included, so a missing
// sensor reading does not look like an alarm.
float FacadeRemoteHardware::GetTemperature() { return m_facade ? m_facade->GetTemperature() : 0; }

TemperatureLimits FacadeRemoteHardware::GetTemperatureLimits() {
    TemperatureLimits limits;
    if (m_facade) {
        // The facade writes its values into the four fields; without one the struct's own defaults
        // stand. All four are floats, so the compiler would not notice arguments in the wrong
        // order.
        m_facade->GetTemperatureLimits(limits.m_low, limits.m_high, limits.m_low_margin,
                                       limits.m_high_margin);
    }
    return limits;
}

// Since false means a failed fan, a missing facade has to answer true here, unlike the other bool
// queries.
bool FacadeRemoteHardware::GetAllFanStatus() {
    return !m_facade || m_facade->GetAllFanStatus() != 0;
}

double FacadeRemoteHardware::GetTxFreqHz() { return m_facade ? m_facade->GetTxFreq() : 0; }
double FacadeRemoteHardware::ScpcRefLoHz() { return m_facade ? m_facade->ScpcRefLO() : 0; }

// The transmitter prints its own lines to the console it was asked from.
void FacadeRemoteHardware::ProcessTxState(Writable*) {
    if (m_facade) m_facade->ProcessTxState();
}

uint32_t FacadeRemoteHardware::GetWatchDogCtrlCnt() {
    return m_facade ? m_facade->GetWatchDogCtrlCnt() : 0;
}
bool FacadeRemoteHardware::IsCarrierTxMuted() { return m_facade && m_facade->IsCarrierTxMuted(); }
bool FacadeRemoteHardware::GetTxMobileMuteEna() {
    return m_facade && m_facade->GetTxMobileMuteEna() != 0;
}
bool FacadeRemoteHardware::IsOfflineCommandEnabled() {
    return m_facade && m_facade->IsOfflineCommandEnabled() != 0;
}

// The fallback of 0 differs from 2, the mode that enables the LFO seconds counter, so the counter
// stays off without a facade.
uint32_t FacadeRemoteHardware::GetModemMode() { return m_facade ? m_facade->GetProductMode() : 0; }

}  // namespace OOB
}  // namespace Morvane
