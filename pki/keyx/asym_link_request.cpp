/*
 * Turns the link key-exchange requests into bytes and back. One XdrProc per class serves both
 * directions: the CXDR's mode decides whether a field is written or read, so the order of the
 * calls is the wire order. Encode puts the type id ahead of the fields, while Decode starts behind
 * it, since the id is what picks the class, through CreateRequest for the older types.
 * NamedRequest codes the name field, then hands over to the subclass's XdrFields. The first
 * failing step ends the chain, and a failed decode can leave a request partly overwritten.
 */
#include "pki/keyx/asym_link_request.h"

#include <cstring>

#include "foundation/core/trace.h"

namespace Morvane::AsymLink {

namespace {

struct TypeNameRow {
    int32_t type;
    const char* name;
};

// The rotate names have 19 characters and lose their last one in the 18-byte field: 1007 travels
// as CHANNEL_ROTATE_NOT, 1008 ends in UPR and 1009 in UPC. A new name must still differ from the
// others within its first 18 characters.
constexpr TypeNameRow kTypeNames[] = {
    {kChannelOpenSolc, "CHANNEL_OPEN_SOLC"},
    {kChannelOpenReq, "CHANNEL_OPEN_REQ"},
    {kChannelOpenResp, "CHANNEL_OPEN_RESP"},
    {kChannelCloseCmmd, "CHANNEL_CLOSE_CMMD"},
    {kChannelUpdtReq, "CHANNEL_UPDT_REQ"},
    {kChannelUpdtCmmd, "CHANNEL_UPDT_CMMD"},
    {kChannelRotateNoti, "CHANNEL_ROTATE_NOTI"},
    {kChannelRotateUprq, "CHANNEL_ROTATE_UPRQ"},
    {kChannelRotateUpcm, "CHANNEL_ROTATE_UPCM"},
    {kV3Solicitation, "V3_SOLICITATION"},
    {kV3CertificatePresentation, "V3_CERTIFICATE_PRESENTATION"},
    {kV3KeyrollCommand, "V3_KEYROLL_COMMAND"},
};

// Ends only because deleting a node also takes it off the list, which makes First() move on.
template <typename T>
void ClearList(Dlist<T>* list) {
    while (auto* node = list->First()) delete node;
}

// Reads a signed count and empties the list; false when the count cannot
// fit the bytes left at min_length bytes an element.
template <typename T>
bool XdrCount(CXDR* xdr, Dlist<T>* list, uint32_t min_length, int32_t* count) {
    if (xdr->IsEncoding()) {
        *count = static_cast<int32_t>(list->Count());
        return xdr->XdrInt(count);
    }
    // Read before the list is emptied, so a failed read leaves the old elements in place.
    if (!xdr->XdrInt(count)) return false;
    ClearList(list);
    if (*count <= 0) {
        *count = 0;
        return true;
    }
    // Dividing the bytes left avoids the overflow that count times min_length could cause. With
    // 100 bytes left and 14 bytes an element, 7 passes and 8 is refused.
    return static_cast<uint32_t>(*count) <= xdr->GetRemaining() / min_length;
}

template <typename T>
bool XdrElementList(CXDR* xdr, Dlist<T>* list) {
    int32_t count = 0;
    if (!XdrCount(xdr, list, T::kMinWireLength, &count)) return false;
    if (xdr->IsEncoding()) {
        for (auto* node = list->First(); node != nullptr; node = list->Next(node))
            if (!node->m_value.XdrProc(xdr)) return false;
        return true;
    }
    for (int32_t i = 0; i < count; ++i) {
        auto* node = new typename Dlist<T>::Node();
        // The node joins the list before it is decoded, so the list owns it even when its fields
        // fail. After a failure the last element may be only partly filled.
        list->PushBack(node);
        if (!node->m_value.XdrProc(xdr)) return false;
    }
    return true;
}

}  // namespace

const char* RequestTypeName(int32_t type) {
    for (const TypeNameRow& row : kTypeNames)
        if (row.type == type) return row.name;
    return kUnknownReqType;
}

uint32_t Request::Encode(uint8_t* buffer, uint32_t capacity) {
    if (buffer == nullptr) return 0;
    CXDR xdr(CXDR::kEncode, static_cast<void*>(buffer), capacity);
    int32_t type = GetType();
    if (!xdr.XdrInt(&type) || !XdrProc(&xdr)) return 0;
    return xdr.GetPosition();
}

uint32_t Request::Decode(const uint8_t* data, uint32_t length) {
    // Null with length 0 counts as empty input and goes on to the fields, which decide whether
    // that is enough.
    if (data == nullptr && length != 0) return 0;
    CXDR xdr(CXDR::kDecode, static_cast<const void*>(data), length);
    if (!XdrProc(&xdr)) return 0;
    // Bytes left over are not an error here. A caller that wants an exact fit has to compare this
    // with length.
    return xdr.GetPosition();
}

std::unique_ptr<Request> CreateRequest(int32_t type) {
    switch (type) {
        case kChannelOpenSolc:
            return std::make_unique<OpenSolicitation>();
        case kChannelOpenReq:
            return std::make_unique<OpenReq>();
        case kChannelOpenResp:
            return std::make_unique<OpenResp>();
        case kChannelCloseCmmd:
            return std::make_unique<CloseCommand>();
        case kChannelUpdtReq:
            return std::make_unique<UpdateRequest>();
        case kChannelUpdtCmmd:
            return std::make_unique<UpdateCommand>();
        case kChannelRotateNoti:
            return std::make_unique<RotateNotification>();
        case kChannelRotateUprq:
            return std::make_unique<RotateUpdateRequest>();
        case kChannelRotateUpcm:
            return std::make_unique<RotateUpdateCommand>();
        // The V3 ids 1010 to 1012 land here too, although RequestTypeName knows them. Their
        // classes are constructed directly.
        default:
            return nullptr;
    }
}

bool TransportCmmd::XdrProc(CXDR* xdr) {
    return xdr->XdrInt(&m_transport) && m_command.XdrProc(xdr);
}

bool V3TransportCmmd::XdrProc(CXDR* xdr) {
    return xdr->XdrInt(&m_transport) && xdr->XdrInt(&m_algorithm) && m_command.XdrProc(xdr);
}

bool XdrTransportList(CXDR* xdr, Dlist<TransportCmmd>* list) { return XdrElementList(xdr, list); }

bool XdrV3TransportList(CXDR* xdr, Dlist<V3TransportCmmd>* list) {
    return XdrElementList(xdr, list);
}

bool XdrIntList(CXDR* xdr, Dlist<int32_t>* list) {
    int32_t count = 0;
    if (!XdrCount(xdr, list, 4, &count)) return false;
    if (xdr->IsEncoding()) {
        for (auto* node = list->First(); node != nullptr; node = list->Next(node))
            if (!xdr->XdrInt(&node->m_value)) return false;
        return true;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Read into a local first, so a failure adds no half-read node, unlike in XdrElementList.
        int32_t value = 0;
        if (!xdr->XdrInt(&value)) return false;
        list->PushBack(new Dlist<int32_t>::Node(value));
    }
    return true;
}

bool XdrRangeList(CXDR* xdr, Dlist<range_t<int>>* list) {
    int32_t count = 0;
    if (!XdrCount(xdr, list, 2, &count)) return false;
    if (xdr->IsEncoding()) {
        for (auto* node = list->First(); node != nullptr; node = list->Next(node)) {
            // Only the low 8 bits travel: 300 goes out as 44 and -1 as 255, so a bound outside 0
            // to 255 does not survive the round trip.
            uint32_t low = static_cast<uint32_t>(node->m_value.m_low) & 0xFFu;
            uint32_t high = static_cast<uint32_t>(node->m_value.m_high) & 0xFFu;
            if (!xdr->XdrPacked8(&low) || !xdr->XdrPacked8(&high)) return false;
        }
        return true;
    }
    for (int32_t i = 0; i < count; ++i) {
        uint32_t low = 0;
        uint32_t high = 0;
        if (!xdr->XdrPacked8(&low) || !xdr->XdrPacked8(&high)) return false;
        list->PushBack(new Dlist<range_t<int>>::Node(
            range_t<int>{static_cast<int>(low), static_cast<int>(high)}));
    }
    return true;
}

bool XdrIntArray(CXDR* xdr, SharedArray<int32_t>* array) {
    // Holds the size to write when encoding. When decoding, the next call replaces it with the
    // peer's count.
    uint32_t count = array->Size();
    if (!xdr->XdrUInt(&count)) return false;
    if (xdr->IsEncoding()) {
        for (uint32_t i = 0; i < count; ++i) {
            int32_t value = array->At(i);
            if (!xdr->XdrInt(&value)) return false;
        }
        return true;
    }
    // Emptied before the count is checked, so a refused count leaves an empty array and not the
    // old values.
    if (!array->Resize(0)) return false;
    // The count is unsigned, so a negative number from a peer arrives as a huge one and is refused
    // here. With 40 bytes left, at most 10 values pass.
    if (count > xdr->GetRemaining() / 4) return false;
    if (!array->Resize(count)) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!xdr->XdrInt(&array->AtMutable(i))) return false;
    return true;
}

NamedRequest::NamedRequest(int32_t type) : m_type(type) {
    // Copies at most 18 characters and fills the rest with NULs. The 19th byte of m_name stays 0
    // from its initializer and ends a name that was cut.
    strncpy(m_name, RequestTypeName(type), kNameFieldLength);
}

bool NamedRequest::XdrProc(CXDR* xdr) {
    if (xdr->IsEncoding()) {
        char field[kNameFieldLength] = {};
        // Built from the type and not from m_name, so a name accepted from a peer is never sent
        // on.
        strncpy(field, RequestTypeName(m_type), kNameFieldLength);
        if (!xdr->XdrBytes(field, kNameFieldLength)) return false;
    } else {
        char field[kNameFieldLength + 1] = {};
        if (!xdr->XdrBytes(field, kNameFieldLength)) return false;
        // Comparing 18 bytes at most lets the cut rotate names match their full table entries.
        if (!AcceptsAnyName() && strncmp(field, RequestTypeName(m_type), kNameFieldLength) != 0)
            return false;
        // Stored only once accepted, so a refused name leaves m_name as it was. The extra byte of
        // field brings the closing NUL along.
        memcpy(m_name, field, sizeof(m_name));
    }
    return XdrFields(xdr);
}

bool OpenSolicitation::XdrFields(CXDR* xdr) { return xdr->XdrInt(&m_value); }

bool OpenReq::XdrFields(CXDR* xdr) {
    return xdr->XdrInt(&m_value1) && xdr->XdrInt(&m_value2) && xdr->XdrInt(&m_value3) &&
           xdr->XdrUInt(&m_value4) && m_key.XdrProc(xdr);
}

bool OpenResp::XdrFields(CXDR* xdr) {
    return xdr->XdrInt(&m_value1) && xdr->XdrInt(&m_value2) && xdr->XdrInt(&m_value3) &&
           xdr->XdrUInt(&m_value4) && XdrTransportList(xdr, &m_commands);
}

bool CloseCommand::XdrFields(CXDR* xdr) { return xdr->XdrInt(&m_value); }

bool UpdateRequest::XdrFields(CXDR* xdr) {
    return xdr->XdrInt(&m_value1) && xdr->XdrInt(&m_value2) && XdrIntList(xdr, &m_values);
}

bool UpdateCommand::XdrFields(CXDR* xdr) {
    return xdr->XdrInt(&m_value1) && xdr->XdrInt(&m_value2) && XdrTransportList(xdr, &m_commands);
}

bool RotateNotification::XdrFields(CXDR* xdr) {
    return xdr->XdrInt(&m_value1) && xdr->XdrInt(&m_value2);
}

bool RotateUpdateRequest::XdrFields(CXDR* xdr) {
    return xdr->XdrInt(&m_value1) && xdr->XdrInt(&m_value2) && m_key.XdrProc(xdr);
}

bool RotateUpdateCommand::XdrFields(CXDR* xdr) {
    return xdr->XdrInt(&m_value1) && xdr->XdrInt(&m_value2) && XdrTransportList(xdr, &m_commands);
}

const char* LinkEncStateName(int32_t state) {
    switch (state) {
        case kLinkUp:
            return "UP";
        case kLinkDown:
            return "DOWN";
        case kLinkOpening:
            return "OPENING";
        // States are read off the wire without a range check, so any number can get here.
        default:
            return "UNKNOWN";
    }
}

// Twelve 4-byte words come first, 48 bytes in all, then the ids, the ranges and the message. A
// field added or moved here changes the format for both ends.
bool V3_Solicitation::XdrProc(CXDR* xdr) {
    // Written as 0, whatever a peer sent in it.
    uint32_t reserved = 0;
    return xdr->XdrUInt(&m_did) && xdr->XdrUInt(&reserved) && xdr->XdrUInt(&m_keys_valid) &&
           xdr->XdrInt(&m_rx_state) && xdr->XdrUInt(&m_rd) && xdr->XdrUInt(&m_ptd) &&
           xdr->XdrInt(&m_tx_state) && xdr->XdrUInt(&m_td) && xdr->XdrUInt(&m_prd) &&
           xdr->XdrInt(&m_rx_cert_state) && xdr->XdrUInt(&m_rx_cert_ident) &&
           xdr->XdrUInt(&m_cert_ident) && XdrIntArray(xdr, &m_ids) &&
           XdrRangeList(xdr, &m_ranges) && xdr->XdrStringPacked(&m_message);
}

uint32_t V3_Solicitation::GetRxCertSubjectIdent() const {
    if (m_rx_cert_state != HAVE_RDX_CERT) TracePrintf("%s", kRxCertIdentTrace);
    return m_rx_cert_ident;
}

// A fresh solicitation gives "rx:DOWN rd:0 tx:DOWN NC". With both directions up, a certificate and
// two ids it reads like "rx:UP rd:5 ptd:3 tx:UP td:7 prd:2 RC:9 S(1,2)".
string FormatLinkEncState(const V3_Solicitation& s) {
    string text = string::Format("rx:%s rd:%u", LinkEncStateName(s.m_rx_state), s.m_rd);
    // SetRxDown leaves m_ptd alone, so the value would be a stale one in the down state.
    if (s.m_rx_state != kLinkDown) text.AppendFormat(" ptd:%u", s.m_ptd);
    text.AppendFormat(" tx:%s", LinkEncStateName(s.m_tx_state));
    if (s.m_tx_state != kLinkDown) {
        text.AppendFormat(" td:%u", s.m_td);
        // SetTxOpening does not set m_prd, so it is shown only for the state that does.
        if (s.m_tx_state == kLinkUp) text.AppendFormat(" prd:%u", s.m_prd);
    }
    if (s.m_rx_cert_state == HAVE_RDX_CERT)
        text.AppendFormat(" RC:%u", s.m_rx_cert_ident);
    else
        text.Append(" NC");
    if (!RangeListIsEmpty(s.m_ranges)) {
        text.Append(" ");
        text.Append(RangeListText(s.m_ranges).c_str());
    }
    const uint32_t ids = s.m_ids.Size();
    if (ids != 0) {
        text.AppendFormat(" S(%d", s.m_ids.At(0));
        for (uint32_t i = 1; i < ids; ++i) text.AppendFormat(",%d", s.m_ids.At(i));
        text.Append(")");
    }
    return text;
}

bool V3_Certificate_Presentation::XdrProc(CXDR* xdr) {
    // Only encoding uses m_outgoing, which must stay alive until then. Decoding fills
    // m_certificate even when m_outgoing is set.
    if (m_outgoing && xdr && xdr->IsEncoding()) return m_outgoing->EncodeXdr(xdr);
    return m_certificate.XdrProc(xdr);
}

}  // namespace Morvane::AsymLink
