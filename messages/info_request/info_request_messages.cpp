/*
 * Codes and decodes the messages that carry a numbered info request and its answer, and maps
 * request names to ids. Each message has one XdrProc for both directions, so the order of its
 * calls is the wire format. BuildInfoRequestEntries turns a parameter set into a list of named,
 * typed entries, which a response message then adopts and codes one by one. An entry keeps its
 * value in a union read according to m_kind, so a text held there must be freed before the kind
 * changes.
 */
#include "messages/info_request/info_request_messages.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/options/param_set.h"
#include "messages/xdr/xdr_helpers.h"

namespace {

// Lookup takes the first row that matches, so two names that differ only in letter case would hide
// the later id. A new row after 60 also needs kInfoRequestIdEnd raised, or its id would equal the
// "no match" answer.
const InfoRequestIdName kIdNames[] = {
    {0, "Get LL Stats"},
    {1, "Reset LL Stats"},
    {2, "Get LL Params"},
    {6, "Get SPOOF Stats"},
    {7, "Reset SPOOF Stats"},
    {8, "Get SPOOF Params"},
    {9, "Get IP Stats"},
    {10, "Reset IP Stats"},
    {11, "Get TUNNEL Stats"},
    {12, "Reset TUNNEL Stats"},
    {13, "Get TUNNEL Params"},
    {14, "Get NETWORK Stats"},
    {15, "Reset NETWORK Stats"},
    {16, "Get NETWORK Params"},
    {17, "Get Route Stats"},
    {18, "Reset Route Stats"},
    {19, "Get Route Params"},
    {20, "Get ARP Stats"},
    {21, "Reset ARP Stats"},
    {22, "Get ARP Params"},
    {23, "Get Packet Socket Stats"},
    {24, "Reset Packet Socket Stats"},
    {25, "Get Packet Socket Params"},
    {26, "Set Remote Tx Power"},
    {27, "Reset Remote"},
    {28, "Bounce LL"},
    {29, "Get SAR Stats"},
    {30, "Reset SAR Stats"},
    {31, "Get SAR Params"},
    {32, "Get RemoteHandler Stats"},
    {33, "Reset RemoteHandler Stats"},
    {34, "Get RemoteHandler Params"},
    {35, "Re-acq Remote"},
    {36, "Get QoS Stats"},
    {37, "Reset QoS Stats"},
    {38, "Get QoS Params"},
    {39, "Get Net Enc Stats"},
    {40, "Get Net Enc Sess Stats"},
    {41, "Get Enc Stats"},
    {42, "Get Enc Sess Stats"},
    {43, "Get IPv4 Stats"},
    {44, "Get UDP Stats"},
    {45, "Get Compression Stats"},
    {46, "Get Broadcast Stats"},
    {47, "Get Multicast Stats"},
    {48, "Get Ethernet Stats"},
    {49, "Reset Ethernet Stats"},
    {50, "Get SCPC Stats"},
    {51, "Get TDMA Stats"},
    {52, "Start Cross Pol. CW Test"},
    {53, "Stop Cross Pol. CW Test"},
    {54, "Start Cross Pol. PN Test"},
    {55, "Stop Cross Pol. PN Test"},
    {56, "Set/Reset ODU Tx DC Power"},
    {57, "Set/Reset ODU Tx 10M"},
    {58, "Set/Reset ODU Rx DC Power"},
    {59, "Set/Reset ODU Rx 10M"},
    {60, "Set Beam Switch Network ID for Remote at Hub"},
};

}  // namespace

std::span<const InfoRequestIdName> InfoRequestIdNames() { return kIdNames; }

int32_t InfoRequestIdFromName(const char* name) {
    if (name == nullptr) return kInfoRequestIdEnd;
    for (const InfoRequestIdName& row : kIdNames) {
        // The whole name must match: "get ll stats" gives 0, while "Get LL" or a trailing space
        // falls through to 61.
        if (strcasecmp(row.m_name, name) == 0) return row.m_id;
    }
    return kInfoRequestIdEnd;
}

// ---------------------------------------------------------------- NmsInfoRequestDataMsg

NmsInfoRequestDataMsg::NmsInfoRequestDataMsg(int32_t requestId, int32_t secondValue,
                                             int32_t thirdValue, int32_t fourthValue,
                                             float firstReal, float secondReal, bool reset,
                                             uint32_t fifthValue, uint32_t sixthValue)
    : Message(kType, kVersion),
      m_requestId(requestId),
      m_secondValue(secondValue),
      m_thirdValue(thirdValue),
      m_firstReal(firstReal),
      m_fourthValue(fourthValue),
      m_secondReal(secondReal),
      m_reset(reset),
      m_fifthValue(fifthValue),
      m_sixthValue(sixthValue) {}

// Members missing from this list keep the zero initialisers of their declarations, so all nine
// fields still have defined values when coded.
NmsInfoRequestDataMsg::NmsInfoRequestDataMsg(int32_t requestId, int32_t thirdValue, bool reset)
    : Message(kType, kVersion), m_requestId(requestId), m_thirdValue(thirdValue), m_reset(reset) {}

bool NmsInfoRequestDataMsg::XdrProc(CXDR* xdr) {
    // The chain stops at the first call that fails, so a failed decode leaves the later fields as
    // they were. Swapping two calls changes the wire format for both directions.
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_requestId) && xdr->XdrInt(&m_secondValue) &&
           xdr->XdrInt(&m_thirdValue) && xdr->XdrFloat(&m_firstReal) &&
           xdr->XdrInt(&m_fourthValue) && xdr->XdrFloat(&m_secondReal) && xdr->XdrBool(&m_reset) &&
           xdr->XdrUInt(&m_fifthValue) && xdr->XdrUInt(&m_sixthValue);
}

// ---------------------------------------------------------------- NmsInfoRequestEntry

NmsInfoRequestEntry::NmsInfoRequestEntry() { memset(&m_value, 0, sizeof m_value); }

// Delegating to the default constructor first gives the assignment a null name, kind kInt and a
// zeroed slot; it would otherwise free uninitialised pointers.
NmsInfoRequestEntry::NmsInfoRequestEntry(const NmsInfoRequestEntry& other) : NmsInfoRequestEntry() {
    *this = other;
}

NmsInfoRequestEntry& NmsInfoRequestEntry::operator=(const NmsInfoRequestEntry& other) {
    // Without this test a self-assignment would free the text it is about to copy.
    if (this == &other) return *this;
    // Must run while m_kind still describes the old value, since the kind decides whether the slot
    // holds a pointer to free.
    FreeText();
    ReplaceCText(&m_name, other.m_name);
    m_kind = other.m_kind;
    // Clears the bits of a former number, so that ReplaceCText finds a null pointer in the slot,
    // and an unknown kind ends up with value 0.
    memset(&m_value, 0, sizeof m_value);
    switch (m_kind) {
        case kInt:
            m_value.m_int = other.m_value.m_int;
            break;
        case kDouble:
            m_value.m_double = other.m_value.m_double;
            break;
        case kText:
            ReplaceCText(&m_value.m_text, other.m_value.m_text);
            break;
        case kUnsigned:
            m_value.m_uint = other.m_value.m_uint;
            break;
        default:
            break;
    }
    return *this;
}

NmsInfoRequestEntry::~NmsInfoRequestEntry() {
    FreeText();
    free(m_name);
}

void NmsInfoRequestEntry::FreeText() {
    // Only kText makes the slot a pointer; for other kinds the same bytes are a number and must
    // not reach free. Setting null afterwards makes a second call harmless.
    if (m_kind == kText) {
        free(m_value.m_text);
        m_value.m_text = nullptr;
    }
}

bool NmsInfoRequestEntry::SetName(const char* name) {
    ReplaceCText(&m_name, name);
    // A null m_name means failure only if there was a name to copy; setting a null name succeeds.
    return m_name != nullptr || name == nullptr;
}

void NmsInfoRequestEntry::SetInt(int32_t value) {
    // The old text goes first: once m_kind is kInt, nothing would free it any more.
    FreeText();
    m_kind = kInt;
    m_value.m_int = value;
}

void NmsInfoRequestEntry::SetDouble(double value) {
    FreeText();
    m_kind = kDouble;
    m_value.m_double = value;
}

bool NmsInfoRequestEntry::SetText(const char* text) {
    // text may be the text held: it is copied before that one is freed.
    char* copy = nullptr;
    ReplaceCText(&copy, text);
    FreeText();
    m_kind = kText;
    m_value.m_text = copy;
    // As in SetName, a null text is a valid value, and only a copy that could not be made gives
    // false. The entry is of kind kText either way.
    return copy != nullptr || text == nullptr;
}

void NmsInfoRequestEntry::SetUInt(uint32_t value) {
    FreeText();
    m_kind = kUnsigned;
    m_value.m_uint = value;
}

bool NmsInfoRequestEntry::Xdr(CXDR* xdr) {
    // When decoding, XdrInt has just filled m_kind, so the switch below acts on the kind that
    // arrived.
    if (!XdrCText(xdr, &m_name, kMaxTextLength) || !xdr->XdrInt(&m_kind)) return false;
    switch (m_kind) {
        case kInt:
            return xdr->XdrInt(&m_value.m_int);
        case kDouble:
            return xdr->XdrDouble(&m_value.m_double);
        case kText:
            // The kind is already kText here, so the destructor will free m_text even if the read
            // fails; null keeps that free valid when nothing was stored.
            if (xdr->IsDecoding()) m_value.m_text = nullptr;
            return xdr->XdrStringPadded(&m_value.m_text, kMaxTextLength);
        case kUnsigned:
            return xdr->XdrUInt(&m_value.m_uint);
        default:
            // The program makes no such entry; one that arrives carries no value.
            return true;
    }
}

// ---------------------------------------------------------------- NmsInfoRequestRspMsg

NmsInfoRequestRspMsg::NmsInfoRequestRspMsg(int32_t result, NmsInfoRequestEntryList* entries)
    : Message(kType, kVersion), m_result(result), m_entries(entries) {}

bool NmsInfoRequestRspMsg::XdrProc(CXDR* xdr) {
    // A failure in these fixed fields returns before the list is touched, so a list held earlier
    // stays in place.
    if (!Message::XdrProc(xdr) || !xdr->XdrBool(&m_flag) || !xdr->XdrInt(&m_result) ||
        !xdr->XdrInt(&m_requestId) || !xdr->XdrInt(&m_secondValue) || !xdr->XdrInt(&m_thirdValue)) {
        return false;
    }
    // Dropped before the count is read, so a failure from here on leaves the message without a
    // list rather than with a stale one.
    if (!xdr->IsEncoding()) m_entries.reset();
    uint32_t count = m_entries ? m_entries->Count() : 0;
    // The count travels as a signed number; a negative one such as -1 decodes as 0 entries.
    if (!XdrSignedCount(xdr, &count)) return false;
    auto code = [](CXDR* stream, NmsInfoRequestEntry* entry) { return entry->Xdr(stream); };
    // Without a list the count 0 already written is the whole coding.
    if (xdr->IsEncoding()) return !m_entries || XdrListElements(xdr, m_entries.get(), count, code);

    // Filled aside and moved into m_entries only when all entries have decoded. With count 2 and
    // one entry present, the first entry is freed along with this list.
    std::unique_ptr<NmsInfoRequestEntryList> entries(new (std::nothrow) NmsInfoRequestEntryList);
    // An entry codes at least its name's length and its kind.
    if (!entries || !XdrListElements(xdr, entries.get(), count, code, 8)) return false;
    m_entries = std::move(entries);
    return true;
}

// ---------------------------------------------------------------- NmsInfoRequestQueryMsg

NmsInfoRequestQueryMsg::NmsInfoRequestQueryMsg() : Message(kType, kVersion) {}

bool NmsInfoRequestQueryMsg::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr); }

// ---------------------------------------------------------------- NmsInfoRequestQueryRspMsg

NmsInfoRequestQueryRspMsg::NmsInfoRequestQueryRspMsg() : Message(kType, kVersion) {}

// The list takes over the node; ClearIds deletes it later.
void NmsInfoRequestQueryRspMsg::AddId(int32_t id) { m_ids.PushBack(new Dlist<int32_t>::Node(id)); }

// Relies on a deleted node unlinking itself from the list: First() then gives the next node, and
// null ends the loop.
void NmsInfoRequestQueryRspMsg::ClearIds() {
    while (Dlist<int32_t>::Node* node = m_ids.First()) delete node;
}

bool NmsInfoRequestQueryRspMsg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr)) return false;
    // Emptied before Count() is taken, so decoding starts from 0 and the ids read do not join the
    // old ones.
    if (!xdr->IsEncoding()) ClearIds();
    uint32_t count = m_ids.Count();
    return XdrSignedCount(xdr, &count) &&
           XdrListElements(xdr, &m_ids, count,
                           [](CXDR* stream, int32_t* id) { return stream->XdrInt(id); });
}

// ---------------------------------------------------------------- BuildInfoRequestEntries

NmsInfoRequestEntryList* BuildInfoRequestEntries(const ParamSet& set) {
    // The list and the node being filled are each held by a unique_ptr, so every early return
    // frees all that was built so far.
    std::unique_ptr<NmsInfoRequestEntryList> entries(new (std::nothrow) NmsInfoRequestEntryList);
    if (!entries) return nullptr;
    for (uint32_t i = 0; i < set.Count(); ++i) {
        const int index = static_cast<int>(i);
        std::unique_ptr<NmsInfoRequestEntryList::Node> node(new (std::nothrow)
                                                                NmsInfoRequestEntryList::Node);
        if (!node) return nullptr;
        NmsInfoRequestEntry& entry = node->m_value;
        if (!entry.SetName(set.GetName(index))) return nullptr;
        const Value& value = set.GetValue(index);
        switch (value.GetKind()) {
            case Value::kInt:
                entry.SetInt(value.m_value.m_int);
                break;
            case Value::kDouble:
                entry.SetDouble(value.m_value.m_double);
                break;
            case Value::kString: {
                const char* text = value.m_value.m_string;
                // A missing text becomes the four letters NULL, which the receiver cannot tell
                // from a parameter whose text is really "NULL".
                if (!entry.SetText(text != nullptr ? text : "NULL")) return nullptr;
                break;
            }
            case Value::kUnsigned:
                entry.SetUInt(value.m_value.m_uint);
                break;
            default:
                // The entry is fresh, so there is no text to free and the kind can be written
                // directly. The value stays 0, and Xdr codes nothing after an unknown kind.
                entry.m_kind = static_cast<int32_t>(value.GetKind());
                break;
        }
        // Released only now that the entry is complete; from here the list owns the node.
        entries->PushBack(node.release());
    }
    return entries.release();
}
