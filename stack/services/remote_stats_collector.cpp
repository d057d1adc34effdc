#include "stack/services/remote_stats_collector.h"

#include <bit>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "board/ext_intf.h"
#include "board/mdm_ctrl.h"
#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/net/cpu_perf.h"
#include "foundation/options/group.h"
#include "messages/remote_status/remote_status_messages.h"
#include "mgmt/nms_report.h"
#include "stack/board/board_info.h"
#include "stack/board/hw_capability.h"
#include "tx/carrier/carrier_group_intf.h"

namespace Morvane {

namespace {

constexpr const char* kCollectorName = "RemoteStatsCollector";
constexpr uint32_t kFamilyYltra = 1;
constexpr uint32_t kFamilyVorna = 6;
constexpr uint32_t kUpstreamScpc = 1;
constexpr uint32_t kMeshStateInMesh = 4;
constexpr uint32_t kDefaultRateSeconds = 20;

const ParamDef kParamDefs[RemoteStatsCollector::kParamCount] = {
    {"opportunistic_sending", Value(1)},
    {"collect_timeout", Value(0)},
    {"opportunistic_grace_period", Value(1000)},
    {"active_grace_period", Value(1000)},
};

const ParamDef kStatDefs[RemoteStatsCollector::kStatCount] = {
    {"num_opportunistic", Value(0u)}, {"num_active_sending", Value(0u)},
    {"num_nms_report", Value(0u)},    {"fail_mssg_buf", Value(0u)},
    {"fail_encode", Value(0u)},       {"fail_set_length", Value(0u)},
    {"fail_proxy", Value(0u)},
};

ExtIntf* Facade() {
    MdmCtrl* modem = MdmCtrl::Factory();
    return modem ? modem->Ext() : nullptr;
}

// The receive controls answer these in the reply word as a float's bits.
float FloatWord(uint32_t word) { return std::bit_cast<float>(word); }

const char* GoodBad(bool good) { return good ? "Good" : "Bad"; }

}  // namespace

uint32_t FacadeStatsSource::GetDeviceId() { return GetLocalNMDID().GetDID(); }
int32_t FacadeStatsSource::GetDeviceType() {
    return static_cast<int32_t>(GetLocalNMDID().GetType());
}
uint32_t FacadeStatsSource::GetBoardFamily() { return BoardInfo::GetBoardFamily(); }
uint32_t FacadeStatsSource::GetUpstreamMode() {
    ExtIntf* facade = Facade();
    return facade ? facade->GetUpstreamMode() : 0;
}
bool FacadeStatsSource::IsDemod2Active() { return HwCapability::Instance().IsDemod2Active(); }

float FacadeStatsSource::GetSnr(bool second) {
    ExtIntf* facade = Facade();
    return facade ? FloatWord(facade->GetSnr(second)) : 0;
}
float FacadeStatsSource::GetRxPower(bool second) {
    ExtIntf* facade = Facade();
    return facade ? FloatWord(facade->GetRxPwr(second)) : 0;
}
float FacadeStatsSource::GetRxSignalPower() {
    ExtIntf* facade = Facade();
    return facade ? static_cast<float>(static_cast<int32_t>(facade->GetDigiRcvrLvl())) : 0;
}
float FacadeStatsSource::GetTemperature() {
    ExtIntf* facade = Facade();
    return facade ? facade->GetTemperature() : 0;
}
uint32_t FacadeStatsSource::GetNcrLostCount() {
    ExtIntf* facade = Facade();
    return facade ? facade->GetTDMLstCount() : 0;
}
uint32_t FacadeStatsSource::GetPlLostCount(bool second) {
    ExtIntf* facade = Facade();
    return facade ? facade->GetPLLostCount(second) : 0;
}
int32_t FacadeStatsSource::GetLocalFreqCorrection() {
    ExtIntf* facade = Facade();
    return facade ? facade->ScpcGetLocalFreqCrr() : 0;
}
int32_t FacadeStatsSource::GetFllDac() {
    ExtIntf* facade = Facade();
    return facade ? static_cast<int32_t>(facade->GetFllDac() & 0xFFFFu) : 0;
}
uint16_t FacadeStatsSource::GetOdu48vBucStatus() {
    ExtIntf* facade = Facade();
    return facade ? static_cast<uint16_t>(facade->Odu_Get48vBucStatus()) : 0;
}
int32_t FacadeStatsSource::GetCarrierOffset(bool second) {
    ExtIntf* facade = Facade();
    return facade ? static_cast<int32_t>(facade->GetCarrierOffset(second)) : 0;
}
int16_t FacadeStatsSource::GetNcrAdjust() {
    ExtIntf* facade = Facade();
    return facade ? static_cast<int16_t>(facade->GetNcrAdjust()) : 0;
}
void FacadeStatsSource::GetCrcErrors(bool second, uint32_t* crc8, uint32_t* crc32) {
    *crc8 = *crc32 = 0;
    if (ExtIntf* facade = Facade()) facade->GetHsrlCrcErrCnt(*crc8, *crc32, second);
}
uint32_t FacadeStatsSource::GetRawAgcGain(bool second) {
    ExtIntf* facade = Facade();
    return facade ? facade->GetRawAgcGain(second) : 0;
}
uint32_t FacadeStatsSource::GetDemodAgcDacData(bool second) {
    ExtIntf* facade = Facade();
    return facade ? facade->GetDemodAgcDacData(second) : 0;
}
bool FacadeStatsSource::GetFanGood(int32_t fan) {
    ExtIntf* facade = Facade();
    return facade && facade->GetFanGood(fan);
}
int16_t FacadeStatsSource::GetPwrLvl() {
    ExtIntf* facade = Facade();
    return facade ? facade->GetPwrLvl() : 0;
}
float FacadeStatsSource::GetCarrierPowerLevel() {
    float level = 0;
    if (!CarrierGroupIntf::GetPowerLevel(level)) return 0;
    return level;
}
uint32_t FacadeStatsSource::GetCpuLoad() {
    uint32_t word = 0;
    GetGlobalCpuPerf().GetLoadReport(&word);
    return word;
}

RemoteStatsCollector::RemoteStatsCollector(void* stack_manager,
                                           OpportunisticSending::Manager* manager,
                                           RemoteStatsSource* source)
    : StatsTimer(stack_manager),
      NmsProxy(string(kName), manager),
      m_stack_manager(stack_manager),
      m_source(source),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_collect(kCollectorName, MakeCallback(this, &RemoteStatsCollector::OnCollectStats)),
      m_rx2("RemoteRx2StatsCollector"),
      m_opportunistic_grace("RemoteStatsOpportunisticGraceTimer",
                            MakeCallback(this, &RemoteStatsCollector::OnOpportunisticGraceTimeout)),
      m_active_grace("RemoteStatsActiveGraceTimer",
                     MakeCallback(this, &RemoteStatsCollector::OnActiveGraceTimeout)),
      m_demod2(source != nullptr && source->IsDemod2Active()),
      m_send(&SendNrdReport) {
    m_params.Reset();
    m_stats.Reset();
    if (m_demod2) m_rx2.m_callback = MakeCallback(this, &RemoteStatsCollector::OnCollectRx2Stats);
    SetCallback(MakeCallback(this, &RemoteStatsCollector::CollectStats));
    if (manager) manager->AddRequester(this);
}

RemoteStatsCollector::~RemoteStatsCollector() {
    ClearQueue();
    for (Timer::Base* timer : std::initializer_list<Timer::Base*>{
             &m_collect, &m_rx2, &m_opportunistic_grace, &m_active_grace}) {
        timer->Deactivate();
    }
    StatsTimer::Deactivate();
}

void RemoteStatsCollector::ClearQueue() {
    for (NmsNRDRemoteStatusMsg* message : m_queue) delete message;
    m_queue.clear();
    delete m_pCurrentMsg;
    m_pCurrentMsg = nullptr;
}

bool RemoteStatsCollector::Reload(const Group* group) {
    ClearQueue();
    // The readers mark the keys they read as used, hence the cast.
    if (group) m_params.Load(const_cast<Group*>(group));
    const bool result = StatsTimer::Reload(group);
    if (!StatsTimer::IsActive()) return result;
    if (m_params.GetInt(kOpportunisticSending) != 0 && Override() == 0) {
        StatsTimer::Deactivate();
        Timer::Manager* timers = StatsTimer::GetManager();
        if (timers == nullptr) return result;
        for (Timer::Base* timer : std::initializer_list<Timer::Base*>{
                 &m_collect, &m_rx2, &m_opportunistic_grace, &m_active_grace}) {
            timer->SetManager(timers);
        }
        m_collect.Start(Period());
        // On the collect timer's grid, 3000 ms behind each collection; the
        // offset wraps below the tick, as the timers' arithmetic allows.
        if (m_demod2) m_rx2.StartAfter(m_collect.m_base + kRx2DelayMs - GetTickMs(), Period());
        m_params.SetInt(kCollectTimeout, static_cast<int32_t>(Period()));
    } else {
        m_collect.Deactivate();
        m_opportunistic_grace.Deactivate();
        m_active_grace.Deactivate();
    }
    return result;
}

uint32_t RemoteStatsCollector::GracePeriod(int index) const {
    const int32_t value = m_params.GetInt(index);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

void RemoteStatsCollector::CollectStats(void* stack_manager, uint32_t tick) {
    NmsNRDRemoteStatusMsg message;
    if (stack_manager == nullptr) {
        ConsolePrintf("Invalid Stack Manager Reference in Collect Stats\n");
        return;
    }
    Fill(&message, tick);
    if (m_send) m_send(message);
}

void RemoteStatsCollector::OnCollectStats(unsigned int, void*) {
    m_rx1_collected = 0;
    const uint32_t now = GetTickMs();
    if (m_pCurrentMsg == nullptr) m_pCurrentMsg = new NmsNRDRemoteStatusMsg();
    Fill(m_pCurrentMsg, now);
    m_rx1_collected = 1;
    if (!m_demod2) Enqueue(m_pCurrentMsg);
}

void RemoteStatsCollector::OnCollectRx2Stats(unsigned int, void*) {
    if (!m_demod2 || !m_rx1_collected) return;
    if (m_pCurrentMsg == nullptr) {
        TracePrintf("In RemoteStatsCollector::OnCollectRx2Stats(): m_pCurrentMsg is NULL\n");
        return;
    }
    FillRx2(m_pCurrentMsg);
    m_rx1_collected = 0;
    Enqueue(m_pCurrentMsg);
}

void RemoteStatsCollector::Enqueue(NmsNRDRemoteStatusMsg* message) {
    m_queue.push_back(message);
    m_pCurrentMsg = nullptr;
    StartOpportunistic();
}

void RemoteStatsCollector::StartOpportunistic() {
    m_active_grace.Deactivate();
    NmsProxy::SetOpportunistic();
    m_opportunistic_grace.Start(GracePeriod(kOpportunisticGracePeriod));
}

void RemoteStatsCollector::OnOpportunisticGraceTimeout(unsigned int, void*) {
    if (m_queue.empty()) return;
    NmsProxy::SetActive();
    m_active_grace.Start(GracePeriod(kActiveGracePeriod));
}

void RemoteStatsCollector::OnActiveGraceTimeout(unsigned int, void*) {
    NmsProxy::SetInactive();
    if (m_queue.empty()) return;
    NmsNRDRemoteStatusMsg* message = m_queue.front();
    if (m_send) m_send(*message);
    m_stats.IncUInt(kNumNmsReport);
    m_queue.pop_front();
    delete message;
}

MssgBuf* RemoteStatsCollector::GetMessage(uint32_t max_length) {
    if (m_queue.empty()) return nullptr;
    NmsNRDRemoteStatusMsg* message = m_queue.front();
    message->SetVersion(message->GetSendVersion());
    bool failed = false;
    MssgBuf* buffer = MssgBuf::Allocate(kName, kHeadroom);
    if (buffer == nullptr) {
        m_stats.IncUInt(kFailMssgBuf);
        NmsProxy::SetInactive();
        return nullptr;
    }
    uint32_t length = MssgBuf::kDataSize - buffer->m_headroom - buffer->m_length;
    if (!message->Encode(buffer->Data() + buffer->m_length, &length)) {
        m_stats.IncUInt(kFailEncode);
        failed = true;
    } else if (buffer->m_headroom + buffer->m_length + length > MssgBuf::kDataSize ||
               !buffer->Append(length)) {
        m_stats.IncUInt(kFailSetLength);
        failed = true;
    }
    if (IsTransecUp()) {
        buffer->m_flags &= ~kFlagTransecBypass;
    } else {
        buffer->m_flags |= kFlagTransecBypass;
    }
    if (!failed && !AddNmsHeader(buffer)) {
        m_stats.IncUInt(kFailProxy);
        failed = true;
    }
    if (failed || buffer->m_length > max_length) {
        MssgBuf::Release(buffer, kCollectorName);
        NmsProxy::SetInactive();
        return nullptr;
    }
    m_queue.pop_front();
    delete message;
    if (m_opportunistic_grace.IsActive()) {
        m_stats.IncUInt(kNumOpportunistic);
    } else if (m_active_grace.IsActive()) {
        m_stats.IncUInt(kNumActiveSending);
    }
    m_opportunistic_grace.Deactivate();
    m_active_grace.Deactivate();
    NmsProxy::SetInactive();
    return buffer;
}

float RemoteStatsCollector::Saturate(float value) {
    if (std::isnan(value)) return 0;
    const double scaled = std::trunc(static_cast<double>(value) * 100.0);
    // The floats nearest the field's ends that still code as those ends.
    if (scaled > 32767.0) return 327.67f;
    if (scaled < -32768.0) return std::nextafter(-327.68f, -1000.0f);
    return value;
}

uint32_t RemoteStatsCollector::Rate(uint32_t previous, uint32_t current, uint32_t seconds) {
    // Unsigned arithmetic gives the bytes across a wrap of the counter too.
    const uint64_t bits = static_cast<uint64_t>(current - previous) * 8u;
    const uint64_t rate = seconds ? bits / seconds : bits;
    return rate > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                       : static_cast<uint32_t>(rate);
}

void RemoteStatsCollector::Fill(NmsNRDRemoteStatusMsg* message, uint32_t now) {
    if (m_source == nullptr) return;
    RemoteStatsSource& in = *m_source;
    const uint32_t family = in.GetBoardFamily();
    message->SetDeviceId(static_cast<int32_t>(in.GetDeviceId()));
    message->SetTick(now);
    message->SetSnr(Saturate(in.GetSnr(false)));
    message->SetTemperature(Saturate(in.GetTemperature()));
    message->SetFllDac(in.GetFllDac());
    message->SetCarrierOffset(in.GetCarrierOffset(false));
    message->SetRxCompositePower(Saturate(in.GetRxPower(false)));
    message->SetRxSignalPower(Saturate(in.GetRxSignalPower()));
    message->SetLocalFoCorrection(in.GetLocalFreqCorrection());
    if (family == kFamilyVorna) message->SetBuc48VStatus(in.GetOdu48vBucStatus());
    message->SetNetworkId(in.GetNetworkId());
    if (family == kFamilyYltra) message->SetTunerAgcGain(in.GetDemodAgcDacData(false));

    FillStatusFlags(message);

    message->SetNcrLostCount(in.GetNcrLostCount());
    message->SetPlLostCount(in.GetPlLostCount(false));
    message->SetFastFadeCorrection(in.GetFastFadeCorrection(false));
    message->SetDigitalAgcGain(in.GetRawAgcGain(false));
    message->SetClockDeltaCount(in.GetNcrAdjust());
    uint32_t crc8 = 0;
    uint32_t crc32 = 0;
    in.GetCrcErrors(false, &crc8, &crc32);
    message->SetCrc8Errors(crc8);
    message->SetCrc32Errors(crc32);

    const bool scpc = in.GetUpstreamMode() == kUpstreamScpc;
    float power = 0;
    if (scpc) {
        power = static_cast<float>(in.GetPwrLvl()) / 10.0f;
        message->SetScpcTxBytes(in.GetScpcTxBytes());
    } else {
        power = in.GetCarrierPowerLevel();
    }
    message->SetTxPower(Saturate(power));

    if (m_print_status) {
        if (family == kFamilyYltra) {
            ConsolePrintf(
                "Remote Status: t:%012u SNR=%0.2f TxPower=%.2f dBm RxCompositePower=%.2f dBm "
                "Tuner AGC Gain=%u Temp=%.2f COF=%7d TDM(NCR)_Lost=%d PL_Lost=%d "
                "LocalFOCorrection = %d FastFadeCorrection = %u FllDac=%u  \n CRC8Errors = %u "
                "CRC32Errors = %u Digital AGC Gain=%u\n  Clock Delta Count=%d\n Network ID =%d\n",
                message->GetTick(), message->GetSnr(), message->GetTxPower(),
                message->GetRxCompositePower(), message->GetTunerAgcGain(),
                message->GetTemperature(), message->GetCarrierOffset(),
                static_cast<int>(message->GetNcrLostCount()),
                static_cast<int>(message->GetPlLostCount()), message->GetLocalFoCorrection(),
                message->GetFastFadeCorrection(), static_cast<unsigned>(message->GetFllDac()),
                message->GetCrc8Errors(), message->GetCrc32Errors(), message->GetDigitalAgcGain(),
                message->GetClockDeltaCount(), message->GetNetworkId());
        } else {
            ConsolePrintf(
                "Remote Status: t:%012u SNR=%0.2f TxPower=%.2f dBm RxSignalPower=%.2f dBm "
                "Temp=%.2f COF=%7d TDM(NCR)_Lost=%d PL_Lost=%d LocalFOCorrection = %d "
                "FastFadeCorrection = %u FllDac=%u  \n CRC8Errors = %u CRC32Errors = %u Digital "
                "AGC Gain=%u\n Clock Delta Count=%d\n  Network ID =%d\n",
                message->GetTick(), message->GetSnr(), message->GetTxPower(),
                message->GetRxSignalPower(), message->GetTemperature(), message->GetCarrierOffset(),
                static_cast<int>(message->GetNcrLostCount()),
                static_cast<int>(message->GetPlLostCount()), message->GetLocalFoCorrection(),
                message->GetFastFadeCorrection(), static_cast<unsigned>(message->GetFllDac()),
                message->GetCrc8Errors(), message->GetCrc32Errors(), message->GetDigitalAgcGain(),
                message->GetClockDeltaCount(), message->GetNetworkId());
        }
        if (scpc) {
            ConsolePrintf("SCPC tx bytes = %u power_level = %f\n", message->GetScpcTxBytes(),
                          power);
        } else {
            ConsolePrintf("power_level = %f\n", power);
        }
    }

    if (in.IsMesh()) FillMesh(message);
    message->SetCpuMemory(in.GetCpuLoad());
}

void RemoteStatsCollector::FillStatusFlags(NmsNRDRemoteStatusMsg* message) {
    RemoteStatsSource& in = *m_source;
    message->SetTelnetSession(in.GetTelnetSessions() > 0);
    message->SetNmsSession(in.GetNmsSessions() > 0);
    message->SetStatusFlag(
        NmsNRDRemoteStatusMsg::kFlagLink | NmsNRDRemoteStatusMsg::kFlagFullDuplex |
            NmsNRDRemoteStatusMsg::kFlag100Mbit | NmsNRDRemoteStatusMsg::kFlagAutoNegotiation,
        false);
    // The first two ports of this device type are internal and never the
    // reported one.
    const bool skip_first_two = in.GetDeviceType() == kMeshDevice;
    bool reported = false;
    const uint32_t ports = in.GetLanPortCount();
    for (uint32_t n = 0; n < ports; ++n) {
        const RemoteStatsSource::LanPort port = in.GetLanPort(n);
        if (!port.m_valid || !port.m_link) {
            message->SetPortLink(n, false);
            continue;
        }
        message->SetPortLink(n, true);
        if (reported || (skip_first_two && n < 2)) continue;
        reported = true;
        message->SetLink(true);
        message->SetFullDuplex(port.m_full_duplex);
        message->Set100Mbit(port.m_speed == 100);
        message->SetAutoNegotiation(port.m_autonegotiation);
    }
    message->SetFan1Good(in.GetFanGood(0));
    message->SetFan2Good(in.GetFanGood(1));
    message->SetFan3Good(in.GetFanGood(2));
    if (m_print_status) {
        ConsolePrintf("\nFan 1 Status:%s \nFan 2 Status:%s \nFan 3 Status:%s\n",
                      GoodBad(message->GetFan1Good()), GoodBad(message->GetFan2Good()),
                      GoodBad(message->GetFan3Good()));
    }
}

void RemoteStatsCollector::FillMesh(NmsNRDRemoteStatusMsg* message) {
    RemoteStatsSource& in = *m_source;
    in.WriteMeshWords(message);
    const uint32_t answer1 = in.GetMeshAnswer1();
    uint32_t flags = 0;
    if (in.GetMeshState() == kMeshStateInMesh) flags |= 0x1;
    if (in.GetMeshAnswer2() != 0) flags |= 0x2;
    flags |= (answer1 & 0x7u) << 2;
    message->SetMeshFlags(flags);
    if (m_rate_seconds == 0) {
        m_rate_seconds = Period() / 1000;
        if (m_rate_seconds == 0) m_rate_seconds = kDefaultRateSeconds;
    }
    const uint32_t tx = in.GetMeshTxBytes();
    const uint32_t rx = in.GetMeshRxBytes();
    message->SetControlTxRate(Rate(m_previous_tx_bytes, tx, m_rate_seconds));
    message->SetSecondTrafficRate(Rate(m_previous_rx_bytes, rx, m_rate_seconds));
    m_previous_tx_bytes = tx;
    m_previous_rx_bytes = rx;
}

void RemoteStatsCollector::FillRx2(NmsNRDRemoteStatusMsg* message) {
    RemoteStatsSource& in = *m_source;
    message->SetRx2Snr(Saturate(in.GetSnr(true)));
    message->SetRx2SignalPower(Saturate(in.GetRxPower(true)));
    message->SetRx2PlLostCount(in.GetPlLostCount(true));
    message->SetRx2FastFadeCorrection(in.GetFastFadeCorrection(true));
    message->SetRx2CarrierOffset(in.GetCarrierOffset(true));
    uint32_t crc8 = 0;
    uint32_t crc32 = 0;
    in.GetCrcErrors(true, &crc8, &crc32);
    message->SetRx2Crc8Errors(crc8);
    message->SetRx2Crc32Errors(crc32);
    message->SetRx2DigitalAgcGain(in.GetRawAgcGain(true));
    message->SetRx2TunerAgcGain(in.GetDemodAgcDacData(true));
    if (m_print_status) {
        ConsolePrintf(
            "Remote Rx2 Status: SNR=%0.2f  Rx2SignalPower=%.2f \n COF=%7d  PL_Lost=%u \n "
            "FastFadeCorrection=%u  CRC8Errors=%u  CRC32Errors=%u\nDigital AGC Gain=%u  Tuner "
            "AGC Gain=%u\n",
            message->GetRx2Snr(), message->GetRx2SignalPower(), message->GetRx2CarrierOffset(),
            message->GetRx2PlLostCount(), message->GetRx2FastFadeCorrection(),
            message->GetRx2Crc8Errors(), message->GetRx2Crc32Errors(),
            message->GetRx2DigitalAgcGain(), message->GetRx2TunerAgcGain());
    }
}

}  // namespace Morvane
