#include "messages/vkb_query/vkb_query_messages.h"

#include <cstring>
#include <new>

#include "foundation/core/nmdid.h"

namespace {

// The texts of a list answer are bounded only by the length word's range.
constexpr uint32_t kTextListBound = 0xFFFFFFFFu;

// Reads a count of elements that each take at least minBytes on the wire; a
// count of 0 or less is none. A count the bytes left cannot hold fails before
// anything is allocated.
bool DecodeCount(CXDR* xdr, uint32_t minBytes, uint32_t* count) {
    int32_t value = 0;
    if (!xdr->XdrInt(&value)) return false;
    *count = value > 0 ? static_cast<uint32_t>(value) : 0;
    return *count <= xdr->GetRemaining() / minBytes;
}

template <typename T>
bool EncodeCount(CXDR* xdr, const Dlist<T>& list) {
    int32_t count = static_cast<int32_t>(list.Count());
    return xdr->XdrInt(&count);
}

using Inroute = NmsQueryVKBRspMsg::inroute;
using Network = NmsQueryVKBRspMsg::network;
using View = NmsQueryVKBRspMsg::view;

// An inroute id and a remote count, a network id and an inroute count.
constexpr uint32_t kRecordMinBytes = 8;

bool EncodeInroute(CXDR* xdr, Inroute* in) {
    if (!xdr->XdrInt(&in->m_id) || !EncodeCount(xdr, in->m_remotes)) return false;
    for (auto* node = in->m_remotes.First(); node != nullptr; node = in->m_remotes.Next(node)) {
        if (!xdr->XdrInt(&node->m_value)) return false;
    }
    return true;
}

bool EncodeNetwork(CXDR* xdr, Network* net) {
    if (!xdr->XdrInt(&net->m_id) || !EncodeCount(xdr, net->m_inroutes)) return false;
    for (auto* node = net->m_inroutes.First(); node != nullptr; node = net->m_inroutes.Next(node)) {
        if (!EncodeInroute(xdr, node->m_value.get())) return false;
    }
    return true;
}

bool EncodeView(CXDR* xdr, View* networkView) {
    if (!xdr->XdrInt(&networkView->m_value) || !EncodeCount(xdr, networkView->m_networks)) {
        return false;
    }
    for (auto* node = networkView->m_networks.First(); node != nullptr;
         node = networkView->m_networks.Next(node)) {
        if (!EncodeNetwork(xdr, node->m_value.get())) return false;
    }
    return true;
}

// Each record is appended to its parent only once read whole; one cut short
// is deleted with what it holds when its owner goes out of scope.
bool DecodeInroute(CXDR* xdr, Inroute* in) {
    uint32_t count = 0;
    if (!xdr->XdrInt(&in->m_id) || !DecodeCount(xdr, 4, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t remote = 0;
        if (!xdr->XdrInt(&remote)) return false;
        in->AddRemote(remote);
    }
    return true;
}

bool DecodeNetwork(CXDR* xdr, Network* net) {
    uint32_t count = 0;
    if (!xdr->XdrInt(&net->m_id) || !DecodeCount(xdr, kRecordMinBytes, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        auto in = std::make_unique<Inroute>();
        if (!DecodeInroute(xdr, in.get())) return false;
        net->m_inroutes.PushBack(new Dlist<std::unique_ptr<Inroute>>::Node(std::move(in)));
    }
    return true;
}

bool DecodeView(CXDR* xdr, View* networkView) {
    uint32_t count = 0;
    if (!xdr->XdrInt(&networkView->m_value) || !DecodeCount(xdr, kRecordMinBytes, &count)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        auto net = std::make_unique<Network>();
        if (!DecodeNetwork(xdr, net.get())) return false;
        networkView->m_networks.PushBack(new Dlist<std::unique_ptr<Network>>::Node(std::move(net)));
    }
    return true;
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

NmsQueryVKBMsg::NmsQueryVKBMsg(const void* data, uint32_t length)
    : MessageTimeStamp(kType, kVersion) {
    DecodeReceived(data, length);
}

bool NmsQueryVKBMsg::XdrProc(CXDR* xdr) { return MessageTimeStamp::XdrProc(xdr) && XdrBody(xdr); }

bool NmsQueryVKBMsg::XdrBody(CXDR* xdr) {
    if (!xdr->XdrInt(&m_kind)) return false;
    if (m_kind == kQueryRemote) {
        return xdr->XdrInt(&m_remote) && xdr->XdrInt(&m_thirdValue) && xdr->XdrInt(&m_network);
    }
    if (m_kind == kQueryNet) return xdr->XdrInt(&m_network);
    return true;
}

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

NmsQueryVKBRspMsg::NmsQueryVKBRspMsg(const NmsQueryVKBMsg& query, std::unique_ptr<view> answer)
    : MessageTimeStamp(kType, kVersion), m_query(query), m_view(std::move(answer)) {}

NmsQueryVKBRspMsg::NmsQueryVKBRspMsg(const void* data, uint32_t length)
    : MessageTimeStamp(kType, kVersion), m_query(kNoAnswerKind, 0, 0, 0, 0) {
    DecodeReceived(data, length);
}

bool NmsQueryVKBRspMsg::AddText(const char* text) {
    if (text == nullptr) return false;
    char* copy = strdup(text);
    if (copy == nullptr) return false;
    m_texts.PushBack(new Dlist<Text>::Node(Text(copy)));
    return true;
}

void NmsQueryVKBRspMsg::ClearTexts() {
    while (auto* node = m_texts.First()) delete node;
}

bool NmsQueryVKBRspMsg::XdrProc(CXDR* xdr) {
    if (xdr->IsDecoding()) {
        m_text = Morvane::string();
        m_view.reset();
        ClearTexts();
    }
    if (!MessageTimeStamp::XdrProc(xdr) || !m_query.XdrProc(xdr) || !xdr->XdrInt(&m_status)) {
        return false;
    }
    if (m_status != kOk) return true;
    return XdrAnswer(xdr);
}

bool NmsQueryVKBRspMsg::XdrAnswer(CXDR* xdr) {
    switch (m_query.GetKind()) {
        case NmsQueryVKBMsg::kQueryView:
            if (xdr->IsDecoding()) {
                // Held before reading, so what was read stays on a failure.
                m_view = std::make_unique<view>();
                return DecodeView(xdr, m_view.get());
            }
            // A view answer without a view has nothing to code.
            return xdr->IsEncoding() && m_view != nullptr && EncodeView(xdr, m_view.get());
        case NmsQueryVKBMsg::kQueryGlobal:
        case NmsQueryVKBMsg::kQueryGlobalSmall:
            return xdr->XdrStringPadded(&m_text) && XdrTextList(xdr);
        case NmsQueryVKBMsg::kQueryNet:
        case NmsQueryVKBMsg::kQueryRemote:
        case NmsQueryVKBMsg::kQuerySaaView:
        case NmsQueryVKBMsg::kQueryProcess:
            return xdr->XdrStringPadded(&m_text);
        default:
            return false;
    }
}

bool NmsQueryVKBRspMsg::XdrTextList(CXDR* xdr) {
    if (xdr->IsEncoding()) {
        if (!EncodeCount(xdr, m_texts)) return false;
        for (auto* node = m_texts.First(); node != nullptr; node = m_texts.Next(node)) {
            char* text = node->m_value.get();
            if (!xdr->XdrStringPadded(&text, kTextListBound)) return false;
        }
        return true;
    }
    if (!xdr->IsDecoding()) return false;
    ClearTexts();
    uint32_t count = 0;
    if (!DecodeCount(xdr, 4, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        char* text = nullptr;
        if (!xdr->XdrStringPadded(&text, kTextListBound)) return false;
        m_texts.PushBack(new Dlist<Text>::Node(Text(text)));
    }
    return true;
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

bool NmsQueryVKBRspMsg::ViewToLightConfig(const view* networkView, NetworkCfgMap* map) {
    if (networkView == nullptr) return true;
    if (map == nullptr) return false;
    for (auto* netNode = networkView->m_networks.First(); netNode != nullptr;
         netNode = networkView->m_networks.Next(netNode)) {
        const network& net = *netNode->m_value;
        Morvane::NetworkCfgLightUniqueInroutes*& record = (*map)[net.m_id];
        if (record == nullptr) {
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

NmsQueryMcastBladeReqMsg::NmsQueryMcastBladeReqMsg(const void* data, uint32_t length)
    : MessageTimeStamp(kType, kVersion) {
    DecodeReceived(data, length);
}

bool NmsQueryMcastBladeReqMsg::XdrProc(CXDR* xdr) { return MessageTimeStamp::XdrProc(xdr); }

// ---------------------------------------------------------------- NmsQueryMcastBladeRspMsg

NmsQueryMcastBladeRspMsg::NmsQueryMcastBladeRspMsg() : MessageTimeStamp(kType, kVersion) {}

NmsQueryMcastBladeRspMsg::NmsQueryMcastBladeRspMsg(const void* data, uint32_t length)
    : MessageTimeStamp(kType, kVersion) {
    DecodeReceived(data, length);
}

bool NmsQueryMcastBladeRspMsg::XdrProc(CXDR* xdr) {
    if (!MessageTimeStamp::XdrProc(xdr)) return false;
    if (xdr->IsEncoding()) {
        int32_t count = static_cast<int32_t>(m_entries.size());
        if (!xdr->XdrInt(&count)) return false;
        for (Entry& entry : m_entries) {
            if (!xdr->XdrUInt(&entry.m_first) || !xdr->XdrUInt(&entry.m_second)) return false;
        }
        return true;
    }
    if (!xdr->IsDecoding()) return false;
    m_entries.clear();
    uint32_t count = 0;
    if (!DecodeCount(xdr, kEntryBytes, &count)) return false;
    m_entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Entry entry;
        if (!xdr->XdrUInt(&entry.m_first) || !xdr->XdrUInt(&entry.m_second)) return false;
        m_entries.push_back(entry);
    }
    return true;
}
