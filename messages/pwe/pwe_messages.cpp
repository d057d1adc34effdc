/*
 * Codes the fields of each message in wire order through one XdrProc that serves both directions:
 * the CXDR decides whether a field is written or filled. The base Message part comes before any
 * field, and the chain stops at the first failure, so fields not reached keep the values they had.
 * L2Response alone carries a counted list and checks its size differently for sending and
 * receiving.
 */
#include "messages/pwe/pwe_messages.h"

#include <cstring>

PWRequest::PWRequest() : Message(kType, kVersion) {}

bool PWRequest::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrPacked8(&m_pwVersion) &&
           xdr->XdrPacked16(&m_hardwareType) && xdr->XdrPacked8(&m_pwId) && xdr->XdrUInt(&m_svn) &&
           xdr->XdrPacked8(&m_pwType) && xdr->XdrPacked8(&m_compressionType) &&
           xdr->XdrPacked8(&m_flags);
}

void PWRequest::Copy(const PWRequest& other) {
    m_pwVersion = other.m_pwVersion;
    m_hardwareType = other.m_hardwareType;
    m_pwId = other.m_pwId;
    m_svn = other.m_svn;
    m_pwType = other.m_pwType;
    m_compressionType = other.m_compressionType;
    m_flags = other.m_flags;
}

// Each failing check overwrites the code set before it, so the order of the lines is the priority.
// Compression type 3 with PW type 5 sets 7, then 6, and 6 is returned.
uint8_t PWRequest::CheckCode(uint8_t ownPwId) const {
    uint8_t code = kCodeAccepted;
    if (!CompressionTypeValid()) code = kCodeBadCompressionType;
    if (!PwTypeValid()) code = kCodeBadPwType;
    if (!HardwareTypeValid()) code = kCodeBadHardwareType;
    if (!VersionValid()) code = kCodeBadVersion;
    if (m_pwId != ownPwId) code = kCodeBadPwId;
    return code;
}

PWReply::PWReply() : Message(kType, kVersion) {}

bool PWReply::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrPacked8(&m_versionSupported) &&
           xdr->XdrPacked8(&m_pwId) && xdr->XdrPacked8(&m_code);
}

void PWReply::Copy(const PWReply& other) {
    m_versionSupported = other.m_versionSupported;
    m_pwId = other.m_pwId;
    m_code = other.m_code;
}

PWConnected::PWConnected() : Message(kType, kVersion) {}

bool PWConnected::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrPacked8(&m_versionSelected) &&
           xdr->XdrPacked8(&m_pwId) && xdr->XdrPacked8(&m_code);
}

void PWConnected::Copy(const PWConnected& other) {
    m_versionSelected = other.m_versionSelected;
    m_pwId = other.m_pwId;
    m_code = other.m_code;
}

PWTerminate::PWTerminate() : Message(kType, kVersion) {}

bool PWTerminate::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrPacked8(&m_pwId) && xdr->XdrPacked8(&m_errorCode);
}

ConnectionRequest::ConnectionRequest() : Message(kType, kVersion) {}

bool ConnectionRequest::XdrProc(CXDR* xdr) {
    // XdrOpaque pads each six-byte address to eight bytes, so the fields take 1 + 8 + 8 + 1 = 18
    // bytes after the header.
    return Message::XdrProc(xdr) && xdr->XdrPacked8(&m_connectionId) &&
           xdr->XdrOpaque(m_destinationMac, kPseudowireMacLength) &&
           xdr->XdrOpaque(m_sourceMac, kPseudowireMacLength) && xdr->XdrPacked8(&m_ceId);
}

void ConnectionRequest::SetDestinationMac(const uint8_t* mac) {
    if (mac != nullptr) std::memcpy(m_destinationMac, mac, kPseudowireMacLength);
}

void ConnectionRequest::SetSourceMac(const uint8_t* mac) {
    if (mac != nullptr) std::memcpy(m_sourceMac, mac, kPseudowireMacLength);
}

ConnectionReply::ConnectionReply() : Message(kType, kVersion) {}

bool ConnectionReply::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrPacked8(&m_connectionId) && xdr->XdrPacked8(&m_code);
}

ConnectionConnected::ConnectionConnected() : Message(kType, kVersion) {}

bool ConnectionConnected::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrPacked8(&m_connectionId) && xdr->XdrPacked8(&m_code);
}

ConnectionTerminate::ConnectionTerminate() : Message(kType, kVersion) {}

bool ConnectionTerminate::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrPacked8(&m_connectionId) && xdr->XdrPacked8(&m_code);
}

L2Request::L2Request(uint16_t version) : Message(kType, version) {}

bool L2Request::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrPacked8(&m_first) && xdr->XdrPacked8(&m_second);
}

L2Response::L2Response(uint16_t version) : Message(kType, version) {}

bool L2Response::XdrProc(CXDR* xdr) {
    // Tested before the header is coded, so a table of 141 entries writes nothing at all.
    if (xdr->IsEncoding() && m_count > kMaxSentEntries) return false;
    // A local copy, because decoding overwrites it with the count the sender claims, while m_count
    // must tell how many entries were really stored.
    uint32_t count = m_count;
    if (!Message::XdrProc(xdr) || !xdr->XdrPacked8(&count) || !xdr->XdrPacked8(&m_returnCode)) {
        return false;
    }
    if (xdr->IsDecoding()) {
        // The count byte can say up to 255 but m_entries has 160 slots, so this must come before
        // the loop.
        if (count > kMaxEntries) return false;
        m_count = 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        Entry& entry = m_entries[i];
        // XdrBytes adds no padding, unlike XdrOpaque, so an entry is 4 + 6 = 10 bytes.
        if (!xdr->XdrInt(&entry.m_svnValue) || !xdr->XdrBytes(entry.m_mac, kPseudowireMacLength)) {
            return false;
        }
        // Moves on only after both parts of the entry are read, so a message cut inside its third
        // entry leaves two whole ones.
        if (xdr->IsDecoding()) m_count = i + 1;
    }
    return true;
}

int32_t L2Response::AddEntry(int32_t svnValue, const uint8_t* mac) {
    if (mac == nullptr || m_count >= kMaxEntries) return -1;
    Entry& entry = m_entries[m_count];
    entry.m_svnValue = svnValue;
    std::memcpy(entry.m_mac, mac, kPseudowireMacLength);
    return static_cast<int32_t>(m_count++);
}

const L2Response::Entry* L2Response::GetEntry(uint32_t index) const {
    // Compared with m_count and not kMaxEntries, so old data left in the slots by ClearEntries
    // stays out of reach.
    return index < m_count ? &m_entries[index] : nullptr;
}

namespace Morvane {

TrapMessage::TrapMessage() : Message(kType, kVersion) {}

bool TrapMessage::XdrProc(CXDR* xdr) {
    // The name goes as a length word, its characters and padding to a multiple of four: "peer1"
    // takes 4 + 5 + 3 bytes.
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_vlan) && xdr->XdrInt(&m_peerState) &&
           xdr->XdrStringPadded(&m_peerName);
}

}  // namespace Morvane
