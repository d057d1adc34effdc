// Receive-link and tunnel statistics messages of the catalogue. Nothing in
// the system creates, sends or receives them; their coding is fixed, the
// meaning of their values is not. Every one is version 0 and none codes
// differently by version.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/core/string.h"
#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

// Seven single values, a fixed table and a list of records that can grow. The table is coded in
// full with no count before it; the records follow a 32-bit count.
class DVBS2_HLCTunnelStatsMsg : public Message {
  public:
    // Type and version are handed to the Message constructor by the constructors below.
    static constexpr uint16_t kType = 1300;
    static constexpr uint16_t kVersion = 0;
    // Part of the wire format: 28 entries of 10 values put 280 words in each message, whether or
    // not they were set. Changing either number breaks decoding of existing data.
    static constexpr uint32_t kTableSize = 28;

    // One entry of the fixed table, held in the message.
    struct TableEntry {
        static constexpr uint32_t kValueCount = 10;
        // Codes the values in index order, in whichever direction the stream runs.
        [[nodiscard]] bool XdrProc(CXDR* xdr);
        uint32_t m_values[kValueCount] = {};
    };

    // One element of the growable list, allocated one by one.
    struct Record {
        // Also fixed by the format, as no length is sent with a record; each one takes seven
        // words.
        static constexpr uint32_t kValueCount = 7;
        [[nodiscard]] bool XdrProc(CXDR* xdr);
        uint32_t m_values[kValueCount] = {};
    };

    // Starts an empty message for filling in: values and table all zero, no records.
    DVBS2_HLCTunnelStatsMsg();
    // Takes the same base arguments as the default constructor, so a received message starts with
    // the same type and version.
    MRV_RECEIVED_CONSTRUCTOR(DVBS2_HLCTunnelStatsMsg, Message(kType, kVersion))
    // New records with the same values, in the same order.
    DVBS2_HLCTunnelStatsMsg(const DVBS2_HLCTunnelStatsMsg& other);
    // With the copy constructor declared and assignment deleted, there is no implicit move either:
    // constructing from a temporary copies every record.
    DVBS2_HLCTunnelStatsMsg& operator=(const DVBS2_HLCTunnelStatsMsg&) = delete;
    ~DVBS2_HLCTunnelStatsMsg() override = default;

    // Decoding replaces the records; those decoded before a failure stay.
    bool XdrProc(CXDR* xdr) override;

    // The plain getters and setters do no range checks. Each type matches the coding call used for
    // the field in XdrProc, so a type must be changed in both places.
    uint32_t GetValue1() const { return m_value1; }
    void SetValue1(uint32_t value) { m_value1 = value; }
    int32_t GetValue2() const { return m_value2; }
    void SetValue2(int32_t value) { m_value2 = value; }
    uint32_t GetValue3() const { return m_value3; }
    void SetValue3(uint32_t value) { m_value3 = value; }
    uint16_t GetValue4() const { return m_value4; }
    void SetValue4(uint16_t value) { m_value4 = value; }
    uint32_t GetValue5() const { return m_value5; }
    void SetValue5(uint32_t value) { m_value5 = value; }
    uint32_t GetValue6() const { return m_value6; }
    void SetValue6(uint32_t value) { m_value6 = value; }
    uint32_t GetValue7() const { return m_value7; }
    void SetValue7(uint32_t value) { m_value7 = value; }

    // Null beyond the table.
    TableEntry* GetTableEntry(uint32_t index);
    const TableEntry* GetTableEntry(uint32_t index) const;

    // The message keeps its own copy, after the records it holds.
    void AddRecord(const Record& record);
    // The count that encoding writes ahead of the records.
    uint32_t GetRecordCount() const { return static_cast<uint32_t>(m_records.size()); }
    // Null beyond the count.
    const Record* GetRecord(uint32_t index) const;
    // Pointers obtained from GetRecord dangle after this, as they do after a decode that replaces
    // the list.
    void ClearRecords() { m_records.clear(); }

  private:
    // The single values are coded in the order they are declared.
    uint32_t m_value1 = 0;
    int32_t m_value2 = 0;
    uint32_t m_value3 = 0;
    uint16_t m_value4 = 0;
    uint32_t m_value5 = 0;
    uint32_t m_value6 = 0;
    uint32_t m_value7 = 0;
    // Stored inline, so it adds 1120 bytes to every message object, and a new message has all of
    // it zeroed.
    TableEntry m_table[kTableSize];
    // Each record has its own allocation, so a pointer from GetRecord survives later AddRecord
    // calls even when the vector grows.
    std::vector<std::unique_ptr<Record>> m_records;  // insertion order
};

// Eighteen single values followed by a counted list of pairs. Pairs are held by value, so the
// implicit copy constructor does the job and none is written here.
class DVBSTunnelMode_HLCTunnelStatsMsg : public Message {
  public:
    static constexpr uint16_t kType = 1301;
    static constexpr uint16_t kVersion = 0;

    // One list element, coded as m_first, then m_second. The zero defaults matter while decoding,
    // which starts from a fresh pair each time.
    struct Pair {
        uint32_t m_first = 0;
        uint16_t m_second = 0;
        // Compares both fields; a field added later is included automatically.
        bool operator==(const Pair&) const = default;
    };

    // Starts with all values zero and no pairs.
    DVBSTunnelMode_HLCTunnelStatsMsg();
    // Decodes the message from length bytes at data, over members that start at their defaults.
    DVBSTunnelMode_HLCTunnelStatsMsg(const void* data, uint32_t length);

    // Decoding replaces the pairs; those decoded before a failure stay.
    bool XdrProc(CXDR* xdr) override;

    uint32_t GetValue1() const { return m_value1; }
    void SetValue1(uint32_t value) { m_value1 = value; }
    int32_t GetValue2() const { return m_value2; }
    void SetValue2(int32_t value) { m_value2 = value; }
    uint32_t GetValue3() const { return m_value3; }
    void SetValue3(uint32_t value) { m_value3 = value; }
    uint16_t GetValue4() const { return m_value4; }
    void SetValue4(uint16_t value) { m_value4 = value; }
    uint32_t GetValue5() const { return m_value5; }
    void SetValue5(uint32_t value) { m_value5 = value; }
    uint32_t GetValue6() const { return m_value6; }
    void SetValue6(uint32_t value) { m_value6 = value; }
    uint32_t GetValue7() const { return m_value7; }
    void SetValue7(uint32_t value) { m_value7 = value; }
    uint32_t GetValue8() const { return m_value8; }
    void SetValue8(uint32_t value) { m_value8 = value; }
    uint32_t GetValue9() const { return m_value9; }
    void SetValue9(uint32_t value) { m_value9 = value; }
    uint32_t GetValue10() const { return m_value10; }
    void SetValue10(uint32_t value) { m_value10 = value; }
    uint32_t GetValue11() const { return m_value11; }
    void SetValue11(uint32_t value) { m_value11 = value; }
    uint32_t GetValue12() const { return m_value12; }
    void SetValue12(uint32_t value) { m_value12 = value; }
    uint32_t GetValue13() const { return m_value13; }
    void SetValue13(uint32_t value) { m_value13 = value; }
    uint32_t GetValue14() const { return m_value14; }
    void SetValue14(uint32_t value) { m_value14 = value; }
    uint32_t GetValue15() const { return m_value15; }
    void SetValue15(uint32_t value) { m_value15 = value; }
    uint32_t GetValue16() const { return m_value16; }
    void SetValue16(uint32_t value) { m_value16 = value; }
    uint32_t GetValue17() const { return m_value17; }
    void SetValue17(uint32_t value) { m_value17 = value; }
    uint32_t GetValue18() const { return m_value18; }
    void SetValue18(uint32_t value) { m_value18 = value; }

    // Appends without looking for duplicates, so equal pairs are all kept and sent. Growing the
    // vector may move the pairs, so a pointer from GetPair must not be kept across this call.
    void AddPair(const Pair& pair) { m_pairs.push_back(pair); }
    // Written ahead of the pairs as a 32-bit count.
    uint32_t GetPairCount() const { return static_cast<uint32_t>(m_pairs.size()); }
    // Null beyond the count.
    const Pair* GetPair(uint32_t index) const;
    // Leaves the single values as they are; only the list is emptied.
    void ClearPairs() { m_pairs.clear(); }

  private:
    // The first four values differ in width and sign and are coded one by one.
    uint32_t m_value1 = 0;
    int32_t m_value2 = 0;
    uint32_t m_value3 = 0;
    uint16_t m_value4 = 0;
    // From here to m_value18 all are 32-bit unsigned, which lets XdrProc code them as one list of
    // pointers. A value of another type could not join that list.
    uint32_t m_value5 = 0;
    uint32_t m_value6 = 0;
    uint32_t m_value7 = 0;
    uint32_t m_value8 = 0;
    uint32_t m_value9 = 0;
    uint32_t m_value10 = 0;
    uint32_t m_value11 = 0;
    uint32_t m_value12 = 0;
    uint32_t m_value13 = 0;
    uint32_t m_value14 = 0;
    uint32_t m_value15 = 0;
    uint32_t m_value16 = 0;
    uint32_t m_value17 = 0;
    uint32_t m_value18 = 0;
    std::vector<Pair> m_pairs;  // insertion order
};

// Built only from received bytes.
class DVBS2_RemoteACMStatsMsg : public Message {
  public:
    static constexpr uint16_t kType = 1100;
    static constexpr uint16_t kVersion = 0;
    // The counters are sent without a count, so both ends must agree on this number.
    static constexpr uint32_t kCounterCount = 28;

    // No default constructor is declared beside this one, so an empty message cannot be built and
    // filled in by setters.
    MRV_RECEIVED_CONSTRUCTOR(DVBS2_RemoteACMStatsMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetValue1() const { return m_value1; }
    void SetValue1(uint32_t value) { m_value1 = value; }
    uint16_t GetValue2() const { return m_value2; }
    void SetValue2(uint16_t value) { m_value2 = value; }
    uint32_t GetValue3() const { return m_value3; }
    void SetValue3(uint32_t value) { m_value3 = value; }
    uint32_t GetValue4() const { return m_value4; }
    void SetValue4(uint32_t value) { m_value4 = value; }
    uint32_t GetValue5() const { return m_value5; }
    void SetValue5(uint32_t value) { m_value5 = value; }
    uint32_t GetValue6() const { return m_value6; }
    void SetValue6(uint32_t value) { m_value6 = value; }
    int32_t GetValue7() const { return m_value7; }
    void SetValue7(int32_t value) { m_value7 = value; }
    uint32_t GetValue8() const { return m_value8; }
    void SetValue8(uint32_t value) { m_value8 = value; }
    uint32_t GetValue9() const { return m_value9; }
    void SetValue9(uint32_t value) { m_value9 = value; }
    uint32_t GetValue10() const { return m_value10; }
    void SetValue10(uint32_t value) { m_value10 = value; }
    uint32_t GetValue11() const { return m_value11; }
    void SetValue11(uint32_t value) { m_value11 = value; }
    uint32_t GetValue12() const { return m_value12; }
    void SetValue12(uint32_t value) { m_value12 = value; }
    uint32_t GetValue13() const { return m_value13; }
    void SetValue13(uint32_t value) { m_value13 = value; }
    uint32_t GetValue14() const { return m_value14; }
    void SetValue14(uint32_t value) { m_value14 = value; }
    uint32_t GetValue15() const { return m_value15; }
    void SetValue15(uint32_t value) { m_value15 = value; }
    uint32_t GetValue16() const { return m_value16; }
    void SetValue16(uint32_t value) { m_value16 = value; }
    uint32_t GetValue17() const { return m_value17; }
    void SetValue17(uint32_t value) { m_value17 = value; }
    uint32_t GetValue18() const { return m_value18; }
    void SetValue18(uint32_t value) { m_value18 = value; }
    uint32_t GetValue19() const { return m_value19; }
    void SetValue19(uint32_t value) { m_value19 = value; }
    uint32_t GetValue20() const { return m_value20; }
    void SetValue20(uint32_t value) { m_value20 = value; }
    uint32_t GetValue21() const { return m_value21; }
    void SetValue21(uint32_t value) { m_value21 = value; }

    // 0 beyond the last counter; a set beyond it changes nothing.
    uint32_t GetCounter(uint32_t index) const {
        // A result of 0 is ambiguous: the counter may be zero or the index may be 28 or more.
        return index < kCounterCount ? m_counters[index] : 0;
    }
    void SetCounter(uint32_t index, uint32_t value) {
        if (index < kCounterCount) m_counters[index] = value;
    }

  private:
    // The first seven values are of mixed types and coded singly; m_value8 to m_value21 go as one
    // run of words, then the counters.
    uint32_t m_value1 = 0;
    uint16_t m_value2 = 0;
    uint32_t m_value3 = 0;
    uint32_t m_value4 = 0;
    uint32_t m_value5 = 0;
    uint32_t m_value6 = 0;
    int32_t m_value7 = 0;
    uint32_t m_value8 = 0;
    uint32_t m_value9 = 0;
    uint32_t m_value10 = 0;
    uint32_t m_value11 = 0;
    uint32_t m_value12 = 0;
    uint32_t m_value13 = 0;
    uint32_t m_value14 = 0;
    uint32_t m_value15 = 0;
    uint32_t m_value16 = 0;
    uint32_t m_value17 = 0;
    uint32_t m_value18 = 0;
    uint32_t m_value19 = 0;
    uint32_t m_value20 = 0;
    uint32_t m_value21 = 0;
    // Coded last, in index order, all 28 even when zero.
    uint32_t m_counters[kCounterCount] = {};
};

// Five numbers, two strings and a map from an 8-bit key to a 64-bit value. XdrProc codes them in
// that order, and the map's own ordering makes equal contents encode in the same sequence however
// they were inserted.
class DVBS2X_RemoteStatsMsg : public Message {
  public:
    static constexpr uint16_t kType = 1104;
    static constexpr uint16_t kVersion = 0;
    // The entry count travels in 8 bits.
    static constexpr uint32_t kMaxEntries = 255;

    // Starts with zero values and no entries, ready for the setters and InsertEntry.
    DVBS2X_RemoteStatsMsg();
    MRV_RECEIVED_CONSTRUCTOR(DVBS2X_RemoteStatsMsg, Message(kType, kVersion))

    // Entries travel in ascending key order. Decoding replaces the map; of a
    // key received twice the first value stays, and the entries decoded
    // before a failure stay.
    bool XdrProc(CXDR* xdr) override;

    uint32_t GetValue1() const { return m_value1; }
    void SetValue1(uint32_t value) { m_value1 = value; }
    uint32_t GetValue2() const { return m_value2; }
    void SetValue2(uint32_t value) { m_value2 = value; }
    uint32_t GetValue3() const { return m_value3; }
    void SetValue3(uint32_t value) { m_value3 = value; }
    int32_t GetValue4() const { return m_value4; }
    void SetValue4(int32_t value) { m_value4 = value; }
    uint32_t GetValue5() const { return m_value5; }
    void SetValue5(uint32_t value) { m_value5 = value; }

    // Returns a reference to the member, so it shows later changes and must not outlive the
    // message.
    const Morvane::string& GetText1() const { return m_text1; }
    void SetText1(const Morvane::string& text) { m_text1 = text; }
    const Morvane::string& GetText2() const { return m_text2; }
    void SetText2(const Morvane::string& text) { m_text2 = text; }

    // False, with the map unchanged, when the key is already there (its first
    // value stays) or the map already holds kMaxEntries.
    bool InsertEntry(uint8_t key, uint64_t value);
    // Read-only view of the live map; changes go through InsertEntry, ClearEntries or decoding,
    // which keep it within the limit.
    const std::map<uint8_t, uint64_t>& GetEntries() const { return m_entries; }
    // Drops the entries only; numbers and texts stay.
    void ClearEntries() { m_entries.clear(); }

  private:
    uint32_t m_value1 = 0;
    uint32_t m_value2 = 0;
    uint32_t m_value3 = 0;
    int32_t m_value4 = 0;
    uint32_t m_value5 = 0;
    Morvane::string m_text1;
    Morvane::string m_text2;
    // Both ways in keep this bound: InsertEntry checks it, and decoding reads no more entries than
    // its 8-bit count.
    std::map<uint8_t, uint64_t> m_entries;  // at most kMaxEntries
};
