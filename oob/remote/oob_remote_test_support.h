// The remote OOB layer's tests: a stand-in hardware that records what was
// asked, a stack manager of fixed answers, a concrete layer whose lower side
// keeps what is sent, and hub frames and messages written byte by byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/core/trace.h"
#include "foundation/loop/timer.h"
#include "oob/remote/oob_remote.h"

namespace Morvane {
namespace OOB {
namespace Testing {

class FakeRemoteHardware : public RemoteHardware {
  public:
    bool IsNcrLocked() override { return m_ncr; }
    uint16_t GetRefClockDac() override { return m_dac; }
    void SetRefClockDac(uint16_t) override {}
    int GetCalibratedRefClockDac() override { return 0; }

    void TxOff() override { Log("TxOff"); }
    void TxOn() override { Log("TxOn"); }
    bool IsSetCW() override { return m_cw; }
    bool IsSetPN() override { return m_pn; }
    bool IsTxInhibited() override { return m_inhibited; }
    bool SetPwrLvl(double dbm) override {
        Log("SetPwrLvl " + Num(dbm));
        return true;
    }
    bool SetRefCarrierPower(float dbm) override {
        Log("SetRefCarrierPower " + Num(dbm));
        return m_refPowerOk;
    }
    void SetPowerOffsetSync(const PowerOffsetSyncMsg&) override { Log("SetPowerOffsetSync"); }
    void SetMetricData(uint32_t word) override { m_metric.push_back(word); }
    uint32_t GetFSD() override { return m_fsd; }
    void SetFSD(uint32_t fsd) override {
        m_fsd = fsd;
        Log("SetFSD " + std::to_string(fsd));
    }
    int32_t ComputeFsd() override { return m_computedFsd; }
    uint8_t GetTxCtrlFlag() override { return 7; }
    void SetTxCLIEna(bool on) override { Log(std::string("SetTxCLIEna ") + (on ? "1" : "0")); }
    void SetCW() override {
        m_cw = true;
        Log("SetCW");
    }
    void UnsetCW() override {
        m_cw = false;
        Log("UnsetCW");
    }
    void SetBER() override { Log("SetBER"); }
    void UnsetBER() override { Log("UnsetBER"); }
    void SetSymbolRate(uint32_t rate) override { Log("SetSymbolRate " + std::to_string(rate)); }
    void SetTxFreq(uint32_t hz) override { Log("SetTxFreq " + std::to_string(hz)); }
    void SetTxSetupAgain() override { Log("SetTxSetupAgain"); }

    uint32_t AllocMuteRequester() override {
        const uint32_t bit = m_nextBit;
        m_nextBit <<= 1;
        return bit;
    }
    void FreeMuteRequester(uint32_t bit) override { m_mask &= ~bit; }
    void Mute(uint32_t bit) override {
        m_mask |= bit;
        Log("Mute " + std::to_string(bit));
    }
    void Unmute(uint32_t bit) override {
        m_mask &= ~bit;
        Log("Unmute " + std::to_string(bit));
    }
    bool IsMuted() override { return m_mask != 0; }

    bool OduGetTxDc() override { return m_txDc; }
    void OduSetTxDc(bool on) override {
        m_txDc = on;
        Log(std::string("OduSetTxDc ") + (on ? "1" : "0"));
    }
    bool OduGetTx10Mhz() override { return m_tx10; }
    void OduSetTx10Mhz(bool on) override {
        m_tx10 = on;
        Log(std::string("OduSetTx10Mhz ") + (on ? "1" : "0"));
    }
    bool OduGetRxDc() override { return m_rxDc; }
    void OduSetRxDc(bool on) override {
        m_rxDc = on;
        Log(std::string("OduSetRxDc ") + (on ? "1" : "0"));
    }
    bool OduGetRx10Mhz() override { return m_rx10; }
    void OduSetRx10Mhz(bool on) override {
        m_rx10 = on;
        Log(std::string("OduSetRx10Mhz ") + (on ? "1" : "0"));
    }
    bool OduGetTxExtDisStatus() override { return m_extDisable; }

    bool GetDmdLckStatus(bool second) override { return second ? m_demod2 : m_demod1; }
    float GetTemperature() override { return m_temperature; }
    TemperatureLimits GetTemperatureLimits() override { return m_limits; }
    bool GetAllFanStatus() override { return m_fans; }

    double GetTxFreqHz() override { return m_txFreq; }
    double ScpcRefLoHz() override { return m_refLo; }
    void ProcessTxState(Writable* session) override {
        if (session) session->Printf("  (transmitter lines)\n");
    }
    uint32_t GetWatchDogCtrlCnt() override { return m_watchdog; }
    bool IsCarrierTxMuted() override { return m_lfoMuted; }
    bool GetTxMobileMuteEna() override { return m_antennaMute; }
    bool IsOfflineCommandEnabled() override { return m_offline; }
    uint32_t GetModemMode() override { return m_modemMode; }

    std::string Take() {
        std::string log;
        for (const std::string& call : m_calls) log += call + ";";
        m_calls.clear();
        return log;
    }
    void Log(const std::string& call) { m_calls.push_back(call); }
    static std::string Num(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", value);
        return text;
    }

    std::vector<std::string> m_calls;
    std::vector<uint32_t> m_metric;
    uint32_t m_nextBit = 0x100;
    uint32_t m_mask = 0;
    bool m_ncr = false;
    uint16_t m_dac = 0;
    bool m_cw = false;
    bool m_pn = false;
    bool m_inhibited = false;
    bool m_refPowerOk = true;
    uint32_t m_fsd = 0;
    int32_t m_computedFsd = -1;
    bool m_txDc = false;
    bool m_tx10 = false;
    bool m_rxDc = false;
    bool m_rx10 = false;
    bool m_extDisable = false;
    bool m_demod1 = false;
    bool m_demod2 = false;
    float m_temperature = 25.0f;
    TemperatureLimits m_limits;
    bool m_fans = true;
    double m_txFreq = 0;
    double m_refLo = 0;
    uint32_t m_watchdog = 1;
    bool m_lfoMuted = false;
    bool m_antennaMute = false;
    bool m_offline = false;
    uint32_t m_modemMode = 0;
};

class TestTimers : public Timer::Manager {
  public:
    TestTimers() : Manager("oob-test", 0) {}
    bool OnNextChanged() override { return true; }
};

class FakeStackManager : public StackManager {
  public:
    void OSLevelReset(bool force) override { m_resets.push_back(force); }
    PowerMgmt* GetPowerMgmt() override { return m_power; }
    void SetHubOffset(uint8_t offset) override { m_hubOffset = offset; }
    uint8_t GetL2Mode() const override { return m_l2Mode; }
    const Options* GetOptions() override { return m_options; }
    Timer::Manager* GetTimerManager() override { return &m_timers; }
    bool SetTimeFromTimestamp(int64_t received, int64_t now) override {
        m_timeSets.emplace_back(received, now);
        return m_acceptTime;
    }
    void SetTimeSet() override { ++m_timeSetFlags; }
    bool IsMeshEnabled() const override { return m_meshEnabled; }
    void SendSbcHello(uint32_t state) override { m_sbcHellos.push_back(state); }

    bool m_meshEnabled = false;
    std::vector<uint32_t> m_sbcHellos;
    std::vector<std::pair<int64_t, int64_t>> m_timeSets;
    bool m_acceptTime = true;
    int m_timeSetFlags = 0;
    std::vector<bool> m_resets;
    PowerMgmt* m_power = nullptr;
    int m_hubOffset = -1;
    uint8_t m_l2Mode = 3;
    const Options* m_options = nullptr;
    TestTimers m_timers;
};

// Takes or refuses what it is handed, releasing what it takes; keeps a copy
// of each frame's bytes and flag word.
class RecordingNeighbour : public Protocol {
  public:
    RecordingNeighbour() : Protocol(Morvane::string("neighbour")) {}
    bool PushUp(MssgBuf* buffer) override { return Take(buffer); }
    bool PushDown(MssgBuf* buffer) override { return Take(buffer); }
    bool Take(MssgBuf* buffer) {
        if (!m_take) return false;
        m_frames.emplace_back(buffer->Data(), buffer->Data() + buffer->m_length);
        m_flags.push_back(buffer->m_flags);
        MssgBuf::Release(buffer, "neighbour");
        return true;
    }
    bool m_take = true;
    std::vector<std::vector<uint8_t>> m_frames;
    std::vector<uint32_t> m_flags;
};

// The concrete layer of the tests: its lower side keeps what is sent, and the
// subclass operations record that they ran.
class TestRemote : public Remote {
  public:
    explicit TestRemote(uint32_t* tx_state, InNetworkTarget* target = nullptr,
                        Demand::Scheduler* scheduler = nullptr)
        : Remote(nullptr, nullptr, scheduler, tx_state, target) {}

    bool PushDown(MssgBuf* buffer) override { return m_sent.Take(buffer); }
    MssgBuf* PullDown(void*) override { return nullptr; }
    bool SendControlMessage(MssgBuf* buffer) override { return m_sent.Take(buffer); }

    bool ProcessTimePlanMsg(const uint8_t* data, uint32_t length) override {
        m_ran += "TimePlan;";
        return Remote::ProcessTimePlanMsg(data, length);
    }
    bool ProcessLinkMaintenanceMsg(const uint8_t*, uint32_t) override {
        m_ran += "LinkMaintenance;";
        return false;
    }
    bool ProcessOobInfoMsg(const uint8_t* data, uint32_t length) override {
        m_ran += "OobInfo;";
        return Remote::ProcessOobInfoMsg(data, length);
    }
    bool ProcessGeoLocationMsg(const uint8_t* data, uint32_t length) override {
        m_ran += "GeoLocation;";
        return Remote::ProcessGeoLocationMsg(data, length);
    }
    bool ProcessSctMsg(const uint8_t*, uint32_t) override {
        m_ran += "SCT;";
        return false;
    }
    bool ProcessFctMsg(const uint8_t*, uint32_t) override {
        m_ran += "FCT;";
        return false;
    }
    bool ProcessTctMsg(const uint8_t*, uint32_t) override {
        m_ran += "TCT;";
        return false;
    }
    void ProcessArpUpdateMsg(const uint8_t*, uint32_t) override { m_ran += "ArpUpdate;"; }
    void ProcessMeshrpUpdateMsg(const uint8_t*, uint32_t) override { m_ran += "MeshrpUpdate;"; }
    void ProcessMeshTxmodeUpdateMsg(const uint8_t*, uint32_t) override {
        m_ran += "MeshTxmodeUpdate;";
    }
    void HandleCrossPolTestMsg(const uint8_t*, uint32_t) override { m_ran += "CrossPolTest;"; }
    void HandleNetKeyMsg(const uint8_t*, uint32_t) override { m_ran += "NetKey;"; }
    const char* MeshTxModeName() override { return m_meshMode; }

    using Remote::MuteTx;
    using Remote::OnDelayTimer;
    using Remote::UnmuteTx;
    using Remote::UpdateTemperatureLed;

    std::string m_ran;
    RecordingNeighbour m_sent;
    // What the mesh layer answers; null: there is none.
    const char* m_meshMode = nullptr;
};

// Bytes of a hub frame and of XDR fields, big-endian as they travel.
inline void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}
inline std::vector<uint8_t> Frame(uint16_t address, uint32_t channel,
                                  const std::vector<uint8_t>& payload = {}) {
    std::vector<uint8_t> out;
    Put16(out, address);
    Put32(out, channel);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
// The header word and 32-bit fields of a message.
inline std::vector<uint8_t> Xdr(uint16_t version, uint16_t type,
                                const std::vector<uint32_t>& fields = {}) {
    std::vector<uint8_t> out;
    Put16(out, version);
    Put16(out, type);
    for (uint32_t field : fields) Put32(out, field);
    return out;
}
// A buffer holding bytes at the normal headroom; null when the pool is empty.
inline MssgBuf* BufferOf(const std::vector<uint8_t>& bytes) {
    MssgBuf* buffer = MssgBuf::Allocate("oob-test", MssgBuf::kNormalHeadroom);
    if (buffer && !bytes.empty() &&
        !buffer->Append(static_cast<uint32_t>(bytes.size()), bytes.data())) {
        MssgBuf::Release(buffer, "oob-test");
        return nullptr;
    }
    return buffer;
}

}  // namespace Testing
}  // namespace OOB
}  // namespace Morvane
