/*
 * Codes the statistics records and the collections that hold them, with the same XdrProc code for
 * encoding and decoding. A record sent alone goes through XdrProc, which codes the header and then
 * calls XdrBody; a collection codes its own header and values and then calls XdrBody directly on
 * each element. For the over-the-air lists the collection's version is first put on the element,
 * because XdrBody chooses its fields by that version.
 */
#include "messages/traffic_stats/traffic_stats_messages.h"

#include "messages/xdr/xdr_helpers.h"

namespace {

// Codes one list of a collection: the count, then each element's fields at the
// collection's version. Decoding appends; the elements made before a failure
// stay.
template <class T>
bool XdrElements(CXDR* xdr, Dlist<T>* list, uint16_t version) {
    // The version must be set before XdrBody runs. A default-built element has version 0, so in a
    // version 3 collection a cast element would otherwise skip its 28 counters and the rest of the
    // stream would be read out of step.
    return XdrList(xdr, list, [version](CXDR* stream, T* element) {
        element->SetVersion(version);
        return element->XdrBody(stream);
    });
}

// Appends a new node for each value, in order, so the two lists share no nodes. It does not clear
// the target; the copy constructors call it on lists that are still empty.
template <class T>
void CopyList(const Dlist<T>& from, Dlist<T>* to) {
    for (auto* node = from.First(); node != nullptr; node = from.Next(node)) {
        to->PushBack(new typename Dlist<T>::Node(node->m_value));
    }
}

// Value B is left out because its place differs: the IP collection codes its record count first,
// the over-the-air one codes B straight after these four.
bool XdrCollectionValues(CXDR* xdr, uint32_t* valueA, uint32_t* valueC, uint16_t* valueD,
                         uint16_t* valueE) {
    return xdr->XdrUInt(valueA) && xdr->XdrUInt(valueC) && xdr->XdrUShort(valueD) &&
           xdr->XdrUShort(valueE);
}

}  // namespace

// ---------------------------------------------------------------- IpStatDataMsg

IpStatDataMsg::IpStatDataMsg() : Message(kType, kVersion) {}

IpStatDataMsg::IpStatDataMsg(uint16_t key) : Message(kType, kVersion), m_key(key) {}

bool IpStatDataMsg::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr) && XdrBody(xdr); }

bool IpStatDataMsg::XdrBody(CXDR* xdr) { return xdr->XdrUShort(&m_key) && XdrWords(xdr, m_values); }

// ---------------------------------------------------------------- IpStatCollectMsg

IpStatCollectMsg::IpStatCollectMsg(uint16_t type) : Message(type, kVersion) {}

// The type comes from the source, not from kType, because the public constructor accepts other
// type ids.
IpStatCollectMsg::IpStatCollectMsg(const IpStatCollectMsg& other)
    : Message(other.GetType(), kVersion),
      m_valueA(other.m_valueA),
      m_valueB(other.m_valueB),
      m_valueC(other.m_valueC),
      m_valueD(other.m_valueD),
      m_valueE(other.m_valueE) {
    CopyList(other.m_records, &m_records);
}

void IpStatCollectMsg::AddRecord(const IpStatDataMsg& record) {
    m_records.PushBack(new Dlist<IpStatDataMsg>::Node(record));
}

bool IpStatCollectMsg::XdrProc(CXDR* xdr) {
    // The record count travels before value B, away from the records.
    uint32_t count = m_records.Count();
    // Encoding sends the list's own count; decoding overwrites it with the received one. With one
    // record already held and a received count of 3, a successful decode ends with four records.
    if (!Message::XdrProc(xdr) ||
        !XdrCollectionValues(xdr, &m_valueA, &m_valueC, &m_valueD, &m_valueE) ||
        !xdr->XdrUInt(&count) || !xdr->XdrInt(&m_valueB)) {
        return false;
    }
    // No version is passed on here, since IpStatDataMsg::XdrBody codes the same key and 15 values
    // at every version.
    return XdrListElements(xdr, &m_records, count, [](CXDR* stream, IpStatDataMsg* record) {
        return record->XdrBody(stream);
    });
}

// ---------------------------------------------------------------- OTACastStatDataMsg

OTACastStatDataMsg::OTACastStatDataMsg() : Message(kType, kVersion) {}

bool OTACastStatDataMsg::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr) && XdrBody(xdr); }

bool OTACastStatDataMsg::XdrBody(CXDR* xdr) {
    if (!xdr->XdrUShort(&m_key) || !xdr->XdrUInt(&m_value1)) return false;
    const uint16_t version = GetVersion();
    // Versions 2 and 3 are matched exactly because each has its own layout: testing for 2 or later
    // here would make a version 3 message code value 2 instead of its counters. Fields outside the
    // chosen layout are not touched when decoding.
    if (version == 2) return xdr->XdrUInt(&m_value2);
    if (version == 3) return XdrWords(xdr, m_counters);
    if (version >= 4) return xdr->XdrStringPacked(&m_text);
    return true;
}

// ---------------------------------------------------------------- OTAStatDataMsg

OTAStatDataMsg::OTAStatDataMsg() : Message(kType, kVersion) {}

bool OTAStatDataMsg::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr) && XdrBody(xdr); }

bool OTAStatDataMsg::XdrBody(CXDR* xdr) {
    if (!xdr->XdrUShort(&m_key) || !XdrWords(xdr, m_values)) return false;
    // At versions 0 and 1 value 8 is not coded, so decoding leaves it as it was, 0 in a new
    // message.
    if (GetVersion() > 1) return xdr->XdrInt(&m_value8);
    return true;
}

// ---------------------------------------------------------------- OTAStatCollectMsg

OTAStatCollectMsg::OTAStatCollectMsg(uint16_t type) : Message(type, kVersion) {}

// The copy starts at version 0 even if the source had another. Encoding it then puts version 0 on
// its elements, so copied counters or texts do not travel unless the copy is given a matching
// version.
OTAStatCollectMsg::OTAStatCollectMsg(const OTAStatCollectMsg& other)
    : Message(other.GetType(), kVersion),
      m_valueA(other.m_valueA),
      m_valueB(other.m_valueB),
      m_valueC(other.m_valueC),
      m_valueD(other.m_valueD),
      m_valueE(other.m_valueE) {
    CopyList(other.m_firstCast, &m_firstCast);
    CopyList(other.m_secondCast, &m_secondCast);
    CopyList(other.m_data, &m_data);
}

void OTAStatCollectMsg::AddFirstCast(const OTACastStatDataMsg& element) {
    m_firstCast.PushBack(new Dlist<OTACastStatDataMsg>::Node(element));
}

void OTAStatCollectMsg::AddSecondCast(const OTACastStatDataMsg& element) {
    m_secondCast.PushBack(new Dlist<OTACastStatDataMsg>::Node(element));
}

void OTAStatCollectMsg::AddData(const OTAStatDataMsg& element) {
    m_data.PushBack(new Dlist<OTAStatDataMsg>::Node(element));
}

bool OTAStatCollectMsg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr) ||
        !XdrCollectionValues(xdr, &m_valueA, &m_valueC, &m_valueD, &m_valueE) ||
        !xdr->XdrInt(&m_valueB)) {
        return false;
    }
    // The elements' own headers do not travel: the collection's version
    // chooses their fields, and encoding leaves them at that version.
    const uint16_t version = GetVersion();
    // The order of the calls is the order of the lists in the stream; a failure in one leaves the
    // later lists uncoded.
    return XdrElements(xdr, &m_firstCast, version) && XdrElements(xdr, &m_secondCast, version) &&
           XdrElements(xdr, &m_data, version);
}
