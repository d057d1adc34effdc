// Morvane::ExtIntf: the hardware facade, the one way the rest of the program
// reaches the board's hardware.
//
// It is the control object of DEV_COMMON_EXT (id 1), so it both sends (each
// public operation sends one numbered event to one device and returns the
// reply) and handles (the notifications and questions that devices send to
// the facade). It owns the Tx mute request set and the mobile antenna
// handshake, and the board's transmit calibration, made afresh at every
// reload. Components that are not installed (calibration, burst-event
// controller, carrier group, LED object) take their absent paths: queries
// answer 0, forwarders do nothing.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "board/b_calibration.h"
#include "board/burst_event_intf.h"
#include "board/device.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/ext_intf_ops.h"
#include "board/tx_mute_ctrl.h"

class Options;
namespace Console {
class Session;
}

namespace Morvane {

class AntennaCtrl;
struct Position;

// Told about demodulator lock changes; set by the stack managers.
class LockStatusListener {
  public:
    virtual ~LockStatusListener() = default;
    virtual void Locked(uint8_t value) = 0;
    virtual void Unlocked(uint8_t value) = 0;
};

// What the facade calls above board control; the higher areas install them.
struct ExtIntfHooks {
    void (*m_service_level_reset)(uint32_t level) = nullptr;
};
void SetExtIntfHooks(const ExtIntfHooks& hooks);

class ExtIntf : public Interface {
  public:
    ExtIntf(BoardCtrl* owner, uint32_t id, uint32_t family);
    ~ExtIntf() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool Reload(Options* options) override;
    bool HandleEvent(uint32_t event, void* argument) override;

    // The forms every event-sending operation takes.
    bool Command(uint32_t event, uint32_t destination);
    uint32_t Query(uint32_t event, uint32_t destination);
    bool Set(uint32_t event, uint32_t destination, uint32_t value);
    // The first path's device, or the second's (checked to exist: 0 when not).
    uint32_t PathQuery(uint32_t event, uint32_t first, bool second_path);
    bool PathSet(uint32_t event, uint32_t first, uint32_t value, bool second_path);
    bool PathCommand(uint32_t event, uint32_t first, bool second_path);
    double QueryDouble(uint32_t event, uint32_t destination);
    void* QueryPointer(uint32_t event, uint32_t destination);
    uint8_t QueryByte(uint32_t event, uint32_t destination);
    uint16_t QueryUShort(uint32_t event, uint32_t destination);
    bool SetByte(uint32_t event, uint32_t destination, uint8_t value);
    bool SetShort(uint32_t event, uint32_t destination, int16_t value);
    bool SetDouble(uint32_t event, uint32_t destination, double value);

    // The operations of the destination lists, each in its form.
#define MRV_EXT_FORM_Command(name, code, destination) \
    bool name() { return Command(code, destination); }
#define MRV_EXT_FORM_Query(name, code, destination) \
    uint32_t name() { return Query(code, destination); }
#define MRV_EXT_FORM_QueryDouble(name, code, destination) \
    double name() { return QueryDouble(code, destination); }
#define MRV_EXT_FORM_QueryPointer(name, code, destination) \
    void* name() { return QueryPointer(code, destination); }
#define MRV_EXT_FORM_QueryByte(name, code, destination) \
    uint8_t name() { return QueryByte(code, destination); }
#define MRV_EXT_FORM_QueryInt(name, code, destination) \
    int32_t name() { return static_cast<int32_t>(Query(code, destination)); }
#define MRV_EXT_FORM_SetByte(name, code, destination) \
    bool name(uint8_t value) { return SetByte(code, destination, value); }
#define MRV_EXT_FORM_SetShort(name, code, destination) \
    bool name(int16_t value) { return SetShort(code, destination, value); }
#define MRV_EXT_FORM_SetDouble(name, code, destination) \
    bool name(double value) { return SetDouble(code, destination, value); }
#define MRV_EXT_FORM_Set(name, code, destination) \
    bool name(uint32_t value) { return Set(code, destination, value); }
#define MRV_EXT_FORM_Record(name, code, destination) \
    bool name(void* record) { return Send(code, destination, record); }
#define MRV_EXT_PATH_FORM_Command(name, code, destination) \
    bool name(bool second_path) { return PathCommand(code, destination, second_path); }
#define MRV_EXT_PATH_FORM_Query(name, code, destination) \
    uint32_t name(bool second_path) { return PathQuery(code, destination, second_path); }
#define MRV_EXT_PATH_FORM_Set(name, code, destination)         \
    bool name(uint32_t value, bool second_path) {              \
        return PathSet(code, destination, value, second_path); \
    }
#define MRV_EXT_PATH_FORM_Record(name, code, destination)        \
    bool name(void* record, bool second_path) {                  \
        return PathSend(code, destination, record, second_path); \
    }
#define MRV_EXT_PATH_FORM_McastCtrl(name, code, destination)                   \
    bool name(uint32_t base, uint32_t bitmap, bool enable, bool second_path) { \
        EventArgs::McastCtrl record;                                           \
        record.m_base = base;                                                  \
        record.m_bitmap = bitmap;                                              \
        record.m_enable = enable ? 1 : 0;                                      \
        return PathSend(code, destination, &record, second_path);              \
    }
    // The cipher registers' forms: each fills its record's inputs in member
    // order and answers the reply member (an undelivered in-place word answers 0).
#define MRV_EXT_FORM_CryptFlag(name, code, destination) \
    bool name(bool flag) {                              \
        EventArgs::CryptFlag r;                         \
        r.m_flag = flag ? 1 : 0;                        \
        return Send(code, destination, &r);             \
    }
#define MRV_EXT_PATH_FORM_CryptFlag(name, code, destination) \
    bool name(bool flag, bool second_path) {                 \
        EventArgs::CryptFlag r;                              \
        r.m_flag = flag ? 1 : 0;                             \
        return PathSend(code, destination, &r, second_path); \
    }
#define MRV_EXT_FORM_CryptAckFlag(name, code, destination) \
    bool name(bool flag) {                                 \
        EventArgs::CryptAckFlag r;                         \
        r.m_flag = flag ? 1 : 0;                           \
        Send(code, destination, &r);                       \
        return r.m_done != 0;                              \
    }
#define MRV_EXT_PATH_FORM_CryptAckFlag(name, code, destination) \
    bool name(bool flag, bool second_path) {                    \
        EventArgs::CryptAckFlag r;                              \
        r.m_flag = flag ? 1 : 0;                                \
        PathSend(code, destination, &r, second_path);           \
        return r.m_done != 0;                                   \
    }
#define MRV_EXT_FORM_CryptKeyExport(name, code, destination)      \
    bool name(uint32_t index, const void* key, uint32_t length) { \
        EventArgs::CryptKeyExport r;                              \
        r.m_index = index;                                        \
        r.m_key = key;                                            \
        r.m_length = length;                                      \
        Send(code, destination, &r);                              \
        return r.m_ok != 0;                                       \
    }
#define MRV_EXT_PATH_FORM_CryptKeyExport(name, code, destination)                   \
    bool name(uint32_t index, const void* key, uint32_t length, bool second_path) { \
        EventArgs::CryptKeyExport r;                                                \
        r.m_index = index;                                                          \
        r.m_key = key;                                                              \
        r.m_length = length;                                                        \
        PathSend(code, destination, &r, second_path);                               \
        return r.m_ok != 0;                                                         \
    }
#define MRV_EXT_FORM_CryptAccKeyExport(name, code, destination)   \
    bool name(uint32_t index, const void* key, uint32_t length) { \
        EventArgs::CryptAccKeyExport r;                           \
        r.m_index = index;                                        \
        r.m_key = key;                                            \
        r.m_length = length;                                      \
        Send(code, destination, &r);                              \
        return r.m_ok != 0;                                       \
    }
#define MRV_EXT_PATH_FORM_CryptAccKeyExport(name, code, destination)                \
    bool name(uint32_t index, const void* key, uint32_t length, bool second_path) { \
        EventArgs::CryptAccKeyExport r;                                             \
        r.m_index = index;                                                          \
        r.m_key = key;                                                              \
        r.m_length = length;                                                        \
        PathSend(code, destination, &r, second_path);                               \
        return r.m_ok != 0;                                                         \
    }
#define MRV_EXT_FORM_CryptKeyValidSet(name, code, destination) \
    bool name(uint32_t index, bool valid) {                    \
        EventArgs::CryptKeyValidSet r;                         \
        r.m_index = index;                                     \
        r.m_valid = valid ? 1 : 0;                             \
        Send(code, destination, &r);                           \
        return r.m_ok != 0;                                    \
    }
#define MRV_EXT_PATH_FORM_CryptKeyValidSet(name, code, destination) \
    bool name(uint32_t index, bool valid, bool second_path) {       \
        EventArgs::CryptKeyValidSet r;                              \
        r.m_index = index;                                          \
        r.m_valid = valid ? 1 : 0;                                  \
        PathSend(code, destination, &r, second_path);               \
        return r.m_ok != 0;                                         \
    }
#define MRV_EXT_FORM_CryptIvKeyValidSet(name, code, destination) \
    bool name(uint32_t index, bool valid) {                      \
        EventArgs::CryptIvKeyValidSet r;                         \
        r.m_index = index;                                       \
        r.m_valid = valid ? 1 : 0;                               \
        Send(code, destination, &r);                             \
        return r.m_ok != 0;                                      \
    }
#define MRV_EXT_PATH_FORM_CryptIvKeyValidSet(name, code, destination) \
    bool name(uint32_t index, bool valid, bool second_path) {         \
        EventArgs::CryptIvKeyValidSet r;                              \
        r.m_index = index;                                            \
        r.m_valid = valid ? 1 : 0;                                    \
        PathSend(code, destination, &r, second_path);                 \
        return r.m_ok != 0;                                           \
    }
#define MRV_EXT_FORM_CryptKeyValidGet(name, code, destination) \
    uint32_t name(uint32_t index) {                            \
        EventArgs::CryptKeyValidGet r;                         \
        r.m_index = index;                                     \
        Send(code, destination, &r);                           \
        return r.m_value;                                      \
    }
#define MRV_EXT_PATH_FORM_CryptKeyValidGet(name, code, destination) \
    uint32_t name(uint32_t index, bool second_path) {               \
        EventArgs::CryptKeyValidGet r;                              \
        r.m_index = index;                                          \
        PathSend(code, destination, &r, second_path);               \
        return r.m_value;                                           \
    }
#define MRV_EXT_FORM_CryptInPlace(name, code, destination)  \
    uint32_t name(uint32_t index) {                         \
        EventArgs::CryptKeyValidInPlace r;                  \
        r.m_word = index;                                   \
        const bool delivered = Send(code, destination, &r); \
        return delivered ? r.m_word : 0;                    \
    }
#define MRV_EXT_PATH_FORM_CryptInPlace(name, code, destination)              \
    uint32_t name(uint32_t index, bool second_path) {                        \
        EventArgs::CryptKeyValidInPlace r;                                   \
        r.m_word = index;                                                    \
        const bool delivered = PathSend(code, destination, &r, second_path); \
        return delivered ? r.m_word : 0;                                     \
    }
#define MRV_EXT_FORM_CryptIndexed(name, code, destination) \
    uint32_t name(uint32_t index) {                        \
        EventArgs::CryptIndexedGet r;                      \
        r.m_index = index;                                 \
        Send(code, destination, &r);                       \
        return r.m_value;                                  \
    }
#define MRV_EXT_PATH_FORM_CryptIndexed(name, code, destination) \
    uint32_t name(uint32_t index, bool second_path) {           \
        EventArgs::CryptIndexedGet r;                           \
        r.m_index = index;                                      \
        PathSend(code, destination, &r, second_path);           \
        return r.m_value;                                       \
    }
#define MRV_EXT_FORM_CryptCounter(name, code, destination) \
    uint32_t name() {                                      \
        EventArgs::CryptCounterGet r;                      \
        Send(code, destination, &r);                       \
        return r.m_value;                                  \
    }
#define MRV_EXT_PATH_FORM_CryptCounter(name, code, destination) \
    uint32_t name(bool second_path) {                           \
        EventArgs::CryptCounterGet r;                           \
        PathSend(code, destination, &r, second_path);           \
        return r.m_value;                                       \
    }
#define MRV_EXT_FORM_CryptReset(name, code, destination) \
    uint32_t name() {                                    \
        EventArgs::CryptCounterReset r;                  \
        Send(code, destination, &r);                     \
        return r.m_result;                               \
    }
#define MRV_EXT_PATH_FORM_CryptReset(name, code, destination) \
    uint32_t name(bool second_path) {                         \
        EventArgs::CryptCounterReset r;                       \
        PathSend(code, destination, &r, second_path);         \
        return r.m_result;                                    \
    }
#define MRV_EXT_FORM_CryptValue(name, code, destination) \
    uint32_t name() {                                    \
        EventArgs::CryptValueGet r;                      \
        Send(code, destination, &r);                     \
        return r.m_value;                                \
    }
#define MRV_EXT_PATH_FORM_CryptValue(name, code, destination) \
    uint32_t name(bool second_path) {                         \
        EventArgs::CryptValueGet r;                           \
        PathSend(code, destination, &r, second_path);         \
        return r.m_value;                                     \
    }
#define MRV_EXT_FORM_CryptBuffer(name, code, destination) \
    int32_t name(void* buffer, uint32_t capacity) {       \
        EventArgs::CryptBufferRead r;                     \
        r.m_buffer = buffer;                              \
        r.m_capacity = capacity;                          \
        Send(code, destination, &r);                      \
        return r.m_count;                                 \
    }
#define MRV_EXT_PATH_FORM_CryptBuffer(name, code, destination)        \
    int32_t name(void* buffer, uint32_t capacity, bool second_path) { \
        EventArgs::CryptBufferRead r;                                 \
        r.m_buffer = buffer;                                          \
        r.m_capacity = capacity;                                      \
        PathSend(code, destination, &r, second_path);                 \
        return r.m_count;                                             \
    }
#define MRV_EXT_FORM_CryptActiveKey(name, code, destination) \
    uint32_t name(uint32_t value) {                          \
        EventArgs::CryptActiveKeySet r;                      \
        r.m_value = value;                                   \
        Send(code, destination, &r);                         \
        return r.m_result;                                   \
    }
#define MRV_EXT_PATH_FORM_CryptActiveKey(name, code, destination) \
    uint32_t name(uint32_t value, bool second_path) {             \
        EventArgs::CryptActiveKeySet r;                           \
        r.m_value = value;                                        \
        PathSend(code, destination, &r, second_path);             \
        return r.m_result;                                        \
    }
#define MRV_EXT_FORM_CryptIvSeed(name, code, destination) \
    uint32_t name(const void* seed, uint32_t length) {    \
        EventArgs::CryptIvSeed r;                         \
        r.m_seed = seed;                                  \
        r.m_length = length;                              \
        Send(code, destination, &r);                      \
        return r.m_result;                                \
    }
#define MRV_EXT_PATH_FORM_CryptIvSeed(name, code, destination)           \
    uint32_t name(const void* seed, uint32_t length, bool second_path) { \
        EventArgs::CryptIvSeed r;                                        \
        r.m_seed = seed;                                                 \
        r.m_length = length;                                             \
        PathSend(code, destination, &r, second_path);                    \
        return r.m_result;                                               \
    }
#define MRV_EXT_FORM_CryptFlagged(name, code, destination) \
    uint32_t name() {                                      \
        EventArgs::CryptFlaggedGet r;                      \
        Send(code, destination, &r);                       \
        return r.m_value;                                  \
    }
#define MRV_EXT_PATH_FORM_CryptFlagged(name, code, destination) \
    uint32_t name(bool second_path) {                           \
        EventArgs::CryptFlaggedGet r;                           \
        PathSend(code, destination, &r, second_path);           \
        return r.m_value;                                       \
    }
#define MRV_EXT_OP(name, code, destination, form) MRV_EXT_FORM_##form(name, code, destination)
#define MRV_EXT_PATH_OP(name, code, destination, form) \
    MRV_EXT_PATH_FORM_##form(name, code, destination)
    MRV_EXT_OPERATIONS
#undef MRV_EXT_OP
#undef MRV_EXT_PATH_OP

    // Operations whose destination depends on the family or the path.
    bool SetUnicastHdlcAddr(uint32_t value) {
        EventArgs::UnicastHdlcAddr record{value};
        return Send(405, DEV_COMMON_HDLC, &record);
    }
    // The fan control's and the diagnostics' answers, in their own records.
    bool GetFanGood(int32_t fan);
    int32_t GetTotalFans();
    uint8_t GetAllFanStatus();
    float GetTemperature();
    bool SetCmnCtrlFrcTxBndSel(uint32_t value) { return Set(118, DEV_TX_EXPBRD, value); }
    uint32_t GetNCRLockStatus();
    uint32_t GetRefClockDac();
    uint32_t GetSynthLock();
    uint32_t GetDemodAgcDacData(bool second_path);
    // Both counters of the path's soft processor; 0 and 0 without it.
    void GetHsrlCrcErrCnt(uint32_t& crc8, uint32_t& crc32, bool second_path);

    bool SetPwrLvl(double power_dbm, bool apply);
    // The SNR estimates of the two algorithms with their raw words (raw SNR
    // high, interpolated SNR low); 0 and a raw word of 0 when the path's
    // receive control does not exist or does not answer.
    float GetRawSnr(uint32_t& raw, bool second_path);
    float GetRawSnr2(uint32_t& raw, bool second_path);
    // The average SNR (hundredths of a dB) to the path's receive control.
    bool UpdateAveSNR(int32_t average, bool second_path);
    bool MonitorACM(int32_t average, bool second_path);
    // The transmit calibration's answers (board/b_calibration.h); without
    // one the outputs keep their values.
    void ComputeAtten(uint32_t frequency_hz, double power_dbm, uint32_t& word1, uint32_t& word2,
                      uint32_t modcod);
    void OnComputeAtten(double frequency_hz, double power_dbm, uint32_t modcod, uint32_t& word1,
                        uint32_t& word2, uint8_t& word3);
    void GetPowerCorrection(uint32_t frequency_hz, int32_t backoff_hundredths, uint32_t band,
                            uint32_t& word1, uint32_t modcod);
    // Yltra's calibration answers (0, outputs untouched, on the other
    // families or without a calibration).
    float GetPowerAtFrequency(uint32_t frequency_hz, uint32_t band);
    void GetSettingsAtFrequency(uint32_t frequency_hz, uint32_t band, int32_t& upper,
                                int32_t& lower);
    uint32_t GetAlcdac(uint32_t frequency_hz, int32_t power_hundredths, uint32_t band);
    void GetBurstCalibrationParams(uint32_t frequency_hz, uint8_t high_band, uint16_t& i,
                                   uint16_t& q, uint16_t& phase, uint16_t& gain);
    // The calibration's band-select crossover in Hz (0 or less: none) and
    // its description ("" without a calibration).
    int64_t GetBandSelectFrequency();
    const char* GetCalibrationText();
    // Yltra's settings for a power at a frequency (the calibration's
    // ComputeTxSettings); outputs untouched without a calibration.
    void ComputeTxSettings(uint32_t frequency_hz, double power_dbm, int32_t& alcdac, int32_t& atten,
                           bool keep_alc, uint8_t band);
    // The calibration the facade answers with (null for none).
    BCalibration* Calibration() const;
    // Vorna's attenuator-2 override ("cal/atten2"); -1 on the other families.
    void SetAtten2(int32_t code);
    int32_t GetAtten2();
    // The carrier group's maximum-power pair, as E_Event_SetMaxPower carries it.
    void OnSetMaxPower(float max_dbm, float pending_ucp_tenths);
    // The burst-event controller of a TDMA upstream, set by the modem
    // controller (not owned); without one the forwarders do nothing and
    // answer false or 0.
    void SetBurstEventCtrl(BurstEventIntf* burst) { m_burst = burst; }
    BurstEventIntf* GetBurstEventCtrl() const { return m_burst; }
    void AddBurst(uint32_t slot, bool acquisition, uint64_t time, int16_t inroute_id,
                  uint16_t flags);
    bool BuildConfigurations(uint16_t si_table_id);
    bool ProcessFrame(uint16_t si_table_id, uint16_t frame, uint64_t time, uint32_t a, uint32_t b,
                      uint32_t c, uint32_t d, uint32_t e, bool extra, uint32_t extra_value);
    void MarkDebugSlot(uint32_t slot, uint64_t time);
    void SetSBFreqOffset(int16_t inroute_id, uint8_t offset, uint8_t flag);
    void UpdateBandCode(uint16_t inroute_id);
    bool GetBandCode(uint8_t& out, uint16_t inroute_id);
    bool IsInroutePowerValid(uint32_t inroute_id);
    void ClearConfigId();
    void SetSkipNextFrame();
    void SetSiParser(SiTableParser* parser);
    void SetBurstNotifyCallback2(const CallbackHandle<CallbackBuffer1<unsigned int>>& callback);
    void ResetCarrierPowers();
    void ResetBurstController();
    int16_t GetInrouteCarrierPower(uint16_t inroute_id);
    // No operation of the controller sets these flags.
    uint32_t TakeBurstEventFlag() { return 0; }
    uint32_t GetBurstTableState() { return 0; }
    // The carrier group's operations (board/tx_chain.h).
    void SetFrequencyOffset(int32_t hz);
    bool ApplyUcpCorrection(float power_tenths, int32_t frequency_hz, uint32_t fsd_adjust,
                            uint16_t nominal_id);
    bool UpdateInrouteCarrier(int32_t frequency_hz, int16_t power_tenths, uint32_t timing,
                              uint16_t inroute_id);
    bool SetTxReferencePower(float dbm);
    // The frame-start delay for a position: the modem controller's acquisition
    // timing offset, -1 when none is known.
    int32_t ComputeFsd(const Position& position);
    // The modem controller's temperature limits and margins (degrees).
    void GetTemperatureLimits(float& low, float& high, float& low_margin, float& high_margin);
    uint8_t GetCurrentBandCode();
    // TDMA: the carrier group's; SCPC: the local frequency offset device's
    // (and never muted for the loop).
    bool IsCarrierTxMuted();
    int32_t ScpcGetLocalFreqCrr();
    uint16_t GetLFOAlgo();
    // The transmit synthesizer's reference in Hz; 0 while no transmit
    // controller answers.
    double GetDividerReference();
    // The local frequency offset in Hz for a nominal frequency.
    int32_t ScpcCalculteLocalOff(uint32_t nominal_hz);
    // The reply of E_Event_GetPwrLvl as a double, kept to its low 16 bits, signed.
    int16_t GetPwrLvl();
    bool CheckAcqStatus();
    bool CheckTSFifoStatus();
    // The DFOE keys of these options (the hub's merged with the option
    // file's) to the carrier group and each receive path; the options stay
    // the caller's and nobody keeps them past the call.
    bool ReloadDfoe(Options* options);
    bool IsTxDcCurrentOk();
    void SetTimerManager(void* manager);

    uint32_t GetProductMode() const;
    uint32_t GetUpstreamMode() const;
    bool DeviceExists(uint32_t id) const;
    void SetLockStatusListener(LockStatusListener* listener) { m_lock_listener = listener; }
    // Runs the pointing handler unless skip is set.
    void SetPointing(uint8_t on, bool skip);
    bool GetPointing() const { return m_pointing; }
    // A Tx mute request or a Tx inhibit request is active.
    bool IsTxInhibited() const;
    bool IsTxInhibitActive() const;
    bool IsReady() const { return true; }
    ExtIntf* GetThis() { return this; }
    TxMuteCtrl* MuteRequests() { return &m_mute; }
    // The mobile antenna handshake controller; null while the handshake is off.
    AntennaCtrl* Antenna() const { return m_antenna; }
    // Board capability answers.
    bool IsTxKeyLineCapable() const;
    bool HasTxBandPassFilter() const;
    bool GetRxPwrDetectMode() const;
    bool IsAlcSupported() const;
    bool IsNotModel134Or135() const;
    // Operations callers use that do nothing here.
    void SetRefClockDac(uint32_t) {}
    void ClearInrouteInfo() {}
    void SetPowerOffsetSync(int32_t) {}
    void Nop() {}

  private:
    // The devices that run a timer of the manager SetTimerManager hands out.
    std::vector<uint32_t> TimerDevices() const;
    using Handler = void (ExtIntf::*)(void* argument);

    bool Send(uint32_t event, uint32_t destination, void* argument);
    // To the first path's device, or the second's when it exists (false when not).
    bool PathSend(uint32_t event, uint32_t first, void* argument, bool second_path);
    void Pointing(bool on);
    void EndPointing();

    void OnTimerTick(void* argument);
    void OnGetPointing(void* argument);
    void OnSetPointing(void* argument);
    void OnNewState(void* argument);
    void OnNothing(void* argument);
    void OnIsIfl10(void* argument);
    void OnTxMute(void* argument);
    void OnTxRegister(void* argument);
    void OnTxUnRegister(void* argument);
    void OnTxUnMute(void* argument);
    void OnReplyZero(void* argument);
    void OnModemIsUnlocked(void* argument);
    void OnModemIsLocked(void* argument);
    void OnGetTxBndPassCutoffDefFreq(void* argument);
    void OnGetTxDc(void* argument);
    void OnGetTxBndPasFltr(void* argument);
    void OnGetOprSnr(void* argument);
    void OnGetRxPwrDetectType(void* argument);
    void OnSetFreqCal(void* argument);
    void OnSetTx10MHz(void* argument);
    void On10MOn(void* argument);
    void OnServiceReset(void* argument);
    void OnGetMuteVal(void* argument);
    void OnIsFanMonitorEnabled(void* argument);
    void OnComputeRxPower(void* argument);
    void OnDualClkDriftPpb(void* argument);
    void OnSetMaxPowerRecord(void* argument);
    void OnScpcFrceUnMute(void* argument);
    void OnIsTxKeyLineCapable(void* argument);
    void OnExpectedBtpSeq(void* argument);
    void OnGetKeyLineStatus(void* argument);
    void OnSetFrameStartDelay(void* argument);
    void OnSetBandSelectCutoff(void* argument);
    void OnGetFpgaPrefix(void* argument);
    void OnGetFpga1Type(void* argument);
    void OnSetOduTxRef(void* argument);
    void OnIsTxIflDcSupport(void* argument);
    void OnIsTenMhzCapable(void* argument);
    void OnIsRxIflOscMuxPresent(void* argument);
    void OnIsPwmModeExt(void* argument);
    void OnGetDmdLckStatusExt(void* argument);
    void OnGetRxPwrExt(void* argument);
    void OnGetSnrExt(void* argument);
    void OnSetConsolePwmVoltageExt(void* argument);
    void OnIsFiftyMhzCapable(void* argument);
    void OnIs27MhzCapable(void* argument);
    void OnAntennaSerialSetDtr(void* argument);
    void OnGetRefClockDac(void* argument);
    void OnGetFreqBndCo(void* argument);
    void OnCptCarrierSupp(void* argument);
    void OnCmpPhaseGainImb(void* argument);
    void OnSetInitAtten(void* argument);
    void OnComputeAttenRecord(void* argument);
    void OnGetModError(void* argument);
    void OnFndAlcDac(void* argument);
    void OnSetCalAlgo(void* argument);
    // Reload's calibration steps: the family's object made and loaded.
    bool ReloadCalibration(Options* options);
    void RegisterCalibrationCommands();
    static int CalAtten2Command(void* context, Console::Session* session, int argc,
                                const char* const argv[]);
    // Reload's handshake steps: false, with the line logged, at the first failure.
    bool ReloadHandshake(Options* options);

    bool m_console_pointing = false;  // ODU / odu_enable_dc_console_pointing
    LockStatusListener* m_lock_listener = nullptr;
    bool m_pointing = false;
    uint32_t m_tx_dc_before_pointing = 0;
    AntennaCtrl* m_antenna = nullptr;  // owned
    TxMuteCtrl m_mute;
    std::map<int32_t, Handler> m_events;
    uint32_t m_vorna_cutoff = 0;
    uint32_t m_family;
    Options* m_options = nullptr;
    void* m_timer_manager = nullptr;  // the last one handed out, for a controller made later
    BurstEventIntf* m_burst = nullptr;
    BCalibration* m_calibration = nullptr;  // owned, made by each reload
    string m_calibration_text;              // the last text handed out
    bool m_calibration_commands = false;
};

// The device of DEV_COMMON_EXT: creates the facade, which has no register table.
class ExtDevice : public Device {
  public:
    using Device::Device;
    ~ExtDevice() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override;
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;

    ExtIntf* Facade() const { return m_facade; }

  private:
    ExtIntf* m_facade = nullptr;  // owned; also m_control
};

Device* CreateExtDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
