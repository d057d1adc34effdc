#include "stack/manager/tdma_remote_stack_mgr.h"

#include <sys/time.h>

#include <cstring>
#include <new>

#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "messages/hub_control/hub_control_messages.h"
#include "oob/mesh/mesh_arp.h"
#include "oob/tdma/acq_console.h"
#include "oob/tdma/tdma_remote.h"
#include "qos/distributor/core.h"
#include "rx/inroute_burst_params.h"

namespace Morvane {

namespace {

const ParamDef kMeshParamDefs[TdmaRemoteTalvorStackMgr::kMeshParamCount] = {
    {"srt_sbc_listener", Value("")},
    {"srt_sbc_port", Value(2903)},
    {"srt_rmt_listener", Value("")},
    {"srt_rmt_port", Value(2909)},
    {"tx_rmt_timeout_sec", Value(TdmaRemoteTalvorStackMgr::kDefaultTxRmtTimeoutSec)},
};

constexpr const char kReloadName[] =
    "virtual bool Morvane::TdmaRemoteTalvorStackMgr::Reload(const Options*)";
constexpr const char kReloadMeshSockName[] =
    "virtual void Morvane::TdmaRemoteTalvorStackMgr::ReloadMeshSock()";

// The longest period whose milliseconds still fit the timer's 32 bits.
constexpr int32_t kMaxTxRmtTimeoutSec = 4294967;

// Transmit modes of the TDMA layer that the SBC moves between.
constexpr uint32_t kModeStar = OOB::kTxAcquired;
constexpr uint32_t kModeMesh = OOB::kTxMesh;

int32_t g_hello_count = 0;

const char* TextOr(const char* text) { return text ? text : ""; }

}  // namespace

int32_t TdmaRemoteTalvorStackMgr::GetHelloCount() { return g_hello_count; }
void TdmaRemoteTalvorStackMgr::ResetHelloCountForTest() { g_hello_count = 0; }

TdmaRemoteTalvorStackMgr::TdmaRemoteTalvorStackMgr()
    : RemoteTalvorStackMgr(1, 1),
      m_mesh_params(kMeshParamCount, m_mesh_values, kMeshParamDefs),
      m_rx_sbc("RX_SBC"),
      m_tx_sbc("TX_SBC"),
      m_tx_rmt_timer("TX_RMT_Timer") {
    m_mesh_params.Reset();
    m_rx_sbc.m_rx_callback = MakeCallback(this, &TdmaRemoteTalvorStackMgr::OnRxMsgfromSbc);
    m_tx_rmt_timer.m_callback = MakeCallback(this, &TdmaRemoteTalvorStackMgr::OnTxRmtTimer);
    m_tx_rmt_timer.SetManager(this);
}

TdmaRemoteTalvorStackMgr::~TdmaRemoteTalvorStackMgr() {
    // The layer outlives these members until the base deletes it.
    if (OOB::TdmaRemote* tdma = Tdma()) {
        tdma->SetSbcLink(nullptr);
        tdma->SetBtpListener(OOB::Remote::UnsignedCallback());
        tdma->SetMaxSlotsListener(OOB::Remote::UnsignedCallback());
        tdma->SetStateListener(OOB::Remote::UnsignedCallback());
    }
    m_tx_rmt_timer.Deactivate();
    m_tx_rmt_timer.m_callback.Release();
    m_rx_sbc.m_rx_callback.Release();
}

OOB::TdmaRemote* TdmaRemoteTalvorStackMgr::Tdma() const {
    // Init makes the one layer this manager ever holds.
    return static_cast<OOB::TdmaRemote*>(m_oob);
}

bool TdmaRemoteTalvorStackMgr::Init(const Options& options) {
    if (!SATTalvorStackMgr::Init(options)) return false;
    m_oob = new (std::nothrow) OOB::TdmaRemote(&m_sat_vlan_config, &m_core, &m_scheduler,
                                               &m_oob_shared, &m_mcast_filter_switch);
    if (m_oob == nullptr) return false;
    // The nominal carrier's slot count comes as the burst-event control's
    // second notification, which the layer passes to its BTP listener.
    Tdma()->SetBtpListener(MakeCallback(this, &TdmaRemoteTalvorStackMgr::OnNominalSlotsUpdate));
    Tdma()->SetMaxSlotsListener(MakeCallback(this, &TdmaRemoteTalvorStackMgr::OnMaxSlotsUpdate));
    Tdma()->SetStateListener(MakeCallback(this, &TdmaRemoteTalvorStackMgr::OnRemoteStateChange));
    const bool ok = RemoteTalvorStackMgr::Init(options);
    // The console command stays even when the stack did not come up.
    OOB::RegisterAcqCommand(m_oob);
    return ok;
}

bool TdmaRemoteTalvorStackMgr::Reload(const Options& options) {
    int32_t is_mesh = 0;
    GroupGetInt(options.FindGroup("OPTIONS_FILE"), "is_mesh", &is_mesh, 0);
    TraceLevelPrintf(3, "%s::%d is_mesh = %d\n ", kReloadName, 60, is_mesh);
    Group* oob = options.FindGroup("OOB");
    if (is_mesh != 0 && oob != nullptr) {
        m_mesh_params.Reset();
        m_mesh_params.Load(oob);
        CheckHelloPeriod();
    }
    return RemoteTalvorStackMgr::Reload(options);
}

void TdmaRemoteTalvorStackMgr::CheckHelloPeriod() {
    const int32_t seconds = m_mesh_params.GetInt(kTxRmtTimeoutSec);
    if (seconds >= 1 && seconds <= kMaxTxRmtTimeoutSec) return;
    TraceLevelPrintf(0,
                     "TdmaRemoteTalvorStackMgr: tx_rmt_timeout_sec %d is not usable, keeping %d\n",
                     seconds, kDefaultTxRmtTimeoutSec);
    m_mesh_params.SetInt(kTxRmtTimeoutSec, kDefaultTxRmtTimeoutSec);
}

int32_t TdmaRemoteTalvorStackMgr::HelloPeriodSec() const {
    const int32_t seconds = m_mesh_params.GetInt(kTxRmtTimeoutSec);
    return seconds >= 1 && seconds <= kMaxTxRmtTimeoutSec ? seconds : kDefaultTxRmtTimeoutSec;
}

bool TdmaRemoteTalvorStackMgr::PortParam(int index, uint16_t* port) const {
    const int32_t value = m_mesh_params.GetInt(index);
    if (value < 0 || value > 0xFFFF) {
        TraceLevelPrintf(0, "TdmaRemoteTalvorStackMgr: %s %d is not a port\n",
                         m_mesh_params.GetName(index), value);
        return false;
    }
    *port = static_cast<uint16_t>(value);
    return true;
}

void TdmaRemoteTalvorStackMgr::ReloadMeshSock() {
    const char* sbc = TextOr(m_mesh_params.GetValue(kSrtSbcListener).AsString());
    const char* rmt = TextOr(m_mesh_params.GetValue(kSrtRmtListener).AsString());
    TraceLevelPrintf(3, "%s::%d srt_sbc_listener=%s\n ", kReloadMeshSockName, 75, sbc);
    TracePrintf("Initializing Mesh SOCKETS\n");

    uint16_t port = 0;
    if (PortParam(kSrtRmtPort, &port)) m_rx_sbc.Open(nullptr, 0, rmt, port, string());
    if (PortParam(kSrtSbcPort, &port)) m_tx_sbc.Open(sbc, port, nullptr, 0, string());
    // The sender filter follows the address the hellos go to.
    const SocketAddr peer(SocketAddr::ResolveText(string(sbc), 0));
    m_sbc_address = peer.GetFamily() != 0 ? peer.AddressText() : string();

    m_tx_rmt_timer.Start(static_cast<uint32_t>(HelloPeriodSec()) * 1000u);
    if (OOB::TdmaRemote* tdma = Tdma()) tdma->SetSbcLink(&m_sbc_link);
}

void TdmaRemoteTalvorStackMgr::SbcSocketLink::OnSiTableMsg(const uint8_t* data, uint32_t length) {
    m_socket->write_socket(data, static_cast<int>(length));
}

void TdmaRemoteTalvorStackMgr::RebuildDemandInterfaces() {
    RemoteTalvorStackMgr::RebuildDemandInterfaces();
    const uint32_t payload = DistributorPayloadOf(m_payload_size);
    const uint32_t mesh_payload = payload > 2 ? payload - 2 : 0;
    Column::Satellite& sat = m_sat_column;
    sat.m_distributor.SetPayloadSize(payload);
    for (uint32_t id = Column::Satellite::kDefaultVrKey; id <= Column::Satellite::kLastVrKey;
         ++id) {
        auto* core = dynamic_cast<QoS::Distributor::Core*>(sat.m_mux_distributor_down.Lookup(id));
        if (core == nullptr) continue;
        core->SetPayloadSize(core->IsMesh() ? mesh_payload : payload);
    }
}

void TdmaRemoteTalvorStackMgr::SetPullSize(uint32_t bytes) { m_pull_engine.SetSlotSize(bytes); }

uint32_t TdmaRemoteTalvorStackMgr::HelloStateCode() const {
    if (m_oob == nullptr) return 0;
    const uint32_t mode = m_oob->GetTxState();
    const RmtMeshArp* table = RmtMeshArp::Instance();
    if (table && (mode == kModeStar || mode == kModeMesh) &&
        table->GetMode() == RmtMeshArp::kModeStar)
        return 3;
    if (mode == kModeStar) return 1;
    if (mode == kModeMesh) return 2;
    return 0;
}

void TdmaRemoteTalvorStackMgr::OnTxRmtTimer(unsigned int, void*) { OnSbcTimer(HelloStateCode()); }

void TdmaRemoteTalvorStackMgr::OnSbcTimer(uint32_t state) {
    OOB::TdmaRemote* tdma = Tdma();
    if (g_hello_count == 0 && tdma) tdma->m_sbcTimeUpdate = true;
    ++g_hello_count;
    if (g_hello_count >= kTimeRequestSeconds / HelloPeriodSec()) g_hello_count = 0;

    SbcRmtHelloMsg hello;
    hello.SetSenderId(kSenderId);
    hello.SetSenderState(state);
    if (tdma) {
        hello.SetIg(tdma->GetSuperframeId());
        hello.SetHdlc(tdma->GetHdlc());
        if (tdma->m_sbcTimeUpdate) {
            timeval now{};
            GetWallClock(&now);
            hello.SetValueD(static_cast<int64_t>(now.tv_sec));
        }
    }
    uint8_t buffer[kHelloBufferSize];
    uint32_t length = sizeof(buffer);
    if (!hello.Encode(buffer, &length)) return;
    m_tx_sbc.write_socket(buffer, static_cast<int>(length));
}

bool TdmaRemoteTalvorStackMgr::FromSbc(const TxRx_buf& buffer) const {
    if (m_sbc_address.IsEmpty()) return false;
    return strcmp(buffer.addr.AddressText().c_str(), m_sbc_address.c_str()) == 0;
}

void TdmaRemoteTalvorStackMgr::OnRxMsgfromSbc(TxRx_buf* buffer) {
    if (buffer == nullptr) return;
    TracePrintf("TdmaRemoteTalvorStackMgr::OnRxMsgfromSbc\n");
    TracePrintf("Datalen =%d\n", buffer->len);
    if (buffer->len <= 5) return;
    if (!FromSbc(*buffer)) {
        TraceLevelPrintf(3, "TdmaRemoteTalvorStackMgr: dropped a datagram from %s, not the SBC\n",
                         buffer->addr.ToString().c_str());
        return;
    }
    OOB::TdmaRemote* tdma = Tdma();
    if (tdma == nullptr) return;
    tdma->SetSbcSilenceCounter(0);
    if (buffer->buf == nullptr) {
        TracePrintf("Received an Empty message\n");
        return;
    }
    const uint8_t* data = buffer->buf;
    const uint32_t length = static_cast<uint32_t>(buffer->len);
    const uint32_t type = static_cast<uint32_t>(data[2]) << 8 | data[3];
    if (type != SbcRmtHelloMsg::kType) {
        TracePrintf("Received Unknow message ID=%d\n", static_cast<int>(type));
        return;
    }
    SbcRmtHelloMsg hello(data, length);
    if (!hello.IsDecoded()) {
        TracePrintf("Unable to decode Hello Message\n");
        return;
    }
    TracePrintf("Sender ID = %d Sender State = %d IG=0x%x hdlc=0x%x\n",
                static_cast<int>(hello.GetSenderId()), static_cast<int>(hello.GetSenderState()),
                hello.GetIg(), hello.GetHdlc());
    ApplyTxMode(hello.GetSenderState());
    // The layer keeps the period only as its limit, three times the period.
    const uint32_t period = hello.GetValueA();
    if (3 * period != OOB::TdmaRemote::GetSbcSilenceLimit()) tdma->SetFrameScale(period);
    tdma->SetFrameTiming(hello.GetValueB(), hello.GetValueC());
    if (hello.GetValueD() != 0) tdma->m_sbcTimeUpdate = false;
}

void TdmaRemoteTalvorStackMgr::ApplyTxMode(uint32_t sender_state) {
    OOB::TdmaRemote* tdma = Tdma();
    const uint32_t mode = tdma->GetTxState();
    if (sender_state == 0 && mode == kModeMesh) {
        tdma->SetTxMode(kModeStar);
        if (RmtMeshArp* table = RmtMeshArp::Instance()) table->Clear();
        tdma->UpdateMeshStatusChange();
    } else if (sender_state == 1 && mode == kModeStar) {
        tdma->SetTxMode(kModeMesh);
        tdma->UpdateMeshStatusChange();
    }
}

void TdmaRemoteTalvorStackMgr::OnMaxSlotsUpdate(uint32_t slots) {
    if (m_tx_driver == nullptr) return;
    TraceLevelPrintf(3, "TdmaRemoteTalvorStackMgr::OnMaxSlotsUpdate slots %u frame length %d \n",
                     slots, static_cast<int>(m_frame_length_ms));
}

void TdmaRemoteTalvorStackMgr::OnNominalSlotsUpdate(uint32_t slots) {
    if (m_tx_driver == nullptr) return;
    TraceLevelPrintf(3,
                     "TdmaRemoteTalvorStackMgr::OnNominalSlotsUpdate slots %u frame length %d \n",
                     slots, static_cast<int>(m_frame_length_ms));
}

void TdmaRemoteTalvorStackMgr::OnRemoteStateChange(uint32_t state) {
    if (m_tx_driver == nullptr) return;
    m_tx_driver->SetRemoteState(state);
    TraceLevelPrintf(5, "TdmaRemoteTalvorStackMgr::OnRemoteStateChange state %u \n", state);
}

bool TdmaRemoteTalvorStackMgr::LoadFpgas() { return RunFpgaLoad("morvane_tdma", true); }

}  // namespace Morvane
