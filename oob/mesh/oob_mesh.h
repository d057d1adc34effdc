// OOB::Mesh: the layer above the mesh receiver (rx2). It cuts each burst the
// receiver delivers to the inroute's burst length, turns the FPGA's status
// words into an OOBTrailer behind the payload, passes up the traffic bursts
// addressed to this remote and keeps the measurements of the remote's own
// bursts as they come back from the satellite for a periodic check.
//
// Every buffer it does not hand on is released exactly once. Event-loop
// thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/core/protocol.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"

class MssgBuf;
class Options;

namespace Morvane {

class MeshOtaStats;
class MeshDebugStats;

// The receive record of a burst: nine 32-bit words, big-endian on the wire
// behind the payload.
struct OOBTrailer {
    static constexpr uint32_t kWords = 9;
    static constexpr uint32_t kSize = kWords * 4;
    static constexpr uint32_t kCrcGood = 0x1;

    uint32_t m_word[kWords] = {};

    uint32_t Status() const { return m_word[0]; }
    uint32_t FrequencyOffset() const { return m_word[1]; }
    uint32_t Slot() const { return m_word[2]; }
    uint32_t TimingOffset() const { return m_word[3]; }
    bool IsAcquisition() const { return m_word[2] == 0; }
    bool CrcGood() const { return (m_word[8] & kCrcGood) != 0; }

    void Store(uint8_t* at) const;
    static OOBTrailer Load(const uint8_t* at);
};

namespace OOB {

// The first four raw status words of the remote's own last burst, and the
// record the check timer builds from them.
struct MeshMeasurement {
    uint32_t m_status = 0;
    uint32_t m_frequency_offset = 0;
    uint32_t m_slot = 0;
    uint32_t m_timing_offset = 0;
};

// What the countdown listener is told every in_mesh_check_countdown seconds.
struct MeshLoopbackReport {
    uint32_t m_own_bursts = 0;  // own bursts heard while in the network
    uint32_t m_crc_errors = 0;  // traffic bursts with a bad CRC
};

class Mesh : public Protocol, public Timer::Periodic {
  public:
    enum Param : int {
        kMinBurstsToGetIntoMesh,
        kMinBurstsToStayInMesh,
        kBringDownMesh,
        kMeshCheckTimeout,
        kInMeshCheckCountdown,
        kParamCount
    };
    static constexpr uint32_t kHubBound = 0x8000;
    static constexpr uint32_t kRxWord = 2;
    // The smallest frame the destination check and the counting read.
    static constexpr uint32_t kMinFrame = 6;

    using ReportListener = std::function<void(const MeshLoopbackReport&)>;
    using MeasurementListener = std::function<void(const MeshMeasurement&)>;

    // tx_state is the remote's TxState word; it must outlive the layer.
    explicit Mesh(const uint32_t* tx_state);
    ~Mesh() override;

    bool Reload(Options* options, uint32_t rx_len, uint32_t trailer_pos);
    bool PushUp(MssgBuf* buffer) override;
    void OnTimeout(uint32_t now) override;
    void OnMeshCheckTimer();

    void SetStats(MeshOtaStats* ota, MeshDebugStats* debug) {
        m_ota = ota;
        m_debug = debug;
    }
    void SetDebugOn(bool on) { m_debug_on = on; }
    void SetCountdownListener(ReportListener listener) { m_countdown_listener = listener; }
    void SetTickListener(MeasurementListener listener) { m_tick_listener = listener; }

    ParamSet& GetParams() { return m_params; }
    // The remote's HDLC address, which the hub sends in link maintenance.
    void SetAddress(uint16_t address) { m_address = address; }
    uint16_t GetAddress() const { return m_address; }
    float GetFoScale() const { return m_fo_scale; }
    uint32_t GetRateStep() const { return m_rate_step; }
    uint32_t GetRxCode() const { return m_rx_code; }
    uint32_t GetCheckPeriod() const { return m_check_period; }
    uint32_t GetCheckCountdown() const { return m_check_countdown; }
    uint32_t GetCrcErrors() const { return m_crc_errors; }
    uint32_t GetOwnBursts() const { return m_own_bursts; }
    const MeshMeasurement& GetMeasurementSource() const { return m_source; }
    const MeshMeasurement& GetMeasurement() const { return m_measurement; }

    // The receiver code of a modulation type and spreading factor.
    static uint32_t RxCode(uint32_t modtype, uint32_t spreading);

  private:
    bool BuildTrailer(MssgBuf* buffer, const uint8_t* raw, OOBTrailer& trailer);
    bool IsForUs(MssgBuf* buffer, const uint8_t* raw, OOBTrailer& trailer);
    uint32_t Centre(uint32_t raw, uint32_t slot) const;
    uint32_t ScaleFo(uint32_t fo) const;
    void Release(MssgBuf* buffer);

    const uint32_t* m_txstate;
    Value m_values[kParamCount];
    ParamSet m_params;

    uint32_t m_rx_len = 0;
    uint32_t m_trailer_pos = 0;
    uint16_t m_address = 0;
    uint32_t m_aperture_acq = 256;
    uint32_t m_aperture_traffic = 8;
    uint32_t m_num_traffic_slots = 1;
    uint32_t m_rx2_modtype = 1;
    uint32_t m_rx2_symrate = 0;
    uint32_t m_rx2_spreading_factor = 1;
    float m_fo_scale = 0.0f;
    uint32_t m_rate_step = 0;
    uint32_t m_rx_code = 3;
    uint32_t m_check_period = 1;
    uint32_t m_check_countdown = 20;
    uint32_t m_check_elapsed = 0;

    MeshOtaStats* m_ota = nullptr;
    MeshDebugStats* m_debug = nullptr;
    bool m_debug_on = false;
    ReportListener m_countdown_listener;
    MeasurementListener m_tick_listener;

    uint32_t m_crc_errors = 0;
    uint32_t m_own_bursts = 0;
    MeshLoopbackReport m_report;
    MeshMeasurement m_source;
    MeshMeasurement m_measurement;
};

}  // namespace OOB
}  // namespace Morvane
