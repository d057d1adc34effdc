// The register fields of the receive soft processor Hestral.
//
// One static table of 124 fields per board family, shared by every instance
// of the family (so the two paths of a Vorna board share the cached values);
// the instance gives only its directory. Rows a family lacks keep their place
// under a "not_defined_for_<family>" name, or no name at all, so the indices
// agree across families. The records below are assembled from the fields in
// the soft processor's word order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/device.h"

class ProcEntry;

namespace Morvane {

inline constexpr uint32_t kHestralFieldCount = 124;
inline constexpr uint32_t kHestralModcodCount = 28;
inline constexpr size_t kModcodCountersBytes = 20;
inline constexpr size_t kRemoteModcodBytes = 116;
// What ReleaseSwReset writes to hestral/stats/known_word for the image to find.
inline constexpr uint32_t kHestralKnownWord = 0x48535452;  // "HSTR"

// The field rows by the names the controller and console use.
enum HestralField : uint32_t {
    kHfSwReset = 0,
    kHfNcrDacRead = 1,
    kHfKnownWord = 8,
    kHfScratch = 9,
    kHfDid = 12,
    kHfFpgaSysId = 13,
    kHfImageSysId = 14,
    kHfStatsCmd = 19,
    kHfDovkBytes = 22,
    kHfDovkPackets = 23,
    kHfFilterOn = 40,
    kHfTermAddr = 41,
    kHfNcrDac = 46,
    kHfNcrNFrames = 47,
    kHfNcrMTicks = 48,
    kHfNcrMTicksMaintain = 49,
    kHfNcrLockLossTimeout = 50,
    kHfDisableNcr = 51,
    kHfNcrLossLockCount = 52,
    kHfTpmFsd = 60,
    kHfBbBytes = 61,
    kHfBbPackets = 62,
    kHfModcodFirst = 68,
    kHfRemoteModcods = 96,
    kHfConsecutiveSof = 101,
    kHfMissedSof = 102,
    kHfMcastBase = 103,
    kHfMcastEnable = 104,
    kHfMcastTotal = 105,
    kHfMcastRmt = 106,
    kHfMcfpDec = 107,
    kHfMcfpDecOk = 108,
    kHfMcfpDecErr = 109,
    kHfMcfpInvalidKey = 110,
    kHfMcfpStatus = 111,
    kHfMcfpReady = 112,
    kHfMcfpDropped = 113,
    kHfBtpRxPrio = 114,
    kHfMcastSelect = 115,
    kHfBtpMask = 116,
    kHfDecryptEnable = 117,
    kHfSsramFinished = 118,
    kHfSsramWoResult = 119,
    kHfSsramA2dResult = 120,
    kHfRxPdmSwitch = 121,
    kHfRxPdmOn = 122,
    kHfRxPdmReset = 123,
};

struct BbFrameStats {
    uint32_t m_words[10] = {};
    uint32_t Bytes() const { return m_words[2]; }
    uint32_t Good() const { return m_words[3]; }
    uint32_t BadModcod() const { return m_words[4]; }
    uint32_t BadLength() const { return m_words[5]; }
    uint32_t Dropped() const { return m_words[6]; }
    uint32_t Missing() const { return m_words[8]; }
    uint32_t TotalErrors() const { return m_words[9]; }
};

struct DovkStats {
    uint32_t m_words[32] = {};
};

struct NcrStats {
    uint32_t m_words[14] = {};
};

// One MODCOD's counters: five words in the soft processor's byte order
// (least significant byte first, as the NIOS core stores them), decoded byte
// by byte, so the host's own order never enters.
struct ModcodCounters {
    uint8_t m_bytes[kModcodCountersBytes] = {};
    uint32_t Word(size_t index) const;
    uint32_t Bytes() const { return Word(0); }
    uint32_t Good() const { return Word(1); }
    uint32_t Crc8() const { return Word(2); }
    uint32_t Crc32() const { return Word(3); }
    uint32_t Type() const { return Word(4); }
    bool IsZero() const;
};

class HestralConfig : public ProcIntf {
  public:
    explicit HestralConfig(uint32_t id);
    ~HestralConfig() override = default;

    const char* GetProcDir() const override { return m_proc_dir; }
    virtual const char* GetProcDir(uint32_t index) const;
    virtual uint32_t GetHeartbeatWord() { return GetField(kHfScratch); }
    virtual void SetDid(uint32_t value) { SetField(kHfDid, value); }
    virtual uint32_t GetDid() { return GetField(kHfDid); }
    virtual uint32_t GetFpgaSysId() { return GetField(kHfFpgaSysId); }
    virtual uint32_t GetImageSysId() { return GetField(kHfImageSysId); }
    virtual void AssertSwReset() { SetField(kHfSwReset, 1); }
    virtual void ReleaseSwReset();
    virtual void ClearSwReset() { SetField(kHfSwReset, 0); }
    virtual void ResetStatistics() { SetField(kHfStatsCmd, 6); }
    virtual void SetTpmFsd(uint32_t value) { SetField(kHfTpmFsd, value); }
    virtual void GetBbFrameStats(BbFrameStats& record);
    virtual uint32_t GetBbPacketsRx() { return GetField(kHfBbPackets); }
    virtual uint32_t GetBbBytesRx() { return GetField(kHfBbBytes); }
    virtual void GetDovkStats(DovkStats& record);
    virtual uint32_t GetDovkBytes() { return GetField(kHfDovkBytes); }
    virtual uint32_t GetDovkPackets() { return GetField(kHfDovkPackets); }
    virtual int ReadRemoteModcodStats(uint8_t* buffer);
    // Nothing read (and false) for a MODCOD above 27 or a short read.
    virtual bool ReadModcodStats(uint32_t modcod, ModcodCounters& counters);
    virtual void SetTermFilter(uint32_t address, uint32_t filter);
    virtual void GetNcrStats(NcrStats& record);
    virtual uint32_t GetNcrLossLockCount() { return GetField(kHfNcrLossLockCount); }
    virtual uint32_t GetNcrAdjust() { return GetField(45); }
    virtual void SetNcrConfig(uint32_t frames, uint32_t ticks, uint32_t ticks_maintain,
                              uint16_t lock_loss_timeout, uint32_t consecutive_sof,
                              uint32_t missed_sof);
    virtual void SetNcrDac(uint16_t value) { SetField(kHfNcrDac, value); }
    virtual uint32_t GetNcrDac() { return GetField(kHfNcrDacRead); }
    virtual void SetMcastBase(uint32_t value) { SetField(kHfMcastBase, value); }
    virtual void SetMcastEnable(uint32_t value) { SetField(kHfMcastEnable, value); }
    virtual void SetMcastSelect(uint32_t value) { SetField(kHfMcastSelect, value); }
    virtual uint32_t GetMcastBase() { return GetField(kHfMcastBase); }
    virtual uint32_t GetMcastEnable() { return GetField(kHfMcastEnable); }
    virtual uint32_t GetMcastTotalCount() { return GetField(kHfMcastTotal); }
    virtual uint32_t GetMcastRmtCount() { return GetField(kHfMcastRmt); }
    virtual uint32_t TakeMcastTotalCount();
    virtual uint32_t TakeMcastRmtCount();
    virtual uint32_t GetSofRegUpdateCount() { return GetField(97); }
    virtual uint32_t GetSofAutoUpdateCount() { return GetField(98); }
    virtual uint32_t GetSofAutoUpdateCallCount() { return GetField(99); }
    virtual uint32_t GetSofAutoUpdateNrCount() { return GetField(100); }
    virtual void SetBtpMask(uint8_t value) { SetField(kHfBtpMask, value); }
    virtual void SetBtpRxPriority() { SetField(kHfBtpRxPrio, 2); }
    virtual void EnableRxPdm() {}
    virtual uint32_t GetSpare() { return 0; }
    virtual void RunSsramTest() = 0;
    virtual void SetDecryptEnable(uint8_t value) = 0;

    // The field's value; 0 when it cannot be read (a frozen heartbeat then
    // reads as a stall).
    uint32_t GetField(uint32_t index);
    bool ReadField(uint32_t index, uint32_t& out);
    bool SetField(uint32_t index, uint32_t value);
    int ReadFieldRaw(uint32_t index, void* buffer, size_t length);
    bool WriteFieldRaw(uint32_t index, const void* buffer, size_t length);

    // The family's table: its row names and the field records.
    ProcEntry* Table() const { return m_table; }
    const char* SecondaryDir() const { return m_secondary_dir; }
    // The secondary directory's primitives (the Kelvra SSRAM test, the Vorna PDM).
    uint32_t GetSecondaryField(uint32_t index);
    bool SetSecondaryField(uint32_t index, uint32_t value);

  protected:
    void UseTable(ProcEntry* table, const char* directory);

    ProcEntry* m_table = nullptr;
    char m_secondary_dir[kDirSize];
};

class YltraHestralConfig : public HestralConfig {
  public:
    explicit YltraHestralConfig(uint32_t id = 0);
    uint32_t GetNcrDac() override { return 0; }
    void RunSsramTest() override {}
    void SetDecryptEnable(uint8_t value) override { SetField(kHfDecryptEnable, value); }
};

class KelvraHestralConfig : public HestralConfig {
  public:
    explicit KelvraHestralConfig(uint32_t id = 0);
    void RunSsramTest() override;
    void SetDecryptEnable(uint8_t) override {}
};

class VornaHestralConfig : public HestralConfig {
  public:
    explicit VornaHestralConfig(uint32_t id);
    void EnableRxPdm() override;
    void RunSsramTest() override {}
    void SetDecryptEnable(uint8_t) override {}
};

// The family tables, for the dump and the tests; null for another family.
ProcEntry* HestralFieldTable(uint32_t family);

}  // namespace Morvane
