#include "oob/mesh/oob_mesh.h"

#include <cmath>
#include <cstring>

#include "board/board_queries.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "oob/mesh/mesh_stats.h"
#include "oob/remote/oob_remote.h"

namespace Morvane {

void OOBTrailer::Store(uint8_t* at) const {
    for (uint32_t i = 0; i < kWords; ++i) StoreBe32(at + 4 * i, m_word[i]);
}

OOBTrailer OOBTrailer::Load(const uint8_t* at) {
    OOBTrailer trailer;
    for (uint32_t i = 0; i < kWords; ++i) trailer.m_word[i] = LoadBe32(at + 4 * i);
    return trailer;
}

namespace OOB {

namespace {

constexpr char kReleaser[] = "oob-mesh";
constexpr uint32_t k24Bits = 0xFFFFFF;
// The raw word 8 bits the trailer keeps: the CRC bit and the status bits 26
// and 27 to 31.
constexpr uint32_t kStatusBits = OOBTrailer::kCrcGood | (1u << 26) | 0xF8000000u;

const ParamDef kMeshParams[Mesh::kParamCount] = {
    {"min_bursts_to_get_into_mesh", Value(int32_t{3})},
    {"min_bursts_to_stay_in_mesh", Value(int32_t{1})},
    {"bring_down_mesh", Value(int32_t{0})},
    {"mesh_check_timeout", Value(int32_t{1})},
    {"in_mesh_check_countdown", Value(int32_t{20})},
};

uint32_t Negate24(uint32_t value) { return (0u - (value & k24Bits)) & k24Bits; }

int32_t SignExtend24(uint32_t value) {
    value &= k24Bits;
    return static_cast<int32_t>(value << 8) >> 8;
}

Group* FindGroup(Options* options, const char* name) {
    return options ? options->FindGroup(name) : nullptr;
}

}  // namespace

Mesh::Mesh(const uint32_t* tx_state)
    : Protocol("OOB-Mesh"),
      Timer::Periodic("mesh_check_timer"),
      m_txstate(tx_state),
      m_params(kParamCount, m_values, kMeshParams) {
    m_params.ResetToDefaults();
    m_check_period = static_cast<uint32_t>(kMeshParams[kMeshCheckTimeout].m_default.AsInt());
    m_check_countdown = static_cast<uint32_t>(kMeshParams[kInMeshCheckCountdown].m_default.AsInt());
}

Mesh::~Mesh() = default;

uint32_t Mesh::RxCode(uint32_t modtype, uint32_t spreading) {
    if (modtype == 2) return 4;
    if (modtype != 0) return 3;
    switch (spreading) {
        case 2:
            return 5;
        case 4:
            return 6;
        case 8:
            return 7;
        case 16:
            return 8;
        default:
            return 2;
    }
}

bool Mesh::Reload(Options* options, uint32_t rx_len, uint32_t trailer_pos) {
    m_rx_len = rx_len;
    m_trailer_pos = trailer_pos;
    const BoardQueries* board = GetBoardQueries();
    m_address = static_cast<uint16_t>(board ? board->GetSerialNumber() : 0);

    Group* inroute = FindGroup(options, "HOME_INROUTE");
    GroupGetUInt(inroute, "aperture_acq", m_aperture_acq, 256);
    GroupGetUInt(inroute, "aperture_traffic", m_aperture_traffic, 8);
    GroupGetUInt(inroute, "num_traffic_slots", m_num_traffic_slots, 1);
    Group* modem = FindGroup(options, "MODEM_PARAMETERS");
    GroupGetUInt(modem, "rx2_modtype", m_rx2_modtype, 1);
    GroupGetUInt(modem, "rx2_symrate", m_rx2_symrate, 0);
    GroupGetUInt(modem, "rx2_spreading_factor", m_rx2_spreading_factor, 1);
    if (m_rx2_symrate != 0) m_fo_scale = static_cast<float>(m_rx2_symrate) / 1048576.0f;
    m_rate_step = (m_rx2_symrate + 256) >> 9;
    m_rx_code = RxCode(m_rx2_modtype, m_rx2_spreading_factor);

    if (Group* ucp = FindGroup(options, "UCP")) {
        m_params.Reset();
        m_params.Load(ucp);
    }

    Group* mesh = FindGroup(options, "OOB-Mesh");
    GroupGetUInt(mesh, "mesh_check_timeout", m_check_period, 1);
    GroupGetUInt(mesh, "in_mesh_check_countdown", m_check_countdown, 20);

    if (IsActive()) Deactivate();
    return true;
}

void Mesh::Release(MssgBuf* buffer) { MssgBuf::Release(buffer, kReleaser); }

uint32_t Mesh::Centre(uint32_t raw, uint32_t slot) const {
    if (slot == 0) return ((raw & 0xFFFF) + m_aperture_acq / 2 - 0x10000) & k24Bits;
    return ((raw & 0xFFF) + m_aperture_traffic / 2 - 0x1000) & k24Bits;
}

uint32_t Mesh::ScaleFo(uint32_t fo) const {
    // A wide symbol rate may scale past 32 bits: saturate before the cut.
    double scaled = static_cast<double>(SignExtend24(fo)) * static_cast<double>(m_fo_scale);
    scaled = std::fmax(std::fmin(scaled, 2147483647.0), -2147483648.0);
    return static_cast<uint32_t>(static_cast<int32_t>(scaled)) & k24Bits;
}

bool Mesh::BuildTrailer(MssgBuf* buffer, const uint8_t* raw, OOBTrailer& trailer) {
    const OOBTrailer words = OOBTrailer::Load(raw);
    trailer.m_word[0] = words.m_word[0];
    trailer.m_word[1] = Negate24(words.m_word[1]);
    trailer.m_word[2] = words.m_word[2] & 0xFFF;
    trailer.m_word[3] = Centre(words.m_word[3], trailer.m_word[2]);
    trailer.m_word[4] = words.m_word[4] & 0x3F;
    trailer.m_word[5] = words.m_word[5] & 0x3FF;
    trailer.m_word[6] = words.m_word[6];
    trailer.m_word[7] = words.m_word[7] & 0xFFF;
    trailer.m_word[8] = words.m_word[8] & kStatusBits;
    if (!buffer->Append(OOBTrailer::kSize)) return false;
    trailer.Store(buffer->Data() + buffer->m_length - OOBTrailer::kSize);
    return true;
}

bool Mesh::IsForUs(MssgBuf* buffer, const uint8_t* raw, OOBTrailer& trailer) {
    const uint16_t address = LoadBe16(buffer->Data());
    const bool test_data = address >= 0x7FF8 && address <= 0x7FFB;
    if ((address & kHubBound) == 0 && !test_data) return (address & 0x7FFF) == m_address;

    const uint32_t state = m_txstate ? *m_txstate : kTxOff;
    if (state == kTxAcquired || state == kTxMesh) {
        ++m_own_bursts;
        trailer.m_word[1] = ScaleFo(trailer.m_word[1]);
        trailer.Store(buffer->Data() + buffer->m_length);
        m_source.m_status = LoadBe32(raw);
        m_source.m_frequency_offset = LoadBe32(raw + 4);
        m_source.m_slot = LoadBe32(raw + 8);
        m_source.m_timing_offset = LoadBe32(raw + 12);
    }
    return false;
}

bool Mesh::PushUp(MssgBuf* buffer) {
    if (!buffer) return false;
    if (buffer->m_length < kRxWord) {
        Release(buffer);
        return true;
    }
    if (buffer->m_headroom + m_rx_len > MssgBuf::kDataSize) {
        ConsolePrintf("OOB: Mesh: buffer too small!\n");
        Release(buffer);
        return true;
    }
    // The receiver delivers what it heard: a burst short of the burst length,
    // or whose status words lie past it, has nothing sound to pass up.
    const uint32_t received = buffer->m_length;
    if (received < m_rx_len || m_rx_len < kRxWord ||
        received < uint64_t{m_trailer_pos} + OOBTrailer::kSize) {
        TracePrintf("OOB: Mesh: packet too small!\n");
        Release(buffer);
        return true;
    }
    uint8_t raw[OOBTrailer::kSize];
    std::memcpy(raw, buffer->Data() + m_trailer_pos, sizeof raw);
    buffer->m_length = m_rx_len;
    (void)buffer->StripFront(kRxWord);

    OOBTrailer trailer;
    if (!BuildTrailer(buffer, raw, trailer) || trailer.IsAcquisition()) {
        Release(buffer);
        return true;
    }
    if (!trailer.CrcGood()) {
        ++m_crc_errors;
        Release(buffer);
        return true;
    }
    buffer->m_length -= OOBTrailer::kSize;
    if (buffer->m_length < kMinFrame) {
        TracePrintf("OOB: Mesh: packet too small!\n");
        Release(buffer);
        return true;
    }
    if (!IsForUs(buffer, raw, trailer)) {
        Release(buffer);
        return true;
    }

    const uint16_t sender = LoadBe16(buffer->Data() + 2) & 0x7FFF;
    if (m_ota) m_ota->CountRx(buffer->m_length, buffer->Data()[4]);
    const bool taken = m_upper && m_upper->PushUp(buffer);
    if (m_debug_on && m_debug && sender != 0) m_debug->CountRx(taken, sender);
    return taken;
}

void Mesh::OnTimeout(uint32_t) { OnMeshCheckTimer(); }

void Mesh::OnMeshCheckTimer() {
    m_check_elapsed += m_check_period;
    if (m_check_elapsed >= m_check_countdown) {
        m_report.m_own_bursts = m_own_bursts;
        m_report.m_crc_errors = m_crc_errors;
        if (m_countdown_listener) m_countdown_listener(m_report);
        m_check_elapsed = 0;
    }
    if (m_tick_listener) m_tick_listener(m_source);

    m_measurement.m_status = m_source.m_status;
    uint32_t fo = m_source.m_frequency_offset;
    if (fo & 0x8000) fo &= k24Bits;
    m_measurement.m_frequency_offset = ScaleFo(Negate24(fo));
    m_measurement.m_slot = m_source.m_slot & 0xFFF;
    m_measurement.m_timing_offset = Centre(m_source.m_timing_offset, m_measurement.m_slot);
}

}  // namespace OOB
}  // namespace Morvane
