// The argument records of the numbered events, one per code, shared by the
// sender and the handler. The sender keeps the record on its stack for the
// length of the synchronous call; the handler writes its reply into it.
// Codes that carry nothing are sent with a null pointer.
#pragma once

#include <cstdint>

class Options;
class Writable;

namespace Morvane::EventArgs {

// E_Event_ScpcSetmute (309): the active mute mask before this request.
struct ScpcSetmute {
    uint32_t m_previous_mask = 0;
};

// E_Event_Odu_SetTx10mhz (384): 1 on, 0 off.
struct OduSetTx10mhz {
    uint32_t m_on = 0;
};

// E_Event_TxMute (110), E_Event_TxUnMute (114), E_Event_TxUnRegister (113),
// E_Event_TxRegister (112, reply) and E_Event_GetMuteVal (239, reply).
struct MuteWord {
    uint32_t m_value = 0;
};

// E_Event_SetMaxPower (121) and E_Event_SetCalMaxPower (326).
struct SetMaxPower {
    double m_max_power = 0;           // dBm
    double m_pending_ucp_offset = 0;  // dB
};

// E_Event_CptCarrierSupp (181): Yltra's band byte in, then the I and Q
// offsets out over the same first two members.
struct CarrierSupp {
    union {
        uint8_t m_band;
        int32_t m_i = 0;
    };
    int32_t m_q = 0;
    uint32_t m_frequency = 0;  // Hz
};

// E_Event_CmpPhaseGainImb (182): the phase and gain words out.
struct PhaseGainImb {
    int32_t m_phase = 0;
    int32_t m_gain = 0;
    uint32_t m_frequency = 0;  // Hz
};

// E_Event_GetModError (287): the modulation in, its error (dB) out.
struct ModError {
    uint32_t m_modulation = 0;
    double m_error = 0;
};

// E_Event_FndAlcDac (302): the ALC DAC value at a frequency and band.
struct FndAlcDac {
    uint32_t m_frequency = 0;  // Hz
    uint8_t m_band = 0;
    int32_t m_alcdac = 0;
};

// The transmit chain's records.

// E_Event_ProgramPower (123) and E_Event_ScpcPrgmPwr (320): the power the
// transmit controller programs. The same record asks E_Event_ComputeAtten
// (188) on Yltra, whose calibration fills the two results (and, for the SCPC
// attenuators, the half-dB flag in the power mode).
struct PowerRecord {
    double m_power_dbm = 0;
    uint32_t m_frequency_hz = 0;
    uint32_t m_power_mode = 0;
    bool m_wideband = false;
    uint32_t m_result1 = 0;
    uint32_t m_result2 = 0;
    uint32_t m_modulation = 0;
};

// E_Event_ComputeAtten (188) on Kelvra: attenuators A and B answered.
struct KelvraAttenRequest {
    double m_power_dbm = 0;
    uint32_t m_frequency_hz = 0;
    uint32_t m_power_mode = 0;
    uint32_t m_atten_a = 0;
    uint32_t m_atten_b = 0;
};

// E_Event_ComputeAtten (188) on Vorna: attenuators 1 and 2 and the half-dB
// flag answered.
struct VornaAttenRequest {
    double m_frequency_hz = 0;
    double m_power_dbm = 0;
    uint32_t m_atten1 = 0;
    uint32_t m_atten2 = 0;
    bool m_half_db = false;
    uint32_t m_power_mode = 0;
};

}  // namespace Morvane::EventArgs

namespace Morvane::EventArgs {

// A one-byte flag or reply: E_Event_GetPointing (15), E_Event_SetPointing (18),
// E_Event_NewState (50), the lock notices (173, 177), the capability answers.
struct Byte {
    uint8_t m_value = 0;
};

// A byte or a signed 16-bit value at the start of a word-sized record, so
// that a handler that takes the whole word reads the rest as 0.
struct PaddedByte {
    uint8_t m_value = 0;
    uint8_t m_unused[3] = {};
};
struct PaddedShort {
    int16_t m_value = 0;
    uint16_t m_unused = 0;
};
// An unsigned 16-bit reply in a word-sized record: E_Event_ScpcGetLFOAlgo (305).
struct PaddedUShort {
    uint16_t m_value = 0;
    uint16_t m_unused = 0;
};

// A 32-bit word carried or answered, the commonest record.
struct Word {
    uint32_t m_value = 0;
};

// E_Event_IsIFL10 (87): reply 1 and the outdoor unit's Tx 10 MHz answer.
struct IsIfl10 {
    uint32_t m_valid = 0;
    uint32_t m_tx_10mhz = 0;
};

// E_Event_GetOprSnr (179).
struct OperatingSnr {
    uint32_t m_index = 0;
    uint32_t m_snr = 0;
};

// E_Event_ServiceReset (224): the second word is the service level.
struct ServiceReset {
    uint32_t m_unused = 0;
    uint32_t m_level = 0;
};

// E_Event_GetFPGAPrefixString (377).
struct FpgaPrefix {
    char m_text[64] = {};
};

// E_Event_ComputeRxPower (274).
struct ComputeRxPower {
    uint32_t m_agc = 0;
    uint32_t m_frequency = 0;
    float m_power_db = 0;
};

// E_Event_SetFreqCal (184): the frequency in, the burst calibration out.
struct SetFreqCal {
    uint32_t m_frequency = 0;  // Hz
    uint8_t m_band_select = 0;
    int32_t m_i = 0;
    int32_t m_q = 0;
    int32_t m_phase = 0;
    int32_t m_gain = 0;
};

// E_Event_GetPwr (108), E_Event_GetPwrLvl (203): dBm.
struct Power {
    double m_value = 0;
};

// E_Event_SetPwrLvl (168).
struct SetPwrLvl {
    double m_power = 0;  // dBm
    uint8_t m_apply = 0;
};

// E_Event_ScpcCalculteLocalOff (306): the nominal frequency in, the offset out.
struct LocalOffset {
    uint32_t m_nominal = 0;  // Hz
    int32_t m_offset = 0;    // Hz
};

// E_Event_GetTxDCCurrent (278): amperes.
struct Current {
    float m_value = 0;
};

// E_Event_GetRxPower (189, dBm) and E_Event_GetTemperature (190, degrees
// Celsius): a float reply.
struct Float {
    float m_value = 0;
};

// E_Event_GetFanGood (240): the fan asked about, and its good flag answered.
struct FanGood {
    int32_t m_fan = 0;
    uint32_t m_unused = 0;
    uint8_t m_good = 0;
};

// E_Event_GetTotalFans (242): the number of fans. E_Event_GetAllFanStatus
// (241) answers a PaddedByte.
struct SignedWord {
    int32_t m_value = 0;
};

// E_Event_10MOn (214): the wanted Tx 10 MHz state, in the word the transmit
// outdoor unit reads, and whether the request reached it.
struct TenMOn {
    uint32_t m_on = 0;
    uint8_t m_delivered = 0;
};

// E_Event_ReloadDfoe (38): the options to take the DFOE keys from, the
// sender's for the length of the call (a handler keeps no pointer to them;
// null: none), and whether the receive controller took them.
struct ReloadDfoe {
    uint8_t m_reply = 0;
    Options* m_options = nullptr;
};

// E_Event_SetMcastCtrl (237): the receive soft processor takes words 0, 2 and 4.
struct McastCtrl {
    uint32_t m_base = 0;
    uint32_t m_unused1 = 0;
    uint32_t m_bitmap = 0;
    uint32_t m_unused2 = 0;
    uint32_t m_enable = 0;  // 1 when the bitmap selects a channel
    uint32_t m_unused3 = 0;
};

// E_Event_SetMgr (16) and E_Event_GetMgr (17): the timer manager.
struct TimerManager {
    void* m_manager = nullptr;
};

}  // namespace Morvane::EventArgs

namespace Morvane::EventArgs {

// EVENT_SETUNICASTHDLCADDR (405): the facade's word; the address is its low
// 16 bits, whatever the CPU's byte order.
struct UnicastHdlcAddr {
    uint32_t m_address = 0;
};

// E_Event_SetAGCParams (75): each value used as an unsigned 32-bit number.
struct AgcParams {
    uint32_t m_gain_init = 0;
    uint32_t m_loop_gain = 0;
    uint32_t m_sense = 0;
    uint32_t m_magnitude_threshold = 0;
    uint32_t m_atten_min = 0;
    uint32_t m_atten_max = 0;
};

// EVENT_GETRXPWREXT (401) and EVENT_GETSNREXT (402): the receive control's
// float, carried unchanged in the word.
struct FloatReply {
    float m_value = 0;
};

}  // namespace Morvane::EventArgs

// The receive chain's records.
namespace Morvane::EventArgs {

// E_Event_FESTV0900Init (263): the demodulator's start.
struct DemodInit {
    uint32_t m_symbol_rate = 0;  // symbols/s
    uint8_t m_acm = 0;
    float m_rolloff = 0;
    uint32_t m_activity = 0;  // the receive-activity guard's handle
    uint32_t m_reply = 0;     // 1 once the demodulator took the start
};

// E_Event_ProgramTuner (20) to the Kelvra tuner: the result byte is the
// tuner's reply. The Yltra tuner's request of the same code is a record of
// its own (requested frequency, bandwidth, programmed frequency, one word).
struct TuneRequest {
    uint32_t m_rx_frequency = 0;    // Hz
    uint32_t m_tune_frequency = 0;  // Hz
    uint8_t m_result = 0;
    uint32_t m_symbol_rate = 0;
    uint32_t m_bb_gain = 0;
    char m_standard[8] = {};
    float m_rolloff = 0;
};

// E_Event_ProgramTuner (20) to the Yltra tuner: the frequency it programmed
// answered. The receive control passes its roll-off, which the tuner ignores.
struct Max2112TuneRequest {
    uint32_t m_frequency = 0;             // Hz
    uint32_t m_bandwidth = 0;             // Hz, the low-pass filter's
    uint32_t m_programmed_frequency = 0;  // Hz
    float m_rolloff = 0;
};

// E_Event_ProgramStvTuner (375) to the Vorna tuner.
struct StvTuneRequest {
    uint32_t m_rx_frequency = 0;  // Hz
    uint8_t m_result = 0;
    int32_t m_symbol_rate = 0;
    uint32_t m_bb_gain = 0;  // not used by the tuner
    char m_standard[8] = {};
    float m_rolloff = 0;
};

// E_Event_SetLNA_ADC (428): the Vorna tuner's filter setting and its last programming.
struct StvLastProgramming {
    uint32_t m_bb_filt_sel = 0;
    uint32_t m_rx_frequency = 0;
    uint32_t m_adjusted_frequency = 0;
    int32_t m_symbol_rate = 0;
    float m_rolloff = 0;
};

// E_Event_GetPgmOffset (251) and E_Event_GetStvPgmOffset (374): Hz.
struct PgmOffset {
    double m_offset = 0;
};

// E_Event_FESTV0900CarrierGetSNR (275): the raw word and the SNR in tenths of a dB.
struct CarrierSnr {
    uint32_t m_raw = 0;
    uint32_t m_unused = 0;
    int32_t m_snr_tenths = 0;
};

// E_Event_FESTV0900GetFilterCounts (273): the demodulator's filter counts.
struct FilterCounts {
    uint32_t m_snr_outliers = 0;
    uint32_t m_unused1 = 0;
    uint32_t m_bad_unlocks = 0;
    uint32_t m_unused2 = 0;
};

// E_Event_GetRawSnr (204) and E_Event_GetRawSnr2 (205): the SNR estimate in
// the first word, the raw word (raw SNR in its high 16 bits, the interpolated
// SNR in its low 16) in the third.
struct RawSnr {
    float m_value = 0;
    uint32_t m_unused = 0;
    uint32_t m_raw = 0;
};

// E_Event_UpdateAveSNR (207) and E_Event_MonitorACM (161): the average SNR in
// hundredths of a dB, which the receive control reads as a signed word.
struct AverageSnr {
    int32_t m_value = 0;
};

// E_Event_GetModCodStat (208): the 116 bytes of the remote's MODCOD record.
struct ModcodStatBuffer {
    uint8_t* m_buffer = nullptr;
};

// E_Event_GetHestralNcr (226): the ok byte, then the NCR statistics from the third word.
struct HestralNcr {
    uint8_t m_ok = 0;
    uint32_t m_unused = 0;
    uint32_t m_stats[14] = {};
};

// E_Event_GetHsrlCrcErrCnt (230): the CRC8 and CRC32 increases.
struct CrcErrCount {
    uint32_t m_crc8 = 0;
    uint32_t m_unused = 0;
    uint32_t m_crc32 = 0;
};

// E_Event_GetFllDac (236) and E_Event_GetRefClockDAC (172): 16 bits.
struct Dac16 {
    uint16_t m_value = 0;
    uint16_t m_unused = 0;
};

}  // namespace Morvane::EventArgs

// The transmit controllers' records.
namespace Morvane::EventArgs {

// E_Event_ProcessTxState (67): the handled flag answered and the console the
// state lines go to; E_Event_DisplayPowerTable (64): a flag of 0 and the console.
struct ConsoleRequest {
    uint8_t m_flag = 0;
    Writable* m_out = nullptr;
};

// A 16-bit value at the start of a word-sized record: E_Event_WatchdogKick
// (334). E_Event_GetFwBTPSeqNum (39) answers its 16 bits in a Word.
struct UShort {
    uint16_t m_value = 0;
    uint16_t m_unused = 0;
};

// E_Event_MsdBTPCount (101): the missed and mismatched BTP counts.
struct BtpCounts {
    uint32_t m_missed = 0;
    uint32_t m_unused = 0;
    uint32_t m_mismatched = 0;
};

// E_Event_GetMaxPower (332), E_Event_GetMinPower (333): dBm; E_Event_SetCalAlgo
// (327): the calibration algorithm as 0.0 or 1.0. E_Event_CalculateDivValues
// (379) answers two words into it.
struct Double {
    double m_value = 0;
};

// E_Event_SetCWPttn (317): the two pattern selections and the DC levels.
struct CwPattern {
    uint32_t m_i_select = 0;
    uint32_t m_q_select = 0;
    double m_i_level = 0;
    double m_q_level = 0;
};

// The hub's configuration of the SCPC return carrier, which E_Event_ScpcUpdtFrmeInfo
// hands over and "tx/channel-config" builds. Outside input: the controller
// checks it before it programs anything.
struct ScpcCarrierInfo {
    int32_t m_inroute_id = 0;
    double m_frequency_hz = 0;
    float m_frame_length_ms = 0;  // not read by the transmit controller
    uint32_t m_symbol_rate = 0;
    uint32_t m_block_count = 0;  // not read by the transmit controller
    uint16_t m_fec_type = 0;
    uint16_t m_spreading_factor = 0;  // 0: not spread
    uint16_t m_modulation = 0;
    uint32_t m_blocks_per_frame = 0;
};

// E_Event_ScpcUpdtFrmeInfo (312). The information is the sender's; force
// applies it even while the console test mode is on.
struct ScpcUpdtFrmeInfo {
    const ScpcCarrierInfo* m_info = nullptr;
    uint8_t m_force = 0;
};

// E_Event_ScpcSetPwrCrr (343): the handler stores the sign-extended steps back.
struct ScpcPowerCorrection {
    double m_power_dbm = 0;
    int16_t m_adjust_steps = 0;
    uint16_t m_adjust_timer = 0;
};

// E_Event_ScpcSetFrqCrr (344): the result is 1 once applied; the sender presets 0.
struct ScpcFreqCorrection {
    uint16_t m_adjust_steps = 0;
    uint16_t m_adjust_timer = 0;
    uint8_t m_result = 0;
};

// E_Event_CptCarrierSupp (181): the band and frequency in, the I and Q DC offsets out.
struct CarrierSuppression {
    uint8_t m_band = 0;
    uint32_t m_i_offset = 0;
    uint32_t m_q_offset = 0;
    uint32_t m_frequency_hz = 0;
};

// E_Event_CmpPhaseGainImb (182): the frequency in, the two predistortion values out.
struct PhaseGainImbalance {
    uint32_t m_first = 0;
    uint32_t m_second = 0;
    uint32_t m_frequency_hz = 0;
};

// E_Event_FndAlcDac (302): the frequency and band in, the ALC DAC value out.
struct AlcDacLookup {
    uint32_t m_frequency_hz = 0;
    uint8_t m_band = 0;
    uint32_t m_alc_dac = 0;
};

// E_Event_ProgramIQ (100).
struct ProgramIq {
    uint32_t m_chip_rate = 0;
    uint32_t m_dds_clock = 0;  // Hz
};

}  // namespace Morvane::EventArgs

// The outdoor unit's events (E_Event_Odu_*) carry a Word: a flag or mode in
// its low byte, volts or Hz in the whole word. A reply is written over the
// whole word (the Rx DC voltage as the bit pattern of a float), except
// E_Event_Odu_Get48vBucStatus, which answers in a PaddedShort.

// The cipher registers' records (DEV_TX_CRYPT, DEV_RX1_CRYPT, DEV_RX2_CRYPT),
// members in the order the events fix. A byte holds 0 or 1; the handler
// fills the reply members.
namespace Morvane::EventArgs {

// 5, 411, 449.
struct CryptFlag {
    uint8_t m_flag = 0;
};

// 70, 352, 448.
struct CryptAckFlag {
    uint8_t m_flag = 0;
    uint8_t m_done = 0;
};

// 82, 169, 353, 454, 455: a key slot's expanded key.
struct CryptKeyExport {
    uint8_t m_ok = 0;
    uint32_t m_index = 0;
    uint32_t m_reserved = 0;
    const void* m_key = nullptr;
    uint32_t m_length = 0;
};

// 83, 84.
struct CryptAccKeyExport {
    uint32_t m_index = 0;
    const void* m_key = nullptr;
    uint32_t m_length = 0;
    uint8_t m_ok = 0;
};

// 11, 89, 456.
struct CryptKeyValidSet {
    uint8_t m_ok = 0;
    uint32_t m_index = 0;
    uint32_t m_valid = 0;
};

// 170, 457.
struct CryptIvKeyValidSet {
    uint32_t m_index = 0;
    uint8_t m_valid = 0;
    uint8_t m_ok = 0;
};

// 86, 460.
struct CryptKeyValidGet {
    uint32_t m_index = 0;
    uint32_t m_value = 0;
};

// 199, 458: the index in, the value back in the same word.
struct CryptKeyValidInPlace {
    uint32_t m_word = 0;
};

// 213, 349, 351 (213 and 349 ignore the index).
struct CryptIndexedGet {
    uint8_t m_done = 0;
    uint32_t m_index = 0;
    uint32_t m_value = 0;
};

// 80, 81, 144 to 147, 211, 212.
struct CryptCounterGet {
    uint32_t m_value = 0;
    uint8_t m_done = 0;
};

// 149 to 152.
struct CryptCounterReset {
    uint32_t m_result = 0;
    uint8_t m_done = 0;
};

// 6, 78, 85, 171, 193 to 195, 209, 210, 447, 450 to 453, 461 to 463, 465, 466.
struct CryptValueGet {
    uint32_t m_value = 0;
};

// 79, 148, 192, 350, 459, 464: bytes read, or -1.
struct CryptBufferRead {
    void* m_buffer = nullptr;
    uint32_t m_capacity = 0;
    int32_t m_count = -1;
};

// 134 to 137.
struct CryptActiveKeySet {
    uint8_t m_done = 0;
    uint32_t m_value = 0;
    uint32_t m_result = 0;
};

// 138.
struct CryptIvSeed {
    const void* m_seed = nullptr;
    uint32_t m_length = 0;
    uint32_t m_result = 0;
};

// 139 to 143.
struct CryptFlaggedGet {
    uint8_t m_done = 0;
    uint32_t m_value = 0;
};

// 412.
struct CryptByteGet {
    uint8_t m_value = 0;
};

}  // namespace Morvane::EventArgs
