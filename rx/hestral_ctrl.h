// Morvane::HestralCtrl: the receive soft processor's controller, one per
// receive path, and its device.
//
// It loads the processor's image once per run (through bzcat into the
// programming device, without a shell), hands the block its NCR settings,
// answers the events through which the receive controllers and the facade
// read its counters, and every second polls two MODCODs' error counters,
// tells the receive controller to look for false lock and watches the
// processor's heartbeat word. The family classes differ in their options,
// their image and a few steps of the load.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "board/device.h"
#include "foundation/loop/timer.h"
#include "rx/hestral_config.h"

class Options;
class Writable;

namespace Morvane {

class HestralCtrl : public Interface {
  public:
    static constexpr uint32_t kTickMs = 1000;
    static constexpr uint32_t kTicksPerRound = 20;
    static constexpr uint32_t kLastPollTick = 13;
    static constexpr uint32_t kSopcIdWaits = 100;
    static constexpr const char* kImageDir = "/opt/morvane/talvor/fpga_images/";
    static constexpr const char* kImageSuffix = ".hestral.bin.bz2";

    HestralCtrl(BoardCtrl* owner, uint32_t id, uint32_t family);
    ~HestralCtrl() override;

    bool RegisterEvents() override;
    bool SubscribeEvents() override { return true; }
    bool Reload(Options* options) override;
    bool HandleEvent(uint32_t event, void* argument) override;

    virtual void ReloadFamilyOptions(Options* options) = 0;
    virtual bool LoadImage();
    virtual void LoadHestral(void* argument);
    virtual void OnTick();
    virtual void ResetStatistics();
    virtual void GetCrcErrCnt(void* argument);
    virtual void SetModcodCrc8(uint16_t index, uint32_t value);
    virtual void PrepareImageLoad() {}
    virtual void SetTpmFsd(uint32_t a, uint32_t b) = 0;
    virtual int32_t GetSpareValue() { return static_cast<int32_t>(m_spare); }

    // "Rx Hestral" and the field dump; words after the command.
    void HandleStatsCommand(Writable& out, int argc, const char* const argv[]);
    void DumpFieldNames(Writable& out);
    bool RegisterCommands();
    void CheckSopcId();

    void SetConfig(HestralConfig* config) { m_config = config; }
    HestralConfig* GetConfig() const { return m_config; }
    PeriodicTimer* GetTimer() const { return m_timer.get(); }
    bool IsFirstPath() const { return (m_id & 0x30) == 0x20; }
    uint32_t Family() const { return m_family; }

    uint32_t m_spare = 0;
    uint32_t m_ncr_m_ticks_maintain = 11;
    uint32_t m_ncr_m_ticks = 11;
    int32_t m_ncr_n_frames = 0;
    uint32_t m_outroute_decryption = 0;
    uint16_t m_ncr_lock_loss_timeout = 60;
    int32_t m_missed_sof_for_frame_loss = 4;
    int32_t m_consecutive_sof_for_frame_lock = 0;
    bool m_loaded = false;
    uint32_t m_allowed_modcods = 0;
    uint32_t m_previous_map = 0;
    uint32_t m_combined_mask = 0;
    int32_t m_dvoffset = 0;
    bool m_health_monitor = false;
    // Ticks in a row on which the heartbeat word did not move.
    uint32_t m_stall_count = 0;
    uint32_t m_failure_threshold = 0;
    uint32_t m_last_heartbeat = 0;
    bool m_reset_armed = true;
    uint32_t m_crc32_previous[kHestralModcodCount] = {};
    uint32_t m_crc32_latest[kHestralModcodCount] = {};
    uint32_t m_crc8_previous[kHestralModcodCount] = {};
    uint32_t m_crc8_latest[kHestralModcodCount] = {};
    uint16_t m_sof_lock_counts[5] = {};
    uint32_t m_tick = 0;
    uint16_t m_poll_index = 0;
    bool m_dvbs2 = false;
    uint32_t m_filter_mask = 0;
    uint16_t m_mobile_remote_type = 0;

  protected:
    // Sends from this controller; false when the owner is missing or the
    // destination does not take the code.
    bool Send(uint32_t event, uint32_t destination, void* argument);
    // The image type byte, the image's file name (below kImageDir) and the
    // load's own log line.
    virtual uint8_t ImageType() { return 2; }
    virtual bool ImageFile(char* file, size_t size) = 0;
    virtual void LogLoading(const char*) {}
    virtual void LogSuccess(const char* file, const char* output);
    // After the image was programmed (or failed): the family's reset steps.
    virtual void AfterImageLoad(bool loaded) = 0;
    virtual void BeforeNcrDac() {}
    virtual void AfterLoad() {}
    virtual void SendFalseLock() {}
    void ClearModcodCounts();
    // The NCR and SOF defaults of the mobile remote type with the family's count.
    void ApplyMobileRemoteType();
    void SetDidFromBoard();

    uint32_t m_family;
    HestralConfig* m_config = nullptr;  // owned by the device
    Options* m_options = nullptr;

  private:
    using Handler = void (HestralCtrl::*)(void* argument);
    void OnSetMgr(void* argument);
    void OnGetMgr(void* argument);
    void OnGetNcrAdjust(void* argument);
    void OnGetBbPktsRx(void* argument);
    void OnSetupBtpRxQueue(void* argument);
    void OnGetBbBytesRx(void* argument);
    void OnGetDovkBytesRx(void* argument);
    void OnGetDovkPktsRx(void* argument);
    void OnGetModCodStat(void* argument);
    void OnNothing(void* argument);
    void OnLoadHestral(void* argument);
    void OnGetHestralNcr(void* argument);
    void OnGetNcrLlCount(void* argument);
    void OnGetCrcErrCnt(void* argument);
    void OnSetSof(void* argument);
    void OnSetTermFilter(void* argument);
    void OnGetHdlcOctetErrs(void* argument);
    void OnGetHdlcLenErrs(void* argument);
    void OnGetHdlcCrcErrs(void* argument);
    void OnGetFllDac(void* argument);
    void OnSetMcastCtrl(void* argument);
    void OnSetMcastCtrlQueue(void* argument);
    void OnHstrlIsOn(void* argument);
    void OnHstrlSwReset(void* argument);
    void OnSetNcrDac(void* argument);
    void OnSetHestralDid(void* argument);
    void OnIsDvbs2(void* argument);
    void OnGetMcastRmtCnt(void* argument);
    void OnGetMcastTotalCnt(void* argument);
    void OnScpcSetMteBtp(void* argument);
    void OnSetConfModcodBitMap(void* argument);
    void WriteNcrDac();

    std::unique_ptr<PeriodicTimer> m_timer;
    std::map<int32_t, Handler> m_events;
};

class YltraHestralCtrl : public HestralCtrl {
  public:
    YltraHestralCtrl(BoardCtrl* owner, uint32_t id) : HestralCtrl(owner, id, 1) {}
    void ReloadFamilyOptions(Options* options) override;
    void SetTpmFsd(uint32_t a, uint32_t b) override;
    int32_t GetSpareValue() override { return -100; }

  protected:
    bool ImageFile(char* file, size_t size) override;
    void LogLoading(const char* image) override;
    void AfterImageLoad(bool loaded) override;
    void BeforeNcrDac() override;
    void AfterLoad() override;
};

class KelvraHestralCtrl : public HestralCtrl {
  public:
    KelvraHestralCtrl(BoardCtrl* owner, uint32_t id) : HestralCtrl(owner, id, 4) {
        ClearModcodCounts();
    }
    void ReloadFamilyOptions(Options* options) override;
    void SetTpmFsd(uint32_t a, uint32_t b) override;
    void PrepareImageLoad() override;
    void ResetStatistics() override;

  protected:
    bool ImageFile(char* file, size_t size) override;
    void LogLoading(const char* image) override;
    void AfterImageLoad(bool loaded) override;
    void SendFalseLock() override;
};

class VornaHestralCtrl : public HestralCtrl {
  public:
    VornaHestralCtrl(BoardCtrl* owner, uint32_t id) : HestralCtrl(owner, id, 6) {
        ClearModcodCounts();
    }
    void ReloadFamilyOptions(Options* options) override;
    void SetTpmFsd(uint32_t a, uint32_t b) override;
    void ResetStatistics() override;

  protected:
    uint8_t ImageType() override;
    bool ImageFile(char* file, size_t size) override;
    void LogSuccess(const char* file, const char* output) override;
    void AfterImageLoad(bool loaded) override;
    void SendFalseLock() override;
};

class HestralDevice : public Device {
  public:
    using Device::Device;
    ~HestralDevice() override;

    bool Create(Options* options) override;
    bool Configure() override;
    bool RegisterCommands() override;
    bool RegisterEvents() override;
    bool SubscribeEvents() override;
    bool HandleEvent(uint32_t event, void* argument) override;
    bool ActivateTimer() override;

    HestralCtrl* Controller() const { return static_cast<HestralCtrl*>(m_control); }
    HestralConfig* Config() const { return m_config; }

  private:
    HestralConfig* m_config = nullptr;  // owned
};

Device* CreateHestralDevice(BoardCtrl* owner, uint32_t id, uint32_t family);

}  // namespace Morvane
