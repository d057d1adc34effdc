// HwCapability: what this board can do, as fixed rules over the board
// record's model number, a few board-information files and the working
// options.
//
// One instance for the process, built by the first Instance call: that call
// reads the board-information files (each on its own: a missing or
// non-numeric file reads as 0, a missing text as empty) and they are never
// read again. The first call with non-null options records them for good; the
// option-based answers read them at each call, so a reload is seen. The model
// is the board record's at the time of each query. No query fails. Main
// thread only.
#pragma once

#include <cstdint>

class Options;

namespace Morvane {

class HwCapability {
  public:
    static constexpr uint32_t kFpga1TypeSize = 100;  // 99 characters and the NUL
    static constexpr uint32_t kOprSnrCount = 28;
    static constexpr int32_t kNoOprSnr = 65535;

    static HwCapability& Instance(Options* options = nullptr);
    // Forgets the instance, so the next Instance call builds it again (tests
    // with another board root).
    static void ResetForTest();

    bool IsDemod2Active() const;
    bool IsTenMhzCapable() const;
    bool Is27MhzCapable() const;
    bool IsAlcSupported() const;
    int GetRxPwrDetectType() const;
    bool HasTxBandPassFilter() const;
    uint32_t GetTxBandPassCutoffDefaultFreq() const;  // Hz
    int32_t GetMobileRemoteType() const;
    bool IsFanMonitorEnabled() const;
    uint32_t GetLanSwitchPortCount() const;
    // "eth2" or "ixp1" into a buffer of at least 5 bytes.
    void GetLanSwitchDeviceName(char out[5]) const;
    bool IsTxIflDcSupported() const;
    bool IsRxIflDcSupported() const;
    bool IsLanOnSecondEthernetDevice() const;
    // Es/N0 in hundredths of a dB of the MODCOD index + 1; kNoOprSnr past
    // index 27 or on a model without a table.
    int32_t GetOprSnr(uint32_t code_index) const;
    bool IsRxIflOscMuxPresent() const;
    bool IsScdUpstream() const;
    bool IsTransecCapable() const;
    bool IsTxKeyLineCapable() const;
    bool IsKestromModel() const;
    // 0 GX75, 1 GX110, -1 none or not a model that has one.
    int32_t GetFPGA1Type() const;
    // A text of static storage, never null (may be empty).
    const char* GetFPGAPrefixString() const;
    bool IsFiftyMhzCapable() const;

    // The raw board file the stack's Init reads itself.
    uint32_t GetSinglePortExpansion() const { return m_single_port_expansion; }
    const Options* GetOptions() const { return m_options; }

  private:
    HwCapability();
    HwCapability(const HwCapability&) = delete;
    HwCapability& operator=(const HwCapability&) = delete;

    // 1 SCPC or 2 TDMA: the board controller's when it exists, else the rule
    // it applies to OPTIONS_FILE upstream_product_mode.
    uint32_t UpstreamMode() const;
    // The upstream_product_mode text, or null (no options or no key).
    const char* UpstreamProductMode() const;

    uint32_t m_alc = 0;
    uint32_t m_tx_bandpass_filter = 0;
    uint32_t m_single_port_expansion = 0;
    uint32_t m_ten_mhz_capable = 0;
    uint32_t m_rx_ifl_osc_mux = 0;
    uint32_t m_rx_pwr_detect = 0;
    char m_fpga1_type[kFpga1TypeSize] = {};
    uint32_t m_fifty_mhz_capable = 0;
    uint32_t m_sub_functional_id = 0;
    Options* m_options = nullptr;  // not owned
};

}  // namespace Morvane
