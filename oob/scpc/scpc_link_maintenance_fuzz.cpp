// Link-maintenance segments into the SCPC return layer, on a board whose
// transmit and LFO devices are the bench's stand-ins and with the hub's SI
// tables of group 1, version 1 loaded. The input is a series of items, an
// operation byte and its operands; by its low two bits:
//   0: a length byte and that many bytes, handed over as they stand;
//   1: a message built from the operands (flags, inroute, HDLC address,
//      initial and maximum power, PO, FO, a count of other DIDs), coded in
//      segments of which a mask byte picks the ones handed over, each cut to
//      a length byte's count when that is not 0; flags: bit 0 this DID, bit
//      1 in the network, bit 2 a UCP record, bit 3 a version differs;
//   2: a tick or pull by the high bits: 1 s, 250 ms, 100 ms, 50 ms, a pull,
//      a push, the SI version moved on, Reload;
//   3: the stand-ins by the high bits: console control, mobile mute, the two
//      corrections in progress, the LFO's availability, the network key, the
//      demodulator lock.
// After each input every buffer is back in the pool, none released twice.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "board/board_ctrl.h"
#include "board/device_ids.h"
#include "board/ext_intf.h"
#include "board/state/rx_only_mode.h"
#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/report_event.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/dvbrcs/dvbrcs_messages.h"
#include "messages/hub_timing/hub_timing_messages.h"
#include "messages/records/si_tables.h"
#include "mgmt/remote_lock.h"
#include "oob/remote/remote_hardware.h"
#include "oob/scpc/scpc_rtn_remote.h"
#include "oob/testing/remote_fixture.h"

namespace {

using namespace Morvane;
using Bytes = std::vector<uint8_t>;
using Lm = LinkMaintenanceMsg_14_0;

// Traps by itself rather than through assert, so a broken rule stops the run at that spot even in
// a build that defines NDEBUG.
void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Claims the full length as written, so a caller that looks at the count sees a success while
// nothing is printed.
class Quiet : public Writable {
  public:
    int Write(const char*, uint32_t length) override { return static_cast<int>(length); }
};
int NoConsole(const char*, ...) { return 0; }
void NoPost(uint32_t, uint32_t, uint32_t, const char*, va_list) {}

// Gives the protocol objects a timer manager but schedules nothing. The layer's ticks come from
// the input, through direct calls of its OnTimer methods, which keeps a run repeatable.
class Timers : public Timer::Manager {
  public:
    Timers() : Manager("scpc-fuzz", 0) {}
    bool OnNextChanged() override { return true; }
};

// Takes every frame pushed down.
class Lower : public Protocol {
  public:
    Lower() : Protocol(Morvane::string("fuzz lower")) {}
    bool PushDown(MssgBuf* buffer) override {
        // Returning true means the frame was taken over, so it has to be released here.
        // SendControlMessage releases a frame itself only when the lower layer returns false.
        MssgBuf::Release(buffer, "fuzz lower");
        return true;
    }
};

struct Board {
    OOB::Testing::FixtureBoardQueries queries;
    Options options;
    BoardCtrl* board = nullptr;
    ExtIntf* facade = nullptr;
    OOB::Testing::StandInTxCtrl* tx = nullptr;
    OOB::Testing::StandInRxCtrl* rx = nullptr;
    OOB::Testing::StandInLfo* lfo = nullptr;
    // The coded SCT, FCT and TCT, in that order.
    Bytes tables[3];
};
Board* g_board = nullptr;

// Encode reads the room from length and leaves the size of the message there, so the vector is cut
// to it afterwards. A failed encoding gives an empty vector, which the segment loop takes as its
// end.
Bytes EncodeOf(Message& message) {
    Bytes bytes(8192);
    uint32_t length = static_cast<uint32_t>(bytes.size());
    if (!message.Encode(bytes.data(), &length)) return {};
    bytes.resize(length);
    return bytes;
}

void MakeTables(Board* b) {
    SCT sct;
    sct.m_inrouteGroupId = 1;
    sct.m_version = 1;
    sct.AddFrameId(1);
    sct.AddFrameId(2);
    SctRcsMsg sct_message(&sct);
    b->tables[0] = EncodeOf(sct_message);
    FCT fct;
    fct.m_inrouteGroupId = 1;
    fct.m_version = 1;
    for (uint16_t id : {uint16_t{1}, uint16_t{2}}) {
        auto frame = std::make_unique<FCT::Frame>();
        frame->m_id = id;
        // UpdateCarrierInfo multiplies this by 100, so frame 1 stands for 1.4 GHz and frame 2 for
        // 2.8 GHz.
        frame->m_cf = 14000000u * id;
        frame->m_dur = 3375000;
        frame->m_tc = 10;
        // id - 1 gives 0 for frame 1 and 1 for frame 2, the two ids that the timeslot entries get
        // below.
        frame->m_groups.push_back({static_cast<uint8_t>(id - 1), 9});
        fct.AddFrame(std::move(frame));
    }
    FctRcsMsg fct_message(&fct);
    b->tables[1] = EncodeOf(fct_message);
    TCT tct;
    tct.m_inrouteGroupId = 1;
    tct.m_version = 1;
    for (uint32_t i = 0; i < 2; ++i) {
        TCT::TimeslotEntry entry;
        TCT::InitTimeslotEntry(&entry);
        entry.m_id = static_cast<uint8_t>(i);
        entry.m_symbolRate = 512000;
        // UpdateCarrierInfo accepts slot type 2 only. Timeslot 0 can therefore yield a carrier,
        // while timeslot 1 drives the path that refuses the inroute.
        entry.m_upstreamModeType = i == 0 ? 2 : 1;
        entry.m_blockSize = 2;
        entry.m_fec = 3;
        entry.m_modulation = 1;
        tct.AddTimeslotEntry(entry);
    }
    TctRcsMsg tct_message(&tct);
    tct_message.SegmentTable();
    tct_message.SetSegmentIndex(0);
    b->tables[2] = EncodeOf(tct_message);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Testing::SilenceTraces();
    Testing::WatchPoolComplaints();
    SetEventReportSinks({&NoConsole, &NoPost});
    // Static because its address is handed over and is used long after this function has returned.
    static Quiet quiet;
    SetConsoleOutput(&quiet);
    SetLocalNMDID(NMDID(1234, 133));
    // The LFO log goes under a root of its own, never into the host's /tmp.
    static Testing::TempSysRoot root("mrv_scpc_fuzz");
    std::filesystem::create_directories(root.Dir() + "/tmp");
    static Board board;
    g_board = &board;
    SetBoardQueries(&board.queries);
    for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
        BoardCtrl::SetDeviceCreator(id, &OOB::Testing::MakeStandInDevice);
    BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &CreateExtDevice);
    board.options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_scpc");
    board.board = BoardCtrl::GetInstance(nullptr);
    Check(board.board && board.board->Init(&board.options) && board.board->ReloadDevices());
    auto* ext = static_cast<ExtDevice*>(board.board->GetDevice(DEV_COMMON_EXT));
    board.facade = ext ? ext->Facade() : nullptr;
    // A device of another type turns into null here and in the two casts below, and is then caught
    // by the Check that follows them.
    board.tx = dynamic_cast<OOB::Testing::StandInTxCtrl*>(board.board->GetDevice(DEV_TX_TXCTRL));
    board.rx = dynamic_cast<OOB::Testing::StandInRxCtrl*>(board.board->GetDevice(DEV_RX1_RXCTRL));
    board.lfo = dynamic_cast<OOB::Testing::StandInLfo*>(board.board->GetDevice(DEV_TX_LFO));
    Check(board.facade && board.tx && board.rx && board.lfo);
    MakeTables(&board);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Board& b = *g_board;
    const uint32_t before = Testing::Outstanding();
    Testing::PoolComplained() = false;
    // Some of the layer's state belongs to the process and outlives a layer, such as the LFO
    // references and the first detection flag. Without these resets the result of an input would
    // depend on the inputs run before it.
    OOB::Testing::ResetRemoteProcessState();
    OOB::ScpcRtnRemote::ResetScpcProcessValuesForTest();
    b.tx->m_calls.clear();
    b.tx->m_power_corrections.clear();
    b.tx->m_freq_corrections.clear();
    b.tx->m_carriers.clear();
    b.tx->m_cli = b.tx->m_mobile_mute = b.tx->m_freq_ocs = b.tx->m_pwr_ocs = 0;
    b.tx->m_power_tenths = -100;
    b.tx->m_tx_freq = 1400000000;
    b.tx->m_ref_lo = 500;
    b.lfo->m_available = 1;
    b.lfo->m_offset = 700;
    b.rx->m_locked = true;
    {
        // The objects of a run live in a block of their own, so that their destructors have run
        // before the buffers are counted at the end.
        Timers timers;
        Options options;
        // A positive limit replaces the one derived from the carrier frequency. Frequency offsets
        // built below are multiples of 16, so each one that is not 0 passes this limit of 10.
        options.SetValue("UCP", "freq_corr_lfo_limit", "10");
        uint32_t state = OOB::kTxOff;
        // Declared ahead of the layer and so destroyed after it. The layer's destructor still
        // calls the hardware to give back its mute requester.
        OOB::FacadeRemoteHardware hardware(b.facade);
        OOB::Testing::FixtureStackManager stack(&timers);
        OOB::Testing::TestUpperLayer upper;
        Lower lower;
        OOB::ScpcRtnRemote layer(nullptr, nullptr, nullptr, &state, nullptr);
        layer.SetManager(&timers);
        layer.SetRemoteHardware(&hardware);
        layer.SetStackManager(&stack);
        layer.SetUpper(&upper);
        layer.SetLower(&lower);
        Check(layer.Init());
        Check(layer.Reload(&options));
        // The tables go in before the first item, so a message of version 1 finds them in the
        // parser.
        layer.ProcessSctMsg(b.tables[0].data(), static_cast<uint32_t>(b.tables[0].size()));
        layer.ProcessFctMsg(b.tables[1].data(), static_cast<uint32_t>(b.tables[1].size()));
        layer.ProcessTctMsg(b.tables[2].data(), static_cast<uint32_t>(b.tables[2].size()));
        const uint32_t did = layer.GetDid();
        // Starts at the version of the loaded tables. Operation 2 moves it on, after which the
        // messages name tables that were not loaded; it wraps from 255 to 0.
        uint8_t version = 1;

        size_t at = 0;
        // Past the end of the input it yields 0 and leaves the position alone, so an item cut
        // short gets zero operands. The loop below still ends, as each turn takes at least one
        // byte.
        auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
        auto feed = [&](const uint8_t* bytes, size_t n) {
            layer.ProcessLinkMaintenanceMsg(bytes, static_cast<uint32_t>(n));
        };
        while (at < size) {
            const uint8_t op = byte();
            const uint8_t high = op >> 2;
            switch (op & 3) {
                case 0: {
                    const size_t n = std::min<size_t>(byte(), size - at);
                    feed(data + at, n);
                    at += n;
                    break;
                }
                case 1: {
                    const uint8_t flags = byte();
                    // Gives 0 to 3: 0 is refused as no inroute, 1 has a usable slot, 2 has a slot
                    // of the wrong type, and 3 is in no table.
                    const uint32_t inroute = byte() & 3;
                    const uint16_t hdlc = byte();
                    // In tenths of a dB from -512 to 508, which reaches beyond the default limits
                    // of -35 and 7 dB on both sides.
                    const int32_t power = static_cast<int8_t>(byte()) * 4;
                    const int32_t max_power = static_cast<int8_t>(byte()) * 4;
                    const int16_t po = static_cast<int8_t>(byte()) * 4;
                    const int32_t fo = static_cast<int16_t>(byte() << 8 | byte()) * 16;
                    const uint32_t others = byte() % 120;
                    const uint8_t mask = byte();
                    const uint8_t cut = byte();
                    Lm lm;
                    lm.SetVersions(version, version, (flags & 8) ? version + 1 : version);
                    lm.SetIg(1);
                    // Messages from equal operation bytes share a sequence number and others
                    // differ, so the check for a foreign segment in Assemble sees both cases.
                    lm.SetSequenceNumber(static_cast<uint16_t>(op));
                    for (uint32_t i = 0; i < others; ++i)
                        lm.AddAuthorization(
                            Lm::LinkAuthorization(did + 1 + i, 1, 7, -100, 50, false, false));
                    // The other DIDs end at did + 119, so did + 999 can't be one of them. This
                    // entry comes last and can thus fall into a later segment.
                    lm.AddAuthorization(Lm::LinkAuthorization((flags & 1) ? did : did + 999,
                                                              inroute, hdlc, power, max_power,
                                                              (flags & 2) != 0, false));
                    if (flags & 4) lm.AddUcpInfo(Lm::UCPInfo(fo, po, did));
                    for (int segment = 0; segment < 8 && !lm.IsAllSent(); ++segment) {
                        // Coded before the mask is looked at, because it is the coding that moves
                        // the message on to its next segment. A skipped segment leaves a gap for
                        // Assemble to notice.
                        Bytes bytes = EncodeOf(lm);
                        if (bytes.empty()) break;
                        if (!(mask & (1u << segment))) continue;
                        if (cut != 0 && cut < bytes.size()) bytes.resize(cut);
                        feed(bytes.data(), bytes.size());
                    }
                    break;
                }
                case 2:
                    switch (high & 7) {
                        case 0:
                            layer.OnTimer1s();
                            break;
                        case 1:
                            layer.OnTimer250ms();
                            break;
                        case 2:
                            layer.OnTimer100ms();
                            break;
                        case 3:
                            layer.OnTimer50ms();
                            break;
                        case 4:
                            if (high & 8) upper.QueueForPull({1, 2, 3});
                            if (MssgBuf* frame = layer.PullDown(nullptr))
                                MssgBuf::Release(frame, "fuzz");
                            break;
                        case 5: {
                            MssgBuf* frame =
                                Testing::BufferOf({0x80, 0x42, 0, 1, 0, 0, 9}, (high & 8) ? 0 : 64);
                            Check(frame != nullptr);
                            // On false the buffer still belongs to the caller. On true it has gone
                            // down or been released already, and a second release would break the
                            // pool check.
                            if (!layer.PushDown(frame)) MssgBuf::Release(frame, "fuzz");
                            break;
                        }
                        case 6:
                            version = static_cast<uint8_t>(version + 1);
                            break;
                        default:
                            Check(layer.Reload(&options));
                            break;
                    }
                    break;
                default:
                    b.tx->m_cli = high & 1;
                    b.tx->m_mobile_mute = (high >> 1) & 1;
                    b.tx->m_freq_ocs = (high >> 2) & 1;
                    b.tx->m_pwr_ocs = (high >> 3) & 1;
                    b.lfo->m_available = (high >> 4) & 1;
                    // The key bit and the lock bit are inverted, so an operation byte of 3 leaves
                    // the key valid and the demodulator locked, while it makes the LFO
                    // unavailable.
                    layer.m_isNetKeyValid = ((high >> 5) & 1) == 0;
                    b.rx->m_locked = (op & 0x80) == 0;
                    break;
            }
            // The layer writes its state through the pointer it was given, so this local variable
            // shows each change of state.
            Check(state <= OOB::kTxMesh);
            Check(!Testing::PoolComplained());
        }
        while (MssgBuf* frame = layer.PullDown(nullptr)) MssgBuf::Release(frame, "fuzz");
        layer.Deactivate();
    }
    ReleaseRemoteLock();
    GetRxOnlyModeState() = RxOnlyModeState();
    Check(Testing::Outstanding() == before);
    Check(!Testing::PoolComplained());
    return 0;
}
