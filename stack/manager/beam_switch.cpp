// RemoteTalvorStackMgr: the beam switch the beam selector hands over (the
// announcement to the hub, then a reload in place or a service restart) and
// the two timers of the outside routing manager's tap bridge.
#include <cstdint>
#include <memory>

#include "board/board_ctrl.h"
#include "board/ext_intf.h"
#include "board/mdm_ctrl.h"
#include "drivers/packet/packet_driver.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/report_event.h"
#include "foundation/core/trace.h"
#include "foundation/options/options_checker.h"
#include "messages/hub_control/hub_control_messages.h"
#include "stack/board/board_info.h"
#include "stack/manager/level_reset.h"
#include "stack/manager/remote_stack_mgr.h"

namespace Morvane {

namespace {

constexpr char kSendOwner[] = "bool Morvane::RemoteTalvorStackMgr::SendBeamSwitchMessage(int, int)";
// The OOB channel's head: the HDLC address word, then the channel word.
constexpr uint32_t kFrameHead = 6;
constexpr uint32_t kBeamSwitchChannel = 0x7FE40000;
// The OOB channel layer marks its own frames with this service level.
constexpr uint32_t kOobChannelKey = 188;
constexpr uint32_t kBeamSwitchFlags = 0x20000080;

const char* const kFastGroups[] = {
    "ANTENNA",          "ODU",       "FREQ_TRANS", "MOBILE",   "MODEM_INSTALLATION",
    "MODEM_PARAMETERS", "SATELLITE", "SECURITY",   "TIMEPLAN", "UCP"};

ExtIntf* Facade() {
    MdmCtrl* modem = MdmCtrl::Factory();
    return modem ? modem->Ext() : nullptr;
}

// Scaled, truncated toward zero; the message keeps the low bits.
uint32_t Scaled(double value, double scale) {
    return static_cast<uint32_t>(static_cast<int64_t>(value * scale));
}
uint16_t Hundredths(double value) { return static_cast<uint16_t>(Scaled(value, 100)); }

}  // namespace

bool RemoteTalvorStackMgr::MayFastSwitch(uint32_t family, uint32_t model, uint32_t override_model) {
    return family == 1 && (model == 129 || model == 132 || model == override_model);
}

void RemoteTalvorStackMgr::LoadFastSwitchList(OptionsChecker* checker, const Options& options) {
    if (const Group* group = options.FindGroup("FAST_BEAM_OPTIONS")) {
        checker->Load(group);
        return;
    }
    checker->Clear();
    for (const char* name : kFastGroups) checker->AddGroupRule(name);
    checker->AddPrefixGroupRule("ROUTE");
    checker->AddKeyRule("NET_ENC:id");
    checker->AddPrefixKeyRule("ETH0:group");
}

void RemoteTalvorStackMgr::OnBeamSwitch(BeamSelector::BeamPair pair, Options* options) {
    if (options == nullptr) return;
    const Options old_options = m_options;
    m_options = *options;
    m_options.SelectIdGroups(pair.m_to);

    m_beamswitch_slow = 1;
    if (MayFastSwitch(BoardInfo::GetBoardFamily(), BoardInfo::GetModelNumber(),
                      m_beamswitch_model_override)) {
        OptionsChecker fast;
        LoadFastSwitchList(&fast, *options);
        if (fast.IsEqual(old_options, m_options)) m_beamswitch_slow = 0;
    }

    // A switch still announcing gives way to this one.
    m_beamswitch_pair = std::make_unique<BeamSelector::BeamPair>(pair);
    m_beamswitch_timer.m_user = m_beamswitch_pair.get();
    if (m_beamswitch_slow) m_beamswitch_count = 1;
    SendBeamSwitchMessage(pair.m_from, pair.m_to);
    m_beamswitch_timer.Start(m_beamswitch_delay_ms);
}

bool RemoteTalvorStackMgr::SendBeamSwitchMessage(int32_t from, int32_t to) {
    MssgBuf* buffer = MssgBuf::Allocate(kSendOwner, MssgBuf::kNormalHeadroom);
    if (buffer == nullptr) return false;
    BeamSelector* selector = GetBeamSelector();
    const BeamSelector::BeamRecord* beam = selector ? selector->FindBeam(to) : nullptr;
    if (beam == nullptr) {
        MssgBuf::Release(buffer, kSendOwner);
        return false;
    }

    BeamSwitchMessage message;
    message.m_remoteDid = GetLocalDid();
    message.m_fromBeam = static_cast<uint32_t>(from);
    message.m_newBeam = static_cast<uint32_t>(to);
    message.m_networkId = beam->m_network_id;
    message.m_delay = static_cast<uint16_t>(m_beamswitch_pp_delay_ms);
    message.m_valueA100 = message.m_valueA100Copy = Hundredths(beam->m_a);
    message.m_valueB100 = message.m_valueB100Copy = Hundredths(beam->m_b);
    message.m_valueC100 = message.m_valueC100Copy = Hundredths(beam->m_c);
    message.m_valueD1000 = Scaled(beam->m_d, 1000);
    message.m_valueE = beam->m_e;
    message.m_polarisation1 = BeamSwitchMessage::PolarisationCode(beam->m_polarisation1);
    message.m_polarisation2 = BeamSwitchMessage::PolarisationCode(beam->m_polarisation2);
    int32_t power = 0;
    message.m_initPower = selector->GetBeamInitPower(beam, &power)
                              ? static_cast<uint16_t>(power / 10)
                              : BeamSwitchMessage::kNoInitPower;

    // The channel word on a 4-byte boundary, while the head still fits.
    const uint32_t pad = (4 - (buffer->m_headroom + 2) % 4) % 4;
    if (buffer->m_headroom + pad < MssgBuf::kDataSize) buffer->m_headroom += pad;
    buffer->m_service_level = kOobChannelKey;
    uint32_t length = 0;
    if (buffer->m_headroom + kFrameHead < MssgBuf::kDataSize) {
        uint8_t* head = buffer->Data();
        const uint16_t address = static_cast<uint16_t>(0x8000 | m_oobc.GetHdlcAddress());
        head[0] = static_cast<uint8_t>(address >> 8);
        head[1] = static_cast<uint8_t>(address);
        for (int i = 0; i < 4; ++i)
            head[2 + i] = static_cast<uint8_t>(kBeamSwitchChannel >> (24 - 8 * i));
        length = MssgBuf::kDataSize - buffer->m_headroom - kFrameHead;
    }
    if (length == 0 || !message.Encode(buffer->Data() + kFrameHead, &length)) {
        MssgBuf::Release(buffer, kSendOwner);
        return false;
    }
    // The frame begins with its 6-byte head: the length counts it too.
    buffer->m_length = kFrameHead + length;
    buffer->m_flags |= kBeamSwitchFlags;

    Protocol* lower = m_oobc.GetLower();
    const bool taken = lower && lower->PushDown(buffer);
    if (!taken) MssgBuf::Release(buffer, kSendOwner);
    ReportEvent(
        4, 0, "Beam Switch Message triggered did[%d] network_id[%d] delay[%d] from[%d] to [%d]",
        static_cast<int>(message.m_remoteDid), static_cast<int>(beam->m_network_id),
        static_cast<int>(m_beamswitch_pp_delay_ms), static_cast<int>(from), static_cast<int>(to));
    return taken;
}

void RemoteTalvorStackMgr::OnBeamSwitchTimer(uint32_t, void* argument) {
    const BeamSelector::BeamPair* pair = static_cast<const BeamSelector::BeamPair*>(argument);
    if (pair == nullptr) return;
    if (m_beamswitch_count > 1) {
        SendBeamSwitchMessage(pair->m_from, pair->m_to);
        --m_beamswitch_count;
        m_beamswitch_timer.Start(m_beamswitch_delay_ms);
        return;
    }
    m_beamswitch_timer.m_user = nullptr;
    m_beamswitch_pair.reset();
    if (BeamSelector* selector = GetBeamSelector()) selector->NotifySwitching();

    if (m_beamswitch_slow) {
        TraceLevelPrintf(0, "Slow beam switch\n");
        PerformLevelReset(1);
        return;
    }
    TraceLevelPrintf(0, "Fast beam switch\n");
    ExtIntf* facade = Facade();
    if (facade) {
        facade->RxOff();
        facade->TxOff();
    }
    MdmCtrl* modem = MdmCtrl::Factory();
    if (modem && modem->Board()) modem->Board()->Reload(&m_options);
    if (modem) modem->Reload(&m_options);
    ChangeStack();
    if (facade) {
        facade->RxOn();
        facade->TxOn();
    }
}

void RemoteTalvorStackMgr::OnBgpEventTimer(uint32_t, void*) {
    TraceLevelPrintf(0, "BGP timer expiry \n");
    if (m_packet_driver == nullptr) return;
    m_packet_driver->LogBgpPeers();
    m_bgp_event_timer.Start(m_bgp_event_interval_ms);
}

void RemoteTalvorStackMgr::OnNetStatusTimer(uint32_t, void*) {
    TraceLevelPrintf(4, "Network Status Timer expiry\n");
    if (m_packet_driver == nullptr) return;
    m_packet_driver->SendNetworkState(m_oob && m_oob->IsInNetwork());
    m_bgp_netstatus_timer.Start(m_net_state_interval_ms);
}

}  // namespace Morvane
