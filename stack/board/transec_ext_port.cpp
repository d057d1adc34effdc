/*
 * Carries the transec controllers' key, flag and known-answer calls to the ExtIntf of the running
 * modem controller, and supplies the factories that build those controllers. Each factory gets the
 * facade, wraps it in a port of its own and hands that port to the new controller. The port uses
 * its facade pointer without testing it, so the factories must refuse a null facade before
 * building one.
 */
#include "stack/board/transec_ext_port.h"

#include <memory>
#include <new>

#include "board/ext_intf.h"
#include "board/mdm_ctrl.h"
#include "crypto/transec_fw_ctrl.h"

namespace Morvane {

bool ExtTransecPort::SetEncFlag(bool enable, bool second_path) {
    return m_facade->SetEncFlag(enable, second_path);
}

bool ExtTransecPort::SetExportKeyToFw(uint32_t index, const uint8_t* schedule, uint32_t length,
                                      bool second_path) {
    return m_facade->SetExportKeyToFw(index, schedule, length, second_path);
}

bool ExtTransecPort::SetExportAccKeyToFW(uint32_t index, const uint8_t* schedule, uint32_t length) {
    return m_facade->SetExportAccKeyToFW(index, schedule, length);
}

bool ExtTransecPort::SetKeyIdValid(uint32_t index, bool valid, bool second_path) {
    return m_facade->SetKeyIdValid(index, valid, second_path);
}

bool ExtTransecPort::SetAccKeyIdValid(uint32_t index, bool valid) {
    return m_facade->SetAccKeyIdValid(index, valid);
}

uint32_t ExtTransecPort::GetKatDecReady(bool second_path) {
    return m_facade->GetKatDecReady(second_path);
}

int32_t ExtTransecPort::GetKatDecPlainText(uint8_t* buffer, uint32_t capacity, bool second_path) {
    return m_facade->GetKatDecPlainText(buffer, capacity, second_path);
}

bool ExtTransecPort::SetTxEncFlag(bool enable) { return m_facade->SetTxEncFlag(enable); }

bool ExtTransecPort::SetTxExportKeyToFw(uint32_t index, const uint8_t* schedule, uint32_t length) {
    return m_facade->SetTxExportKeyToFw(index, schedule, length);
}

// A different facade call from SetExportAccKeyToFW. The two take the same arguments, so mixing
// them up would still compile.
bool ExtTransecPort::SetExportAccKeyToFirmware(uint32_t index, const uint8_t* schedule,
                                               uint32_t length) {
    return m_facade->SetExportAccKeyToFirmware(index, schedule, length);
}

// The facade answers this group of calls with a number, and any value other than 0 becomes true.
bool ExtTransecPort::SetActiveKeyId(uint32_t index) { return m_facade->SetActiveKeyId(index) != 0; }

bool ExtTransecPort::SetActiveKeyValid(bool valid) {
    return m_facade->SetActiveKeyValid(valid ? 1 : 0) != 0;
}

bool ExtTransecPort::SetActiveAccKeyId(uint32_t index) {
    return m_facade->SetActiveAccKeyId(index) != 0;
}

bool ExtTransecPort::SetActiveAccKeyValid(bool valid) {
    return m_facade->SetActiveAccKeyValid(valid ? 1 : 0) != 0;
}

bool ExtTransecPort::SetIVSeed(const uint8_t* seed, uint32_t length) {
    return m_facade->SetIVSeed(seed, length) != 0;
}

// The index word of this event is not read.
uint32_t ExtTransecPort::GetTxKatEncReady() { return m_facade->GetTxKatEncReady(0); }

int32_t ExtTransecPort::GetTxKatEncCipherText(uint8_t* buffer, uint32_t capacity) {
    return m_facade->GetTxKatEncCipherText(buffer, capacity);
}

namespace {

// Null when no modem controller exists. The factories test the result once, which also covers a
// controller whose Ext() is null.
ExtIntf* RunningFacade() {
    MdmCtrl* modem = MdmCtrl::Factory();
    return modem ? modem->Ext() : nullptr;
}

TransecCtrlTx* MakeTx() {
    ExtIntf* facade = RunningFacade();
    if (!facade) return nullptr;
    std::unique_ptr<TransecPort> port(new (std::nothrow) ExtTransecPort(facade));
    if (!port) return nullptr;
    // If this allocation fails the caller gets null, and the unique_ptr still frees the port.
    return new (std::nothrow) TdmaTransecCtrlTx(std::move(port));
}

// Only index 2 sets the controller's second argument to true; 0, 1 or 3 would give false.
TransecCtrlRx* MakeRx(int index) {
    ExtIntf* facade = RunningFacade();
    if (!facade) return nullptr;
    std::unique_ptr<TransecPort> port(new (std::nothrow) ExtTransecPort(facade));
    if (!port) return nullptr;
    return new (std::nothrow) Dvbs2TransecCtrlRx(std::move(port), index == 2);
}

}  // namespace

// Only the function addresses are registered here. The modem controller is looked up when a
// factory runs, so it need not exist yet.
void InstallTransecFactories() { SetTransecFactories(&MakeTx, &MakeRx); }

}  // namespace Morvane
