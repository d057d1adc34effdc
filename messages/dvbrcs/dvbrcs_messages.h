// The hub's return-link signalling tables as out-of-band messages: one
// message per superframe (SCT), frame (FCT) or timeslot (TCT) composition
// table.
//
// A table message does not own its table. It points at a record of the SI
// tables: encoding reads that record, decoding fills it through the record's
// own operations. The form on the wire is a byte-packed rendering of the
// table: packed 8- and 16-bit fields, bit fields packed into 32-bit words,
// and a count byte (entries - 1) before each loop. After the header every
// table starts with its id, network id, inroute group id and version and
// ends with a word the encoder writes as 0 and the decoder skips.
//
// Decoding reads the whole message before it touches the record, so a
// message that fails to decode leaves the record as it was.
#pragma once

#include <cstdint>
#include <vector>

#include "messages/records/si_tables.h"
#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

namespace Morvane {

class SctRcsMsg : public Message {
  public:
    static constexpr uint16_t kType = 272;
    static constexpr uint16_t kVersion = 1;
    // The loop byte keeps the number of frames - 1 in five bits.
    static constexpr uint32_t kMaxFrames = 32;

    explicit SctRcsMsg(SCT* table) : Message(kType, kVersion), m_table(table) {}
    SctRcsMsg(SCT* table, const void* data, uint32_t length);

    // Fails without a table, and on encode when the table lists no frame or
    // more than kMaxFrames.
    bool XdrProc(CXDR* xdr) override;

    SCT* GetTable() const { return m_table; }
    void SetTable(SCT* table) { m_table = table; }

  private:
    bool EncodeTable(CXDR* xdr);
    bool DecodeTable(CXDR* xdr);

    SCT* m_table;  // not owned
};

class FctRcsMsg : public Message {
  public:
    static constexpr uint16_t kType = 273;
    static constexpr uint16_t kVersion = 1;
    // Frames per table and timeslot groups per frame: the count bytes hold n - 1.
    static constexpr uint32_t kMaxFrames = 256;
    static constexpr uint32_t kMaxGroups = 256;

    explicit FctRcsMsg(FCT* table) : Message(kType, kVersion), m_table(table) {}
    FctRcsMsg(FCT* table, const void* data, uint32_t length);

    // Frames go out in ascending frame id. Fails without a table, and on
    // encode when the table has no frame, a frame has no timeslot group, or a
    // count exceeds its byte.
    bool XdrProc(CXDR* xdr) override;

    FCT* GetTable() const { return m_table; }
    void SetTable(FCT* table) { m_table = table; }

  private:
    bool EncodeTable(CXDR* xdr);
    bool DecodeTable(CXDR* xdr);

    FCT* m_table;  // not owned
};

// A run of a TCT's entries, in ascending timeslot id, sent as one message.
struct TctSegment {
    uint32_t m_first = 0;  // index of the first entry
    uint32_t m_end = 0;    // one past the last entry
    uint32_t m_count = 0;
};

class TctRcsMsg : public Message {
  public:
    static constexpr uint16_t kType = 274;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kEntryBytes = 24;
    static constexpr uint32_t kDefaultSegmentBudget = 1440;
    // The segment byte keeps the index in seven bits.
    static constexpr uint32_t kMaxSegments = 128;

    explicit TctRcsMsg(TCT* table) : Message(kType, kVersion), m_table(table) {}
    TctRcsMsg(TCT* table, const void* data, uint32_t length);

    // Encodes the segment the index selects; fails without a table, when the
    // index is not below the number of segments or kMaxSegments, or when the
    // segments no longer fit the table. Decoding files each entry under the
    // id it was sent with (TCT::AddTimeslotEntry: an entry of the same
    // contents as one held resolves to it).
    bool XdrProc(CXDR* xdr) override;

    // Splits the table's entries into segments of at most the budget at
    // kEntryBytes an entry (at least one and at most 256 entries a segment);
    // returns the number of segments.
    uint32_t SegmentTable();
    void SetSegmentBudget(uint32_t bytes) { m_segmentBudget = bytes; }
    const std::vector<TctSegment>& GetSegments() const { return m_segments; }

    uint8_t GetSegmentIndex() const { return m_segmentIndex; }
    void SetSegmentIndex(uint8_t index) { m_segmentIndex = index; }
    bool IsLastSegment() const { return m_lastSegment; }

    TCT* GetTable() const { return m_table; }
    void SetTable(TCT* table) { m_table = table; }

  private:
    bool EncodeTable(CXDR* xdr);
    bool DecodeTable(CXDR* xdr);

    TCT* m_table;  // not owned
    uint8_t m_segmentIndex = 0;
    bool m_lastSegment = false;
    std::vector<TctSegment> m_segments;
    uint32_t m_segmentBudget = kDefaultSegmentBudget;
};

// The TCT for the newer record, whose entries add a roll-off factor and a
// 32-bit symbol rate. The modem neither builds nor accepts it; it shares the
// TCT's header, segment byte, count byte and trailing word.
class Tctv1RcsMsg : public Message {
  public:
    static constexpr uint16_t kType = TctRcsMsg::kType;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kEntryBytes = 26;
    static constexpr uint32_t kDefaultSegmentBudget = TctRcsMsg::kDefaultSegmentBudget;
    static constexpr uint32_t kMaxSegments = TctRcsMsg::kMaxSegments;

    explicit Tctv1RcsMsg(Tctv1::TCT* table) : Message(kType, kVersion), m_table(table) {}
    Tctv1RcsMsg(Tctv1::TCT* table, const void* data, uint32_t length);

    // Header, then EncodeTable or DecodeTable by the stream's mode.
    bool XdrProc(CXDR* xdr) override;
    virtual bool EncodeTable(CXDR* xdr);
    virtual bool DecodeTable(CXDR* xdr);

    uint32_t SegmentTable();
    void SetSegmentBudget(uint32_t bytes) { m_segmentBudget = bytes; }
    const std::vector<TctSegment>& GetSegments() const { return m_segments; }

    uint8_t GetSegmentIndex() const { return m_segmentIndex; }
    void SetSegmentIndex(uint8_t index) { m_segmentIndex = index; }
    bool IsLastSegment() const { return m_lastSegment; }

    Tctv1::TCT* GetTable() const { return m_table; }
    void SetTable(Tctv1::TCT* table) { m_table = table; }

  protected:
    // The entries in the TCT form (v0Form) or in the TCTv1 form.
    bool EncodeSegment(CXDR* xdr, bool v0Form);
    bool DecodeSegment(CXDR* xdr, bool v0Form);

    Tctv1::TCT* m_table;  // not owned
    uint8_t m_segmentIndex = 0;
    bool m_lastSegment = false;
    std::vector<TctSegment> m_segments;
    uint32_t m_segmentBudget = kDefaultSegmentBudget;
};

// The newer record sent in the TCT's own entry form; the roll-off factor of a
// decoded entry keeps its default.
class Tctv0RcsMsg : public Tctv1RcsMsg {
  public:
    explicit Tctv0RcsMsg(Tctv1::TCT* table) : Tctv1RcsMsg(table) {}
    Tctv0RcsMsg(Tctv1::TCT* table, const void* data, uint32_t length);

    bool EncodeTable(CXDR* xdr) override;
    bool DecodeTable(CXDR* xdr) override;
};

// Fields read straight from the bytes of a coded table message: the network
// id at bytes 5-8 and the inroute group id at bytes 9-12. False when the
// bytes end before the field.
bool RcsTableNetworkId(const void* data, uint32_t length, uint32_t* networkId);
bool RcsTableInrouteGroupId(const void* data, uint32_t length, uint32_t* inrouteGroupId);

}  // namespace Morvane
