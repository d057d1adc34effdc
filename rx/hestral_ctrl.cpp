#include "rx/hestral_ctrl.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/board_wait.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/string.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/net/os_utils.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"

namespace Morvane {

namespace {

template <typename T>
T* As(void* argument) {
    return static_cast<T*>(argument);
}

Group* FindGroup(Options* options, const char* name) {
    return options ? options->FindGroup(name) : nullptr;
}

// The NCR defaults by mobile remote type; 0 and 5 on take the first row.
struct NcrDefaults {
    uint32_t m_ticks;
    int32_t m_missed_sof;
    uint16_t m_timeout;
};
constexpr NcrDefaults kNcrDefaults[] = {
    {10, 4, 2}, {11, 4, 60}, {13, 4, 60}, {19, 4, 60}, {42, 40, 60},
};

// The image file a Yltra or Kelvra name makes.
bool NamedImage(char* file, size_t size, const char* name) {
    int n = std::snprintf(file, size, "%s%s", name, HestralCtrl::kImageSuffix);
    return n > 0 && static_cast<size_t>(n) < size;
}

}  // namespace

HestralCtrl::HestralCtrl(BoardCtrl* owner, uint32_t id, uint32_t family)
    : Interface(owner, id), m_family(family) {
    uint32_t path = id & 0x30;
    const char* name = path == 0x20   ? "HestralRx1 ctrl"
                       : path == 0x30 ? "HestralRx2 ctrl"
                                      : nullptr;
    if (!name) {
        TraceLevelPrintf(0, "Invalid Hestral instance\n");
        TraceLevelPrintf(0, "Hestral ctrl timer not instantiated\n");
        return;
    }
    m_timer = std::make_unique<PeriodicTimer>(name);
    m_timer->m_callback = new MemberCallback<HestralCtrl>(this, &HestralCtrl::OnTick);
}

HestralCtrl::~HestralCtrl() {
    if (m_timer) {
        m_timer->Deactivate();
        m_timer->m_callback = nullptr;
    }
    m_events.clear();
}

bool HestralCtrl::RegisterEvents() {
    const std::pair<uint32_t, Handler> handlers[] = {
        {E_Event_SetMgr, &HestralCtrl::OnSetMgr},
        {E_Event_GetMgr, &HestralCtrl::OnGetMgr},
        {E_Event_GetNcrAdjust, &HestralCtrl::OnGetNcrAdjust},
        {E_Event_GetHestralBBPktsRx, &HestralCtrl::OnGetBbPktsRx},
        {E_Event_SetupBtpRxQueue, &HestralCtrl::OnSetupBtpRxQueue},
        {E_Event_GetHsrlBBBytesRx, &HestralCtrl::OnGetBbBytesRx},
        {E_Event_GetHsrlDovkBytesRx, &HestralCtrl::OnGetDovkBytesRx},
        {E_Event_GetHsrlDovkPktsRx, &HestralCtrl::OnGetDovkPktsRx},
        {E_Event_GetModCodStat, &HestralCtrl::OnGetModCodStat},
        {E_Event_GetMcfpDecryStatus, &HestralCtrl::OnNothing},
        {E_Event_LoadHestral, &HestralCtrl::OnLoadHestral},
        {E_Event_GetHestralNcr, &HestralCtrl::OnGetHestralNcr},
        {E_Event_GetHsrlNcrLLCount, &HestralCtrl::OnGetNcrLlCount},
        {E_Event_GetHsrlCrcErrCnt, &HestralCtrl::OnGetCrcErrCnt},
        {E_Event_SetSOF, &HestralCtrl::OnSetSof},
        {E_Event_SetTermFilter, &HestralCtrl::OnSetTermFilter},
        {E_Event_GetHdlcOctetErrs, &HestralCtrl::OnGetHdlcOctetErrs},
        {E_Event_GetHdlcLenErrs, &HestralCtrl::OnGetHdlcLenErrs},
        {E_Event_GetHdlcCrcErrs, &HestralCtrl::OnGetHdlcCrcErrs},
        {E_Event_GetFllDac, &HestralCtrl::OnGetFllDac},
        {E_Event_SetMcastCtrl, &HestralCtrl::OnSetMcastCtrl},
        {E_Event_SetMcastCtrlQueue, &HestralCtrl::OnSetMcastCtrlQueue},
        {E_Event_HstrlIsOn, &HestralCtrl::OnHstrlIsOn},
        {E_Event_HstrlSwReset, &HestralCtrl::OnHstrlSwReset},
        {E_Event_SetNcrDac, &HestralCtrl::OnSetNcrDac},
        {E_Event_SetHestralDID, &HestralCtrl::OnSetHestralDid},
        {E_Event_IsDvbs2, &HestralCtrl::OnIsDvbs2},
        {E_Event_GetMcastRmtCnt, &HestralCtrl::OnGetMcastRmtCnt},
        {E_Event_GetMcastTotalCnt, &HestralCtrl::OnGetMcastTotalCnt},
        {E_Event_ScpcSetMteBTP, &HestralCtrl::OnScpcSetMteBtp},
        {E_Event_SetConfModcodBitMap, &HestralCtrl::OnSetConfModcodBitMap},
    };
    for (const auto& [code, handler] : handlers) m_events[static_cast<int32_t>(code)] = handler;
    return true;
}

bool HestralCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

bool HestralCtrl::Send(uint32_t event, uint32_t destination, void* argument) {
    return m_owner && m_owner->SendEvent(event, m_id, destination, argument);
}

bool HestralCtrl::Reload(Options* options) {
    m_options = options;
    Group* dvbs2 = FindGroup(options, "DVBS2");
    GroupGetInt(dvbs2, "ncr_n_frames", &m_ncr_n_frames, 32);
    GroupGetBool(dvbs2, "hestral_health_mon_enable", &m_health_monitor, true);
    GroupGetUInt(dvbs2, "hestral_heartbeat_failure_threshold", &m_failure_threshold, 5);
    ReloadFamilyOptions(options);
    GroupGetUShort(FindGroup(options, "OPTIONS_FILE"), "mobile_remote_type", &m_mobile_remote_type,
                   0);
    ApplyMobileRemoteType();
    GroupGetUShort(dvbs2, "ncr_lock_loss_timeout", &m_ncr_lock_loss_timeout,
                   m_ncr_lock_loss_timeout);
    GroupGetInt(dvbs2, "num_missed_sof_for_frame_loss", &m_missed_sof_for_frame_loss,
                m_missed_sof_for_frame_loss);
    GroupGetInt(dvbs2, "num_consecutive_sof_for_frame_lock", &m_consecutive_sof_for_frame_lock,
                m_consecutive_sof_for_frame_lock);
    GroupGetUInt(dvbs2, "filterMask", &m_filter_mask, 102);
    return true;
}

void HestralCtrl::ApplyMobileRemoteType() {
    uint32_t row = m_mobile_remote_type <= 4 ? m_mobile_remote_type : 0;
    const NcrDefaults& defaults = kNcrDefaults[row];
    m_ncr_m_ticks = defaults.m_ticks;
    m_ncr_m_ticks_maintain = defaults.m_ticks;
    m_missed_sof_for_frame_loss = defaults.m_missed_sof;
    m_consecutive_sof_for_frame_lock = m_sof_lock_counts[row];
    m_ncr_lock_loss_timeout = defaults.m_timeout;
}

void HestralCtrl::ClearModcodCounts() {
    for (uint32_t i = 0; i < kHestralModcodCount; ++i) {
        m_crc32_previous[i] = m_crc32_latest[i] = 0;
        m_crc8_previous[i] = m_crc8_latest[i] = 0;
    }
}

void HestralCtrl::WriteNcrDac() {
    EventArgs::Dac16 dac;
    Send(E_Event_GetRefClockDAC, DEV_COMMON_EXT, &dac);
    if (m_config) m_config->SetNcrDac(dac.m_value);
}

void HestralCtrl::SetDidFromBoard() {
    BoardQueries* queries = GetBoardQueries();
    uint32_t serial = queries ? queries->GetSerialNumber() : 0;
    int model = queries ? queries->GetModelNumber() : 0;
    NMDID did(static_cast<int32_t>(serial), model);
    if (m_config) m_config->SetDid(did.GetDID());
}

void HestralCtrl::LoadHestral(void*) {
    BeforeNcrDac();
    WriteNcrDac();
    if (m_config)
        m_config->SetNcrConfig(static_cast<uint32_t>(m_ncr_n_frames), m_ncr_m_ticks,
                               m_ncr_m_ticks_maintain, m_ncr_lock_loss_timeout,
                               static_cast<uint32_t>(m_consecutive_sof_for_frame_lock),
                               static_cast<uint32_t>(m_missed_sof_for_frame_loss));
    TraceLevelPrintf(9,
                     "ncr lock loss timeout = %d consecutive_sof_for_frame_lock = %d "
                     "missed_sof_for_frame_loss = %d\n",
                     m_ncr_lock_loss_timeout, m_consecutive_sof_for_frame_lock,
                     m_missed_sof_for_frame_loss);
    if (!m_loaded) {
        if (m_config) m_config->AssertSwReset();
        bool loaded = LoadImage();
        AfterImageLoad(loaded);
        m_loaded = true;
    }
    AfterLoad();
}

void HestralCtrl::CheckSopcId() {
    if (!m_config) return;
    uint32_t image = m_config->GetImageSysId();
    uint32_t fpga = m_config->GetFpgaSysId();
    for (uint32_t waits = 0; (image == 0 || fpga == 0) && waits < kSopcIdWaits; ++waits) {
        BoardWaitMs(10);
        image = m_config->GetImageSysId();
        fpga = m_config->GetFpgaSysId();
    }
    TraceLevelPrintf(9,
                     image == fpga ? "Hestral SOPC ID(%d) and FPGA SOPC ID(%d) are the same\n"
                                   : "Hestral SOPC ID(%d) and FPGA SOPC ID(%d) are different\n",
                     static_cast<int>(image), static_cast<int>(fpga));
}

void HestralCtrl::LogSuccess(const char*, const char* output) {
    TraceLevelPrintf(0, "Hestral Program -- Success %s\n", output);
}

bool HestralCtrl::LoadImage() {
    PrepareImageLoad();
    uint8_t type = ImageType();
    int type_fd = ::open(SysPath("/proc/fpga/image_type").c_str(), O_WRONLY | O_CLOEXEC);
    if (type_fd >= 0) {
        // The driver takes the type as one binary byte; a failure is not reported.
        ssize_t ignored = ::write(type_fd, &type, 1);
        (void)ignored;
        ::close(type_fd);
    }
    char file[160];
    if (!ImageFile(file, sizeof file)) file[0] = '\0';
    LogLoading(file);

    // bzcat's output goes straight into the programming device: no shell
    // reads the image name.
    string image = SysPath((std::string(kImageDir) + file).c_str());
    string output;
    bool ok = false;
    int prog_fd = ::open(SysPath("/dev/nios_prog").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (prog_fd < 0) {
        output = string::Format("cannot open /dev/nios_prog: %s\n", std::strerror(errno));
    } else {
        const char* argv[] = {"bzcat", image.c_str()};
        ok = RunProgramTo(SysPath("/usr/bin/bzcat"), 2, argv, prog_fd, output);
        ::close(prog_fd);
    }
    if (!ok) {
        TracePrintf("Cannot Program Hestral: %s\n", output.c_str());
        return false;
    }
    LogSuccess(file, output.c_str());
    return true;
}

void HestralCtrl::OnTick() {
    if (m_tick <= kLastPollTick) {
        for (int i = 0; i < 2; ++i) {
            uint16_t modcod = m_poll_index + i;
            if (modcod >= kHestralModcodCount) break;
            // An unreadable file counts as counters of 0.
            ModcodCounters counters;
            if (m_config) m_config->ReadModcodStats(modcod, counters);
            m_crc32_latest[modcod] = counters.Crc32();
            SetModcodCrc8(modcod, counters.Crc8());
        }
        m_poll_index += 2;
    } else {
        m_poll_index = 0;
    }
    SendFalseLock();
    m_tick = m_tick + 1 >= kTicksPerRound ? 0 : m_tick + 1;

    if (!m_loaded || !m_health_monitor || !m_config) return;
    uint32_t word = m_config->GetHeartbeatWord();
    // A beat that misses a tick now and then is alive: only stalls in a row count.
    if (word == m_last_heartbeat) {
        ++m_stall_count;
        if (m_stall_count > m_failure_threshold && m_reset_armed) {
            TraceLevelPrintf(0, "Scheduling Talvor Reset - Hestral Heart Not Beating\n");
            EventArgs::ServiceReset record{0, 1};
            Send(E_Event_ServiceReset, DEV_COMMON_EXT, &record);
            m_reset_armed = false;
        }
    } else {
        m_stall_count = 0;
    }
    m_last_heartbeat = word;
}

void HestralCtrl::ResetStatistics() {
    if (m_config) m_config->ResetStatistics();
    ClearModcodCounts();
}

void HestralCtrl::SetModcodCrc8(uint16_t index, uint32_t value) {
    if (index < kHestralModcodCount) m_crc8_latest[index] = value;
}

void HestralCtrl::GetCrcErrCnt(void* argument) {
    EventArgs::Word map;
    uint32_t path = m_id & 0x30;
    Send(E_Event_GetModCodMap, path | 0xF, &map);
    m_combined_mask = m_allowed_modcods & (map.m_value | m_previous_map);
    m_previous_map = map.m_value;
    uint32_t crc8 = 0, crc32 = 0;
    for (uint32_t i = 0; i < kHestralModcodCount; ++i) {
        if (!(m_combined_mask & (1u << i))) continue;
        // A counter below its stored value was cleared or wrapped: all of it is new.
        crc32 += m_crc32_latest[i] >= m_crc32_previous[i] ? m_crc32_latest[i] - m_crc32_previous[i]
                                                          : m_crc32_latest[i];
        crc8 += m_crc8_latest[i] >= m_crc8_previous[i] ? m_crc8_latest[i] - m_crc8_previous[i]
                                                       : m_crc8_latest[i];
        m_crc32_previous[i] = m_crc32_latest[i];
        m_crc8_previous[i] = m_crc8_latest[i];
    }
    if (!argument) return;
    auto* reply = As<EventArgs::CrcErrCount>(argument);
    reply->m_crc8 = crc8;
    reply->m_crc32 = crc32;
}

// ---- Events ----

void HestralCtrl::OnSetMgr(void* argument) {
    if (argument && m_timer)
        m_timer->SetManager(
            static_cast<Timer::Manager*>(As<EventArgs::TimerManager>(argument)->m_manager));
}

void HestralCtrl::OnGetMgr(void* argument) {
    if (argument && m_timer)
        As<EventArgs::TimerManager>(argument)->m_manager = m_timer->GetManager();
}

void HestralCtrl::OnGetNcrAdjust(void* argument) {
    if (argument && m_config) As<EventArgs::Word>(argument)->m_value = m_config->GetNcrAdjust();
}

void HestralCtrl::OnGetBbPktsRx(void* argument) {
    if (argument && m_config) As<EventArgs::Word>(argument)->m_value = m_config->GetBbPacketsRx();
}

void HestralCtrl::OnSetupBtpRxQueue(void*) {
    if (m_config) m_config->SetBtpRxPriority();
}

void HestralCtrl::OnGetBbBytesRx(void* argument) {
    if (argument && m_config) As<EventArgs::Word>(argument)->m_value = m_config->GetBbBytesRx();
}

void HestralCtrl::OnGetDovkBytesRx(void* argument) {
    if (argument && m_config) As<EventArgs::Word>(argument)->m_value = m_config->GetDovkBytes();
}

void HestralCtrl::OnGetDovkPktsRx(void* argument) {
    if (argument && m_config) As<EventArgs::Word>(argument)->m_value = m_config->GetDovkPackets();
}

void HestralCtrl::OnGetModCodStat(void* argument) {
    if (argument && m_config)
        m_config->ReadRemoteModcodStats(As<EventArgs::ModcodStatBuffer>(argument)->m_buffer);
}

void HestralCtrl::OnNothing(void*) {}

void HestralCtrl::OnLoadHestral(void* argument) { LoadHestral(argument); }

void HestralCtrl::OnGetHestralNcr(void* argument) {
    if (!argument) return;
    auto* reply = As<EventArgs::HestralNcr>(argument);
    reply->m_ok = 1;
    if (!m_config) return;
    NcrStats stats;
    for (uint32_t i = 0; i < 14; ++i) stats.m_words[i] = reply->m_stats[i];
    m_config->GetNcrStats(stats);
    for (uint32_t i = 0; i < 14; ++i) reply->m_stats[i] = stats.m_words[i];
}

void HestralCtrl::OnGetNcrLlCount(void* argument) {
    if (argument && m_config)
        As<EventArgs::Word>(argument)->m_value = m_config->GetNcrLossLockCount();
}

void HestralCtrl::OnGetCrcErrCnt(void* argument) { GetCrcErrCnt(argument); }

void HestralCtrl::OnSetSof(void* argument) {
    if (m_dvbs2) {
        TraceLevelPrintf(4, "SetSOF sof[%d] rx[%d]\n", m_dvoffset, 0);
        m_dvoffset = 0;
        SetTpmFsd(0, 0);
    }
    if (argument) As<EventArgs::PaddedByte>(argument)->m_value = 1;
}

void HestralCtrl::OnSetTermFilter(void* argument) {
    if (argument && m_config)
        m_config->SetTermFilter(As<EventArgs::Word>(argument)->m_value, m_filter_mask);
}

void HestralCtrl::OnGetHdlcOctetErrs(void* argument) {
    if (!argument || !m_config) return;
    BbFrameStats stats;
    m_config->GetBbFrameStats(stats);
    As<EventArgs::Word>(argument)->m_value = stats.BadLength();
}

void HestralCtrl::OnGetHdlcLenErrs(void* argument) {
    if (!argument || !m_config) return;
    BbFrameStats stats;
    m_config->GetBbFrameStats(stats);
    As<EventArgs::Word>(argument)->m_value = stats.Missing();
}

void HestralCtrl::OnGetHdlcCrcErrs(void* argument) {
    if (!argument || !m_config) return;
    DovkStats stats;
    m_config->GetDovkStats(stats);
    As<EventArgs::Word>(argument)->m_value = stats.m_words[3];
}

void HestralCtrl::OnGetFllDac(void* argument) {
    if (argument && m_config)
        As<EventArgs::Dac16>(argument)->m_value = static_cast<uint16_t>(m_config->GetField(42));
}

void HestralCtrl::OnSetMcastCtrl(void* argument) {
    if (!argument || !m_config) return;
    auto* record = As<EventArgs::McastCtrl>(argument);
    TraceLevelPrintf(0, "SetMcastCtrl(Channel = %d, Mask = %x)\r\n",
                     static_cast<int>(record->m_bitmap), record->m_base);
    m_config->SetMcastBase(record->m_base);
    m_config->SetMcastEnable(record->m_bitmap);
    m_config->SetMcastSelect(record->m_enable);
}

void HestralCtrl::OnSetMcastCtrlQueue(void* argument) {
    if (argument && m_config) m_config->SetMcastSelect(As<EventArgs::Word>(argument)->m_value);
}

void HestralCtrl::OnHstrlIsOn(void*) { CheckSopcId(); }

void HestralCtrl::OnHstrlSwReset(void*) {
    if (m_config) m_config->ClearSwReset();
}

void HestralCtrl::OnSetNcrDac(void*) { WriteNcrDac(); }

void HestralCtrl::OnSetHestralDid(void*) { SetDidFromBoard(); }

void HestralCtrl::OnIsDvbs2(void* argument) {
    if (argument) m_dvbs2 = As<EventArgs::PaddedByte>(argument)->m_value != 0;
}

void HestralCtrl::OnGetMcastRmtCnt(void* argument) {
    if (argument && m_config) As<EventArgs::Word>(argument)->m_value = m_config->GetMcastRmtCount();
}

void HestralCtrl::OnGetMcastTotalCnt(void* argument) {
    if (argument && m_config)
        As<EventArgs::Word>(argument)->m_value = m_config->GetMcastTotalCount();
}

void HestralCtrl::OnScpcSetMteBtp(void* argument) {
    if (argument && m_config) m_config->SetBtpMask(As<EventArgs::PaddedByte>(argument)->m_value);
}

void HestralCtrl::OnSetConfModcodBitMap(void* argument) {
    if (argument) m_allowed_modcods = As<EventArgs::Word>(argument)->m_value;
}

// ---- Families ----

void YltraHestralCtrl::ReloadFamilyOptions(Options* options) {
    Group* dvbs2 = FindGroup(options, "DVBS2");
    GroupGetUInt(dvbs2, "ncr_m_ticks", &m_ncr_m_ticks, m_ncr_m_ticks);
    GroupGetUInt(dvbs2, "ncr_m_ticks_maintain", &m_ncr_m_ticks_maintain, m_ncr_m_ticks_maintain);
    Group* transec = FindGroup(options, "TRANSEC");
    GroupGetUInt(transec, "enc_flag", &m_outroute_decryption, 0);
    if (m_outroute_decryption)
        GroupGetUInt(transec, "outroute_firmware_transec", &m_outroute_decryption, 1);
    for (uint16_t& count : m_sof_lock_counts) count = 4;
}

void YltraHestralCtrl::SetTpmFsd(uint32_t a, uint32_t b) {
    if (m_config) m_config->SetTpmFsd(a + b);
}

bool YltraHestralCtrl::ImageFile(char* file, size_t size) {
    BoardCtrl* owner = m_owner;
    BoardQueries* queries = GetBoardQueries();
    const char* name = "Fpga_YltraRmt_Tx_2S60_06";
    if (owner && owner->GetUpstreamMode() == 2)
        name = queries && queries->GetModelNumber() == 129 ? "Fpga_Lumex_Tx_2S130_04"
                                                           : "Fpga_YltraRmt_Tx_2S60_07";
    return NamedImage(file, size, name);
}

void YltraHestralCtrl::LogLoading(const char* image) {
    std::string name(image);
    name.resize(name.size() -
                std::strlen(kImageSuffix) * (name.size() > std::strlen(kImageSuffix)));
    TraceLevelPrintf(0, "\nLoading Hestral image=%s\n", name.c_str());
}

void YltraHestralCtrl::AfterImageLoad(bool loaded) {
    // A failed load leaves the block in reset.
    if (loaded && m_config) m_config->ReleaseSwReset();
}

void YltraHestralCtrl::BeforeNcrDac() {
    if (m_config) m_config->SetDecryptEnable(m_outroute_decryption != 0 ? 1 : 0);
}

void YltraHestralCtrl::AfterLoad() {
    SetDidFromBoard();
    CheckSopcId();
}

void KelvraHestralCtrl::ReloadFamilyOptions(Options* options) {
    Group* dvbs2 = FindGroup(options, "DVBS2");
    GroupGetUInt(dvbs2, "ncr_m_ticks", &m_ncr_m_ticks, 10);
    GroupGetInt(dvbs2, "dvoffset", &m_dvoffset, 0);
    for (uint16_t& count : m_sof_lock_counts) count = 16;
}

void KelvraHestralCtrl::SetTpmFsd(uint32_t a, uint32_t) {
    if (m_config) m_config->SetTpmFsd(a);
}

void KelvraHestralCtrl::PrepareImageLoad() {
    if (m_config) m_config->RunSsramTest();
}

void KelvraHestralCtrl::ResetStatistics() {
    HestralCtrl::ResetStatistics();
    m_spare = 0;
}

bool KelvraHestralCtrl::ImageFile(char* file, size_t size) {
    bool tdma = m_owner && m_owner->GetUpstreamMode() == 2;
    return NamedImage(file, size, tdma ? "Fpga_Tarvix_TxRx_3C40_06" : "Fpga_Tarvix_TxRx_3C40_05");
}

void KelvraHestralCtrl::LogLoading(const char* image) {
    std::string name(image);
    name.resize(name.size() -
                std::strlen(kImageSuffix) * (name.size() > std::strlen(kImageSuffix)));
    TraceLevelPrintf(0, "\nLoading Hestral image =%s\n", name.c_str());
}

void KelvraHestralCtrl::AfterImageLoad(bool loaded) {
    if (!loaded) TraceLevelPrintf(0, "Hestral programming failed...\n");
    if (m_config) m_config->ReleaseSwReset();
}

void KelvraHestralCtrl::SendFalseLock() { Send(E_Event_MonitorFalseLock, DEV_RX1_RXCTRL, nullptr); }

void VornaHestralCtrl::ReloadFamilyOptions(Options* options) {
    Group* dvbs2 = FindGroup(options, "DVBS2");
    GroupGetUInt(dvbs2, "ncr_m_ticks", &m_ncr_m_ticks, 10);
    GroupGetUInt(dvbs2, "ncr_m_ticks_maintain", &m_ncr_m_ticks_maintain, m_ncr_m_ticks_maintain);
    GroupGetInt(dvbs2, "dvoffset", &m_dvoffset, 0);
    for (uint16_t& count : m_sof_lock_counts) count = 16;
}

void VornaHestralCtrl::SetTpmFsd(uint32_t a, uint32_t) {
    if (m_config) m_config->SetTpmFsd(a);
}

void VornaHestralCtrl::ResetStatistics() {
    HestralCtrl::ResetStatistics();
    m_spare = 0;
}

uint8_t VornaHestralCtrl::ImageType() {
    uint32_t path = m_id & 0x30;
    if (path == 0x20) {
        TracePrintf("Loading Hestral image 1\n");
        return 2;
    }
    if (path == 0x30) {
        TracePrintf("Loading Hestral image 2\n");
        return 3;
    }
    TraceLevelPrintf(0, "Unknown Hestral image ID\n");
    return 2;
}

bool VornaHestralCtrl::ImageFile(char* file, size_t size) {
    EventArgs::FpgaPrefix prefix;
    Send(E_Event_GetFPGAPrefixString, DEV_COMMON_EXT, &prefix);
    prefix.m_text[sizeof prefix.m_text - 1] = '\0';
    return NamedImage(file, size, prefix.m_text);
}

void VornaHestralCtrl::LogSuccess(const char* file, const char*) {
    TraceLevelPrintf(0, "Hestral Program -- Success. Loaded hestral image: %s\n", file);
}

void VornaHestralCtrl::AfterImageLoad(bool loaded) {
    if (!loaded) TraceLevelPrintf(0, "Hestral programming failed...\n");
    if (!m_config) return;
    m_config->ReleaseSwReset();
    m_config->EnableRxPdm();
}

void VornaHestralCtrl::SendFalseLock() {
    Send(E_Event_MonitorFalseLock, (m_id & 0x30) | 0xF, nullptr);
}

// ---- Device ----

HestralDevice::~HestralDevice() {
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

bool HestralDevice::Create(Options* options) {
    m_options = options;
    if (m_control) return m_config != nullptr;
    HestralCtrl* control = nullptr;
    HestralConfig* config = nullptr;
    switch (m_family) {
        case 1:
            control = new (std::nothrow) YltraHestralCtrl(m_owner, m_id);
            config = new (std::nothrow) YltraHestralConfig(m_id);
            break;
        case 4:
            control = new (std::nothrow) KelvraHestralCtrl(m_owner, m_id);
            config = new (std::nothrow) KelvraHestralConfig(m_id);
            break;
        case 6:
            control = new (std::nothrow) VornaHestralCtrl(m_owner, m_id);
            config = new (std::nothrow) VornaHestralConfig(m_id);
            break;
        default:
            break;
    }
    if (!control || !config) {
        delete control;
        delete config;
        return false;
    }
    control->SetConfig(config);
    m_control = control;
    m_config = config;
    return true;
}

bool HestralDevice::Configure() {
    if (!m_options || !m_control) return false;
    m_control->Reload(m_options);
    return true;
}

bool HestralDevice::RegisterCommands() { return m_control && Controller()->RegisterCommands(); }

bool HestralDevice::RegisterEvents() {
    if (!m_control) return false;
    m_control->RegisterEvents();
    return true;
}

bool HestralDevice::SubscribeEvents() {
    if (!m_control) return false;
    m_control->SubscribeEvents();
    return true;
}

bool HestralDevice::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

bool HestralDevice::ActivateTimer() {
    if (m_control && Controller()->GetTimer())
        Controller()->GetTimer()->Start(HestralCtrl::kTickMs);
    return true;
}

Device* CreateHestralDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    // Another family has no soft processor of these kinds; it keeps the placeholder.
    if (family != 1 && family != 4 && family != 6)
        return CreatePlaceholderDevice(owner, id, family);
    return new (std::nothrow) HestralDevice(owner, id, family);
}

}  // namespace Morvane
