#include "messages/service_stats/service_stats_messages.h"

#include <memory>

#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "messages/xdr/xdr_helpers.h"

namespace Morvane {

namespace {

uint32_t g_slStatsReference = 0;

// The one-byte record count on the wire can never overflow: the size limit
// cannot hold more records than it counts.
static_assert(ServiceLevelStatsMsg::kMaxSize / NMSSLStats::kEncodedSize <= 0xFF);

bool XdrRecord(CXDR* xdr, NMSSLStats* stats) {
    return xdr->XdrUInt(&stats->m_sl_id) && xdr->XdrUInt(&stats->m_vrid) &&
           xdr->XdrUInt(&stats->m_tx_bytes) && xdr->XdrUInt(&stats->m_tx_packets) &&
           xdr->XdrUInt(&stats->m_rejected_packets) && xdr->XdrUInt(&stats->m_dropped_packets);
}

// Encodes the device id and the first `records` records of the entry.
bool EncodeEntry(CXDR* xdr, const NMSRemoteSLStats& remote, uint32_t records) {
    uint32_t deviceId = remote.GetDeviceId();
    if (!xdr->XdrUInt(&deviceId) || !xdr->XdrPacked8(&records)) return false;
    const Dlist<NMSSLStats*>& stats = remote.GetStats();
    auto* node = stats.First();
    for (uint32_t i = 0; i < records && node != nullptr; ++i, node = stats.Next(node)) {
        if (!XdrRecord(xdr, node->m_value)) return false;
    }
    return true;
}

}  // namespace

uint32_t GetSLStatsReference() { return g_slStatsReference; }

void SetSLStatsReference(uint32_t reference) { g_slStatsReference = reference; }

// ---------------------------------------------------------------- NMSSLStats

void NMSSLStats::Print(Writable* sink) const {
    if (sink == nullptr) return;
    const string text = string::Format(
        "\tm_sl_id            = %u\n\tm_vrid             = %u\n\tm_tx_bytes         = "
        "%u\n\tm_tx_packets       = %u\n\tm_rejected_packets = %u\n\tm_dropped_packets  = %u\n",
        m_sl_id, m_vrid, m_tx_bytes, m_tx_packets, m_rejected_packets, m_dropped_packets);
    sink->Write(text.c_str(), text.Length());
}

// ---------------------------------------------------------------- NMSRemoteSLStats

NMSRemoteSLStats::~NMSRemoteSLStats() {
    for (auto* node = m_stats.First(); node != nullptr; node = m_stats.Next(node)) {
        delete node->m_value;
    }
}

void NMSRemoteSLStats::AddStats(NMSSLStats* stats) {
    if (stats != nullptr) m_stats.PushBack(new Dlist<NMSSLStats*>::Node(stats));
}

NMSSLStats* NMSRemoteSLStats::PopStats() {
    auto* node = m_stats.First();
    if (node == nullptr) return nullptr;
    NMSSLStats* stats = node->m_value;
    delete node;
    return stats;
}

void NMSRemoteSLStats::ClearStats() {
    while (auto* node = m_stats.First()) delete node;
}

uint32_t NMSRemoteSLStats::EncodedSize() const {
    const uint64_t size =
        uint64_t{HeaderSize()} + uint64_t{NMSSLStats::kEncodedSize} * m_stats.Count();
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

// ---------------------------------------------------------------- ServiceLevelStatsMsg

ServiceLevelStatsMsg::ServiceLevelStatsMsg() : Message(kType, kVersion) {}

ServiceLevelStatsMsg::ServiceLevelStatsMsg(uint32_t reference)
    : Message(kType, kVersion), m_reference(reference) {}

ServiceLevelStatsMsg::~ServiceLevelStatsMsg() { DeleteRemotes(); }

bool ServiceLevelStatsMsg::ReferenceDiffers() const { return m_reference != GetSLStatsReference(); }

void ServiceLevelStatsMsg::AddRemote(NMSRemoteSLStats* remote) {
    if (remote != nullptr) m_remotes.PushBack(new Dlist<NMSRemoteSLStats*>::Node(remote));
}

void ServiceLevelStatsMsg::ClearRemotes() {
    while (auto* node = m_remotes.First()) delete node;
}

void ServiceLevelStatsMsg::SetMaxSize(uint32_t bytes) {
    m_maxSize = bytes < kMaxSize ? bytes : kMaxSize;
}

void ServiceLevelStatsMsg::DeleteRemotes() { DeleteNodesAndValues(&m_remotes); }

bool ServiceLevelStatsMsg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr) || !xdr->XdrUInt(&m_time) || !xdr->XdrUInt(&m_reference)) {
        return false;
    }
    if (xdr->IsEncoding()) return EncodeEntries(xdr);
    if (xdr->IsDecoding()) return DecodeEntries(xdr);
    return false;
}

// Sizes are counted as they code (24 bytes a record), so the message never
// reaches the limit. Nothing leaves the message until the stream has taken
// all of it: a stream that fails loses no record.
bool ServiceLevelStatsMsg::EncodeEntries(CXDR* xdr) {
    uint64_t estimate = uint64_t{xdr->GetPosition()} + 4;  // room for the entry count
    uint32_t whole = 0;                                    // leading entries that fit whole
    NMSRemoteSLStats* split = nullptr;                     // the entry that gives only some records
    uint32_t splitRecords = 0;
    for (auto* node = m_remotes.First(); node != nullptr; node = m_remotes.Next(node)) {
        NMSRemoteSLStats* remote = node->m_value;
        const uint32_t size = remote->EncodedSize();
        if (estimate + size < m_maxSize) {
            estimate += size;
            ++whole;
            continue;
        }
        estimate += remote->HeaderSize();
        const uint32_t available = remote->GetStats().Count();
        while (splitRecords < available && estimate + NMSSLStats::kEncodedSize < m_maxSize) {
            estimate += NMSSLStats::kEncodedSize;
            ++splitRecords;
        }
        if (splitRecords > 0) split = remote;
        break;
    }
    if (whole == 0 && split == nullptr) return false;

    uint32_t count = whole + (split != nullptr ? 1 : 0);
    if (!xdr->XdrUInt(&count)) return false;
    auto* node = m_remotes.First();
    for (uint32_t i = 0; i < whole; ++i, node = m_remotes.Next(node)) {
        const NMSRemoteSLStats& remote = *node->m_value;
        if (!EncodeEntry(xdr, remote, remote.GetStats().Count())) return false;
    }
    if (split != nullptr && !EncodeEntry(xdr, *split, splitRecords)) return false;

    // Coded: drop what was taken. Borrowed entries and records are only
    // forgotten; decoded ones have no other holder and are deleted.
    for (uint32_t i = 0; i < whole; ++i) {
        auto* first = m_remotes.First();
        NMSRemoteSLStats* remote = first->m_value;
        delete first;
        if (m_ownsDrained) {
            delete remote;
        } else {
            remote->ClearStats();
        }
    }
    for (uint32_t i = 0; i < splitRecords; ++i) {
        NMSSLStats* stats = split->PopStats();
        if (m_ownsDrained) delete stats;
    }
    return true;
}

bool ServiceLevelStatsMsg::DecodeEntries(CXDR* xdr) {
    DeleteRemotes();
    m_ownsDrained = true;
    uint32_t count = 0;
    if (!xdr->XdrUInt(&count)) return false;
    // A count beyond one word an entry can never be met.
    if (!CountFits(xdr, count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t deviceId = 0;
        uint32_t records = 0;
        if (!xdr->XdrUInt(&deviceId) || !xdr->XdrPacked8(&records)) return false;
        if (!CountFits(xdr, records, NMSSLStats::kEncodedSize)) return false;
        auto remote = std::make_unique<NMSRemoteSLStats>(deviceId);
        for (uint32_t j = 0; j < records; ++j) {
            auto stats = std::make_unique<NMSSLStats>(0);
            if (!XdrRecord(xdr, stats.get())) return false;
            remote->AddStats(stats.release());
        }
        AddRemote(remote.release());
    }
    return true;
}

}  // namespace Morvane
