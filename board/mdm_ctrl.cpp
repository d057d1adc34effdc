/*
 * Builds the single modem controller with its board controller, mobile remote and burst-event
 * controller, then starts, reloads and deletes them. A family factory makes the objects, Init
 * starts them and Reload applies the options. The timing methods turn propagation and extra delays
 * into clock ticks and fold them into a frame, asking the transmit and receive devices through the
 * facade. The instance, its count and the factory pointer are plain globals, so creation and
 * release must not overlap.
 */
#include "board/mdm_ctrl.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "board/board_ctrl.h"
#include "board/burst_event_intf.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "board/inhibit/tx_inhibit.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mobility/mobile_remote.h"

namespace Morvane {

namespace {

MdmCtrl* g_instance = nullptr;
int32_t g_ref_count = 0;
MdmCtrl* g_factory = nullptr;

bool TypeIsOneOf(const char* type, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (strcasecmp(type, name) == 0) return true;
    return false;
}

}  // namespace

MdmCtrl* MdmCtrl::Factory() { return g_factory; }

MdmCtrl* MdmCtrl::GetInstance() {
    if (!g_instance) {
        g_instance = new (std::nothrow) MdmCtrl;
        if (!g_instance) {
            TraceLevelPrintf(0, "Failed to create MdmCtrl object\n");
            return nullptr;
        }
    }
    // The first caller is counted too, so every successful GetInstance needs its own Release.
    ++g_ref_count;
    return g_instance;
}

void MdmCtrl::Release() {
    TraceLevelPrintf(0, "MdmCtrl object Ref. count: %d\n", g_ref_count);
    if (--g_ref_count > 0) return;
    TraceLevelPrintf(0, "Deleting MdmCtrl object\n");
    // The globals are cleared before the delete, so Factory() already answers null while the
    // destructor runs.
    g_instance = nullptr;
    g_ref_count = 0;
    if (g_factory == this) g_factory = nullptr;
    delete this;
}

MdmCtrl::~MdmCtrl() {
    // The controller leaves the board controller's registry as it goes, so
    // it goes while that still exists.
    if (m_ext) m_ext->SetBurstEventCtrl(nullptr);
    delete m_burst;
    m_burst = nullptr;
    delete m_mobile;
    m_mobile = nullptr;
    if (m_board) m_board->Release();
    m_notify.Release();
    m_tx_rate.Release();
}

MdmCtrl* CreateFamilyMdmCtrl(const char* line, Options* options) {
    TraceLevelPrintf(0, "%s", line);
    // A repeated call, even through another family's factory, gets the existing controller without
    // a new reference, and its options are not read.
    if (g_factory) return g_factory;
    // Set before the board is made, so Factory() already answers while board->Init runs.
    g_factory = MdmCtrl::GetInstance();
    if (!g_factory) return nullptr;
    g_factory->m_board = BoardCtrl::GetInstance(g_factory);
    BoardCtrl* board = g_factory->m_board;
    // Without a board the controller is still returned, and its Init then reports the failure.
    if (!board) return g_factory;
    board->Init(options);
    if (MobileRemote::IsMobile(options)) {
        g_factory->m_mobile = new (std::nothrow) MobileRemote({&TxInhibitAlloc, &TxInhibitFree});
    }
    BurstEventCreator create = GetBurstEventCreator();
    // Nothing in this function sets m_ext; SetExtIntf must have been called by the end of
    // board->Init, or no burst controller is made.
    if (board->GetUpstreamMode() == 2 && create && g_factory->m_ext) {
        MdmCtrl* self = g_factory;
        self->m_burst = create(board->GetBoardFamily(), self->m_ext);
        if (self->m_burst) {
            self->m_ext->SetBurstEventCtrl(self->m_burst);
            self->m_burst->RegisterEvents();
            self->m_burst->SubscribeEvents();
            // The callback keeps a bare pointer to this controller, which stays valid because the
            // destructor deletes the burst controller first.
            self->m_burst->SetNotifyCallback1(
                new MemberCallback1<MdmCtrl, uint32_t>(self, &MdmCtrl::OnBurstNotification));
        }
    }
    return g_factory;
}

MdmCtrl* CreateYltraMdmCtrl(Options* options) {
    return CreateFamilyMdmCtrl("Yltra Remote CreateYltraMdmCtrl\n", options);
}
MdmCtrl* CreateKelvraMdmCtrl(Options* options) {
    return CreateFamilyMdmCtrl("Kelvra Remote CreateKelvraMdmCtrl\n", options);
}
MdmCtrl* CreateVornaMdmCtrl(Options* options) {
    return CreateFamilyMdmCtrl("Vorna Remote CreateVornaMdmCtrl\n", options);
}

namespace {
MdmCtrlFactories g_factories;
}  // namespace

MdmCtrlFactories GetMdmCtrlFactories() {
    // The defaults go into a copy, so null entries stay null in g_factories and a later
    // SetMdmCtrlFactories({}) brings the family factories back.
    MdmCtrlFactories table = g_factories;
    if (!table.m_yltra) table.m_yltra = &CreateYltraMdmCtrl;
    if (!table.m_kelvra) table.m_kelvra = &CreateKelvraMdmCtrl;
    if (!table.m_vorna) table.m_vorna = &CreateVornaMdmCtrl;
    return table;
}

void SetMdmCtrlFactories(const MdmCtrlFactories& factories) { g_factories = factories; }

bool MdmCtrl::IsAlcSupported() const { return m_ext && m_ext->IsAlcSupported(); }

bool MdmCtrl::Init() {
    if (!m_board || !m_board->ReloadDevices()) return false;
    if (!m_board->RegisterCommands()) return false;
    // Its failure is logged; the frames it would carry are then never asked for.
    if (m_burst) m_burst->ConfigureDevice();
    if (m_mobile && !m_mobile->Init()) {
        TraceLevelPrintf(0, "MobileRmt Init failed\n");
        return false;
    }
    return true;
}

int MdmCtrl::Reload(Options* options) {
    if (m_board) m_board->ActivateTimer();
    const char* type = options ? options->GetValue("OPTIONS_FILE", "modem_type") : nullptr;
    // Without a modem_type the previous role stays. A longer name is cut to 255 characters, and
    // the terminator is written by hand because strncpy then adds none.
    if (type) {
        std::strncpy(m_modem_type, type, kModemTypeSize - 1);
        m_modem_type[kModemTypeSize - 1] = '\0';
    }
    Group* group = options ? options->GetGroup("MODEM_PARAMETERS", false) : nullptr;
    GroupGetFloat(group, "max_temp", &m_max_temp, 75.0f);
    GroupGetFloat(group, "min_temp", &m_min_temp, -30.0f);
    GroupGetFloat(group, "delta_temp_min", &m_delta_temp_min, 5.0f);
    GroupGetFloat(group, "delta_temp_max", &m_delta_temp_max, 5.0f);
    // A mobile failure returns before the burst controller is reloaded. Neither failure restores
    // the role and limits already changed above.
    if (m_mobile && !m_mobile->Reload(options)) {
        TraceLevelPrintf(0, "Mobile Reload failed\n");
        return 2;
    }
    if (m_burst && !m_burst->Reload(options)) {
        TraceLevelPrintf(0, "Burst Event Ctrl Reload failed\n");
        return 0;
    }
    if (m_board) m_board->ActivateTimer();
    TraceLevelPrintf(0, "modem_control reload returns with return value of: %d\n", 1);
    return 1;
}

bool MdmCtrl::IsRemote() const { return TypeIsOneOf(m_modem_type, {"Remote", "Remote_Rx"}); }

bool MdmCtrl::IsHub() const {
    return TypeIsOneOf(m_modem_type, {"Hub_RxTx_Solo", "Hub_RxTx_Master", "Hub_Rx_Slave",
                                      "Hub_Rx_Slave_With_TxNoise", "Hub_Tx_Master",
                                      "Hub_Rx_Slave_FS_Repeater", "Hub_Standby"});
}

bool MdmCtrl::IsPointToPoint() const { return TypeIsOneOf(m_modem_type, {"Pnt_To_Pnt"}); }

bool MdmCtrl::IsTxRole() const {
    return TypeIsOneOf(m_modem_type, {"Hub_RxTx_Solo", "Hub_RxTx_Master", "Hub_Tx_Master", "Remote",
                                      "Pnt_To_Pnt"});
}

void MdmCtrl::OnBurstNotification(uint32_t value) {
    if (m_notify) m_notify.invoke(value);
}

uint32_t MdmCtrl::ComputeFrameOffset(const Position& position, bool no_position,
                                     uint32_t tick_rate) {
    const float where[3] = {position.m_x, position.m_y, position.m_z};
    double delay = no_position || !m_mobile ? 0 : m_mobile->ComputeFrameDelay(where);
    // A delay the mobile remote cannot compute: the offset of a fixed terminal.
    if (delay < 0) delay = 0;
    delay += m_extra_delay_ms / 1000.0;
    // Adding 0.5 rounds to the nearest tick: 2 ms at 27000000 ticks a second gives 54000.
    uint32_t ticks = static_cast<uint32_t>(delay * tick_rate + 0.5);
    uint32_t duration = m_ext ? m_ext->Query(E_Event_GetInrouteFrameDuration, DEV_TX_TXCTRL) : 0;
    // The duration is added before this offset is subtracted, so the unsigned sum does not wrap
    // for a burst offset within one frame: (54000 + 3375000 - 1000) % 3375000 = 53000.
    uint32_t acq_offset = m_ext ? m_ext->Query(E_Event_GetAcqBurstOffset, DEV_TX_TXCTRL) : 0;
    // No frame duration yet: there is nothing to take the offset modulo.
    m_frame_offset = duration == 0 ? 0 : (ticks + duration - acq_offset) % duration;
    return m_frame_offset;
}

int32_t MdmCtrl::ComputeAcqTimingOffset(const Position& position) {
    bool no_position = position.m_x == 0.0f && position.m_y == 0.0f && position.m_z == 0.0f;
    if (!m_ext || m_ext->Query(E_Event_GetAcqBurstOffset, DEV_TX_TXCTRL) == 0) return -1;
    uint32_t ground_delay_ns = m_ext->Query(E_Event_RxGetGndDelay, DEV_RX1_RXCTRL);
    const float where[3] = {position.m_x, position.m_y, position.m_z};
    double delay = 0;
    // A fixed terminal has no projection of a position.
    if (!no_position) delay = m_mobile ? m_mobile->ComputeProjection(where) : -1;
    if (delay < 0) return -1;
    uint32_t delay_ticks = static_cast<uint32_t>((delay + m_extra_delay_ms / 1000.0) * 27000000.0);
    uint32_t frame_offset = ComputeFrameOffset(position, no_position, 27000000);
    // Keeps kNcrTicksPerFrame - frame_offset below from wrapping.
    if (frame_offset > kNcrTicksPerFrame) return -1;
    // The clock makes 27 ticks a microsecond. The product needs 64 bits, as it outgrows 32 above
    // about 159 ms of ground delay. For 1 ms, no other delay and a frame offset of 3374000, the
    // sum is 27000 + 0 + 3375000 - 3374000 = 28000.
    uint64_t sum = static_cast<uint64_t>(ground_delay_ns) * 27 / 1000 + delay_ticks +
                   kNcrTicksPerFrame - frame_offset;
    // What is missing up to the next whole frame: 3375000 - 28000 = 3347000. A remainder of 0
    // gives a full frame here, which the next line turns into 0.
    uint32_t result = kNcrTicksPerFrame - static_cast<uint32_t>(sum % kNcrTicksPerFrame);
    return result == kNcrTicksPerFrame ? 0 : static_cast<int32_t>(result);
}

}  // namespace Morvane
