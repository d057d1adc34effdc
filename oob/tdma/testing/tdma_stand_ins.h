// The TDMA remote layer's stand-ins for tests and fuzzing: a transmit chain
// that records what the layer asks of it, SI tables filled by hand behind the
// parser's interfaces, a lower shim that keeps what is sent and a source above.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "board/inhibit/tx_inhibit.h"
#include "board/led_api.h"
#include "board/si_table_parser.h"
#include "board/state/net_state.h"
#include "board/state/rx_only_mode.h"
#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/report_event.h"
#include "foundation/core/sys_path.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/hub_timing/hub_timing_messages.h"
#include "messages/records/si_tables.h"
#include "mgmt/remote_lock.h"
#include "mobility/mobility_location.h"
#include "net/lan/device_shim.h"
#include "oob/remote/oob_remote_test_support.h"
#include "oob/tdma/tdma_remote.h"

namespace Morvane {
namespace OOB {
namespace Testing {

struct BurstCall {
    uint32_t entry;
    bool traffic;
    uint64_t time;
    int16_t frame_id;
    uint16_t flags;
    bool operator==(const BurstCall&) const = default;
};

struct FrameCall {
    uint8_t sct_version;
    uint16_t seq;
    uint64_t time;
    uint32_t windows, length, modcod, fake, sync;
    bool acq_pending;
    uint32_t fo;
    bool operator==(const FrameCall&) const = default;
};

struct UcpCall {
    float po;
    int32_t fo;
    uint32_t to;
    uint16_t nc;
    bool operator==(const UcpCall&) const = default;
};

class FakeTdmaHardware : public TdmaHardware {
  public:
    void SetTimeSyncLFO() override { Log("SetTimeSyncLFO"); }
    bool GetTxCLIMobileMuteEna() override { return m_mobile_mute; }
    void SetCmnCtrlFrcTxBndSel(double) override {}
    bool GetNCRLockStatus() override { return m_ncr; }
    bool GetTxCLIEna() override { return m_cli; }
    bool IsLFOEnabled() override { return m_lfo; }
    uint32_t GetLFOAlgo() override { return m_lfo_algo; }
    bool IsSpecInv() override { return m_spec_inv; }
    uint32_t GetAcqBurstOffset() override { return m_acq_offset; }
    void SetAcqBurstOffset(uint32_t value) override {
        m_acq_offset = value;
        Log("SetAcqBurstOffset " + std::to_string(value));
    }
    void AdjFSD(uint32_t value) override { Log("AdjFSD " + std::to_string(value)); }
    void SetHdlcAddrReg(uint32_t address) override {
        Log("SetHdlcAddrReg " + std::to_string(address));
    }
    uint32_t GetMismatchedBTPCnt() override { return m_mismatched; }
    uint32_t GetMsBTPCnt() override { return 0; }
    void CheckAcqStatus() override { Log("CheckAcqStatus"); }
    void CheckTSFifoStatus() override { Log("CheckTSFifoStatus"); }
    void ClearInrouteInfo() override { Log("ClearInrouteInfo"); }
    void AddBurst(uint32_t entry, bool traffic, uint64_t time, int16_t frame_id,
                  uint16_t flags) override {
        m_bursts.push_back({entry, traffic, time, frame_id, flags});
    }
    void MarkDebugSlot(uint32_t slot, uint64_t time) override {
        m_debug_slots.push_back({slot, time});
    }
    bool ProcessFrame(uint8_t sct_version, uint16_t seq, uint64_t time, uint32_t windows,
                      uint32_t length, uint32_t modcod, uint32_t fake, uint32_t sync,
                      bool acq_pending, uint32_t fo) override {
        m_frames.push_back(
            {sct_version, seq, time, windows, length, modcod, fake, sync, acq_pending, fo});
        return true;
    }
    bool IsInroutePowerValid(uint32_t) override { return m_power_valid; }
    void ClearConfigId() override { Log("ClearConfigId"); }
    void ResetBurstController() override { Log("ResetBurstController"); }
    void SetSBFreqOffset(int16_t frame_id, uint8_t offset, bool flag) override {
        Log("SetSBFreqOffset " + std::to_string(frame_id) + " " + std::to_string(offset) + " " +
            (flag ? "1" : "0"));
    }
    void UpdateBandCode(uint16_t frame_id) override {
        Log("UpdateBandCode " + std::to_string(frame_id));
    }
    void SetSiParser(SiTableParser* parser) override { m_parser = parser; }
    void SetBurstNotifyCallback2(const Notification& callback) override { m_notify = callback; }
    uint8_t TakeTdmaStatus() override { return 0; }
    void ApplyUcpCorrection(float po, int32_t fo, uint32_t to, uint16_t nc) override {
        m_ucp.push_back({po, fo, to, nc});
    }
    void UpdateInrouteCarrier(int32_t fo, int16_t po, uint32_t to, uint16_t fid) override {
        Log("UpdateInrouteCarrier " + std::to_string(fo) + " " + std::to_string(po) + " " +
            std::to_string(to) + " " + std::to_string(fid));
    }
    void SetLfoCorrection(int32_t fo) override { Log("SetLfoCorrection " + std::to_string(fo)); }
    uint8_t GetCarrierInfo(uint16_t) override { return m_band; }

    std::string Take() {
        std::string log;
        for (const std::string& call : m_calls) log += call + ";";
        m_calls.clear();
        return log;
    }
    void Log(const std::string& call) { m_calls.push_back(call); }

    std::vector<std::string> m_calls;
    std::vector<BurstCall> m_bursts;
    std::vector<std::pair<uint32_t, uint64_t>> m_debug_slots;
    std::vector<FrameCall> m_frames;
    std::vector<UcpCall> m_ucp;
    bool m_mobile_mute = false;
    bool m_ncr = true;
    bool m_cli = false;
    bool m_lfo = false;
    uint32_t m_lfo_algo = 0;
    bool m_spec_inv = false;
    uint32_t m_acq_offset = 0;
    uint32_t m_mismatched = 0;
    bool m_power_valid = true;
    uint8_t m_band = 0x21;
    SiTableParser* m_parser = nullptr;
    Notification m_notify;
};

// One SI set filled by hand; the TCT keeps one entry per wire id. The slot
// limit is worked out from it as the parser does.
class FakeSi : public SiTableParser, public SiControl {
  public:
    SCT* GetSct(uint8_t id) override { return id == m_sct.m_version ? &m_sct : nullptr; }
    FCT* GetFct(uint8_t id) override { return id == m_fct.m_version ? &m_fct : nullptr; }
    TCT* GetTct(uint8_t id) override { return id == m_tct.m_version ? &m_tct : nullptr; }
    uint16_t GetLastSlotIndex() const override { return m_last_index; }
    void PrintSct(Writable*) override {}
    void PrintFct(Writable*) override {}
    void PrintTct(Writable*) override {}
    void PrintInfo(Writable*) override {}

    void Reset() override { ++m_resets; }
    void SetGroup(uint32_t group) override { m_group = group; }
    void UpdateSlotLimit() override {
        ++m_updates;
        uint32_t best = 0;
        uint32_t duration = 0;
        for (uint16_t id : m_sct.m_inroutes) {
            const FCT::Frame* frame = m_fct.FindInroute(id);
            if (frame == nullptr) continue;
            uint32_t total = 0;
            uint32_t d = 0;
            for (const FCT::TimeslotGroup& group : frame->m_groups) {
                total += group.m_count + 1u;
                const TCT::TimeslotEntry* entry = m_tct.FindTimeslot(group.m_timeslotId);
                if (entry && entry->m_upstreamModeType == 0) d = entry->m_timeslotDuration;
            }
            if (total > 2048) total = 0;
            if (total > best) {
                best = total;
                duration = d;
            }
        }
        if (best != m_max_slots) {
            m_max_slots = best;
            m_max_slots_duration = duration;
        }
    }
    uint32_t GetMaxSlots() const override { return m_max_slots; }
    uint32_t GetMaxSlotsDuration() const override { return m_max_slots_duration; }
    void SetLastSlotIndex(uint16_t index) override { m_last_index = index; }

    // A timeslot entry under its wire id.
    TCT::TimeslotEntry& Timeslot(uint8_t id) {
        TCT::TimeslotEntry& entry = m_tct.m_timeslots[id];
        entry.m_id = id;
        return entry;
    }
    // An inroute of tc slots in one group of timeslot id.
    void Inroute(uint16_t frame_id, uint16_t tc, uint8_t timeslot = 0) {
        auto frame = std::make_unique<FCT::Frame>();
        frame->m_id = frame_id;
        frame->m_tc = tc;
        frame->m_groups.push_back({timeslot, static_cast<uint16_t>(tc - 1)});
        m_fct.AddFrame(std::move(frame));
        m_sct.AddFrameId(frame_id);
    }

    SCT m_sct;
    FCT m_fct;
    TCT m_tct;
    uint16_t m_last_index = 0;
    uint32_t m_max_slots = 0;
    uint32_t m_max_slots_duration = 0;
    uint32_t m_group = 0;
    int m_resets = 0;
    int m_updates = 0;
};

// Takes or refuses what it is handed and counts what it holds.
class RecordingShim : public DeviceShim {
  public:
    RecordingShim() : DeviceShim("tdma-shim", 128, 16) {}
    bool PushDown(MssgBuf* buffer) override {
        if (!m_take) return false;
        m_frames.emplace_back(buffer->Data(), buffer->Data() + buffer->m_length);
        m_flags.push_back(buffer->m_flags);
        MssgBuf::Release(buffer, "shim");
        ++m_queued;
        return true;
    }
    uint32_t GetTxQueueLength() override { return m_queued; }
    bool m_take = true;
    uint32_t m_queued = 0;
    std::vector<std::vector<uint8_t>> m_frames;
    std::vector<uint32_t> m_flags;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The encoded bytes of a time plan.
inline std::vector<uint8_t> Encode(IGrpTimePlanMsg_9_0& msg) {
    std::vector<uint8_t> bytes(4096);
    uint32_t length = static_cast<uint32_t>(bytes.size());
    if (!msg.Encode(bytes.data(), &length)) return {};
    bytes.resize(length);
    return bytes;
}

// What the layer above hands down at each pull.
class SourceAbove : public Protocol {
  public:
    SourceAbove() : Protocol(Morvane::string("above")) {}
    MssgBuf* PullDown(void*) override {
        ++m_pulls;
        if (m_lengths.empty()) return nullptr;
        const uint32_t length = m_lengths.front();
        m_lengths.erase(m_lengths.begin());
        MssgBuf* buffer = MssgBuf::Allocate("above", MssgBuf::kNormalHeadroom);
        if (buffer == nullptr) return nullptr;
        std::vector<uint8_t> bytes(length, 0x5A);
        if (!buffer->Append(length, bytes.data())) {
            MssgBuf::Release(buffer, "above");
            return nullptr;
        }
        return buffer;
    }
    std::vector<uint32_t> m_lengths;
    int m_pulls = 0;
};

// A layer made again and again in one block: the layer is megabytes, and a
// fresh block at every fuzz input costs its pages faulted in and zeroed anew.
// The block stays for the process; the layer is destroyed at the pointer's end.
struct DestroyInBlock {
    void operator()(TdmaRemote* layer) const { layer->~TdmaRemote(); }
};
using TdmaRemoteInBlock = std::unique_ptr<TdmaRemote, DestroyInBlock>;
template <typename... Args>
TdmaRemoteInBlock MakeInBlock(Args&&... args) {
    static void* const block = ::operator new(sizeof(TdmaRemote));
    return TdmaRemoteInBlock(new (block) TdmaRemote(std::forward<Args>(args)...));
}

}  // namespace Testing
}  // namespace OOB
}  // namespace Morvane
