/*
 * Codes the query and answer messages through a CXDR stream, with one function per structure
 * serving both encoding and decoding, so the field order is mostly written once. An answer embeds
 * the whole query it replies to, and its status and the query's kind decide what follows: a view
 * tree, a text, a text with a list, or nothing. The view tree owns its networks and their inroutes
 * through lists of unique_ptr and can be turned into a map of network configurations. The
 * multicast blade messages are independent of this and carry at most a flat list of word pairs.
 */
#include "messages/vkb_query/vkb_query_messages.h"

#include <cstring>
#include <new>

#include "foundation/core/nmdid.h"
#include "messages/xdr/xdr_helpers.h"

namespace {

// The texts of a list answer are bounded only by the length word's range.
constexpr uint32_t kTextListBound = 0xFFFFFFFFu;

using Inroute = NmsQueryVKBRspMsg::inroute;
using Network = NmsQueryVKBRspMsg::network;
using View = NmsQueryVKBRspMsg::view;

// An inroute id and a remote count, a network id and an inroute count.
constexpr uint32_t kRecordMinBytes = 8;

// A list behind an i32 count of elements that each take at least minBytes on
// the wire; a count of 0 or less is none, and one the bytes left cannot hold
// fails before anything is allocated. Each element is appended only once read
// whole; one cut short is deleted with what it holds.
template <class T, class Code>
bool XdrCountedList(CXDR* xdr, Dlist<T>* list, uint32_t minBytes, Code code) {
    // An encoder writes the list's own length; when decoding, the count read from the wire takes
    // its place.
    uint32_t count = list->Count();
    return XdrSignedCount(xdr, &count) && XdrListElements(xdr, list, count, code, minBytes);
}

// Codes a record its list holds by pointer; decoding makes the record first.
template <class T>
bool XdrOwned(CXDR* xdr, std::unique_ptr<T>* record, bool (*code)(CXDR*, T*)) {
    // If code then fails, the half-read record is still owned by the unique_ptr and is freed with
    // the children it already has.
    if (xdr->IsDecoding()) *record = std::make_unique<T>();
    return code(xdr, record->get());
}

// A remote is a single word, hence the minimum of 4: a count of 10 is refused unless 40 more bytes
// are there.
bool XdrInroute(CXDR* xdr, Inroute* in) {
    return xdr->XdrInt(&in->m_id) &&
           XdrCountedList(xdr, &in->m_remotes, 4,
                          [](CXDR* stream, int32_t* remote) { return stream->XdrInt(remote); });
}

bool XdrNetwork(CXDR* xdr, Network* net) {
    return xdr->XdrInt(&net->m_id) &&
           XdrCountedList(xdr, &net->m_inroutes, kRecordMinBytes,
                          [](CXDR* stream, std::unique_ptr<Inroute>* in) {
                              return XdrOwned(stream, in, XdrInroute);
                          });
}

// The top of the nesting from view to network to inroute. The smallest view with one network is 16
// bytes: value, count 1, network id and an inroute count of 0.
bool XdrView(CXDR* xdr, View* networkView) {
    return xdr->XdrInt(&networkView->m_value) &&
           XdrCountedList(xdr, &networkView->m_networks, kRecordMinBytes,
                          [](CXDR* stream, std::unique_ptr<Network>* net) {
                              return XdrOwned(stream, net, XdrNetwork);
                          });
}

}  // namespace

// ---------------------------------------------------------------- NmsQueryVKBMsg

NmsQueryVKBMsg::NmsQueryVKBMsg(int32_t kind, int32_t network, int32_t thirdValue, int32_t remote,
                               uint32_t timestamp)
    : MessageTimeStamp(kType, kVersion),
      m_kind(kind),
      m_network(network),
      m_thirdValue(thirdValue),
      m_remote(remote) {
    m_time = timestamp;
}

bool NmsQueryVKBMsg::XdrProc(CXDR* xdr) { return MessageTimeStamp::XdrProc(xdr) && XdrBody(xdr); }

// The kind goes first because it selects the fields behind it: three for a remote query, the
// network for a net query and none for other kinds, unknown ones included. When decoding, fields
// that are not sent keep the values they had.
bool NmsQueryVKBMsg::XdrBody(CXDR* xdr) {
    if (!xdr->XdrInt(&m_kind)) return false;
    if (m_kind == kQueryRemote) {
        return xdr->XdrInt(&m_remote) && xdr->XdrInt(&m_thirdValue) && xdr->XdrInt(&m_network);
    }
    if (m_kind == kQueryNet) return xdr->XdrInt(&m_network);
    return true;
}

// The network and remote arguments matter only for the kinds that print them. The remote is a
// packed id kept in a signed field, so it is cast to unsigned before formatting.
Morvane::string NmsQueryVKBMsg::KindText(int32_t kind, int32_t network, int32_t remote) {
    switch (kind) {
        case kQueryView:
            return "QUERY_VIEW";
        case kQueryGlobal:
            return "QUERY_GLOBAL";
        case kQueryNet:
            return Morvane::string::Format("QUERY_NET net %d", network);
        case kQueryRemote:
            return Morvane::string::Format(
                "QUERY_REMOTE net %d remote %s", network,
                NMDID::PackedToString(static_cast<uint32_t>(remote)).c_str());
        case kQuerySaaView:
            return "QUERY_SAAVIEW";
        case kQuerySystem:
            return "QUERY_SYSTEM";
        case kQueryProcess:
            return "QUERY_PROCESS";
        case kQueryGlobalSmall:
            return "QUERY_GLOBAL_SMALL";
        default:
            return Morvane::string::Format("UNKNOWN type: %d", kind);
    }
}

// ---------------------------------------------------------------- NmsQueryVKBRspMsg

NmsQueryVKBRspMsg::inroute* NmsQueryVKBRspMsg::network::AddInroute(int32_t id) {
    auto* node = new Dlist<std::unique_ptr<inroute>>::Node(std::make_unique<inroute>(id));
    m_inroutes.PushBack(node);
    // The pointer is borrowed: the list keeps the node and the node owns the inroute, so it must
    // not be deleted or used after the record is gone.
    return node->m_value.get();
}

NmsQueryVKBRspMsg::network* NmsQueryVKBRspMsg::view::AddNetwork(int32_t id) {
    auto* node = new Dlist<std::unique_ptr<network>>::Node(std::make_unique<network>(id));
    m_networks.PushBack(node);
    return node->m_value.get();
}

NmsQueryVKBRspMsg::NmsQueryVKBRspMsg(const NmsQueryVKBMsg& query, int32_t status, const char* text)
    : MessageTimeStamp(kType, kVersion), m_query(query), m_status(status), m_text(text) {}

NmsQueryVKBRspMsg::NmsQueryVKBRspMsg(const NmsQueryVKBMsg& query, int32_t status,
                                     const Morvane::string& text)
    : MessageTimeStamp(kType, kVersion), m_query(query), m_status(status), m_text(text) {}

// Takes over the whole view tree; the caller's pointer is empty afterwards.
NmsQueryVKBRspMsg::NmsQueryVKBRspMsg(const NmsQueryVKBMsg& query, std::unique_ptr<view> answer)
    : MessageTimeStamp(kType, kVersion), m_query(query), m_view(std::move(answer)) {}

// Keeps a copy of its own, so the caller may reuse its buffer. Null or a failed allocation gives
// false and leaves the list as it was. The memory comes from strdup, so Text has to release it
// with free.
bool NmsQueryVKBRspMsg::AddText(const char* text) {
    if (text == nullptr) return false;
    char* copy = strdup(text);
    if (copy == nullptr) return false;
    m_texts.PushBack(new Dlist<Text>::Node(Text(copy)));
    return true;
}

// The loop depends on a deleted node unlinking itself from the list, which is what moves First on
// to the next text.
void NmsQueryVKBRspMsg::ClearTexts() {
    while (auto* node = m_texts.First()) delete node;
}

bool NmsQueryVKBRspMsg::XdrProc(CXDR* xdr) {
    // The new message may have a status or kind that reads none of these, so anything left from an
    // earlier decode would pass for part of the new answer.
    if (xdr->IsDecoding()) {
        m_text = Morvane::string();
        m_view.reset();
        ClearTexts();
    }
    // The query has to be coded before the answer part, since XdrAnswer switches on its kind.
    if (!MessageTimeStamp::XdrProc(xdr) || !m_query.XdrProc(xdr) || !xdr->XdrInt(&m_status)) {
        return false;
    }
    // With another status the message ends here, which counts as success.
    if (m_status != kOk) return true;
    return XdrAnswer(xdr);
}

bool NmsQueryVKBRspMsg::XdrAnswer(CXDR* xdr) {
    switch (m_query.GetKind()) {
        case NmsQueryVKBMsg::kQueryView:
            // Held before reading, so what was read stays on a failure.
            if (xdr->IsDecoding()) m_view = std::make_unique<view>();
            // A view answer without a view has nothing to code.
            return m_view != nullptr && XdrView(xdr, m_view.get());
        case NmsQueryVKBMsg::kQueryGlobal:
        case NmsQueryVKBMsg::kQueryGlobalSmall:
            return xdr->XdrStringPadded(&m_text) && XdrTextList(xdr);
        case NmsQueryVKBMsg::kQueryNet:
        case NmsQueryVKBMsg::kQueryRemote:
        case NmsQueryVKBMsg::kQuerySaaView:
        case NmsQueryVKBMsg::kQueryProcess:
            return xdr->XdrStringPadded(&m_text);
        // Kinds not listed above, kQuerySystem among them, have no answer layout, so coding a kOk
        // answer to them fails.
        default:
            return false;
    }
}

bool NmsQueryVKBRspMsg::XdrTextList(CXDR* xdr) {
    // Decoded texts are appended, so any still in the list would end up in front of the new ones.
    if (xdr->IsDecoding()) ClearTexts();
    return XdrCountedList(xdr, &m_texts, 4, [](CXDR* stream, Text* text) {
        // A text being decoded is null here, so it is read into new memory.
        char* raw = text->get();
        if (!stream->XdrStringPadded(&raw, kTextListBound)) return false;
        // Only a decoded text is handed over. When encoding, raw is the pointer that text already
        // owns.
        if (stream->IsDecoding()) text->reset(raw);
        return true;
    });
}

const char* NmsQueryVKBRspMsg::StatusText() const {
    switch (m_status) {
        case kOk:
            return "OK";
        case kNetNotExist:
            return "NET_NOT_EXIST";
        case kInrouteNotExist:
            return "INROUTE_NOT_EXIST";
        case kRemoteNotExist:
            return "REMOTE_NOT_EXIST";
        case kGlobalNotExist:
            return "GLOBAL_NOT_EXIST";
        default:
            return "UNKNOWN";
    }
}

// Adds the view to whatever the map already holds. A null view is tested first and succeeds even
// with a null map. On a failed allocation the whole map goes to DeleteNetworkCfgs, including
// entries from before the call.
bool NmsQueryVKBRspMsg::ViewToLightConfig(const view* networkView, NetworkCfgMap* map) {
    if (networkView == nullptr) return true;
    if (map == nullptr) return false;
    for (auto* netNode = networkView->m_networks.First(); netNode != nullptr;
         netNode = networkView->m_networks.Next(netNode)) {
        const network& net = *netNode->m_value;
        // The subscript inserts a null pointer for a new id, and the reference lets the new record
        // be stored straight into that slot. A network id that occurs twice finds the first record
        // and adds its inroutes there.
        Morvane::NetworkCfgLightUniqueInroutes*& record = (*map)[net.m_id];
        if (record == nullptr) {
            // The nothrow form returns null instead of throwing, which lets the map be cleared and
            // false returned.
            record = new (std::nothrow) Morvane::NetworkCfgLightUniqueInroutes(net.m_id);
            if (record == nullptr) {
                DeleteNetworkCfgs(map);
                return false;
            }
        }
        for (auto* inNode = net.m_inroutes.First(); inNode != nullptr;
             inNode = net.m_inroutes.Next(inNode)) {
            const inroute& in = *inNode->m_value;
            NetworkRemoteSet* remotes = record->AddInroute(in.m_id);
            if (remotes == nullptr) {
                DeleteNetworkCfgs(map);
                return false;
            }
            for (auto* remote = in.m_remotes.First(); remote != nullptr;
                 remote = in.m_remotes.Next(remote)) {
                remotes->AddRemote(remote->m_value);
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------- NmsQueryMcastBladeReqMsg

NmsQueryMcastBladeReqMsg::NmsQueryMcastBladeReqMsg() : MessageTimeStamp(kType, kVersion) {}

// The request has no fields of its own, so the base part is the whole message.
bool NmsQueryMcastBladeReqMsg::XdrProc(CXDR* xdr) { return MessageTimeStamp::XdrProc(xdr); }

// ---------------------------------------------------------------- NmsQueryMcastBladeRspMsg

NmsQueryMcastBladeRspMsg::NmsQueryMcastBladeRspMsg() : MessageTimeStamp(kType, kVersion) {}

bool NmsQueryMcastBladeRspMsg::XdrProc(CXDR* xdr) {
    if (!MessageTimeStamp::XdrProc(xdr)) return false;
    // Both loops below use this one lambda, so encoder and decoder cannot differ in the order of
    // the two words.
    auto code = [](CXDR* stream, Entry* entry) {
        return XdrWords(stream, {&entry->m_first, &entry->m_second});
    };
    // Emptied before its size is taken, so decoding replaces earlier entries instead of adding to
    // them.
    if (xdr->IsDecoding()) m_entries.clear();
    uint32_t count = static_cast<uint32_t>(m_entries.size());
    if (!XdrSignedCount(xdr, &count)) return false;
    if (xdr->IsEncoding()) {
        for (Entry& entry : m_entries) {
            if (!code(xdr, &entry)) return false;
        }
        return true;
    }
    // Has to come before reserve, so that a count too large for the remaining bytes does not
    // become a huge allocation.
    if (!CountFits(xdr, count, kEntryBytes)) return false;
    m_entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Entry entry;
        // On a failure the entries read so far stay in m_entries, and the one cut short is not
        // added.
        if (!code(xdr, &entry)) return false;
        m_entries.push_back(entry);
    }
    return true;
}
