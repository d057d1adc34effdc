// The NMS messages that read and drive the modem's basic operation over the
// management link (modem parameters, transmit and receive switching, reset,
// outdoor-unit switches, manual position, package transfer, version and
// configuration queries, Ethernet statistics, exception records), and the
// system-tray status that the modem multicasts to local monitoring tools.
//
// Each class codes its header first and then its fields in the order declared
// below. Classes the modem neither builds nor reads still exist so that both
// ends share one catalogue. The large records (modem parameters, the status
// counters and the system-tray status) keep their fields public: their
// senders fill them field by field.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "messages/modem_control/package_segment.h"
#include "messages/records/ip_stats.h"
#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

// ---------------------------------------------------------------------------
// Header-only messages.

class ModemStatusReqMsg : public Message {
  public:
    static constexpr uint16_t kType = 2;
    static constexpr uint16_t kVersion = 0;
    ModemStatusReqMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(ModemStatusReqMsg, Message(kType, kVersion))
};

class ModemEnableTxMsg : public Message {
  public:
    static constexpr uint16_t kType = 3;
    static constexpr uint16_t kVersion = 0;
    ModemEnableTxMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(ModemEnableTxMsg, Message(kType, kVersion))
};

class ModemDisableTxMsg : public Message {
  public:
    static constexpr uint16_t kType = 4;
    static constexpr uint16_t kVersion = 0;
    ModemDisableTxMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(ModemDisableTxMsg, Message(kType, kVersion))
};

class ModemEnableRxMsg : public Message {
  public:
    static constexpr uint16_t kType = 5;
    static constexpr uint16_t kVersion = 0;
    ModemEnableRxMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(ModemEnableRxMsg, Message(kType, kVersion))
};

class ModemDisableRxMsg : public Message {
  public:
    static constexpr uint16_t kType = 6;
    static constexpr uint16_t kVersion = 0;
    ModemDisableRxMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(ModemDisableRxMsg, Message(kType, kVersion))
};

class ModemResetMsg : public Message {
  public:
    static constexpr uint16_t kType = 7;
    static constexpr uint16_t kVersion = 0;
    ModemResetMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(ModemResetMsg, Message(kType, kVersion))
};

class OptionsUploadReqMsg : public Message {
  public:
    static constexpr uint16_t kType = 27;
    static constexpr uint16_t kVersion = 0;
    OptionsUploadReqMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(OptionsUploadReqMsg, Message(kType, kVersion))
};

class ResetEthernetStatsReqMsg : public Message {
  public:
    static constexpr uint16_t kType = 42;
    static constexpr uint16_t kVersion = 0;
    ResetEthernetStatsReqMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(ResetEthernetStatsReqMsg, Message(kType, kVersion))
};

class BoardConfigReqMsg : public Message {
  public:
    static constexpr uint16_t kType = 62;
    static constexpr uint16_t kVersion = 0;
    BoardConfigReqMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(BoardConfigReqMsg, Message(kType, kVersion))
};

class IPConfigReqMsg : public Message {
  public:
    static constexpr uint16_t kType = 60;
    static constexpr uint16_t kVersion = 0;
    IPConfigReqMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(IPConfigReqMsg, Message(kType, kVersion))
};

class NMRoutingTableReqMsg : public Message {
  public:
    static constexpr uint16_t kType = 90;
    static constexpr uint16_t kVersion = 0;
    NMRoutingTableReqMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(NMRoutingTableReqMsg, Message(kType, kVersion))
};

class VersionReqMsg : public Message {
  public:
    static constexpr uint16_t kType = 23;
    static constexpr uint16_t kVersion = 0;
    VersionReqMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(VersionReqMsg, Message(kType, kVersion))
};

class EthernetStatsReqMsg : public Message {
  public:
    static constexpr uint16_t kType = 40;
    static constexpr uint16_t kVersion = 0;
    EthernetStatsReqMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(EthernetStatsReqMsg, Message(kType, kVersion))
};

class SystemTrayReqMsg : public Message {
  public:
    static constexpr uint16_t kType = 74;
    static constexpr uint16_t kVersion = 0;
    SystemTrayReqMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(SystemTrayReqMsg, Message(kType, kVersion))
};

class ResetSystemTrayReqMsg : public Message {
  public:
    static constexpr uint16_t kType = 76;
    static constexpr uint16_t kVersion = 0;
    ResetSystemTrayReqMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(ResetSystemTrayReqMsg, Message(kType, kVersion))
};

class ExceptionRecordReqMsg : public Message {
  public:
    static constexpr uint16_t kType = 77;
    static constexpr uint16_t kVersion = 0;
    ExceptionRecordReqMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(ExceptionRecordReqMsg, Message(kType, kVersion))
};

// Only ever received; its callback does nothing.
class LineCardMerrinConfigMsg : public Message {
  public:
    static constexpr uint16_t kType = 1351;
    static constexpr uint16_t kVersion = 0;
    MRV_RECEIVED_CONSTRUCTOR(LineCardMerrinConfigMsg, Message(kType, kVersion))
};

// ---------------------------------------------------------------------------
// Single-result responses.

// The shape of the boolean answers: the header, then the result.
class BoolResultMsg : public Message {
  public:
    BoolResultMsg(uint16_t type, bool result) : Message(type, 0), m_result(result) {}

    bool XdrProc(CXDR* xdr) override;

    bool GetResult() const { return m_result; }
    void SetResult(bool result) { m_result = result; }

  private:
    bool m_result = false;  // true = done
};

class ModemEnableRxRspMsg : public BoolResultMsg {
  public:
    static constexpr uint16_t kType = 17;
    static constexpr uint16_t kVersion = 0;
    explicit ModemEnableRxRspMsg(bool result = false) : BoolResultMsg(kType, result) {}
    MRV_RECEIVED_CONSTRUCTOR(ModemEnableRxRspMsg, BoolResultMsg(kType, false))
};

class ModemDisableRxRspMsg : public BoolResultMsg {
  public:
    static constexpr uint16_t kType = 18;
    static constexpr uint16_t kVersion = 0;
    explicit ModemDisableRxRspMsg(bool result = false) : BoolResultMsg(kType, result) {}
    MRV_RECEIVED_CONSTRUCTOR(ModemDisableRxRspMsg, BoolResultMsg(kType, false))
};

class GeoLocationRspMsg : public BoolResultMsg {
  public:
    static constexpr uint16_t kType = 68;
    static constexpr uint16_t kVersion = 0;
    explicit GeoLocationRspMsg(bool result = false) : BoolResultMsg(kType, result) {}
    MRV_RECEIVED_CONSTRUCTOR(GeoLocationRspMsg, BoolResultMsg(kType, false))
};

class OduPowerRspMsg : public BoolResultMsg {
  public:
    static constexpr uint16_t kType = 177;
    static constexpr uint16_t kVersion = 0;
    explicit OduPowerRspMsg(bool result = false) : BoolResultMsg(kType, result) {}
    MRV_RECEIVED_CONSTRUCTOR(OduPowerRspMsg, BoolResultMsg(kType, false))
};

class Odu10MRspMsg : public BoolResultMsg {
  public:
    static constexpr uint16_t kType = 180;
    static constexpr uint16_t kVersion = 0;
    explicit Odu10MRspMsg(bool result = false) : BoolResultMsg(kType, result) {}
    MRV_RECEIVED_CONSTRUCTOR(Odu10MRspMsg, BoolResultMsg(kType, false))
};

class DownloadRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 21;
    static constexpr uint16_t kVersion = 0;

    explicit DownloadRspMsg(int32_t status = 0) : Message(kType, kVersion), m_status(status) {}
    MRV_RECEIVED_CONSTRUCTOR(DownloadRspMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetStatus() const { return m_status; }
    void SetStatus(int32_t status) { m_status = status; }

  private:
    int32_t m_status = 0;  // enumeration
};

class ModemTxFreqMsg : public Message {
  public:
    static constexpr uint16_t kType = 11;
    static constexpr uint16_t kVersion = 0;

    explicit ModemTxFreqMsg(uint32_t frequency = 0)
        : Message(kType, kVersion), m_frequency(frequency) {}
    MRV_RECEIVED_CONSTRUCTOR(ModemTxFreqMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetFrequency() const { return m_frequency; }
    void SetFrequency(uint32_t frequency) { m_frequency = frequency; }

  private:
    uint32_t m_frequency = 0;  // Hz
};

// ---------------------------------------------------------------------------
// The modem's configured modem parameters. One global instance is filled from
// the "MODEM_PARAMETERS" options by the system-tray sender and copied into
// every SystemTrayRspMsg.
class ModemParamsMsg : public Message {
  public:
    static constexpr uint16_t kType = 1;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kEncodedSize = 4 + 27 * 4;
    static constexpr int32_t kDemodLocked = 2;
    static constexpr int32_t kDemodNotLocked = 3;

    ModemParamsMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(ModemParamsMsg, Message(kType, kVersion))

    [[nodiscard]] bool XdrProc(CXDR* xdr) override;
    // The header and every field of other.
    virtual void Copy(const ModemParamsMsg& other);

    // In the order of the parameter table. The coding order differs in one
    // respect: the two clock sources go last (see XdrProc).
    int32_t m_dataPort = 0;  // enumeration
    bool m_loopback = false;
    int32_t m_interfaceType = 0;  // enumeration
    uint8_t m_slotId = 0;
    int32_t m_demodLockState = 0;    // kDemodLocked or kDemodNotLocked, never from options
    uint32_t m_rxFreq = 1325000000;  // Hz
    uint32_t m_rxAcqRange = 0;
    uint32_t m_rxBitRate = 11500000;
    int32_t m_rxMode = 2;  // enumeration
    int32_t m_rxModType = 1;
    int32_t m_rxFecRate = 0;
    int32_t m_rxScram = 0;
    int32_t m_rxDiff = 0;
    int32_t m_rxSpecInv = 0;
    int32_t m_rxSpare = 0;           // an enumeration the modem never writes
    uint32_t m_txFreq = 1325000000;  // Hz
    int16_t m_txPower = -100;        // tenths of dBm
    uint32_t m_txBitRate = 11500000;
    int32_t m_txMode = 1;  // enumeration
    int32_t m_txModType = 1;
    uint8_t m_txSpare = 0;  // never written by the modem
    int32_t m_txFecRate = 0;
    int32_t m_txScram = 0;
    int32_t m_txDiff = 0;
    int32_t m_txSpecInv = 0;
    int32_t m_txClkSource = 0;
    int32_t m_rxClkSource = 0;
};

class OduParamsMsg : public Message {
  public:
    static constexpr uint16_t kType = 12;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kFlagCount = 4;

    OduParamsMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(OduParamsMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    bool m_flags[kFlagCount] = {};  // outdoor-unit settings the modem does not use
};

class IPConfigMsg : public Message {
  public:
    static constexpr uint16_t kType = 61;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kValueCount = 6;

    IPConfigMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(IPConfigMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    uint32_t m_values[kValueCount] = {};
};

class BoardConfigRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 63;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kBlockSize = 68;

    BoardConfigRspMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(BoardConfigRspMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    // Bytes 0-13 the device type name (zero filled), bytes 46-49 the device
    // number as decimal text with its terminating zero, the rest zero.
    uint8_t m_block[kBlockSize] = {};
};

class NMRoutingTableMsg : public Message {
  public:
    static constexpr uint16_t kType = 91;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kMaxTableLength = 8192;

    NMRoutingTableMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(NMRoutingTableMsg, Message(kType, kVersion))
    NMRoutingTableMsg(const NMRoutingTableMsg&) = delete;
    NMRoutingTableMsg& operator=(const NMRoutingTableMsg&) = delete;
    ~NMRoutingTableMsg() override;

    // A table longer than kMaxTableLength fails in both directions.
    bool XdrProc(CXDR* xdr) override;

    // Keeps a heap copy of text (null unsets it).
    void SetTable(const char* text);
    // Null while unset.
    const char* GetTable() const { return m_table; }

  private:
    char* m_table = nullptr;  // malloc'ed, or null
};

class VersionRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 24;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kSlotCount = 11;
    static constexpr uint32_t kSlotSize = 16;

    VersionRspMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(VersionRspMsg, Message(kType, kVersion))
    VersionRspMsg(const VersionRspMsg&) = delete;
    VersionRspMsg& operator=(const VersionRspMsg&) = delete;
    ~VersionRspMsg() override;

    // On decode the trailing text may be missing or broken: the message still
    // decodes, without it.
    bool XdrProc(CXDR* xdr) override;

    // Keeps the first kSlotSize bytes of text; "" for a slot out of range.
    void SetSlot(uint32_t slot, const char* text);
    const char* GetSlot(uint32_t slot) const;
    void SetText(const char* text);
    // Null while unset.
    const char* GetText() const { return m_text; }

  private:
    char m_slots[kSlotCount][kSlotSize + 1] = {};  // the last byte of each stays 0
    char* m_text = nullptr;                        // malloc'ed, or null
};

class DownloadReqMsg : public Message {
  public:
    static constexpr uint16_t kType = 20;
    static constexpr uint16_t kVersion = 0;

    DownloadReqMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(DownloadReqMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    uint32_t m_word1 = 0;
    uint32_t m_word2 = 0;
    int32_t m_kind = 0;  // enumeration
    uint8_t m_name[16] = {};
    uint32_t m_word3 = 0;
    uint32_t m_word4 = 0;
    uint8_t m_tag1[4] = {};
    uint32_t m_word5 = 0;
    uint32_t m_word6 = 0;
    uint8_t m_tag2[4] = {};
};

class DownloadDataMsg : public Message {
  public:
    static constexpr uint16_t kType = 22;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kDataAreaSize = 1024;

    DownloadDataMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(DownloadDataMsg, Message(kType, kVersion))

    // A length below 0 or above kDataAreaSize fails in both directions.
    bool XdrProc(CXDR* xdr) override;

    int32_t GetBlock() const { return m_block; }
    void SetBlock(int32_t block) { m_block = block; }
    // False, changing nothing, when length is above kDataAreaSize.
    bool SetData(const void* data, uint32_t length);
    const uint8_t* GetData() const { return m_data; }
    int32_t GetLength() const { return m_length; }

  private:
    int32_t m_block = 0;  // a block or sequence value
    int32_t m_length = 0;
    uint8_t m_data[kDataAreaSize] = {};
};

// One segment of a software package.
class DownloadPackageMsg : public Message {
  public:
    static constexpr uint16_t kType = 28;
    static constexpr uint16_t kVersion = 0;
    // Of the segment a message creates when it has none.
    static constexpr uint32_t kSegmentCapacity = 1024;

    DownloadPackageMsg() : Message(kType, kVersion) {}
    // Takes ownership of segment (may be null).
    explicit DownloadPackageMsg(std::unique_ptr<Morvane::Segment> segment)
        : Message(kType, kVersion), m_segment(std::move(segment)) {}
    MRV_RECEIVED_CONSTRUCTOR(DownloadPackageMsg, Message(kType, kVersion))

    // Creates a segment first when there is none. A decoded length below 0 or
    // above the segment's capacity fails before any byte is copied, and the
    // segment keeps its used length.
    bool XdrProc(CXDR* xdr) override;

    // Null when the message carries none.
    Morvane::Segment* GetSegment() const { return m_segment.get(); }
    std::unique_ptr<Morvane::Segment> TakeSegment() { return std::move(m_segment); }
    void SetSegment(std::unique_ptr<Morvane::Segment> segment) { m_segment = std::move(segment); }

  private:
    std::unique_ptr<Morvane::Segment> m_segment;
};

// A manual position from the NMS.
class GeoLocationMsg : public Message {
  public:
    static constexpr uint16_t kType = 67;
    static constexpr uint16_t kVersion = 0;

    GeoLocationMsg() : Message(kType, kVersion) {}
    GeoLocationMsg(float latitude, float longitude)
        : Message(kType, kVersion), m_latitude(latitude), m_longitude(longitude) {}
    MRV_RECEIVED_CONSTRUCTOR(GeoLocationMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    float GetLatitude() const { return m_latitude; }
    float GetLongitude() const { return m_longitude; }

  private:
    float m_latitude = 0;
    float m_longitude = 0;
};

// Switches the DC power fed to an outdoor unit.
class OduPowerRequestMsg : public Message {
  public:
    static constexpr uint16_t kType = 176;
    static constexpr uint16_t kVersion = 0;
    static constexpr int32_t kReceiveOdu = 0;
    static constexpr int32_t kTransmitOdu = 1;

    OduPowerRequestMsg() : Message(kType, kVersion) {}
    OduPowerRequestMsg(int32_t selector, bool on)
        : Message(kType, kVersion), m_selector(selector), m_on(on) {}
    MRV_RECEIVED_CONSTRUCTOR(OduPowerRequestMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetSelector() const { return m_selector; }
    bool IsOn() const { return m_on; }

  private:
    int32_t m_selector = 0;  // kReceiveOdu or kTransmitOdu; anything else is refused
    bool m_on = false;
};

// Switches the 10 MHz reference sent to an outdoor unit.
class Odu10MRequestMsg : public Message {
  public:
    static constexpr uint16_t kType = 179;
    static constexpr uint16_t kVersion = 0;
    static constexpr int32_t kReceiveOdu = 0;
    static constexpr int32_t kTransmitOdu = 1;

    Odu10MRequestMsg() : Message(kType, kVersion) {}
    Odu10MRequestMsg(int32_t selector, bool on)
        : Message(kType, kVersion), m_selector(selector), m_on(on) {}
    MRV_RECEIVED_CONSTRUCTOR(Odu10MRequestMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetSelector() const { return m_selector; }
    bool IsOn() const { return m_on; }

  private:
    int32_t m_selector = 0;  // kReceiveOdu or kTransmitOdu; anything else is refused
    bool m_on = false;
};

// ---------------------------------------------------------------------------
// Records coded inside messages: no header, no count.

// The satellite tap interface's counters. Only six are ever filled (their
// indexes below); the others stay zero.
class EthernetStats : public CEncodableItem {
  public:
    static constexpr uint32_t kCounterCount = 36;
    static constexpr uint32_t kEncodedSize = kCounterCount * 4;
    static constexpr uint32_t kRxPackets = 11;
    static constexpr uint32_t kRxBytes = 12;
    static constexpr uint32_t kRxDropped = 13;
    static constexpr uint32_t kTxPackets = 25;
    static constexpr uint32_t kTxDropped = 26;
    static constexpr uint32_t kTxBytes = 27;

    [[nodiscard]] bool XdrProc(CXDR* xdr) override;

    uint32_t m_counters[kCounterCount] = {};
};

// The satellite modem's interrupt counters. Only the indexes below are ever
// filled; the others stay zero.
class SatModemStats : public CEncodableItem {
  public:
    static constexpr uint32_t kCounterCount = 55;
    static constexpr uint32_t kEncodedSize = kCounterCount * 4;
    static constexpr uint32_t kRxBuffers = 5;      // "rx1-buffer-recvd"
    static constexpr uint32_t kTxBdIrqs = 6;       // "tx-bd-irq"
    static constexpr uint32_t kRxFrameStarts = 7;  // "rx1-sof"
    static constexpr uint32_t kRxErrors = 12;      // the four receive overrun and error counters
    static constexpr uint32_t kTxErrors = 13;      // the two transmit error counters
    static constexpr uint32_t kRxBdOverruns = 20;  // "rx1-bd-overrun"

    [[nodiscard]] bool XdrProc(CXDR* xdr) override;

    uint32_t m_counters[kCounterCount] = {};
};

class ExceptionRecord : public CEncodableItem {
  public:
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;

    int32_t m_values[4] = {};
};

class EthernetStatsRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 41;
    static constexpr uint16_t kVersion = 0;

    EthernetStatsRspMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(EthernetStatsRspMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    EthernetStats m_stats;
};

class ExceptionRecordRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 78;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kMaxRecords = 10;

    ExceptionRecordRspMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(ExceptionRecordRspMsg, Message(kType, kVersion))

    // A count below 0 or above kMaxRecords fails in both directions. Decoding
    // replaces the records; those read before a failure stay.
    bool XdrProc(CXDR* xdr) override;

    int32_t m_value = 0;  // coded before the list
    std::vector<ExceptionRecord> m_records;
};

// ---------------------------------------------------------------------------
// The periodic status for local monitoring applications. Built at version 1;
// any version decodes, and only version 1 carries the four indicator states
// and the operating mode.
class SystemTrayRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 75;
    static constexpr uint16_t kVersion = 1;
    static constexpr uint32_t kEncodedSizeV0 = 724;
    static constexpr uint32_t kEncodedSizeV1 = 744;

    SystemTrayRspMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(SystemTrayRspMsg, Message(kType, kVersion))

    // At any version but 1 the indicator states are not coded and
    // m_operatingMode is set to 0, in both directions.
    bool XdrProc(CXDR* xdr) override;

    bool m_attention = false;
    uint32_t m_msSinceIndicatorChange = 0;
    uint32_t m_txBitRate = 0;
    uint32_t m_rxBitRate = 0;
    uint32_t m_txPackets = 0;
    uint32_t m_rxPackets = 0;
    uint32_t m_txBytes = 0;
    uint32_t m_rxBytes = 0;
    float m_rxSnr = 0;
    uint32_t m_indicatorSummary = 0;
    uint32_t m_overallStatus = 0;
    uint32_t m_lostTdmCount = 0;
    float m_rxPower = 0;
    bool m_boardFlag = false;
    bool m_synthLocked = false;
    bool m_txOduDcOn = false;
    float m_temperature = 0;
    uint32_t m_deviceId = 0;  // packed NMDID
    uint8_t m_softwareVersion[32] = {};
    uint32_t m_spare = 0;
    uint32_t m_tickMs = 0;
    float m_txPowerDb = 0;
    SatModemStats m_satModemStats;
    EthernetStats m_ethernetStats;
    ModemParamsMsg m_modemParams;  // coded with its own header word
    Morvane::IpStats m_ipStats;
    uint32_t m_indicator4State = 0;  // version 1 only
    uint32_t m_indicator2State = 0;  // version 1 only
    uint32_t m_indicator0State = 0;  // version 1 only
    uint32_t m_indicator1State = 0;  // version 1 only
    int32_t m_operatingMode = 0;     // version 1 only; enumeration
    uint32_t m_beamStatus = 0;
    bool m_rxOduDcPresent = false;
    float m_beamValue = 0;
    uint32_t m_beamValue1 = 0;
    uint32_t m_beamValue2 = 0;
    uint32_t m_multipleBeams = 0;
    uint32_t m_beamSource = 0;
    uint32_t m_stackCounter = 0;
    uint8_t m_partNumber[16] = {};
    uint8_t m_serialNumber[12] = {};
};
