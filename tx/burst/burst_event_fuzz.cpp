// The burst-event controller over SI tables and time plans as the hub may
// send them: any inroute ids, slot references, payload types, codes, pilot
// figures, spread factors, rates and offsets; then slots at any index, flags
// and time, frames in any order, FSD adjusts, superburst offsets, busy and
// consumed pages. Nothing may be written outside the four pages, divide by
// zero or convert out of range.
//
// Input: byte 0 the board (bits 0-1 family Kelvra, Vorna, Yltra, Yltra with
// the key line; bit 2 OOK in the table), two bytes the warm-up ticks, two the
// skip time; the SCT (frame ticks as 32 bits, a count and 16-bit ids), the
// FCT (a count; per frame its id, a count and slot ids, and the carrier
// group's answers for it), the TCT (a count; per entry its fields); the rest
// are operations, one byte each with its arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/device.h"
#include "board/device_ids.h"
#include "board/ext_intf.h"
#include "foundation/options/options.h"
#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "tx/burst/burst_event_test_support.h"

namespace {

using Morvane::Testing::FuzzReader;

class Queries : public Morvane::BoardQueries {
  public:
    int GetBoardFamily() const override { return m_family; }
    int GetModelNumber() const override { return m_model; }
    uint32_t GetSerialNumber() const override { return 1; }
    const char* GetAssemblyPartNumber() const override { return "1000-0921-01"; }
    int GetSubFunctionalId() const override { return 0; }
    bool IsDemod2Active() const override { return false; }
    bool IsTxKeyLineCapable() const override { return m_model == 132; }
    int m_family = 4;
    int m_model = 133;
};

// Every other device: takes each event and answers nothing.
class Quiet : public Morvane::Device {
  public:
    using Device::Device;
    bool Create(Options*) override { return true; }
    bool Configure() override { return true; }
    bool RegisterCommands() override { return true; }
    bool RegisterEvents() override { return true; }
    bool SubscribeEvents() override { return true; }
    bool HandleEvent(uint32_t, void*) override { return true; }
};

Morvane::Device* MakeQuiet(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Quiet(owner, id, family);
}

uint64_t Time(FuzzReader& in) {
    const uint64_t high = in.Byte() & 0x3;
    return high << 40 | static_cast<uint64_t>(in.Byte()) << 32 | in.Word32();
}

void Tables(FuzzReader& in, Morvane::Testing::BurstSiTables& si,
            Morvane::Testing::BurstCarriers& carriers) {
    si.m_sct.m_inrouteDuration = in.Word32();
    for (uint32_t n = in.Byte() % 72; n > 0; --n) si.m_sct.m_inroutes.push_back(in.Word());
    for (uint32_t n = in.Byte() % 72; n > 0; --n) {
        const uint16_t id = static_cast<uint16_t>(in.Word());
        std::vector<uint8_t> slots;
        for (uint32_t k = in.Byte() % 6; k > 0; --k) slots.push_back(in.Byte());
        si.AddFrame(id, slots);
        Morvane::Testing::BurstCarriers::Carrier& c = carriers.m_carriers[id];
        c.m_ndiv = static_cast<uint16_t>(in.Word());
        c.m_fdiv = in.Word32();
        c.m_a1 = in.Byte();
        c.m_a2 = in.Byte();
        c.m_a3 = in.Byte();
        c.m_hz = in.Word32();
        c.m_band = in.Byte();
    }
    static const uint32_t kSpreads[] = {0, 1, 2, 4, 8, 16, 32, 0xFFFFFFFF};
    for (uint32_t n = in.Byte() % 20; n > 0; --n) {
        TCT::TimeslotEntry e;
        e.m_id = in.Byte();
        e.m_symbolRate = in.Word32();
        e.m_timeslotDuration = in.Word32();
        e.m_upstreamModeType = in.Byte() % 5;
        e.m_blockSize = in.Byte() % 5;
        e.m_fec = in.Byte() % 10;
        e.m_burstOffset = in.Word32();
        e.m_spread = kSpreads[in.Byte() % 8];
        e.m_modulation = in.Byte() % 5;
        e.m_pilot_period = static_cast<uint16_t>(in.Word());
        e.m_pilot_block_len = in.Byte();
        e.m_pilot_polynomial = static_cast<uint16_t>(in.Word());
        e.m_pilot_init = static_cast<uint16_t>(in.Word());
        si.m_tct.m_timeslots[e.m_id] = e;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        Morvane::Testing::SilenceTraces();
        return true;
    }();
    (void)once;
    FuzzReader in{data, size};
    const uint8_t board = in.Byte();
    Queries queries;
    static const int kFamilies[] = {4, 6, 1, 1};
    queries.m_family = kFamilies[board & 3];
    queries.m_model = (board & 3) == 3 ? 132 : queries.m_family == 6 ? 146 : 133;
    Morvane::SetBoardQueries(&queries);
    for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
        BoardCtrl::SetDeviceCreator(id, &MakeQuiet);
    BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &Morvane::CreateExtDevice);

    Options options;
    options.SetValue("ODU", "tx_key_line_enable", "1");
    options.SetValue("ODU", "enable_ook_in_bet", board & 4 ? "1" : "0");
    options.SetValue("ODU", "buc_pa_warm_up_ticks", std::to_string(in.Word() * 2).c_str());
    options.SetValue("TIMEPLAN", "skip_time", std::to_string(in.Word() * 2).c_str());
    BoardCtrl* owner = BoardCtrl::GetInstance(nullptr);
    owner->Init(&options);
    owner->ReloadDevices();
    auto* ext = static_cast<Morvane::ExtDevice*>(owner->GetDevice(DEV_COMMON_EXT))->Facade();

    Morvane::Testing::BurstSiTables si;
    Morvane::Testing::BurstCarriers carriers;
    Morvane::Testing::BurstNodes nodes;
    Tables(in, si, carriers);
    std::unique_ptr<Morvane::BurstEventCtrl> ctrl;
    if (queries.m_family == 1)
        ctrl = std::make_unique<Morvane::YltraBurstEventCtrl>(ext, &carriers, &nodes);
    else if (queries.m_family == 6)
        ctrl = std::make_unique<Morvane::VornaBurstEventCtrl>(ext, &carriers, &nodes);
    else
        ctrl = std::make_unique<Morvane::KelvraBurstEventCtrl>(ext, &carriers, &nodes);
    ctrl->SetSiParser(&si);
    ctrl->Reload(&options);
    ctrl->ConfigureDevice();

    for (int steps = 0; !in.Empty() && steps < 4000; ++steps) {
        switch (in.Byte() % 13) {
            case 0: {
                const uint32_t slot = in.Word() % 2100;
                const uint8_t kind = in.Byte();
                const uint64_t time = Time(in);
                const auto inroute = static_cast<int16_t>(in.Word());
                ctrl->AddBurst(slot, kind & 1, time, inroute, static_cast<uint16_t>(in.Word()));
                break;
            }
            case 1: {
                const uint8_t id = in.Byte() % 3;
                const auto frame = static_cast<uint16_t>(in.Word());
                const uint64_t time = Time(in);
                const uint8_t extra = in.Byte();
                ctrl->ProcessFrame(id, frame, time, 0, 0, 0, 0, 0, extra & 1, in.Word32());
                break;
            }
            case 2: {
                const uint32_t slot = in.Word() % 4096;
                ctrl->MarkDebugSlot(slot, Time(in));
                break;
            }
            case 3:
                ctrl->SetFsdAdjust(static_cast<int32_t>(in.Word32()));
                break;
            case 4: {
                const auto inroute = static_cast<int16_t>(in.Word());
                const uint8_t offset = in.Byte();
                ctrl->SetSBFreqOffset(inroute, offset, in.Byte() & 1);
                break;
            }
            case 5:
                ctrl->UpdateBandCode(static_cast<int16_t>(in.Word()));
                break;
            case 6: {
                const uint8_t page = in.Byte();
                if (page & 4)
                    nodes.Hold(page % 4);
                else
                    nodes.Consume(page % 4);
                break;
            }
            case 7:
                si.m_last_slot = static_cast<uint16_t>(in.Word());
                break;
            case 8:
                ctrl->BuildConfigurations(in.Byte() % 3);
                break;
            case 9:
                carriers.m_changed = true;
                break;
            case 10:
                ctrl->ClearConfigId();
                break;
            case 11:
                ctrl->SetSkipNextFrame();
                break;
            default:
                ctrl->ResetBurstController();
                break;
        }
        if (!nodes.GuardsIntact()) abort();
    }
    ctrl.reset();
    owner->Release();
    ConsoleClearCommands();
    BoardCtrl::ResetDeviceCreatorsForTest();
    Morvane::SetBoardQueries(nullptr);
    return 0;
}
