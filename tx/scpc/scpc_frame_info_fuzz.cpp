// The hub's carrier information as it may arrive: any inroute id, frequency
// bits (NaN, infinities, beyond 32 bits), symbol rate, FEC type, spreading,
// modulation and blocks per frame, applied through the event, with the local
// frequency offset, the console test mode, spectral inversion and the
// up-conversion as they come, then the timer steps and test patterns that
// follow. Nothing may crash, convert out of range or divide by zero.
//
// Input: byte 0 the flags (bit 0 the console test mode, bit 1 spectral
// inversion, bit 2 no LFO device, bit 3 a receive-only modem); two bytes the
// up-conversion in MHz; then records of a flag byte (bit 0 forced, bits 1-3
// what follows: 0 nothing, 1 ten 100 ms steps, 2 a second step, 3 PN, 4 CW,
// 5 single sideband, 6 a reconfiguration, 7 the patterns ended), the LFO's
// offset (32 bits) and the record's fields in order, big-endian (the
// frequency as the 64 bits of a double).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/test_support.h"
#include "tx/scpc/scpc_tx_test_support.h"

namespace {

using Morvane::Testing::FuzzReader;

double DoubleOf(uint64_t bits) {
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float FloatOf(uint32_t bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace Args = Morvane::EventArgs;
    Morvane::Testing::SilenceTraces();
    FuzzReader in{data, size};
    uint8_t flags = in.Byte();
    std::string up = std::to_string(in.Word());
    Morvane::Testing::ScpcPeerAnswers().m_lfo_present = (flags & 4) == 0;
    {
        Morvane::Testing::ScpcAnswers answers = Morvane::Testing::ScpcPeerAnswers();
        Morvane::Testing::ScpcRig rig((flags & 8) == 0);
        Morvane::Testing::ScpcPeerAnswers() = answers;
        rig.m_options.SetValue("FREQ_TRANS", "up_translation", up.c_str());
        rig.m_board->ReloadDevices();
        Morvane::YltraScpcTxCtrl* ctrl = rig.Ctrl();
        if (!ctrl) return 0;
        Args::Byte cli{static_cast<uint8_t>(flags & 1)};
        rig.Send(E_Event_SetTxCLIEna, &cli);
        ctrl->SetSpecInv((flags & 2) != 0);
        uint32_t now = 5000;
        for (int records = 0; !in.Empty() && records < 64; ++records) {
            uint8_t op = in.Byte();
            Morvane::Testing::ScpcPeerAnswers().m_lfo_offset = static_cast<int32_t>(in.Word32());
            Args::ScpcCarrierInfo info;
            info.m_inroute_id = static_cast<int32_t>(in.Word32());
            uint64_t high = in.Word32();
            info.m_frequency_hz = DoubleOf(high << 32 | in.Word32());
            info.m_frame_length_ms = FloatOf(in.Word32());
            info.m_symbol_rate = in.Word32();
            info.m_block_count = in.Word32();
            info.m_fec_type = static_cast<uint16_t>(in.Word());
            info.m_spreading_factor = static_cast<uint16_t>(in.Word());
            info.m_modulation = static_cast<uint16_t>(in.Word());
            info.m_blocks_per_frame = in.Word32();
            Args::ScpcUpdtFrmeInfo request{&info, static_cast<uint8_t>(op & 1)};
            rig.Send(E_Event_ScpcUpdtFrmeInfo, &request);
            switch ((op >> 1) & 7) {
                case 1:
                    for (int step = 0; step < 10; ++step) ctrl->OnTick(now += 100);
                    break;
                case 2:
                    ctrl->OnTick(now += 1000);
                    break;
                case 3:
                    rig.Send(E_Event_SetBER, nullptr);
                    break;
                case 4:
                    rig.Send(E_Event_SetCW, nullptr);
                    break;
                case 5:
                    ctrl->SsbOn((op & 16) != 0);
                    break;
                case 6:
                    ctrl->Reconfigure();
                    break;
                case 7:
                    rig.Send(E_Event_UnsetBER, nullptr);
                    rig.Send(E_Event_UnsetCW, nullptr);
                    rig.Send(E_Event_UnsetSSBPattern, nullptr);
                    break;
                default:
                    break;
            }
            Args::Double phase;
            rig.Send(E_Event_GetUCPPhaseInc, &phase);
            rig.m_port.Take();
            Morvane::Testing::ScpcPeerLog().clear();
            Morvane::Testing::ScpcWaits().clear();
        }
    }
    Morvane::ResetTraceDefaults();
    return 0;
}
