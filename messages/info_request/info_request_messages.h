// The NMS info requests: the NMS names a numbered request (statistics or
// parameters of one module, or an action) and the modem answers with a list
// of named, typed values; a second pair asks which request ids are served.
//
// Also here: the table of request ids and their names, and the builder that
// turns a tunable-parameter set into the entry list of an answer.
//
// Each class codes its header first and then its fields in the order declared
// below.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "foundation/core/dlist.h"
#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

class ParamSet;

// ---------------------------------------------------------------- request ids

struct InfoRequestIdName {
    int32_t m_id;
    const char* m_name;
};

// The id after the last one in the table; also what a name lookup answers
// when no name matches.
inline constexpr int32_t kInfoRequestIdEnd = 61;

// Every named request id, in id order; ids 3, 4 and 5 have no name and no row.
std::span<const InfoRequestIdName> InfoRequestIdNames();

// The id whose name equals name regardless of letter case; kInfoRequestIdEnd
// when none does (also for a null name).
int32_t InfoRequestIdFromName(const char* name);

// ---------------------------------------------------------------- messages

class NmsInfoRequestDataMsg : public Message {
  public:
    static constexpr uint16_t kType = 113;
    static constexpr uint16_t kVersion = 0;

    // The values in this order, which is not the order they are coded in.
    NmsInfoRequestDataMsg(int32_t requestId, int32_t secondValue, int32_t thirdValue,
                          int32_t fourthValue, float firstReal, float secondReal, bool reset,
                          uint32_t fifthValue, uint32_t sixthValue);
    // The values not named are 0.
    NmsInfoRequestDataMsg(int32_t requestId, int32_t thirdValue, bool reset);
    MRV_RECEIVED_CONSTRUCTOR(NmsInfoRequestDataMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetRequestId() const { return m_requestId; }
    void SetRequestId(int32_t id) { m_requestId = id; }
    int32_t GetSecondValue() const { return m_secondValue; }
    void SetSecondValue(int32_t value) { m_secondValue = value; }
    int32_t GetThirdValue() const { return m_thirdValue; }
    void SetThirdValue(int32_t value) { m_thirdValue = value; }
    float GetFirstReal() const { return m_firstReal; }
    void SetFirstReal(float value) { m_firstReal = value; }
    int32_t GetFourthValue() const { return m_fourthValue; }
    void SetFourthValue(int32_t value) { m_fourthValue = value; }
    float GetSecondReal() const { return m_secondReal; }
    void SetSecondReal(float value) { m_secondReal = value; }
    // Asks the answering handler to reset the values it reports.
    bool GetReset() const { return m_reset; }
    void SetReset(bool reset) { m_reset = reset; }
    uint32_t GetFifthValue() const { return m_fifthValue; }
    void SetFifthValue(uint32_t value) { m_fifthValue = value; }
    uint32_t GetSixthValue() const { return m_sixthValue; }
    void SetSixthValue(uint32_t value) { m_sixthValue = value; }

  private:
    int32_t m_requestId = 0;
    int32_t m_secondValue = 0;  // echoed in the answer
    int32_t m_thirdValue = 0;   // echoed in the answer
    float m_firstReal = 0;
    int32_t m_fourthValue = 0;
    float m_secondReal = 0;
    bool m_reset = false;
    uint32_t m_fifthValue = 0;
    uint32_t m_sixthValue = 0;
};

// One named value of an answer. Not coded by itself: the answer codes its
// entries as name, kind, then the value by kind.
class NmsInfoRequestEntry {
  public:
    // The value kinds of the tunable parameters.
    enum Kind : int32_t { kInt = 0, kDouble = 1, kText = 2, kUnsigned = 3 };
    static constexpr uint32_t kMaxTextLength = 131072;

    union Slot {
        int32_t m_int;
        double m_double;
        char* m_text;  // malloc'ed, or null; only while the kind is kText
        uint32_t m_uint;
    };

    // No name, kind kInt, value 0.
    NmsInfoRequestEntry();
    NmsInfoRequestEntry(const NmsInfoRequestEntry& other);
    // Copies the name and kind and the value of the kind (a heap copy of the
    // text); the value of an unknown kind is not copied.
    NmsInfoRequestEntry& operator=(const NmsInfoRequestEntry& other);
    ~NmsInfoRequestEntry();

    // Each setter replaces what was held; false when a copy cannot be made
    // (the entry then holds null there).
    bool SetName(const char* name);
    void SetInt(int32_t value);
    void SetDouble(double value);
    bool SetText(const char* text);
    void SetUInt(uint32_t value);

    // Codes the entry. Decoding must start from a fresh entry: it reads the
    // texts into new memory.
    bool Xdr(CXDR* xdr);

    char* m_name = nullptr;  // malloc'ed, or null (coded as empty)
    int32_t m_kind = kInt;
    Slot m_value;

  private:
    void FreeText();
};

using NmsInfoRequestEntryList = Dlist<NmsInfoRequestEntry>;

class NmsInfoRequestRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 114;
    static constexpr uint16_t kVersion = 0;
    static constexpr int32_t kAnswered = 0;
    static constexpr int32_t kNoHandler = 1;

    // Adopts entries (null: no list, coded as count 0).
    NmsInfoRequestRspMsg(int32_t result, NmsInfoRequestEntryList* entries);
    MRV_RECEIVED_CONSTRUCTOR(NmsInfoRequestRspMsg, Message(kType, kVersion))

    // On decoding the message gets a new list; an entry that fails to decode
    // leaves it without one.
    bool XdrProc(CXDR* xdr) override;

    bool GetFlag() const { return m_flag; }
    void SetFlag(bool flag) { m_flag = flag; }
    int32_t GetResult() const { return m_result; }
    void SetResult(int32_t result) { m_result = result; }
    int32_t GetRequestId() const { return m_requestId; }
    void SetRequestId(int32_t id) { m_requestId = id; }
    int32_t GetSecondValue() const { return m_secondValue; }
    void SetSecondValue(int32_t value) { m_secondValue = value; }
    int32_t GetThirdValue() const { return m_thirdValue; }
    void SetThirdValue(int32_t value) { m_thirdValue = value; }

    // Null when the message holds no list.
    NmsInfoRequestEntryList* GetEntries() const { return m_entries.get(); }
    // Adopts entries, deleting the list held before.
    void SetEntries(NmsInfoRequestEntryList* entries) { m_entries.reset(entries); }
    // Hands the list to the caller, leaving the message without one.
    NmsInfoRequestEntryList* TakeEntries() { return m_entries.release(); }

  private:
    bool m_flag = false;
    int32_t m_result = 0;
    int32_t m_requestId = 0;
    int32_t m_secondValue = 0;
    int32_t m_thirdValue = 0;
    std::unique_ptr<NmsInfoRequestEntryList> m_entries;  // coded as a count and the entries
};

class NmsInfoRequestQueryMsg : public Message {
  public:
    static constexpr uint16_t kType = 117;
    static constexpr uint16_t kVersion = 0;

    NmsInfoRequestQueryMsg();
    MRV_RECEIVED_CONSTRUCTOR(NmsInfoRequestQueryMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;
};

class NmsInfoRequestQueryRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 118;
    static constexpr uint16_t kVersion = 0;

    NmsInfoRequestQueryRspMsg();
    MRV_RECEIVED_CONSTRUCTOR(NmsInfoRequestQueryRspMsg, Message(kType, kVersion))

    // Decoding replaces the ids held; the ids read before a failure stay.
    bool XdrProc(CXDR* xdr) override;

    void AddId(int32_t id);
    const Dlist<int32_t>& GetIds() const { return m_ids; }

  private:
    void ClearIds();

    Dlist<int32_t> m_ids;  // coded as a count and the ids
};

// A new list with one entry per parameter of the set, in index order: a copy
// of the name, the kind and the value ("NULL" for a text parameter without a
// text). Null when an allocation fails (nothing is left behind).
NmsInfoRequestEntryList* BuildInfoRequestEntries(const ParamSet& set);
