#include "oob/remote/recovery_oob.h"

#include <cstring>

#include "board/ext_intf.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/trace.h"

namespace Morvane::OOB {

namespace {

const ParamDef kStatDefs[RecoveryOOB::kStatCount] = {
    {"rx_packets", Value(0)},
    {"rx_dropped", Value(0)},
    {"rx_lock_status", Value(0)},
};

const char* TxLedText(int state) {
    switch (state) {
        case 1:
            return "ON\n";
        case 2:
            return "ERROR\n";
        case 3:
            return "Warning\n";
        default:
            return "OFF\n";
    }
}

}  // namespace

bool FacadeRecoveryHardware::CheckAcqStatus() {
    return m_facade != nullptr && m_facade->CheckAcqStatus();
}

bool FacadeRecoveryHardware::IsNcrLocked() {
    return m_facade != nullptr && m_facade->GetNCRLockStatus() != 0;
}

int16_t FacadeRecoveryHardware::GetPwrLvl() { return m_facade ? m_facade->GetPwrLvl() : 0; }

uint32_t FacadeRecoveryHardware::GetTxFreq() { return m_facade ? m_facade->GetTxFreq() : 0; }

uint32_t FacadeRecoveryHardware::GetFSD() { return m_facade ? m_facade->GetFSD() : 0; }

RecoveryOOB::RecoveryOOB()
    : Protocol(string(kName)),
      Timer::Periodic(kName),
      m_stats(kStatCount, m_stat_values, kStatDefs) {
    m_stats.Reset();
    m_did = GetLocalNMDID().GetDID();
}

RecoveryOOB::~RecoveryOOB() { Deactivate(); }

bool RecoveryOOB::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return true;
    // A frame shorter than its address word would be read past its end.
    const bool multicast =
        buffer->m_length >= 2 && (LoadBe16(buffer->Data()) & 0x7FFF) == kMulticastWord;
    if (multicast && m_multicastSink != nullptr && m_multicastSink->PushUp(buffer)) {
        m_stats.IncInt(kRxPackets);
        return true;
    }
    MssgBuf::Release(buffer, kName);
    m_stats.IncInt(kRxDropped);
    return true;
}

void RecoveryOOB::OnTick() {
    if (m_hardware) m_hardware->CheckAcqStatus();
}

void RecoveryOOB::OnRxLock() {
    SetRx1Led(3);
    SetTxLed(0);
    SetNetworkLed(0);
    SetNetworkLed(2);
}

void RecoveryOOB::OnRxUnlock() {
    SetRx1Led(2);
    SetTxLed(0);
    SetNetworkLed(0);
    SetNetworkLed(2);
}

void RecoveryOOB::ShowRxLock() {
    if (m_hardware != nullptr && m_hardware->IsNcrLocked())
        OnRxLock();
    else
        OnRxUnlock();
}

bool RecoveryOOB::Start(Timer::Manager* manager) {
    m_did = GetLocalNMDID().GetDID();
    ShowRxLock();
    SetManager(manager);
    return Timer::Periodic::Start(kTickPeriodMs);
}

int RecoveryOOB::RecoveryStateCommand(void* context, Writable* session, int argc,
                                      const char* const[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    auto* layer = static_cast<RecoveryOOB*>(context);
    if (layer == nullptr || session == nullptr) return 0;
    RecoveryHardware* hw = layer->m_hardware;
    session->Printf("Current RecoveryOOB State:-\n");
    if (hw) {
        session->Printf("  TX Power:         %f dbm\n", hw->GetPwrLvl() / 10.0);
        session->Printf("  TX Freq:          %5.6lf Mhz\n", hw->GetTxFreq() / 1000000.0);
        session->Printf("  FSD:              %d\n", static_cast<int>(hw->GetFSD()));
    }
    session->Printf("  TXer State:       %s", TxLedText(GetLedState(0)));
    const bool locked = hw != nullptr && hw->IsNcrLocked();
    session->Printf("  RXer Lock:   %s\n", locked ? "LOCKED" : "UNLOCKED");
    layer->ShowRxLock();
    return 0;
}

int RecoveryOOB::RecoveryOobCommand(void* context, Writable* session, int argc,
                                    const char* const argv[]) {
    auto* layer = static_cast<RecoveryOOB*>(context);
    if (layer == nullptr || session == nullptr) return 0;
    if (argc < 2 || argv == nullptr || argv[1] == nullptr || std::strcmp(argv[1], "stats") != 0) {
        session->Printf("Usage: stats\r\n");
        return 0;
    }
    layer->m_stats.HandleCommand(session, argc - 2, argc > 2 ? argv + 2 : nullptr);
    return 0;
}

}  // namespace Morvane::OOB
