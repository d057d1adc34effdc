// The control messages the hub sends over the out-of-band channel to run the
// return link: the burst time plan of an inroute group frame, the link
// maintenance with per-remote corrections and authorizations (coded in
// segments), the inroute and location information, power offsets, power
// management and the hub timing offset.
//
// Everything here is decoded from the air every frame, so every count and
// slot number is checked against its bound and against the bytes left before
// anything is allocated or written.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/core/dlist.h"
#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "messages/xdr/fragmental_item.h"
#include "messages/xdr/message.h"
#include "messages/xdr/shared_array.h"
#include "messages/xdr/xdr.h"

// Two positions of three values each, coded first position then second, each
// as its three values in order (no count, no header).
struct LocationRecord {
    float m_first[3] = {};
    float m_second[3] = {};

    void Clear();
    static void CopyPosition(float to[3], const float from[3]);
    void GetFirst(float out[3]) const { CopyPosition(out, m_first); }
    void GetSecond(float out[3]) const { CopyPosition(out, m_second); }

    [[nodiscard]] bool XdrProc(CXDR* xdr);
    // One position alone; other messages carry a position coded the same way.
    static bool XdrPosition(CXDR* xdr, float position[3]);
};

namespace Morvane {

class OOB_GeoLocationMsg : public Message {
  public:
    static constexpr uint16_t kType = 69;
    static constexpr uint16_t kVersion = 0;

    OOB_GeoLocationMsg();
    explicit OOB_GeoLocationMsg(const LocationRecord& location);
    MRV_RECEIVED_CONSTRUCTOR(OOB_GeoLocationMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    const LocationRecord& GetLocation() const { return m_location; }
    void SetLocation(const LocationRecord& location) { m_location = location; }

  private:
    LocationRecord m_location;
};

}  // namespace Morvane

// One inroute of OOB_InfoMsg; the list is searched by the inroute id. The
// other values travel with it but the remote does not interpret them.
struct InrouteEntry {
    uint32_t m_inrouteId = 0;
    uint32_t m_values[4] = {};
    double m_doubleValue = 0;
    float m_floatValue = 0;

    [[nodiscard]] bool XdrProc(CXDR* xdr);
};

class OOB_InfoMsg : public Message {
  public:
    static constexpr uint16_t kType = 64;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kMaxInroutes = 32;
    static constexpr uint32_t kInrouteEntrySize = 32;  // five words, a double, a float

    OOB_InfoMsg();
    MRV_RECEIVED_CONSTRUCTOR(OOB_InfoMsg, Message(kType, kVersion))

    // The entries decoded before a failing one stay in the list.
    bool XdrProc(CXDR* xdr) override;

    int32_t GetInrouteGroup() const { return m_inrouteGroup; }
    void SetInrouteGroup(int32_t group) { m_inrouteGroup = group; }
    uint32_t GetUnreadWord() const { return m_unreadWord; }
    void SetUnreadWord(uint32_t value) { m_unreadWord = value; }
    int32_t GetReferenceInrouteId() const { return m_referenceInrouteId; }
    void SetReferenceInrouteId(int32_t id) { m_referenceInrouteId = id; }
    int16_t GetUnreadShort() const { return m_unreadShort; }
    void SetUnreadShort(int16_t value) { m_unreadShort = value; }
    uint32_t GetInrouteListValue() const { return m_inrouteListValue; }
    void SetInrouteListValue(uint32_t value) { m_inrouteListValue = value; }

    const Dlist<InrouteEntry>& GetInroutes() const { return m_inroutes; }
    // Appended at the end; false when no node can be made.
    bool AddInroute(const InrouteEntry& entry);
    // Null when no entry has that id.
    const InrouteEntry* FindInroute(uint32_t inrouteId) const;
    void ClearInroutes();

    const LocationRecord& GetLocation() const { return m_location; }
    void SetLocation(const LocationRecord& location) { m_location = location; }

  private:
    int32_t m_inrouteGroup = 0;        // the remote ignores a message for another group
    uint32_t m_unreadWord = 0;         // not read by the remote
    int32_t m_referenceInrouteId = 0;  // 0: the remote clears its inroute information
    int16_t m_unreadShort = 0;         // not read by the remote
    uint32_t m_inrouteListValue = 0;   // coded before the list's count
    Dlist<InrouteEntry> m_inroutes;
    LocationRecord m_location;
};

class HubOffsetMsg : public Message {
  public:
    static constexpr uint16_t kType = 253;
    static constexpr uint16_t kVersion = 0;

    HubOffsetMsg();
    MRV_RECEIVED_CONSTRUCTOR(HubOffsetMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetFirst() const { return m_first; }
    void SetFirst(int32_t value) { m_first = value; }
    int32_t GetSecond() const { return m_second; }
    void SetSecond(int32_t value) { m_second = value; }
    float GetThird() const { return m_third; }
    void SetThird(float value) { m_third = value; }
    bool GetFlag() const { return m_flag; }
    void SetFlag(bool flag) { m_flag = flag; }

  private:
    // The remote reads only the flag, which it hands to its transmit controller.
    int32_t m_first = 0;
    int32_t m_second = 0;
    float m_third = 0;
    bool m_flag = false;
};

class TimeplanSeqSyncMsg : public Message {
  public:
    static constexpr uint16_t kType = 360;
    static constexpr uint16_t kVersion = 0;

    TimeplanSeqSyncMsg();
    MRV_RECEIVED_CONSTRUCTOR(TimeplanSeqSyncMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetFirst() const { return m_first; }
    void SetFirst(uint32_t value) { m_first = value; }
    uint32_t GetSecond() const { return m_second; }
    void SetSecond(uint32_t value) { m_second = value; }

  private:
    uint32_t m_first = 0;
    uint32_t m_second = 0;
};

class PowerMgmtMsg : public Message {
  public:
    static constexpr uint16_t kType = 359;
    static constexpr uint16_t kVersion = 0;

    static constexpr int32_t kSleep = 0;
    static constexpr int32_t kWakeup = 1;
    static constexpr int32_t kEnable = 2;
    static constexpr int32_t kDisable = 3;
    static constexpr int32_t kUnspecified = -1;

    PowerMgmtMsg();
    PowerMgmtMsg(uint32_t did, int32_t requestType);
    MRV_RECEIVED_CONSTRUCTOR(PowerMgmtMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetDid() const { return m_did; }
    void SetDid(uint32_t did) { m_did = did; }
    // Any value may arrive; the receiver treats the unknown ones as errors.
    int32_t GetRequestType() const { return m_requestType; }
    void SetRequestType(int32_t type) { m_requestType = type; }

  private:
    uint32_t m_did = 0;  // destination remote
    int32_t m_requestType = kUnspecified;
};

struct PowerOffsetEntry {
    int32_t m_key = 0;
    int16_t m_powerOffset = 0;
};

// Deletes every entry of the list, then the list.
struct PowerOffsetListDeleter {
    void operator()(Dlist<PowerOffsetEntry*>* list) const;
};

class PowerOffsetSyncMsg : public Message {
  public:
    static constexpr uint16_t kType = 183;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kEntrySize = 8;  // i32 key, i16 offset in a word

    using EntryList = Dlist<PowerOffsetEntry*>;
    using EntryListPtr = std::unique_ptr<EntryList, PowerOffsetListDeleter>;

    PowerOffsetSyncMsg();
    // Takes the list and its entries.
    PowerOffsetSyncMsg(uint32_t did, int32_t inrouteGroup, EntryListPtr entries);
    MRV_RECEIVED_CONSTRUCTOR(PowerOffsetSyncMsg, Message(kType, kVersion))
    PowerOffsetSyncMsg(const PowerOffsetSyncMsg&) = delete;
    PowerOffsetSyncMsg& operator=(const PowerOffsetSyncMsg&) = delete;

    // Decoding drops the old list first and builds a new one, empty for a
    // count of 0 or less; a failure part-way frees what was built and leaves
    // no list.
    bool XdrProc(CXDR* xdr) override;

    uint32_t GetDid() const { return m_did; }
    void SetDid(uint32_t did) { m_did = did; }
    int32_t GetInrouteGroup() const { return m_inrouteGroup; }
    void SetInrouteGroup(int32_t group) { m_inrouteGroup = group; }
    // Null until a decode or the value constructor made one.
    const EntryList* GetEntries() const { return m_entries.get(); }

  private:
    uint32_t m_did = 0;
    int32_t m_inrouteGroup = 0;
    EntryListPtr m_entries;
};

// The burst time plan of one frame of an inroute group. Which optional blocks
// travel depends on the flags; the slot values run from start slot to end
// slot and sit in the tables from index 0.
class IGrpTimePlanMsg_9_0 : public Message {
  public:
    static constexpr uint16_t kType = 222;
    static constexpr uint16_t kVersion = 0;

    static constexpr uint16_t kAcq = 0x001;
    static constexpr uint16_t kSync = 0x002;
    static constexpr uint16_t kFake = 0x004;
    static constexpr uint16_t kAcc = 0x008;
    static constexpr uint16_t kShared = 0x010;
    static constexpr uint16_t kSuperburst = 0x020;
    static constexpr uint16_t kHdlcMap = 0x040;
    static constexpr uint16_t kInvitation = 0x080;
    static constexpr uint16_t kDidBased = 0x100;
    static constexpr uint16_t kIv = 0x200;
    static constexpr uint16_t kLast = 0x400;
    static constexpr uint16_t kSsAcq = 0x800;

    static constexpr uint32_t kMaxUcpEntries = 16;
    static constexpr uint32_t kMaxSlots = 512;
    static constexpr uint32_t kMaxSlotNumber = 8192;
    static constexpr uint32_t kIvLength = 16;

    struct AcqBlock {
        uint16_t m_hdlc = 0;
        uint16_t m_vridMin = 0;
        uint16_t m_vridMax = 0;
        uint16_t m_vridAny = 0;
    };
    struct HdlcMapBlock {
        uint32_t m_acqId = 0;
        uint16_t m_hdlc = 0;
        uint16_t m_vridMin = 0;
        uint16_t m_vridMax = 0;
        uint16_t m_vridAny = 0;
    };
    // 16 bytes on the wire.
    struct UcpEntry {
        uint32_t m_inrouteId = 0;
        int16_t m_po = 0;  // carried in two bytes
        uint16_t m_nc = 0;
        int32_t m_to = 0;
        int32_t m_fo = 0;
    };

    IGrpTimePlanMsg_9_0();
    MRV_RECEIVED_CONSTRUCTOR(IGrpTimePlanMsg_9_0, Message(kType, kVersion))

    // More than 16 UCP entries, a start or end slot above 8192 or more than
    // 512 slots fail in both directions.
    bool XdrProc(CXDR* xdr) override;

    // The sequence number given, everything else zero, both tables zero, the
    // plain table selected.
    void Clear(uint16_t sequenceNumber);
    void SetAcq(uint16_t hdlc, uint16_t vridMin, uint16_t vridMax, uint16_t vridAny);
    void SetHdlcMap(uint32_t acqId, uint16_t hdlc, uint16_t vridMin, uint16_t vridMax,
                    uint16_t vridAny);
    // False when 16 entries are present.
    bool AddUcpEntry(const UcpEntry& entry);
    void GetFirstUcpEntry(UcpEntry* entry) const { *entry = m_ucp[0]; }
    uint8_t GetNumUcp() const { return m_numUcp; }
    // False outside start..end. The alternate table gets the alternate value
    // with bit 15 set when the value's low four bits are all ones.
    bool SetSlot(uint16_t slot, uint16_t value, uint16_t altValue);
    // With only at 0 or above, slots holding another value print as "-".
    void Print(Writable* out, int32_t only = -1) const;

    uint16_t GetSequenceNumber() const { return m_sequenceNumber; }
    void SetSequenceNumber(uint16_t number) { m_sequenceNumber = number; }
    uint16_t GetFlags() const { return m_flags; }
    void SetFlags(uint16_t flags) { m_flags = flags; }
    bool HasFlag(uint16_t flag) const { return (m_flags & flag) != 0; }
    uint8_t GetSctVersion() const { return m_sctVersion; }
    uint8_t GetFctVersion() const { return m_fctVersion; }
    uint8_t GetTctVersion() const { return m_tctVersion; }
    void SetVersions(uint8_t sct, uint8_t fct, uint8_t tct);
    uint16_t GetSuperframeId() const { return m_superframeId; }
    void SetSuperframeId(uint16_t id) { m_superframeId = id; }
    uint16_t GetFrameId() const { return m_frameId; }
    void SetFrameId(uint16_t id) { m_frameId = id; }
    uint16_t GetStartSlot() const { return m_startSlot; }
    uint16_t GetEndSlot() const { return m_endSlot; }
    void SetSlotRange(uint16_t start, uint16_t end);
    const AcqBlock& GetAcq() const { return m_acq; }
    const HdlcMapBlock& GetHdlcMap() const { return m_hdlcMap; }
    const uint8_t* GetIv() const { return m_iv; }
    void SetIv(const uint8_t iv[kIvLength]);
    // Entry i; a zero entry past the 16.
    const UcpEntry& GetUcpEntry(uint32_t i) const;
    // The values at a slot number; 0 outside start..end.
    uint16_t GetSlot(uint16_t slot) const;
    uint16_t GetAltSlot(uint16_t slot) const;
    bool IsAltSelected() const { return m_useAlt; }
    void SelectAlt(bool useAlt) { m_useAlt = useAlt; }

  private:
    // Whether the flags carry each optional block.
    bool CarriesAcq() const;
    bool CarriesHdlcMap() const;
    bool InSlotRange(uint16_t slot) const;

    uint16_t m_sequenceNumber = 0;
    uint16_t m_flags = 0;
    uint8_t m_numUcp = 0;  // at most 16
    uint8_t m_sctVersion = 0;
    uint8_t m_fctVersion = 0;
    uint8_t m_tctVersion = 0;
    uint16_t m_superframeId = 0;
    uint16_t m_frameId = 0;
    uint16_t m_startSlot = 0;  // at most 8192
    uint16_t m_endSlot = 0;    // at most 8192 and start + 511
    AcqBlock m_acq;
    HdlcMapBlock m_hdlcMap;
    uint8_t m_iv[kIvLength] = {};
    UcpEntry m_ucp[kMaxUcpEntries];
    uint16_t m_slots[kMaxSlots] = {};     // index 0 is the start slot
    uint16_t m_altSlots[kMaxSlots] = {};  // sent instead when m_useAlt
    bool m_useAlt = false;
};

namespace Morvane {

// Link maintenance for the remotes of an inroute group: power and frequency
// corrections and authorizations. The sender encodes the same object again
// and again, each time one segment below MaxFragment() bytes carrying the
// entries from the send cursors on; the receiver appends segment after
// segment until the last one.
class LinkMaintenanceMsg_14_0 : public Message, public FragmentalItem {
  public:
    static constexpr uint16_t kType = 281;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kMaxFragment = 1450;
    // What one entry codes: three and seven words.
    static constexpr uint32_t kUcpInfoSize = 12;
    static constexpr uint32_t kAuthorizationSize = 28;
    // A list's count byte says n - 1.
    static constexpr uint32_t kMaxListEntries = 256;
    static constexpr uint8_t kLastSegmentBit = 0x80;
    static constexpr uint8_t kSegmentNumberMask = 0x7F;

    class UCPInfo {
      public:
        UCPInfo() = default;
        UCPInfo(int32_t frequencyOffset, int16_t powerOffset, uint32_t remoteDid)
            : m_frequencyOffset(frequencyOffset),
              m_powerOffset(powerOffset),
              m_remoteDid(remoteDid) {}
        UCPInfo(const UCPInfo&) = default;
        UCPInfo& operator=(const UCPInfo&) = default;
        virtual ~UCPInfo() = default;

        [[nodiscard]] bool XdrProc(CXDR* xdr);

        int32_t m_frequencyOffset = 0;
        int16_t m_powerOffset = 0;
        uint32_t m_remoteDid = 0;
    };

    class LinkAuthorization {
      public:
        LinkAuthorization() = default;
        LinkAuthorization(uint32_t remoteDid, uint32_t ig, uint16_t hdlc, int32_t txPower,
                          int32_t maxTxPower, bool networkStatus, bool txPowerType)
            : m_remoteDid(remoteDid),
              m_ig(ig),
              m_hdlc(hdlc),
              m_txPower(txPower),
              m_maxTxPower(maxTxPower),
              m_networkStatus(networkStatus),
              m_txPowerType(txPowerType) {}
        LinkAuthorization(const LinkAuthorization&) = default;
        LinkAuthorization& operator=(const LinkAuthorization&) = default;
        virtual ~LinkAuthorization() = default;

        [[nodiscard]] bool XdrProc(CXDR* xdr);

        uint32_t m_remoteDid = 0;
        uint32_t m_ig = 0;
        uint16_t m_hdlc = 0;
        int32_t m_txPower = 0;
        int32_t m_maxTxPower = 0;
        bool m_networkStatus = false;  // true "IN_NETWORK"
        bool m_txPowerType = false;    // true "RF_NETWORK"
    };

    LinkMaintenanceMsg_14_0();
    MRV_RECEIVED_CONSTRUCTOR(LinkMaintenanceMsg_14_0, Message(kType, kVersion),
                             FragmentalItem(kMaxFragment))
    // Shares the lists until one side changes them.
    LinkMaintenanceMsg_14_0(const LinkMaintenanceMsg_14_0& other) = default;
    LinkMaintenanceMsg_14_0& operator=(const LinkMaintenanceMsg_14_0& other) = default;

    // Encoding codes the next segment: it fails when everything was sent
    // already, marks the segment last only when it carries every entry left,
    // and moves the cursors and the segment number on only when the whole
    // segment was coded. Decoding reads one segment's lists.
    bool XdrProc(CXDR* xdr) override;

    uint16_t GetSequenceNumber() const override { return m_sequenceNumber; }
    uint8_t GetSegmentNumber() const override { return m_segment & kSegmentNumberMask; }
    void SetSegmentNumber(uint8_t segment) override;
    bool IsLastSegment() const override { return (m_segment & kLastSegmentBit) != 0; }
    void SetLastSegment(bool last) override;
    bool IsAllSent() const override;

    // Appends the segment's entries; when it is the last one, its sequence
    // number, segment count, versions and IG are taken over.
    bool AppendSegment(const LinkMaintenanceMsg_14_0& segment);
    void ForEachUcpInfo(CallbackBuffer1<const UCPInfo&>* callback) const;
    void ForEachAuthorization(CallbackBuffer1<const LinkAuthorization&>* callback) const;
    // Logs " link authorization add fail \n" when it cannot be added.
    bool AddAuthorization(const LinkAuthorization& authorization);
    bool AddUcpInfo(const UCPInfo& info);
    bool HasAuthorization(uint32_t did) const;
    // The first authorization of the DID; false when there is none. Null
    // out-pointers are skipped.
    bool FindAuthorization(uint32_t did, uint32_t* ig, uint16_t* hdlc, int32_t* txPower,
                           int32_t* maxTxPower, bool* networkStatus, bool* txPowerType) const;
    bool FindUcpInfo(uint32_t did, int16_t* powerOffset, int32_t* frequencyOffset) const;
    void Print(Writable* out) const;

    void SetSequenceNumber(uint16_t number) { m_sequenceNumber = number; }
    int32_t GetSegmentCount() const { return m_segmentCount; }
    void SetSegmentCount(int32_t count) { m_segmentCount = count; }
    uint8_t GetSctVersion() const { return m_sctVersion; }
    uint8_t GetFctVersion() const { return m_fctVersion; }
    uint8_t GetTctVersion() const { return m_tctVersion; }
    void SetVersions(uint8_t sct, uint8_t fct, uint8_t tct);
    uint16_t GetIg() const { return m_ig; }
    void SetIg(uint16_t ig) { m_ig = ig; }
    const SharedArray<UCPInfo>& GetUcpInfos() const { return m_ucpInfos; }
    const SharedArray<LinkAuthorization>& GetAuthorizations() const { return m_authorizations; }

  private:
    uint16_t m_sequenceNumber = 0;
    int32_t m_segmentCount = 0;  // held, not coded
    uint8_t m_sctVersion = 0;
    uint8_t m_fctVersion = 0;
    uint8_t m_tctVersion = 0;
    uint16_t m_ig = 0;
    uint8_t m_segment = 0;      // bits 0-6 segment number, bit 7 last segment
    uint32_t m_ucpCursor = 0;   // next UCP entry to send, not coded
    uint32_t m_authCursor = 0;  // next authorization to send, not coded
    SharedArray<UCPInfo> m_ucpInfos;
    SharedArray<LinkAuthorization> m_authorizations;
};

// The earlier form of the link maintenance, in one piece. The modem neither
// builds nor accepts it; it is kept so the type's other layout can be coded.
class LinkMaintenanceMsg : public Message {
  public:
    static constexpr uint16_t kType = 281;
    static constexpr uint16_t kVersion = 0;
    // An encoded message stays below this; entries past it are left out.
    static constexpr uint32_t kEncodeLimit = 1380;
    static constexpr uint32_t kUcpInfoSize = 12;
    static constexpr uint32_t kAuthorizationSize = 28;

    struct UCPInfo {
        int32_t m_frequencyOffset = 0;
        int16_t m_powerOffset = 0;
        uint32_t m_remoteDid = 0;
    };
    struct LinkAuthorization {
        uint32_t m_remoteDid = 0;
        uint32_t m_ig = 0;
        uint16_t m_hdlc = 0;
        int32_t m_txPower = 0;
        int32_t m_maxTxPower = 0;
        bool m_networkStatus = false;  // true "In Network"
        bool m_txPowerType = false;    // true "RF Network"
    };

    LinkMaintenanceMsg();
    MRV_RECEIVED_CONSTRUCTOR(LinkMaintenanceMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;
    void Print(Writable* out) const;

    uint16_t GetSequenceNumber() const { return m_sequenceNumber; }
    void SetSequenceNumber(uint16_t number) { m_sequenceNumber = number; }
    uint32_t GetSegmentCount() const { return m_segmentCount; }
    void SetSegmentCount(uint32_t count) { m_segmentCount = count; }
    uint8_t GetSctVersion() const { return m_sctVersion; }
    uint8_t GetFctVersion() const { return m_fctVersion; }
    uint8_t GetTctVersion() const { return m_tctVersion; }
    void SetVersions(uint8_t sct, uint8_t fct, uint8_t tct);
    uint16_t GetIg() const { return m_ig; }
    void SetIg(uint16_t ig) { m_ig = ig; }
    const SharedArray<UCPInfo>& GetUcpInfos() const { return m_ucpInfos; }
    const SharedArray<LinkAuthorization>& GetAuthorizations() const { return m_authorizations; }
    bool AddUcpInfo(const UCPInfo& info) { return m_ucpInfos.Append(info); }
    bool AddAuthorization(const LinkAuthorization& a) { return m_authorizations.Append(a); }

  private:
    uint16_t m_sequenceNumber = 0;
    uint32_t m_segmentCount = 0;
    uint8_t m_sctVersion = 0;
    uint8_t m_fctVersion = 0;
    uint8_t m_tctVersion = 0;
    uint16_t m_ig = 0;
    SharedArray<UCPInfo> m_ucpInfos;
    SharedArray<LinkAuthorization> m_authorizations;
};

}  // namespace Morvane
