// Morvane::ACMRemote ("ACMRemote"): the remote's side of adaptive coding and
// modulation on a DVB-S2 outbound carrier.
//
// Four times a second (the sense period) it reads the demodulator's two SNR
// estimates through the board facade, smooths them (ACMSnrEstimator), tells
// the receive control the average and watches for fast fades. It reports the
// average, the transmit power headroom and a rotating group of receive
// counters to the hub in a 46-byte status message: every steady interval
// (5 s) as opportunistic traffic that escalates to active sending and then to
// a forced send through the grace timers, every fade interval (1 s) while a
// fast fade lasts, and at once, forced, when a fade begins or ends.
//
// One object per receiver; only the first receiver's, in network and in ACM
// mode, sends. Ownership: a message handed to the opportunistic-sending
// manager or pushed down belongs to the taker; one refused below is released
// here. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/protocol.h"
#include "foundation/core/trace.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "link/acm/acm_snr_estimator.h"
#include "qos/pull/opportunistic_sending.h"

class MssgBuf;
class Options;
class Writable;

namespace Morvane {

class ExtIntf;

inline constexpr const char kAcmRx1CommandPath[] = "dvbs2/rx1";
inline constexpr const char kAcmRx1CommandHelp[] = "dvbs2 rx1 stats, params and debug";
inline constexpr const char kAcmRx2CommandPath[] = "dvbs2/rx2";
inline constexpr const char kAcmRx2CommandHelp[] = "dvbs2 rx2 stats, params and debug";
inline constexpr const char kAcmRecoveryCommandPath[] = "dvbs2";
inline constexpr const char kAcmRecoveryCommandHelp[] = "dvbs2 stats, params and debug";

// The transmit chain's answer for the report's headroom byte: 2 x floor(power
// limit - current carrier power), 255 without a current carrier.
class PowerHeadroomSource {
  public:
    virtual ~PowerHeadroomSource() = default;
    virtual uint8_t GetPowerHeadroom() = 0;
};

class ACMRemote : public Protocol, public OpportunisticSending::Requester {
  public:
    enum ParamIndex : int {
        kOpportunisticGracePeriodTimeout = 0,
        kActiveGracePeriodTimeout,
        kParamCount
    };
    enum StatIndex : int {
        kNumOpportunistic = 0,
        kNumActiveSending,
        kNumForceSending,
        kNumFailForceSending,
        kStatCount
    };
    static constexpr int kHistory = 25;
    static constexpr uint32_t kMessageSize = 46;
    static constexpr uint32_t kDestination = 0x7FD80000;
    static constexpr uint32_t kAccFlag = 0x80;
    static constexpr uint32_t kLinkControlFlag = 0x20000000;
    static constexpr int32_t kModeCcm = 1;
    static constexpr int32_t kModeAcm = 2;
    // The record of E_Event_GetModCodStat: words 1 to 28 are the counters.
    static constexpr int kModCodWords = 29;
    // The counters whose last values the deltas are taken from: 28 MODCOD
    // words, the three HSRL counters and the fade hold count.
    static constexpr int kTrackedCounters = 32;

    // The manager may be null: requester moves then do nothing.
    ACMRemote(OpportunisticSending::Manager* manager, bool second_receiver);
    ~ACMRemote() override;

    // Reads the receiver's group and starts sampling.
    void Init(Timer::Manager* timers, Options* options, ExtIntf* facade);
    void SetTransecState(bool up);
    void SetHdlcAddress(uint16_t address) { m_hdlc_address = address; }
    void SetInNetwork(bool in_network) { m_in_network = in_network; }
    bool IsInNetwork() const { return m_in_network; }
    // Not owned; null: the headroom byte reads 255.
    void SetPowerHeadroomSource(PowerHeadroomSource* source) { m_headroom_source = source; }

    ParamSet* GetParams() override { return &m_params; }
    ParamSet* GetStats() override { return &m_stats; }
    // The status message, for the manager; the size limit is not consulted.
    MssgBuf* CreateMessage(uint32_t max_length) override;
    uint32_t GetDemand(uint32_t burst_size) override;

    // The forced send: true when the layer below took the message.
    bool SendACMStatusMssg();

    // The "dvbs2/rx1", "dvbs2/rx2" and "dvbs2" console commands (context: the
    // ACMRemote, argv[0] the command word). Returns 0.
    static int Command(void* context, Writable* session, int argc, const char* const argv[]);

    // The sampling tick and the grace timers' expiries, as their timers call them.
    void OnSteadyState(unsigned int now, void* user);
    void OnOpportunisticGrace(unsigned int now, void* user);
    void OnActiveGrace(unsigned int now, void* user);

    bool IsFastFade() const { return m_fast_fade; }
    int32_t GetReportInterval() const { return m_report_interval; }
    int32_t GetFadeHoldCount() const { return m_fade_hold_count; }
    int32_t GetFadeHoldLimit() const { return m_fade_hold_limit; }
    int32_t GetMode() const { return m_mode; }
    int32_t GetMessageChannel() const { return m_message_channel; }
    int32_t GetSendFailures() const { return m_send_failures; }
    int32_t GetFadeEntries() const { return m_fade_entries; }
    int32_t GetReportedSnr() const { return m_reported_snr; }
    int32_t GetTestSnr() const { return m_test_snr; }
    uint8_t GetCounterGroup() const { return m_counter_group; }
    uint8_t GetPowerHeadroomByte() const { return m_power_headroom; }
    const ACMSnrEstimator& GetPrimary() const { return m_primary; }
    const ACMSnrEstimator& GetSecondary() const { return m_secondary; }
    MemberSet& GetChannel() { return m_trace; }
    Timer::CallbackPeriodicTimer& GetSteadyStateTimer() { return m_steady_timer; }
    Timer::CallbackTimer& GetOpportunisticGraceTimer() { return m_opportunistic_timer; }
    Timer::CallbackTimer& GetActiveGraceTimer() { return m_active_timer; }
    // The process's last counter values go back to 0.
    static void ResetCounterHistoryForTest();

  private:
    void Evaluate(bool report_tick, uint32_t raw);
    // The message built, the requester inactive and both grace timers stopped.
    MssgBuf* BuildMessage();
    void FillCounters(uint8_t* out);
    int Console(Writable* out, int argc, const char* const argv[]);
    void PrintParams(Writable* out) const;
    void PrintStats(Writable* out) const;
    const char* ModeName() const { return m_mode == kModeAcm ? "ACM" : "CCM"; }

    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    MemberSet m_trace;
    int32_t m_history[kHistory] = {};
    int m_history_index = kHistory - 1;
    ExtIntf* m_facade = nullptr;
    uint8_t m_counter_group = 0;
    int32_t m_algorithm = 1;
    Timer::CallbackPeriodicTimer m_steady_timer;
    Timer::CallbackTimer m_opportunistic_timer;
    Timer::CallbackTimer m_active_timer;
    int32_t m_steady_interval = 5000;
    int32_t m_sense_period = 250;
    int32_t m_fade_interval = 1000;
    int32_t m_report_interval = 5000;
    int32_t m_fade_monitoring_time = 5000;
    int32_t m_fade_hold_count = 0;
    int32_t m_fade_hold_limit = 6;
    int32_t m_tick_count = 0;
    int32_t m_reported_snr = 0;
    uint8_t m_power_headroom = 255;
    bool m_second_receiver;
    int32_t m_other_snr = 0;
    int32_t m_test_snr = 0;
    int32_t m_fast_threshold = 50;
    int32_t m_slope_threshold = 30;
    int32_t m_fade_snr_limit = 1500;
    bool m_fast_fade = false;
    bool m_in_network = false;
    bool m_transec_up = false;
    uint16_t m_hdlc_address = 0;
    int32_t m_mode = kModeAcm;
    int m_board_family = 0;
    uint32_t m_device_type = 0;
    ACMSnrEstimator m_primary;
    ACMSnrEstimator m_secondary;
    bool m_ignore_fast_fade = false;
    int32_t m_message_channel = 0;
    int32_t m_send_failures = 0;
    int32_t m_fade_entries = 0;
    PowerHeadroomSource* m_headroom_source = nullptr;
    uint32_t m_raw = 0;  // the secondary reading's raw word of this tick
};

}  // namespace Morvane
