/*
 * Turns one TDMA frame's slot assignments into a page of timed events in memory shared with the
 * firmware. BuildConfigurations derives carrier, burst and IQ band records from the SI tables;
 * AddBurst fills m_slots with commands that point at those records by index; ProcessFrame writes
 * both to the next free page, closes the frame and hands the page over. The device must be
 * configured before frames can be written, and slots are added ahead of their frame, which empties
 * them once handed over. Frame sequence, page retries and key line timing live in one process-wide
 * builder, not in the controller.
 */
#include "tx/burst/burst_event_ctrl.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "board/si_table_parser.h"
#include "drivers/fpga/fpga_node_seam.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "messages/records/si_tables.h"
#include "mgmt/console_command.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane {

using namespace Burst;

namespace {

// Layout of a command word: time bits 32 to 41 in bits 0 to 9, carrier index in bits 10 to 15,
// fake flag in bit 16, carrier change in bit 17, burst index in bits 18 to 23.
constexpr uint32_t kCarrierChangeBit = 1u << 17;
constexpr uint32_t kFakeBit = 1u << 16;
constexpr uint32_t kSlotIndexFields = (0x3Fu << 18) | (0x3Fu << 10);
// Keeps bits 0 to 5, which SetSBFreqOffset sets, and bits 8 to 10, which UpdateBandCode sets.
constexpr uint32_t kBc4PageMask = 0x73F;
constexpr int64_t kKeyLineGap = 1300;
constexpr int64_t kEndMargin = 2000;

// One frame builder for the process, whichever controller runs it.
struct FrameBuilder {
    bool m_first_frame = true;
    uint16_t m_last_frame = 0;
    bool m_key_line_first = true;
    uint16_t m_key_line_expected = 0;
    uint32_t m_busy_retries = 0;
    // Earliest time, before m_fsd_adjust is added, at which the key line may be switched off: the
    // last slot's end plus a gap, or a point just behind the last end of frame.
    int64_t m_key_line_next = 0;
    uint32_t m_trigger_count = 0;
};
FrameBuilder g_builder;

// Used when no port is given, so m_carrier_port can be called without a null check.
BurstCarrierPort g_no_carriers;

// The context is the controller that ConfigureCommon registered, so the destructor has to remove
// the command before the object goes.
int Btp(void* context, Console::Session* session, int argc, const char* const argv[]) {
    if (argc < 0 || !context || !session) return 0;
    static_cast<BurstEventCtrl*>(context)->BtpCommand(session, argc, argv);
    return 0;
}

// Divides by four and holds at 7 from 28 up: 13 gives 3 and 27 gives 6, while 32 would come out as
// 0 without the first test.
uint8_t BandCode3(uint8_t value) { return value / 2 >= 14 ? 7 : (value >> 2) & 7; }

// The slot time a ready burst event carries.
uint64_t EventTime(uint32_t command, uint32_t data) {
    // Bits 32 to 41 come from the command and the rest from the data word: time bits of 1 with
    // data 0x640 give 0x100000640.
    return (static_cast<uint64_t>(command & 0x3FF) << 32) | data;
}

uint64_t At(int64_t time) { return NcrAdd(0, time); }

}  // namespace

// ---------------------------------------------------------------- life cycle

BurstEventCtrl::BurstEventCtrl(ExtIntf* facade, BurstCarrierPort* carriers, FpgaNodeSeam* nodes)
    : Interface(facade ? facade->Owner() : nullptr, 0),
      m_ext(facade),
      m_carrier_port(carriers ? carriers : &g_no_carriers),
      m_nodes(nodes ? nodes : DefaultFpgaNodes()) {
    m_acq_burst.m_slot_id = 0;
}

BurstEventCtrl::~BurstEventCtrl() {
    if (m_owner) m_owner->UnsubscribeEvent(E_Event_GetRefClock, m_id);
    if (m_base) m_nodes->Munmap(m_base, m_mapped);
    if (m_fd >= 0) m_nodes->Close(m_fd);
    if (m_btp_registered) ConsoleRemoveCommand("btp");
    m_notify1.Release();
    m_notify2.Release();
    m_events.clear();
}

// The builder outlives any controller, so a test that makes a new one would otherwise inherit the
// last frame number and key line time.
void BurstEventCtrl::ResetFrameBuilderForTest() { g_builder = FrameBuilder(); }

bool BurstEventCtrl::SubscribeEvents() {
    return m_owner && m_owner->SubscribeEvent(E_Event_GetRefClock, m_id);
}

bool BurstEventCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

void BurstEventCtrl::ResetCarrierPowers() {
    for (CarrierRecord& record : m_carriers)
        record.m_ucp_power = static_cast<float>(m_default_ucp_power);
}

bool BurstEventCtrl::ConfigureDevice() { return ConfigureCommon(); }

// Can be called again: the console command and the open node are kept, while the area's address
// and size are read anew and the area is mapped afresh. A failure after the open leaves m_fd in
// place for the next call.
bool BurstEventCtrl::ConfigureCommon() {
    if (!m_btp_registered)
        m_btp_registered =
            ConsoleRegisterCommand(0xEFFFFFFE, &Btp, this, "btp", "Burst Controller", false);
    if (m_fd < 0) {
        m_fd = m_nodes->Open(FPGA_NODE_RCS_MAC, O_RDWR);
        if (m_fd < 0) {
            int error = errno;
            TraceLevelPrintf(0, "Fatal Error - Could not open device \"%s\": %d %s\n",
                             FPGA_NODE_RCS_MAC, error, strerror(error));
            return false;
        }
    }
    // The module copies its whole record, five words, whatever we read of it.
    uint8_t info[RCS_MAC_INFO_SIZE] = {};
    if (m_nodes->Ioctl(m_fd, RCS_MAC_IOCTL_INFO, info) < 0) {
        TraceLevelPrintf(0, "\n Failed to get rcs_mac_info  \n");
        return false;
    }
    m_rcs_mac_info.m_physical_address = LoadBe32(info + RCS_MAC_INFO_ADDRESS);
    m_rcs_mac_info.m_second = LoadBe32(info + RCS_MAC_INFO_ADDRESS2);
    m_rcs_mac_info.m_size = LoadBe32(info + RCS_MAC_INFO_AREA_SIZE);
    if (m_base) {
        m_nodes->Munmap(m_base, m_mapped);
        m_base = nullptr;
    }
    // Four pages must fit, or the writer would pass the mapping's end.
    void* area = MAP_FAILED;
    if (m_rcs_mac_info.m_size >= RCS_MAC_AREA_SIZE) {
        area = m_nodes->Mmap(m_rcs_mac_info.m_size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd,
                             static_cast<off_t>(m_rcs_mac_info.m_physical_address));
    } else {
        errno = EINVAL;
    }
    if (area == MAP_FAILED) {
        TraceLevelPrintf(0, "\nFailed to MMAP, Error: %s\n", strerror(errno));
        return false;
    }
    m_base = static_cast<uint8_t*>(area);
    // Kept apart from m_rcs_mac_info, which the next call overwrites before the old mapping is
    // released with its own length.
    m_mapped = m_rcs_mac_info.m_size;
    for (size_t i = 0; i < kPageCount; ++i) m_pages[i] = m_base + i * kPageStride;
    TraceLevelPrintf(3,
                     "BurstEventCtrl::ConfigureDevice pa[0x%x] bep0[0x%x] bep1[0x%x] bep2[0x%x] "
                     "bep3[0x%x]\n",
                     m_rcs_mac_info.m_physical_address, m_rcs_mac_info.m_physical_address,
                     m_rcs_mac_info.m_physical_address + 0x4008u,
                     m_rcs_mac_info.m_physical_address + 0x8010u,
                     m_rcs_mac_info.m_physical_address + 0xC018u);
    InitPages();
    if (m_ext) {
        m_ext->EnableDMA();
        m_ext->SetInrouteFrameDuration(kFrameTicks);
    }
    return true;
}

// Null pages are passed over, so a reset can come before the area is mapped. Writing starts again
// at page 0.
void BurstEventCtrl::InitPages() {
    for (uint8_t* page : m_pages)
        if (page) PageWriter::MarkFree(page);
    m_page_index = 0;
}

// Null options are allowed and leave each group null. m_vorna must be settled before this runs, as
// it chooses the default skip time and whether ProcessFrame returns early to the traffic carrier.
bool BurstEventCtrl::ReloadCommon(Options* options) {
    m_options = options;
    Group* modem = options ? options->GetGroup("MODEM_PARAMETERS", false) : nullptr;
    Group* odu = options ? options->GetGroup("ODU", false) : nullptr;
    Group* plan = options ? options->GetGroup("TIMEPLAN", false) : nullptr;
    GroupGetUInt(modem, "btp_req_delay", m_btp_req_delay, 404936);
    GroupGetUInt(odu, "ook_cutoff_frequency_Hz", m_ook_cutoff_hz, 1350000000);
    GroupGetBool(odu, "enable_ook_in_bet", m_enable_ook_in_bet, false);
    bool key_line = false;
    GroupGetBool(odu, "tx_key_line_enable", key_line, false);
    GroupGetUInt(odu, "buc_pa_warm_up_ticks", m_buc_pa_warm_up_ticks, 45900);

    m_key_line_enabled = m_ext && m_ext->IsTxKeyLineCapable() && key_line;
    if (m_key_line_enabled)
        m_buc_pa_warm_up_ticks = std::max<uint32_t>(m_buc_pa_warm_up_ticks, 800);
    if (m_ext) m_ext->Odu_SetTxExtDisStatus(m_key_line_enabled ? 0 : 1);
    TraceLevelPrintf(0, "%s::%d\n", "bool Morvane::BurstEventCtrl::Reload(const Options*)", 217);

    m_carrier_port->Reload(options);
    m_carrier_port->SetNotifyCallbacks(
        new MemberCallback1<BurstEventCtrl, unsigned int>(this, &BurstEventCtrl::OnNotify1),
        new MemberCallback1<BurstEventCtrl, unsigned int>(this, &BurstEventCtrl::OnNotify2));

    GroupGetUInt(plan, "skip_time", m_skip_time, m_vorna ? 18900 : 40500);
    m_skip_time_applies = !m_vorna;

    // Keeps the warm-up at least 800 ticks longer than the skip time whenever the two are close,
    // so key line on and carrier change do not fall nearly together. With a skip time of 40500,
    // 40000 becomes 41600 and 40600 becomes 41400; the default 45900 stays.
    if (m_key_line_enabled) {
        const uint32_t warm = m_buc_pa_warm_up_ticks;
        if (warm < m_skip_time && m_skip_time - warm <= 799)
            m_buc_pa_warm_up_ticks += 1600;
        else if (warm >= m_skip_time && warm - m_skip_time <= 799)
            m_buc_pa_warm_up_ticks += 800;
    }
    TraceLevelPrintf(0, "Skip slot time %d ncr ticks (btpReq %d)\n", static_cast<int>(m_skip_time),
                     static_cast<int>(m_btp_req_delay));
    return true;
}

// ---------------------------------------------------------------- configurations

bool BurstEventCtrl::BuildConfigurations(uint8_t si_table_id) {
    // All three tables are needed; if one is missing, the old records and counts stay as they
    // were.
    SCT* sct = m_si_parser ? m_si_parser->GetSct(si_table_id) : nullptr;
    FCT* fct = m_si_parser ? m_si_parser->GetFct(si_table_id) : nullptr;
    TCT* tct = m_si_parser ? m_si_parser->GetTct(si_table_id) : nullptr;
    if (!sct || !fct || !tct) return false;

    m_carrier_count = 0;
    m_burst_count = 0;
    if (!m_carrier_port->AddCarriers(sct, fct, tct)) return false;
    if (m_ext) m_ext->SetInrouteFrameDuration(sct->m_inrouteDuration);

    bool built = true;
    for (uint16_t inroute : sct->m_inroutes) {
        if (m_carrier_count >= kCarriers) {
            TraceLevelPrintf(4, "BuildConfigurations: inroute %u past %zu carriers skipped\n",
                             inroute, kCarriers);
            break;
        }
        const FCT::Frame* frame = fct->FindInroute(inroute);
        if (!frame) {
            TraceLevelPrintf(4, "BuildConfigurations: inroute %u not in the FCT\n", inroute);
            // The record is not counted, so the next inroute reuses it and the table has no holes.
            continue;
        }
        CarrierRecord& carrier = m_carriers[m_carrier_count];
        for (const FCT::TimeslotGroup& group : frame->m_groups) {
            const TCT::TimeslotEntry* entry = tct->FindTimeslot(group.m_timeslotId);
            if (!entry) {
                TraceLevelPrintf(4, "BuildConfigurations: time slot %u not in the TCT\n",
                                 group.m_timeslotId);
                continue;
            }
            const uint32_t type = entry->m_upstreamModeType;
            // 0 is an acquisition slot, 1 and 3 are traffic. Another type ends this inroute's
            // groups, but the carrier is still counted with what was found so far.
            if (type != 0 && type != 1 && type != 3) {
                TraceLevelPrintf(0, "Unknown payload type\n");
                break;
            }
            if (m_burst_count >= kBursts) {
                TraceLevelPrintf(4, "BuildConfigurations: time slot %u past %zu bursts skipped\n",
                                 group.m_timeslotId, kBursts);
                continue;
            }
            const uint16_t length = BurstLengthSymbols(
                entry->m_blockSize, entry->m_fec, entry->m_modulation, entry->m_pilot_block_len,
                entry->m_pilot_period, entry->m_spread);
            if (length == 0) {
                // Every figure below divides by it.
                TraceLevelPrintf(0,
                                 "BuildConfigurations: time slot %u has no burst length (block "
                                 "size %u, modulation %u, pilot %u of %u)\n",
                                 group.m_timeslotId, entry->m_blockSize, entry->m_modulation,
                                 entry->m_pilot_block_len, entry->m_pilot_period);
                // Goes on to the other time slots so that each bad one is traced; the build fails
                // after the loops.
                built = false;
                continue;
            }
            // Each inroute and time slot pair gets its own burst record, even when two inroutes
            // share a time slot, so band code and frequency offset can differ by inroute. The
            // index must fit the 6-bit field of the command.
            const uint8_t index = static_cast<uint8_t>(m_burst_count);
            BurstRecord& burst = m_bursts[m_burst_count++];
            burst.m_slot_id = entry->m_id;
            burst.m_bc_1 =
                BurstWord1(entry->m_fec, entry->m_modulation, entry->m_blockSize, entry->m_spread);
            burst.m_bc_2 = BurstWord2(entry->m_pilot_block_len, entry->m_pilot_period, length);
            burst.m_bc_3 = BurstWord3(entry->m_pilot_init, entry->m_pilot_polynomial);
            uint8_t band = 0;
            m_carrier_port->GetBandCode(band, inroute);
            burst.m_bc_4 = BurstWord4(0, false, BandCode3(band));

            const uint32_t symbol_rate =
                entry->m_spread ? entry->m_symbolRate * entry->m_spread : entry->m_symbolRate;
            if (type == 0) {
                carrier.m_acq_burst_index = index;
                carrier.m_acq_slot_id = entry->m_id;
                carrier.m_acq_burst_offset = entry->m_burstOffset;
                carrier.m_acq_slot_duration = entry->m_timeslotDuration;
                carrier.m_symbol_rate = symbol_rate;
            } else {
                carrier.m_traffic_burst_index = index;
                carrier.m_traffic_slot_id = entry->m_id;
                carrier.m_traffic_burst_offset = entry->m_burstOffset;
                carrier.m_traffic_slot_duration = entry->m_timeslotDuration;
                carrier.m_symbol_rate = symbol_rate;
                // Whole bursts per second: 54000000 symbols per second at a length of 1000 symbols
                // give 54000.
                carrier.m_burst_rate = symbol_rate / length;
                if (m_ext) m_ext->SetAcqBurstOffset(entry->m_burstOffset);
            }
        }
        carrier.m_inroute_id = static_cast<int16_t>(inroute);
        uint32_t hz = 0;
        m_carrier_port->GetFrequency(inroute, hz);
        carrier.m_frequency_hz = hz;
        PopulateCarrierWords(carrier);
        ++m_carrier_count;
    }
    if (!built) return false;

    uint32_t frequencies[kCarriers];
    uint8_t bands[kCarriers] = {};
    for (uint32_t i = 0; i < m_carrier_count; ++i) frequencies[i] = m_carriers[i].m_frequency_hz;
    Burst::IqBand placed[kIqBands];
    for (size_t b = 0; b < kIqBands; ++b) placed[b] = {m_iq_bands[b].m_frequency_hz, false};
    AssignIqBands(frequencies, m_carrier_count, m_tx_band_select_cutoff, placed, bands);
    const size_t count = m_carrier_count < kIqBands ? m_carrier_count : 3;
    for (size_t b = 0; b < count; ++b) {
        IqBandRecord& band = m_iq_bands[b];
        band.m_frequency_hz = placed[b].m_frequency_hz;
        band.m_zero = 0;
        m_carrier_port->GetIQCalibration(band.m_frequency_hz, placed[b].m_high_band ? 1 : 0,
                                         band.m_i_dc_offset, band.m_q_dc_offset, band.m_iq_phase,
                                         band.m_iq_gain);
    }
    for (uint32_t i = 0; i < m_carrier_count; ++i) {
        CarrierRecord& carrier = m_carriers[i];
        carrier.m_iq_band = bands[i];
        // The words were formed before the band was known.
        carrier.m_cw_4 = (carrier.m_cw_4 & 0x3FFFFFFF) | static_cast<uint32_t>(bands[i] & 3) << 30;
    }
    return true;
}

// The rate as a fraction of 108000000 with 28 fraction bits: 54000000 gives 0x08000000, one half.
// The shift is done in 64 bits, since the shifted rate needs far more than 32.
uint32_t BurstEventCtrl::RateWord(const CarrierRecord& record) const {
    return static_cast<uint32_t>((uint64_t{record.m_symbol_rate} << 28) / 108000000u);
}

// Writes the records as they stand, four words each at index times four, which fits uint8_t up to
// record 63 (63 * 4 + 3 = 255). Outside fake slots, this is how changes made by SetSBFreqOffset
// and UpdateBandCode reach the page.
void BurstEventCtrl::WriteConfigurations(PageWriter& page) {
    for (uint32_t i = 0; i < m_carrier_count; ++i) {
        const CarrierRecord& c = m_carriers[i];
        const uint32_t words[4] = {c.m_cw_1, c.m_cw_2, c.m_cw_3, c.m_cw_4};
        for (uint32_t w = 0; w < 4; ++w)
            page.PutConfig(Space::kCarrier, false, static_cast<uint8_t>(i * 4 + w), words[w]);
    }
    for (uint32_t i = 0; i < m_burst_count; ++i) {
        const BurstRecord& b = m_bursts[i];
        const uint32_t words[4] = {b.m_bc_1, b.m_bc_2, b.m_bc_3, b.m_bc_4 & kBc4PageMask};
        for (uint32_t w = 0; w < 4; ++w)
            page.PutConfig(Space::kBurst, false, static_cast<uint8_t>(i * 4 + w), words[w]);
    }
    for (uint32_t b = 0; b < kIqBands; ++b) {
        const IqBandRecord& band = m_iq_bands[b];
        if (band.m_frequency_hz == 0) continue;
        const uint32_t words[4] = {
            static_cast<uint32_t>(band.m_i_dc_offset) << 16 | band.m_q_dc_offset,
            static_cast<uint32_t>(band.m_iq_phase) << 16 | band.m_iq_gain, band.m_zero, 0};
        for (uint32_t w = 0; w < 4; ++w)
            page.PutConfig(Space::kRegister, false, static_cast<uint8_t>(b * 4 + w), words[w]);
    }
}

// ---------------------------------------------------------------- slots

BurstEventCtrl::CarrierRecord* BurstEventCtrl::FindCarrier(int16_t inroute_id, size_t* index) {
    // kCarriers stands for not found. Inroute 0 selects the first record, whatever id that record
    // holds.
    size_t found = kCarriers;
    if (inroute_id == 0) {
        found = 0;
    } else {
        for (size_t i = 0; i < kCarriers && found == kCarriers; ++i)
            if (m_carriers[i].m_inroute_id == inroute_id) found = i;
    }
    if (found == kCarriers) return nullptr;
    if (index) *index = found;
    return &m_carriers[found];
}

// Fills one entry of m_slots for the frame being prepared; nothing reaches the page until
// ProcessFrame. The last call that finds its carrier decides m_traffic_mode, so the order of calls
// matters.
void BurstEventCtrl::AddBurst(uint32_t slot, bool acquisition, uint64_t time, int16_t inroute_id,
                              uint16_t flags) {
    if (slot >= kSlots) {
        TraceLevelPrintf(4, "AddBurst: slot %u past %zu skipped\n", slot, kSlots);
        return;
    }
    SlotRecord& record = m_slots[slot];
    record.m_inroute_id = inroute_id;
    size_t index = 0;
    CarrierRecord* carrier = FindCarrier(inroute_id, &index);
    // The entry's m_valid is left as it was, which after a frame was handed over is false, so
    // ProcessFrame passes it over.
    if (!carrier) return;

    uint32_t command = static_cast<uint32_t>(index & 0x3F) << 10;
    uint32_t offset;
    if (!acquisition) {
        command |= static_cast<uint32_t>(carrier->m_traffic_burst_index & 0x3F) << 18;
        if (flags & 0x20) command |= 1u << 29;
        offset = carrier->m_traffic_burst_offset;
        record.m_duration = carrier->m_traffic_slot_duration;
        record.m_burst_rate = carrier->m_burst_rate;
        record.m_traffic = 1;
        if (flags & 0x04) {
            command |= kFakeBit;
            // Works on copies, so the plan's own records stay untouched while the fake slot uses
            // altered carrier words. There is one such copy per controller: a second fake slot in
            // the same frame replaces the first one's words.
            m_acq_carrier = *carrier;
            PopulateFakeAcqCarrierConfig(m_acq_carrier);
            m_acq_burst = m_bursts[carrier->m_traffic_burst_index % kBursts];
            m_traffic_mode = false;
            offset += m_acq_carrier.m_to;
        } else {
            m_last_traffic_slot = static_cast<uint16_t>(slot);
            m_traffic_mode = true;
        }
    } else {
        command |= static_cast<uint32_t>(carrier->m_acq_burst_index & 0x3F) << 18;
        offset = carrier->m_acq_burst_offset;
        record.m_duration = carrier->m_acq_slot_duration;
        record.m_burst_rate = carrier->m_acq_slot_duration;
        m_traffic_mode = false;
        record.m_traffic = 0;
    }
    m_carrier_port->SetTrafficMode(m_traffic_mode);
    record.m_offset = offset;
    // The adjusted time is split in two: the high bits join the command, the low word goes in
    // m_time, and EventTime puts them back together.
    const uint64_t at = NcrAdd(time, int64_t{m_fsd_adjust} + offset);
    record.m_command = command | NcrHigh(at);
    record.m_time = NcrLow(at);
    record.m_valid = true;
}

void BurstEventCtrl::MarkDebugSlot(uint32_t slot, uint64_t time) {
    if (slot >= kSlots) {
        TraceLevelPrintf(4, "MarkDebugSlot: slot %u past %zu skipped\n", slot, kSlots);
        return;
    }
    SlotRecord& record = m_slots[slot];
    record.m_debug = true;
    // A valid slot already has its time from AddBurst. Otherwise only the time is set and m_valid
    // stays false, so the slot loop does not send it.
    if (!record.m_valid) {
        const uint64_t at = NcrAdd(time, 0);
        record.m_command = (record.m_command & ~0x3FFu) | NcrHigh(at);
        record.m_time = NcrLow(at);
    }
}

void BurstEventCtrl::SetSBFreqOffset(int16_t inroute_id, uint8_t offset, bool flag) {
    size_t index = 0;
    CarrierRecord* carrier = FindCarrier(inroute_id, &index);
    if (!carrier) return;
    // The offset takes 5 bits and the flag bit 5, so an offset of 0x25 without the flag is stored
    // as 5. The change waits in the record until the configurations are next written.
    BurstRecord& burst = m_bursts[carrier->m_traffic_burst_index % kBursts];
    const uint32_t old = burst.m_bc_4 & 0x1F;
    if (old != (offset & 0x1Fu))
        TraceLevelPrintf(5, "SetSBFreqOffset offset[%d], inroute[%d] idx[%d]\n", offset, inroute_id,
                         static_cast<int>(carrier->m_traffic_burst_index));
    burst.m_bc_4 = (burst.m_bc_4 & ~0x3Fu) | (offset & 0x1Fu) | (flag ? 1u << 5 : 0u);
}

void BurstEventCtrl::UpdateBandCode(int16_t inroute_id) {
    CarrierRecord* carrier = FindCarrier(inroute_id, nullptr);
    if (!carrier) return;
    uint8_t band = 0;
    m_carrier_port->GetBandCode(band, static_cast<uint16_t>(inroute_id));
    BurstRecord& burst = m_bursts[carrier->m_traffic_burst_index % kBursts];
    // Only bits 8 to 10 change: a band value of 13 becomes code 3, stored as 0x300.
    burst.m_bc_4 = (burst.m_bc_4 & ~0x700u) | static_cast<uint32_t>(BandCode3(band)) << 8;
}

bool BurstEventCtrl::IsKeyLineActive() const {
    return m_ext && m_ext->IsTxKeyLineCapable() && m_key_line_enabled;
}

bool BurstEventCtrl::GetBandCode(uint8_t& out, uint16_t inroute_id) {
    m_carrier_port->GetBandCode(out, inroute_id);
    return true;
}

bool BurstEventCtrl::IsInroutePowerValid(uint32_t inroute_id) {
    return m_carrier_port->IsPowerValid(inroute_id);
}

// 0 also stands for an inroute with no record. Unlike in FindCarrier, id 0 does not select the
// first record. Fractions are cut off.
int16_t BurstEventCtrl::GetInrouteCarrierPower(uint16_t inroute_id) {
    for (const CarrierRecord& record : m_carriers)
        if (static_cast<uint16_t>(record.m_inroute_id) == inroute_id)
            return static_cast<int16_t>(record.m_ucp_power);
    return 0;
}

// DMA is held off while the pages are marked free and the index returns to 0.
void BurstEventCtrl::ResetBurstController() {
    if (m_ext) m_ext->DisableDMA();
    InitPages();
    if (m_ext) m_ext->EnableDMA();
}

// ---------------------------------------------------------------- frames

void BurstEventCtrl::PutCarrierChange(PageWriter& page, uint32_t slot_command, uint64_t time,
                                      bool fake) {
    // Takes just the two indexes from the slot's command; its flags and time are dropped and the
    // change's own time is put in.
    uint32_t command = (slot_command & kSlotIndexFields) | kCarrierChangeBit | NcrHigh(time);
    if (fake) command |= kFakeBit;
    if (page.Put(command, NcrLow(time))) ++m_stats.m_frequency_hops;
}

// Builds one page in a fixed order: registers, configurations, carrier changes and slots, end of
// frame. The order matters because a slot's command refers to carrier and burst words by index.
// Returns false when no page was handed over; true also covers a frame skipped through
// m_skip_next_frame.
bool BurstEventCtrl::ProcessFrame(uint8_t si_table_id, uint16_t frame, uint64_t time, uint32_t,
                                  uint32_t, uint32_t, uint32_t, uint32_t, bool extra,
                                  uint32_t extra_value) {
    FrameBuilder& s = g_builder;
    SCT* sct = m_si_parser ? m_si_parser->GetSct(si_table_id) : nullptr;
    const int64_t frame_ticks = sct ? static_cast<int64_t>(sct->m_inrouteDuration) : 0;

    // 1. The sequence of frames.
    if (s.m_first_frame) {
        s.m_first_frame = false;
    } else if (frame != s.m_last_frame + 1) {
        // Compared unwrapped: 0 after 65535 adds a gap of none but is noted.
        m_stats.m_missed += static_cast<uint16_t>(frame - s.m_last_frame - 1);
        // Frame 13 after frame 10 adds 2 to m_missed and notes frame 12.
        m_stats.m_gap_frame = static_cast<uint16_t>(frame - 1);
    }
    s.m_last_frame = frame;
    if (m_key_line_enabled) {
        if (s.m_key_line_first)
            s.m_key_line_first = false;
        else if (frame != s.m_key_line_expected)
            s.m_key_line_next = -frame_ticks;
        // Wraps from 65535 to 0, so the rollover does not count as a break here, unlike in the
        // sequence test above.
        s.m_key_line_expected = static_cast<uint16_t>(frame + 1);
    }

    // 2.
    if (m_skip_next_frame) {
        // Holds for one frame only, and comes after the sequence is recorded, so the next frame
        // sees no gap.
        m_skip_next_frame = false;
        return true;
    }
    if (!m_pages[0]) return false;

    // 3. A page the firmware has consumed.
    uint8_t* base = m_pages[m_page_index];
    while (!PageIsFree(PageWriter::Header(base))) {
        // The first four busy tries in a row give the frame up; the fifth resets the controller,
        // which frees the pages, and goes on with this frame at page 0.
        if (++s.m_busy_retries < 5) {
            ++m_stats.m_dropped;
            m_stats.m_last_dropped = frame;
            return false;
        }
        s.m_busy_retries = 0;
        ++m_stats.m_resets;
        ResetBurstController();
        base = m_pages[m_page_index];
    }
    s.m_busy_retries = 0;
    m_page_index = (m_page_index + 1) % kPageCount;
    // One event kept back: a full page still ends its frame.
    PageWriter page(base, 1);

    // 4. Registers.
    page.PutConfig(Space::kRegister, false, kRegFrameNumber, frame);
    if (extra) page.PutConfig(Space::kRegister, false, kRegExtra, extra_value);
    // The two registers below carry this one time, high bits and low word; it lies m_btp_req_delay
    // ticks ahead of the frame time.
    const uint64_t request = NcrAdd(time, -static_cast<int64_t>(m_btp_req_delay));
    page.PutConfig(Space::kRegister, false, kRegBtpTimeHigh, NcrHigh(request));
    page.PutConfig(Space::kRegister, false, kRegBtpTimeLow, NcrLow(request));

    // 5, 6. The configurations, when they changed.
    if (m_si_table_id != si_table_id) {
        if (!BuildConfigurations(si_table_id)) return false;
        WriteConfigurations(page);
        // Set after a successful build, so a failed one is tried again at the next frame.
        m_si_table_id = si_table_id;
        m_config_changed = false;
    }
    if (m_carrier_port->TakeConfigChanged()) {
        // Only the carrier words are formed again; burst and band records go out as they stand.
        for (uint32_t i = 0; i < m_carrier_count; ++i) PopulateCarrierWords(m_carriers[i]);
        WriteConfigurations(page);
    }

    // 7. Back to the last traffic carrier before the frame starts.
    const int64_t t = static_cast<int64_t>(time);
    if (m_traffic_mode && m_skip_time_applies) {
        const SlotRecord& last = m_slots[m_last_traffic_slot % kSlots];
        const uint64_t at = NcrAdd(time, -frame_ticks);
        PutCarrierChange(page, last.m_command, at, false);
        m_last_cc_inroute = last.m_inroute_id;
        if (m_key_line_enabled) s.m_key_line_next = t - frame_ticks + kKeyLineGap;
    }

    // 8. The slots.
    const int64_t warm = m_buc_pa_warm_up_ticks;
    const int64_t skip = m_skip_time;
    uint32_t last_index = m_si_parser ? m_si_parser->GetLastSlotIndex() : 0;
    if (last_index >= kSlots) {
        TraceLevelPrintf(4, "ProcessFrame: last slot %u past %zu\n", last_index, kSlots);
        last_index = kSlots - 1;
    }
    bool changed_in_loop = false;
    bool any_valid = false;
    // Describes the last valid slot only, whereas fake_written stays set once any slot was fake.
    bool last_traffic = false;
    bool fake_written = false;
    for (uint32_t i = 0; i <= last_index; ++i) {
        const SlotRecord& slot = m_slots[i];
        if (!slot.m_valid) continue;
        any_valid = true;
        last_traffic = slot.m_traffic != 0;
        const uint64_t slot_time = EventTime(slot.m_command, slot.m_time);
        const int64_t st = static_cast<int64_t>(slot_time);
        const bool fake = (slot.m_command & kFakeBit) != 0;
        // Decides which event is written first: the key line goes on warm ticks ahead of the slot
        // and the carrier change comes skip ticks ahead, so the longer lead goes first. With 45900
        // and 40500 that is the key line.
        const bool key_line_on_first = warm > skip;
        auto key_line_on = [&] {
            if (!m_key_line_enabled || m_key_line_on) return;
            const uint64_t at = At(st + m_fsd_adjust - warm);
            page.Put(Burst::KeyLineCommand(false, true, at), NcrLow(at));
            m_key_line_on = true;
        };
        // Drops the key line only if the pause leaves room to warm up again. With m_key_line_next
        // at 10000 and a warm-up of 45900, a slot at 60000 is 50000 away, so it goes off; a slot
        // at 50000 keeps it on. The difference is read as a signed 32-bit number, so a slot
        // shortly before that time counts as negative.
        if (m_key_line_enabled && m_key_line_on &&
            static_cast<int32_t>(static_cast<uint32_t>(st - s.m_key_line_next)) > warm) {
            const uint64_t at = At(s.m_key_line_next + m_fsd_adjust);
            page.Put(Burst::KeyLineCommand(true, false, at), NcrLow(at));
            m_key_line_on = false;
        }
        if (key_line_on_first) key_line_on();
        if (fake) {
            // The altered words are written under the plan's own indexes, with the argument that
            // WriteConfigurations leaves false set to true, and ahead of the carrier change that
            // refers to them.
            const CarrierRecord& c = m_acq_carrier;
            const uint32_t carrier = (slot.m_command >> 10) & 0x3F;
            const uint32_t burst = (slot.m_command >> 18) & 0x3F;
            const uint32_t cw[4] = {c.m_cw_1, c.m_cw_2, c.m_cw_3, c.m_cw_4};
            for (uint32_t w = 0; w < 4; ++w)
                page.PutConfig(Space::kCarrier, true, static_cast<uint8_t>(carrier * 4 + w), cw[w]);
            const BurstRecord& b = m_acq_burst;
            const uint32_t bc[4] = {b.m_bc_1, b.m_bc_2, b.m_bc_3, b.m_bc_4 & kBc4PageMask};
            for (uint32_t w = 0; w < 4; ++w)
                page.PutConfig(Space::kBurst, true, static_cast<uint8_t>(burst * 4 + w), bc[w]);
            PutCarrierChange(page, slot.m_command, NcrAdd(slot_time, -skip), true);
            m_last_cc_inroute = slot.m_inroute_id;
            changed_in_loop = true;
            fake_written = true;
        } else if (!changed_in_loop || slot.m_inroute_id != m_last_cc_inroute) {
            // Neighbouring slots on one inroute share a change. The first valid slot gets one even
            // if the change ahead of the loop chose the same carrier.
            PutCarrierChange(page, slot.m_command, NcrAdd(slot_time, -skip), false);
            m_last_cc_inroute = slot.m_inroute_id;
            changed_in_loop = true;
        }
        if (!key_line_on_first) key_line_on();
        // A slot of 1600 ticks moves this to 2900 past the slot's start.
        if (m_key_line_enabled) s.m_key_line_next = st + slot.m_duration + kKeyLineGap;
        page.Put(slot.m_command, slot.m_time);
    }

    // 9. Where the frame ends and the key line with it.
    int64_t end = s.m_key_line_next;
    // As an unsigned difference, a key line time later than t wraps to a huge value and passes the
    // test below too. Only when it lies within warm ticks before t does the frame end there: t at
    // 100000, the key line time at 70000 and a warm-up of 45900 leave end at 70000.
    const uint64_t since = static_cast<uint64_t>(t) - static_cast<uint64_t>(s.m_key_line_next);
    if (since > static_cast<uint64_t>(warm)) {
        // Without the key line and outside traffic mode the end moves skip ticks further back:
        // with 40500 it is 42500 before t.
        if (!m_key_line_enabled)
            end = m_traffic_mode ? t - kEndMargin : t - skip - kEndMargin;
        else
            end = t - std::max(warm, skip) - kEndMargin;
        if (any_valid && last_traffic && !fake_written) end = t - kEndMargin;
    }
    if (m_key_line_enabled) {
        if (end > s.m_key_line_next) {
            if (m_key_line_on && (!any_valid || !last_traffic) && !fake_written &&
                static_cast<int32_t>(static_cast<uint32_t>(end - s.m_key_line_next)) > warm) {
                const uint64_t at = At(s.m_key_line_next + m_fsd_adjust);
                page.Put(Burst::KeyLineCommand(true, false, at), NcrLow(at));
                m_key_line_on = false;
            }
            // Both branches leave m_key_line_next later than end, so a key line drop at that time
            // in the next frame is dated behind this end of frame.
            s.m_key_line_next = end + 1000;
        } else {
            s.m_key_line_next = fake_written ? end + 1000 : s.m_key_line_next + 1000;
        }
    }

    // 10.
    const uint16_t end_frame = static_cast<uint16_t>(frame + 1);
    const uint64_t end_at = At(end + m_fsd_adjust);
    page.PutReserved(EndOfFrameCommand(!m_key_line_enabled, end_frame, end_at), NcrLow(end_at));

    // 11, 12.
    TriggerFirmware(page, base, end_frame);
    s.m_trigger_count = (s.m_trigger_count + 1) % 16;
    for (SlotRecord& slot : m_slots) slot = SlotRecord();
    // Reached only by frames that were handed over; refused or skipped ones do not kick the
    // watchdog.
    if (m_ext) m_ext->WatchdogKick(m_ext->IsTxInhibited() ? 1 : 0);
    return true;
}

void BurstEventCtrl::TriggerFirmware(PageWriter& page, uint8_t* base, uint16_t end_frame) {
    if (page.Refused())
        TraceLevelPrintf(0, "TriggerFirmware: %u events past the page's end dropped\n",
                         page.Refused());
    // Must stay the last write to the page: from here it belongs to the firmware until it is
    // marked free again.
    page.HandOver(end_frame);
    if (!m_show_burst_events) return;
    TraceLevelPrintf(0, "TriggerFirmware [%d] [%d] [0x%x]\n",
                     static_cast<int>(g_builder.m_trigger_count), static_cast<int>(page.Words()),
                     end_frame);
    for (uint32_t e = 0; e < page.Words() / 2; ++e) {
        // Past the 4-byte header each event takes 8 bytes, command then data: event 3 starts at
        // byte 28.
        const uint8_t* at = base + 4 + e * 8;
        TraceLevelPrintf(0, "p[%p] c[0x%x] d[0x%x]\n", static_cast<const void*>(at), LoadBe32(at),
                         LoadBe32(at + 4));
    }
    m_show_burst_events = false;
}

// ---------------------------------------------------------------- creation

BurstEventCtrl* CreateBurstEventCtrl(uint32_t family, ExtIntf* facade, BurstCarrierPort* carriers) {
    // The caller gets a new object to delete, or null for a family not listed.
    switch (family) {
        case 1:
            return new YltraBurstEventCtrl(facade, carriers);
        case 4:
            return new KelvraBurstEventCtrl(facade, carriers);
        case 6:
            return new VornaBurstEventCtrl(facade, carriers);
        default:
            return nullptr;
    }
}

}  // namespace Morvane
