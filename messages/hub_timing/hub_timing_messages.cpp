#include "messages/hub_timing/hub_timing_messages.h"

#include <algorithm>
#include <new>

#include "messages/xdr/xdr_helpers.h"

namespace {

// A p16 count of 0 codes nothing else; otherwise a p8 byte n - 1 follows.
constexpr uint32_t kEmptyListSize = 2;
constexpr uint32_t kListHeadSize = 3;

uint32_t SegmentListSize(uint32_t n, uint32_t entrySize) {
    return n == 0 ? kEmptyListSize : kListHeadSize + n * entrySize;
}

// The most entries, up to left, whose list coded at position still ends, with
// reserve bytes after it, below limit.
uint32_t FitSegmentList(uint32_t position, uint32_t entrySize, uint32_t left, uint32_t reserve,
                        uint32_t limit) {
    const uint64_t fixed = uint64_t(position) + kListHeadSize + reserve;
    if (fixed + entrySize >= limit) return 0;
    const uint64_t fits = (limit - 1 - fixed) / entrySize;
    return static_cast<uint32_t>(
        std::min<uint64_t>({fits, left, Morvane::LinkMaintenanceMsg_14_0::kMaxListEntries}));
}

// Codes n entries of list from first on. Each is coded from a copy: coding
// through AtMutable would unshare the list.
template <class T, class Code>
bool EncodeEntries(CXDR* xdr, const SharedArray<T>& list, uint32_t first, uint32_t n, Code code) {
    for (uint32_t i = 0; i < n; ++i) {
        T entry = list.At(first + i);
        if (!code(xdr, &entry)) return false;
    }
    return true;
}

// Decodes n entries of at least entrySize bytes each into list.
template <class T, class Code>
bool DecodeEntries(CXDR* xdr, SharedArray<T>* list, uint32_t n, uint32_t entrySize, Code code) {
    if (!CountFits(xdr, n, entrySize) || !list->Resize(n)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        if (!code(xdr, &list->AtMutable(i))) return false;
    }
    return true;
}

template <class T>
bool XdrEntry(CXDR* xdr, T* entry) {
    return entry->XdrProc(xdr);
}

template <class T>
bool EncodeSegmentList(CXDR* xdr, const SharedArray<T>& list, uint32_t cursor, uint32_t n,
                       uint32_t limit) {
    if (xdr->GetPosition() >= limit) return false;
    uint16_t count = static_cast<uint16_t>(n);
    if (!xdr->XdrPacked16(&count)) return false;
    if (n == 0) return true;
    uint8_t last = static_cast<uint8_t>(n - 1);
    return xdr->XdrPacked8(&last) && EncodeEntries(xdr, list, cursor, n, XdrEntry<T>);
}

template <class T>
bool DecodeSegmentList(CXDR* xdr, SharedArray<T>* list, uint32_t entrySize) {
    uint16_t count = 0;
    if (!xdr->XdrPacked16(&count)) return false;
    if (count == 0) {
        list->Release();
        return true;
    }
    uint8_t last = 0;
    return xdr->XdrPacked8(&last) &&
           DecodeEntries(xdr, list, uint32_t(last) + 1, entrySize, XdrEntry<T>);
}

// The fields of a UCP entry and of a link authorization, the same in both
// forms of the link maintenance.
template <class Info>
bool XdrUcpInfoFields(CXDR* xdr, Info* info) {
    return xdr->XdrInt(&info->m_frequencyOffset) && xdr->XdrShort(&info->m_powerOffset) &&
           xdr->XdrUInt(&info->m_remoteDid);
}

template <class Authorization>
bool XdrAuthorizationFields(CXDR* xdr, Authorization* a) {
    return xdr->XdrUInt(&a->m_remoteDid) && xdr->XdrUInt(&a->m_ig) && xdr->XdrUShort(&a->m_hdlc) &&
           xdr->XdrInt(&a->m_txPower) && xdr->XdrInt(&a->m_maxTxPower) &&
           xdr->XdrBool(&a->m_networkStatus) && xdr->XdrBool(&a->m_txPowerType);
}

// The earlier form: a p16 count and the entries. Encoding takes the entries
// whose coded size keeps the position plus reserve below the limit.
template <class T>
bool XdrOldList(CXDR* xdr, SharedArray<T>* list, uint32_t entrySize, uint32_t reserve,
                uint32_t limit, bool (*code)(CXDR*, T*)) {
    if (xdr->IsEncoding()) {
        const uint64_t fixed = uint64_t(xdr->GetPosition()) + 2 + reserve;
        uint64_t fits = fixed + entrySize < limit ? (limit - 1 - fixed) / entrySize : 0;
        fits = std::min<uint64_t>({fits, list->Size(), 0xFFFF});
        uint16_t count = static_cast<uint16_t>(fits);
        return xdr->XdrPacked16(&count) && EncodeEntries(xdr, *list, 0, count, code);
    }
    uint16_t count = 0;
    if (!xdr->XdrPacked16(&count)) return false;
    if (count == 0) {
        list->Release();
        return true;
    }
    return DecodeEntries(xdr, list, count, entrySize, code);
}

}  // namespace

// ---------------------------------------------------------------- LocationRecord

void LocationRecord::Clear() {
    for (int i = 0; i < 3; ++i) m_first[i] = m_second[i] = 0;
}

void LocationRecord::CopyPosition(float to[3], const float from[3]) {
    for (int i = 0; i < 3; ++i) to[i] = from[i];
}

bool LocationRecord::XdrPosition(CXDR* xdr, float position[3]) {
    return xdr->XdrFloat(&position[0]) && xdr->XdrFloat(&position[1]) &&
           xdr->XdrFloat(&position[2]);
}

bool LocationRecord::XdrProc(CXDR* xdr) {
    return XdrPosition(xdr, m_first) && XdrPosition(xdr, m_second);
}

// ---------------------------------------------------------------- OOB_GeoLocationMsg

namespace Morvane {

OOB_GeoLocationMsg::OOB_GeoLocationMsg() : Message(kType, kVersion) {}

OOB_GeoLocationMsg::OOB_GeoLocationMsg(const LocationRecord& location)
    : Message(kType, kVersion), m_location(location) {}

bool OOB_GeoLocationMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && m_location.XdrProc(xdr);
}

}  // namespace Morvane

// ---------------------------------------------------------------- OOB_InfoMsg

bool InrouteEntry::XdrProc(CXDR* xdr) {
    return xdr->XdrUInt(&m_inrouteId) && XdrWords(xdr, m_values) &&
           xdr->XdrDouble(&m_doubleValue) && xdr->XdrFloat(&m_floatValue);
}

OOB_InfoMsg::OOB_InfoMsg() : Message(kType, kVersion) {}

bool OOB_InfoMsg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr) || !xdr->XdrInt(&m_inrouteGroup) || !xdr->XdrUInt(&m_unreadWord) ||
        !xdr->XdrInt(&m_referenceInrouteId) || !xdr->XdrShort(&m_unreadShort) ||
        !xdr->XdrUInt(&m_inrouteListValue)) {
        return false;
    }
    uint32_t count = m_inroutes.Count();
    if (!xdr->XdrUInt(&count)) return false;
    if (xdr->IsEncoding()) {
        for (Dlist<InrouteEntry>::Node* node = m_inroutes.First(); node;
             node = m_inroutes.Next(node)) {
            if (!node->m_value.XdrProc(xdr)) return false;
        }
    } else {
        if (count > kMaxInroutes || !CountFits(xdr, count, kInrouteEntrySize)) return false;
        ClearInroutes();
        for (uint32_t i = 0; i < count; ++i) {
            InrouteEntry entry;
            if (!entry.XdrProc(xdr) || !AddInroute(entry)) return false;
        }
    }
    return m_location.XdrProc(xdr);
}

bool OOB_InfoMsg::AddInroute(const InrouteEntry& entry) {
    auto* node = new (std::nothrow) Dlist<InrouteEntry>::Node(entry);
    if (!node) return false;
    m_inroutes.PushBack(node);
    return true;
}

const InrouteEntry* OOB_InfoMsg::FindInroute(uint32_t inrouteId) const {
    for (const Dlist<InrouteEntry>::Node* node = m_inroutes.First(); node;
         node = m_inroutes.Next(node)) {
        if (node->m_value.m_inrouteId == inrouteId) return &node->m_value;
    }
    return nullptr;
}

void OOB_InfoMsg::ClearInroutes() {
    while (Dlist<InrouteEntry>::Node* node = m_inroutes.First()) delete node;
}

// ---------------------------------------------------------------- HubOffsetMsg

HubOffsetMsg::HubOffsetMsg() : Message(kType, kVersion) {}

bool HubOffsetMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_first) && xdr->XdrInt(&m_second) &&
           xdr->XdrFloat(&m_third) && xdr->XdrBool(&m_flag);
}

// ---------------------------------------------------------------- TimeplanSeqSyncMsg

TimeplanSeqSyncMsg::TimeplanSeqSyncMsg() : Message(kType, kVersion) {}

bool TimeplanSeqSyncMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_first) && xdr->XdrUInt(&m_second);
}

// ---------------------------------------------------------------- PowerMgmtMsg

PowerMgmtMsg::PowerMgmtMsg() : Message(kType, kVersion) {}

PowerMgmtMsg::PowerMgmtMsg(uint32_t did, int32_t requestType)
    : Message(kType, kVersion), m_did(did), m_requestType(requestType) {}

bool PowerMgmtMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrUInt(&m_did) && xdr->XdrInt(&m_requestType);
}

// ---------------------------------------------------------------- PowerOffsetSyncMsg

void PowerOffsetListDeleter::operator()(Dlist<PowerOffsetEntry*>* list) const {
    if (!list) return;
    for (Dlist<PowerOffsetEntry*>::Node* node = list->First(); node; node = list->Next(node)) {
        delete node->m_value;
    }
    delete list;
}

PowerOffsetSyncMsg::PowerOffsetSyncMsg() : Message(kType, kVersion) {}

PowerOffsetSyncMsg::PowerOffsetSyncMsg(uint32_t did, int32_t inrouteGroup, EntryListPtr entries)
    : Message(kType, kVersion),
      m_did(did),
      m_inrouteGroup(inrouteGroup),
      m_entries(std::move(entries)) {}

bool PowerOffsetSyncMsg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr) || !xdr->XdrUInt(&m_did) || !xdr->XdrInt(&m_inrouteGroup)) {
        if (xdr->IsDecoding()) m_entries.reset();
        return false;
    }
    if (xdr->IsEncoding()) {
        int32_t count = m_entries ? static_cast<int32_t>(m_entries->Count()) : 0;
        if (!xdr->XdrInt(&count)) return false;
        if (!m_entries) return true;
        for (EntryList::Node* node = m_entries->First(); node; node = m_entries->Next(node)) {
            PowerOffsetEntry entry = node->m_value ? *node->m_value : PowerOffsetEntry();
            if (!xdr->XdrInt(&entry.m_key) || !xdr->XdrShort(&entry.m_powerOffset)) return false;
        }
        return true;
    }

    m_entries.reset();
    int32_t count = 0;
    if (!xdr->XdrInt(&count)) return false;
    if (count > 0 && !CountFits(xdr, uint32_t(count), kEntrySize)) return false;
    EntryListPtr list(new (std::nothrow) EntryList);
    if (!list) return false;
    for (int32_t i = 0; i < count; ++i) {
        PowerOffsetEntry entry;
        if (!xdr->XdrInt(&entry.m_key) || !xdr->XdrShort(&entry.m_powerOffset)) return false;
        auto* kept = new (std::nothrow) PowerOffsetEntry(entry);
        if (!kept) return false;
        auto* node = new (std::nothrow) EntryList::Node(kept);
        if (!node) {
            delete kept;
            return false;
        }
        list->PushBack(node);
    }
    m_entries = std::move(list);
    return true;
}

// ---------------------------------------------------------------- IGrpTimePlanMsg_9_0

IGrpTimePlanMsg_9_0::IGrpTimePlanMsg_9_0() : Message(kType, kVersion) {}

bool IGrpTimePlanMsg_9_0::CarriesAcq() const {
    return HasFlag(kAcq) && !HasFlag(kDidBased) && HasFlag(kInvitation);
}

bool IGrpTimePlanMsg_9_0::CarriesHdlcMap() const {
    return HasFlag(kHdlcMap) || (HasFlag(kAcq) && HasFlag(kDidBased) && HasFlag(kInvitation));
}

bool IGrpTimePlanMsg_9_0::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr) || !xdr->XdrPacked16(&m_sequenceNumber) ||
        !xdr->XdrPacked16(&m_flags) || !xdr->XdrPacked8(&m_numUcp) ||
        !xdr->XdrPacked8(&m_sctVersion) || !xdr->XdrPacked8(&m_fctVersion) ||
        !xdr->XdrPacked8(&m_tctVersion) || !xdr->XdrPacked16(&m_superframeId) ||
        !xdr->XdrPacked16(&m_frameId) || !xdr->XdrPacked16(&m_startSlot) ||
        !xdr->XdrPacked16(&m_endSlot)) {
        return false;
    }
    if (CarriesAcq() &&
        !(xdr->XdrPacked16(&m_acq.m_hdlc) && xdr->XdrPacked16(&m_acq.m_vridMin) &&
          xdr->XdrPacked16(&m_acq.m_vridMax) && xdr->XdrPacked16(&m_acq.m_vridAny))) {
        return false;
    }
    if (CarriesHdlcMap() &&
        !(xdr->XdrUInt(&m_hdlcMap.m_acqId) && xdr->XdrPacked16(&m_hdlcMap.m_hdlc) &&
          xdr->XdrPacked16(&m_hdlcMap.m_vridMin) && xdr->XdrPacked16(&m_hdlcMap.m_vridMax) &&
          xdr->XdrPacked16(&m_hdlcMap.m_vridAny))) {
        return false;
    }
    if (HasFlag(kIv) && !xdr->XdrBytes(m_iv, kIvLength)) return false;

    if (m_numUcp > kMaxUcpEntries || m_startSlot > kMaxSlotNumber || m_endSlot > kMaxSlotNumber ||
        int32_t(m_endSlot) - int32_t(m_startSlot) >= int32_t(kMaxSlots)) {
        return false;
    }
    for (uint32_t i = 0; i < m_numUcp; ++i) {
        UcpEntry& entry = m_ucp[i];
        uint16_t po = static_cast<uint16_t>(entry.m_po);
        if (!xdr->XdrUInt(&entry.m_inrouteId) || !xdr->XdrPacked16(&po) ||
            !xdr->XdrPacked16(&entry.m_nc) || !xdr->XdrInt(&entry.m_to) ||
            !xdr->XdrInt(&entry.m_fo)) {
            return false;
        }
        entry.m_po = static_cast<int16_t>(po);
    }

    if (m_endSlot < m_startSlot) return true;
    const uint32_t count = uint32_t(m_endSlot) - m_startSlot + 1;
    uint8_t bytes[2 * kMaxSlots];
    if (xdr->IsEncoding()) {
        const uint16_t* table = m_useAlt ? m_altSlots : m_slots;
        for (uint32_t i = 0; i < count; ++i) {
            bytes[2 * i] = static_cast<uint8_t>(table[i] >> 8);
            bytes[2 * i + 1] = static_cast<uint8_t>(table[i]);
        }
    }
    if (!xdr->XdrOpaque(bytes, 2 * count)) return false;
    if (xdr->IsDecoding()) {
        for (uint32_t i = 0; i < count; ++i) {
            m_slots[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        }
    }
    return true;
}

void IGrpTimePlanMsg_9_0::Clear(uint16_t sequenceNumber) {
    const uint32_t header = m_header;
    const bool decoded = m_decoded;
    *this = IGrpTimePlanMsg_9_0();
    m_header = header;
    m_decoded = decoded;
    m_sequenceNumber = sequenceNumber;
}

void IGrpTimePlanMsg_9_0::SetAcq(uint16_t hdlc, uint16_t vridMin, uint16_t vridMax,
                                 uint16_t vridAny) {
    m_acq = {hdlc, vridMin, vridMax, vridAny};
    m_flags |= kAcq;
}

void IGrpTimePlanMsg_9_0::SetHdlcMap(uint32_t acqId, uint16_t hdlc, uint16_t vridMin,
                                     uint16_t vridMax, uint16_t vridAny) {
    m_hdlcMap = {acqId, hdlc, vridMin, vridMax, vridAny};
    m_flags |= kHdlcMap;
}

bool IGrpTimePlanMsg_9_0::AddUcpEntry(const UcpEntry& entry) {
    if (m_numUcp >= kMaxUcpEntries) return false;
    m_ucp[m_numUcp++] = entry;
    return true;
}

bool IGrpTimePlanMsg_9_0::InSlotRange(uint16_t slot) const {
    return slot >= m_startSlot && slot <= m_endSlot && uint32_t(slot) - m_startSlot < kMaxSlots;
}

bool IGrpTimePlanMsg_9_0::SetSlot(uint16_t slot, uint16_t value, uint16_t altValue) {
    if (!InSlotRange(slot)) return false;
    const uint32_t i = uint32_t(slot) - m_startSlot;
    m_slots[i] = value;
    m_altSlots[i] =
        (value & 0x000F) == 0x000F ? static_cast<uint16_t>(altValue | 0x8000) : altValue;
    return true;
}

uint16_t IGrpTimePlanMsg_9_0::GetSlot(uint16_t slot) const {
    return InSlotRange(slot) ? m_slots[slot - m_startSlot] : 0;
}

uint16_t IGrpTimePlanMsg_9_0::GetAltSlot(uint16_t slot) const {
    return InSlotRange(slot) ? m_altSlots[slot - m_startSlot] : 0;
}

void IGrpTimePlanMsg_9_0::SetVersions(uint8_t sct, uint8_t fct, uint8_t tct) {
    m_sctVersion = sct;
    m_fctVersion = fct;
    m_tctVersion = tct;
}

void IGrpTimePlanMsg_9_0::SetSlotRange(uint16_t start, uint16_t end) {
    m_startSlot = start;
    m_endSlot = end;
}

void IGrpTimePlanMsg_9_0::SetIv(const uint8_t iv[kIvLength]) {
    std::copy(iv, iv + kIvLength, m_iv);
}

const IGrpTimePlanMsg_9_0::UcpEntry& IGrpTimePlanMsg_9_0::GetUcpEntry(uint32_t i) const {
    static const UcpEntry s_none{};
    return i < kMaxUcpEntries ? m_ucp[i] : s_none;
}

void IGrpTimePlanMsg_9_0::Print(Writable* out, int32_t only) const {
    if (!out) return;
    auto bit = [this](uint16_t flag) { return HasFlag(flag) ? 'T' : 'F'; };
    out->Printf("\n--- Timeplan Message Tx (0x%X) ---\n", m_sequenceNumber);
    out->Printf(
        "flags:           Acq(%c),Sync(%c),Fake(%c),Acc(%c),Shared(%c),Superburst(%c),"
        "HDLCMap(%c),Invitation(%c),DIDBased(%c),IV(%c),Last(%c),SS_ACQ(%c)\n",
        bit(kAcq), bit(kSync), bit(kFake), bit(kAcc), bit(kShared), bit(kSuperburst), bit(kHdlcMap),
        bit(kInvitation), bit(kDidBased), bit(kIv), bit(kLast), bit(kSsAcq));
    out->Printf("Num UCP:         %-3d\n", m_numUcp);
    out->Printf("SCT/FCT/TCT:     %-3d/%-3d/%-3d\n", m_sctVersion, m_fctVersion, m_tctVersion);
    out->Printf("Superframe ID:   %-4d\n", m_superframeId);
    out->Printf("Frame ID:        %-4d\n", m_frameId);
    out->Printf("[start-end]:     [%d-%d]\n", m_startSlot, m_endSlot);
    if (CarriesAcq()) {
        out->Printf("ACQ:             HDLC(%-4d), VRID_MIN(%-4d), VRID_MAX(%-4d), VRID_ANY(%-4d)\n",
                    m_acq.m_hdlc, m_acq.m_vridMin, m_acq.m_vridMax, m_acq.m_vridAny);
    }
    if (CarriesHdlcMap()) {
        out->Printf(
            "HDLC Map:        ACQ_ID(%-8d), HDLC(%-4d), VRID_MIN(%-4d), VRID_MAX(%-4d), "
            "VRID_ANY(%-4d)\n",
            static_cast<int>(m_hdlcMap.m_acqId), m_hdlcMap.m_hdlc, m_hdlcMap.m_vridMin,
            m_hdlcMap.m_vridMax, m_hdlcMap.m_vridAny);
    }
    if (HasFlag(kIv)) {
        out->Printf("IV:              ");
        for (uint8_t byte : m_iv) out->Printf("%x", byte);
        out->Printf("\n");
    }
    const uint32_t entries = std::min<uint32_t>(m_numUcp, kMaxUcpEntries);
    for (uint32_t i = 0; i < entries; ++i) {
        const char* prefix = "UCP";
        if (i == 0 && HasFlag(kAcq)) {
            prefix = "ACQ";
        } else if (i == 0 && HasFlag(kSync)) {
            prefix = "SYN";
        }
        const UcpEntry& entry = m_ucp[i];
        out->Printf("%s[%2d]: %-4d PO (%d) NC(%d) TO (%d) FO(%d)\n", prefix, static_cast<int>(i),
                    static_cast<int>(entry.m_inrouteId), entry.m_po, entry.m_nc, entry.m_to,
                    entry.m_fo);
    }
    if (m_endSlot >= m_startSlot) {
        const uint32_t count = std::min<uint32_t>(uint32_t(m_endSlot) - m_startSlot + 1, kMaxSlots);
        for (uint32_t i = 0; i < count; ++i) {
            if (only >= 0 && m_slots[i] != only) {
                out->Printf("%-7s", "-");
            } else {
                out->Printf("%-7d", m_slots[i]);
            }
            if ((i + 1) % 10 == 0) out->Printf("\n");
        }
    }
    out->Printf("\n");
}

// ---------------------------------------------------------------- LinkMaintenanceMsg_14_0

namespace Morvane {

bool LinkMaintenanceMsg_14_0::UCPInfo::XdrProc(CXDR* xdr) { return XdrUcpInfoFields(xdr, this); }

bool LinkMaintenanceMsg_14_0::LinkAuthorization::XdrProc(CXDR* xdr) {
    return XdrAuthorizationFields(xdr, this);
}

LinkMaintenanceMsg_14_0::LinkMaintenanceMsg_14_0()
    : Message(kType, kVersion), FragmentalItem(kMaxFragment) {}

bool LinkMaintenanceMsg_14_0::XdrProc(CXDR* xdr) {
    const bool encoding = xdr->IsEncoding();
    if (encoding && IsAllSent()) return false;
    if (!Message::XdrProc(xdr) || !xdr->XdrUShort(&m_sequenceNumber) ||
        !xdr->XdrPacked8(&m_sctVersion) || !xdr->XdrPacked8(&m_fctVersion) ||
        !xdr->XdrPacked8(&m_tctVersion) || !xdr->XdrUShort(&m_ig)) {
        return false;
    }
    if (!encoding) {
        return xdr->XdrPacked8(&m_segment) && DecodeSegmentList(xdr, &m_ucpInfos, kUcpInfoSize) &&
               DecodeSegmentList(xdr, &m_authorizations, kAuthorizationSize);
    }

    // The segment is planned with the sizes the entries really code before
    // its last flag goes out: a segment marked last must carry every entry
    // left, or the receiver applies a message with entries missing.
    const uint32_t limit = MaxFragment();
    const uint32_t ucpSize = m_ucpInfos.Size();
    const uint32_t authSize = m_authorizations.Size();
    const uint32_t ucpLeft = m_ucpCursor < ucpSize ? ucpSize - m_ucpCursor : 0;
    const uint32_t authLeft = m_authCursor < authSize ? authSize - m_authCursor : 0;
    const uint32_t listsAt = xdr->GetPosition() + 1;  // past the segment byte
    // The UCP list leaves room for an empty authorization list after it.
    const uint32_t ucpCount = FitSegmentList(listsAt, kUcpInfoSize, ucpLeft, kEmptyListSize, limit);
    const uint32_t authAt = listsAt + SegmentListSize(ucpCount, kUcpInfoSize);
    const uint32_t authCount = FitSegmentList(authAt, kAuthorizationSize, authLeft, 0, limit);
    // A segment without entries would never let the sender finish.
    if (ucpCount == 0 && authCount == 0) return false;
    SetLastSegment(ucpCount == ucpLeft && authCount == authLeft);
    if (!xdr->XdrPacked8(&m_segment) ||
        !EncodeSegmentList(xdr, m_ucpInfos, m_ucpCursor, ucpCount, limit) ||
        !EncodeSegmentList(xdr, m_authorizations, m_authCursor, authCount, limit)) {
        return false;
    }
    m_ucpCursor += ucpCount;
    m_authCursor += authCount;
    SetSegmentNumber(static_cast<uint8_t>(GetSegmentNumber() + 1));
    return true;
}

void LinkMaintenanceMsg_14_0::SetSegmentNumber(uint8_t segment) {
    m_segment =
        static_cast<uint8_t>((m_segment & kLastSegmentBit) | (segment & kSegmentNumberMask));
}

void LinkMaintenanceMsg_14_0::SetLastSegment(bool last) {
    m_segment =
        static_cast<uint8_t>(last ? m_segment | kLastSegmentBit : m_segment & kSegmentNumberMask);
}

bool LinkMaintenanceMsg_14_0::IsAllSent() const {
    return m_ucpCursor >= m_ucpInfos.Size() && m_authCursor >= m_authorizations.Size();
}

bool LinkMaintenanceMsg_14_0::AppendSegment(const LinkMaintenanceMsg_14_0& segment) {
    if (!m_ucpInfos.AppendArray(segment.m_ucpInfos) ||
        !m_authorizations.AppendArray(segment.m_authorizations)) {
        return false;
    }
    if (segment.IsLastSegment()) {
        m_sequenceNumber = segment.m_sequenceNumber;
        m_segmentCount = segment.m_segmentCount;
        m_sctVersion = segment.m_sctVersion;
        m_fctVersion = segment.m_fctVersion;
        m_tctVersion = segment.m_tctVersion;
        m_ig = segment.m_ig;
    }
    return true;
}

void LinkMaintenanceMsg_14_0::ForEachUcpInfo(CallbackBuffer1<const UCPInfo&>* callback) const {
    if (!callback) return;
    for (uint32_t i = 0; i < m_ucpInfos.Size(); ++i) callback->invoke(m_ucpInfos.At(i));
}

void LinkMaintenanceMsg_14_0::ForEachAuthorization(
    CallbackBuffer1<const LinkAuthorization&>* callback) const {
    if (!callback) return;
    for (uint32_t i = 0; i < m_authorizations.Size(); ++i) callback->invoke(m_authorizations.At(i));
}

bool LinkMaintenanceMsg_14_0::AddAuthorization(const LinkAuthorization& authorization) {
    if (!m_authorizations.Append(authorization)) {
        TracePrintf(" link authorization add fail \n");
        return false;
    }
    return true;
}

bool LinkMaintenanceMsg_14_0::AddUcpInfo(const UCPInfo& info) { return m_ucpInfos.Append(info); }

bool LinkMaintenanceMsg_14_0::HasAuthorization(uint32_t did) const {
    return FindAuthorization(did, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool LinkMaintenanceMsg_14_0::FindAuthorization(uint32_t did, uint32_t* ig, uint16_t* hdlc,
                                                int32_t* txPower, int32_t* maxTxPower,
                                                bool* networkStatus, bool* txPowerType) const {
    for (uint32_t i = 0; i < m_authorizations.Size(); ++i) {
        const LinkAuthorization& a = m_authorizations.At(i);
        if (a.m_remoteDid != did) continue;
        if (ig) *ig = a.m_ig;
        if (hdlc) *hdlc = a.m_hdlc;
        if (txPower) *txPower = a.m_txPower;
        if (maxTxPower) *maxTxPower = a.m_maxTxPower;
        if (networkStatus) *networkStatus = a.m_networkStatus;
        if (txPowerType) *txPowerType = a.m_txPowerType;
        return true;
    }
    return false;
}

bool LinkMaintenanceMsg_14_0::FindUcpInfo(uint32_t did, int16_t* powerOffset,
                                          int32_t* frequencyOffset) const {
    for (uint32_t i = 0; i < m_ucpInfos.Size(); ++i) {
        const UCPInfo& info = m_ucpInfos.At(i);
        if (info.m_remoteDid != did) continue;
        if (powerOffset) *powerOffset = info.m_powerOffset;
        if (frequencyOffset) *frequencyOffset = info.m_frequencyOffset;
        return true;
    }
    return false;
}

void LinkMaintenanceMsg_14_0::SetVersions(uint8_t sct, uint8_t fct, uint8_t tct) {
    m_sctVersion = sct;
    m_fctVersion = fct;
    m_tctVersion = tct;
}

void LinkMaintenanceMsg_14_0::Print(Writable* out) const {
    if (!out) return;
    out->Printf(
        "==LinkMaintenanceMsg_14_0==\nSequence_num: %u,\nSegment_count: %d,\nSCT Version: "
        "%d,\nFCT Version: %d,\nTCT Version: %d,\nIG: (%u)\n",
        unsigned(m_sequenceNumber), static_cast<int>(m_segmentCount), m_sctVersion, m_fctVersion,
        m_tctVersion, unsigned(m_ig));
    for (uint32_t i = 0; i < m_ucpInfos.Size(); ++i) {
        const UCPInfo& info = m_ucpInfos.At(i);
        out->Printf("\t==UCPInfo==\n");
        out->Printf("\t\tFrequency Offset: %u,\n\t\tPower Offset: %u,\n\t\tRemote DID: %d,\n\n",
                    static_cast<unsigned>(info.m_frequencyOffset),
                    static_cast<unsigned>(info.m_powerOffset), static_cast<int>(info.m_remoteDid));
    }
    for (uint32_t i = 0; i < m_authorizations.Size(); ++i) {
        const LinkAuthorization& a = m_authorizations.At(i);
        out->Printf("\t==LinkAuthorization==\n");
        out->Printf(
            "\t\tRemote DID: %u,\n\t\tIG: %u,\n\t\tHDLC: %hu,\n\t\tTX Power: %d,\n\t\tMax TX "
            "Power: %d,\n\t\tNetwork Status: %s,\n\t\tTransmit Power Type: %s,\n\n",
            unsigned(a.m_remoteDid), unsigned(a.m_ig), a.m_hdlc, static_cast<int>(a.m_txPower),
            static_cast<int>(a.m_maxTxPower), a.m_networkStatus ? "IN_NETWORK" : "OUTOF_NETWORK",
            a.m_txPowerType ? "RF_NETWORK" : "IF_NETWORK");
    }
}

// ---------------------------------------------------------------- LinkMaintenanceMsg

LinkMaintenanceMsg::LinkMaintenanceMsg() : Message(kType, kVersion) {}

bool LinkMaintenanceMsg::XdrProc(CXDR* xdr) {
    // The UCP list keeps room for an empty authorization count after it.
    return Message::XdrProc(xdr) && xdr->XdrUShort(&m_sequenceNumber) &&
           xdr->XdrUInt(&m_segmentCount) && xdr->XdrPacked8(&m_sctVersion) &&
           xdr->XdrPacked8(&m_fctVersion) && xdr->XdrPacked8(&m_tctVersion) &&
           xdr->XdrUShort(&m_ig) &&
           XdrOldList(xdr, &m_ucpInfos, kUcpInfoSize, 2, kEncodeLimit,
                      &XdrUcpInfoFields<UCPInfo>) &&
           XdrOldList(xdr, &m_authorizations, kAuthorizationSize, 0, kEncodeLimit,
                      &XdrAuthorizationFields<LinkAuthorization>);
}

void LinkMaintenanceMsg::SetVersions(uint8_t sct, uint8_t fct, uint8_t tct) {
    m_sctVersion = sct;
    m_fctVersion = fct;
    m_tctVersion = tct;
}

void LinkMaintenanceMsg::Print(Writable* out) const {
    if (!out) return;
    out->Printf("\tUCP Info \n");
    for (uint32_t i = 0; i < m_ucpInfos.Size(); ++i) {
        const UCPInfo& info = m_ucpInfos.At(i);
        out->Printf("FO %d PO %d did %d \n", static_cast<int>(info.m_frequencyOffset),
                    info.m_powerOffset, static_cast<int>(info.m_remoteDid));
    }
    out->Printf("\tLink Authorization \n");
    for (uint32_t i = 0; i < m_authorizations.Size(); ++i) {
        const LinkAuthorization& a = m_authorizations.At(i);
        out->Printf(
            "rmt_did %d inroute %d hdlc %d tx_power %d max_power_level_in_db %f %s "
            "transmit_power_type %s\n",
            static_cast<int>(a.m_remoteDid), static_cast<int>(a.m_ig), a.m_hdlc,
            static_cast<int>(a.m_txPower), static_cast<double>(a.m_maxTxPower),
            a.m_networkStatus ? "In Network" : "Out of Network",
            a.m_txPowerType ? "RF Network" : "IF Network");
    }
}

}  // namespace Morvane
