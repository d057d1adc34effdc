#include "accel/spoof/spoof_filter.h"

#include <cstdlib>

#include "accel/spoof/spoof_session.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/ip_addr.h"

namespace Morvane {

namespace {

// A dotted quad and nothing else, each part at most 255: an operator who
// types 10.1.2.300 means no address the filter could match.
bool ParseStrictQuad(const char* text, uint32_t* out) {
    uint32_t value = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *p++ != '.') return false;
        if (*p < '0' || *p > '9') return false;
        uint32_t byte = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            byte = byte * 10 + static_cast<uint32_t>(*p++ - '0');
            if (++digits > 3 || byte > 255) return false;
        }
        value = value << 8 | byte;
    }
    if (*p != '\0') return false;
    *out = value;
    return true;
}

uint32_t TemplatePort(const SpoofSession& session, int at) {
    auto& s = const_cast<SpoofSession&>(session);
    return s.ToLocalIp()[9] == 6 ? LoadBe16(s.ToLocalTcp() + at) : 0u;
}

uint32_t TemplateAddress(const SpoofSession& session, int at) {
    return LoadBe32(const_cast<SpoofSession&>(session).ToLocalIp() + at);
}

}  // namespace

bool NoneFilter::Match(const void*) const { return false; }
string NoneFilter::ToString() const { return string("None"); }

bool SpoofSessionValueFilter::Match(const void* item) const {
    if (item == nullptr) return true;
    return ValueOf(*static_cast<const SpoofSession*>(item)) == m_value;
}

uint32_t SpoofSessionTxCidFilter::ValueOf(const SpoofSession& session) const {
    return session.m_tx_cid;
}
string SpoofSessionTxCidFilter::ToString() const { return string::Format("TxCid == %u", m_value); }

uint32_t SpoofSessionRxCidFilter::ValueOf(const SpoofSession& session) const {
    return session.m_rx_cid;
}
string SpoofSessionRxCidFilter::ToString() const { return string::Format("RxCid == %u", m_value); }

uint32_t SpoofSessionSrcPortFilter::ValueOf(const SpoofSession& session) const {
    return TemplatePort(session, 0);
}
string SpoofSessionSrcPortFilter::ToString() const {
    return string::Format("Src Port == %u", m_value);
}

uint32_t SpoofSessionDestPortFilter::ValueOf(const SpoofSession& session) const {
    return TemplatePort(session, 2);
}
string SpoofSessionDestPortFilter::ToString() const {
    return string::Format("Dest Port == %u", m_value);
}

uint32_t SpoofSessionSrcIpV4AddrFilter::ValueOf(const SpoofSession& session) const {
    return TemplateAddress(session, 12);
}
string SpoofSessionSrcIpV4AddrFilter::ToString() const {
    return string::Format("Src Addr = %s", FormatIpv4Static(m_value));
}

uint32_t SpoofSessionDestIpV4AddrFilter::ValueOf(const SpoofSession& session) const {
    return TemplateAddress(session, 16);
}
string SpoofSessionDestIpV4AddrFilter::ToString() const {
    return string::Format("Dest Addr = %s", FormatIpv4Static(m_value));
}

Filter* MakeSpoofSessionFilter(int type, uint32_t value) {
    switch (type) {
        case kSpoofFilterNone:
            return new NoneFilter();
        case kSpoofFilterTxCid:
            return new SpoofSessionTxCidFilter(value);
        case kSpoofFilterRxCid:
            return new SpoofSessionRxCidFilter(value);
        case kSpoofFilterSrcPort:
            return new SpoofSessionSrcPortFilter(value);
        case kSpoofFilterDestPort:
            return new SpoofSessionDestPortFilter(value);
        case kSpoofFilterSrcAddr:
            return new SpoofSessionSrcIpV4AddrFilter(value);
        case kSpoofFilterDestAddr:
            return new SpoofSessionDestIpV4AddrFilter(value);
        default:
            return nullptr;
    }
}

Filter* CreateSpoofSessionFilter(string* error, int type, const char* text) {
    if (text == nullptr) return nullptr;
    uint32_t value = 0;
    if (type == kSpoofFilterNone) {
        value = 1;
    } else if (type >= kSpoofFilterTxCid && type <= kSpoofFilterDestPort) {
        value = static_cast<uint32_t>(strtoul(text, nullptr, 10));
    } else if (type == kSpoofFilterSrcAddr || type == kSpoofFilterDestAddr) {
        if (!ParseStrictQuad(text, &value)) {
            if (error != nullptr) *error = string::Format("invalid ip address format %s", text);
            return nullptr;
        }
    } else {
        if (error != nullptr) *error = string("invalid filter type");
        return nullptr;
    }
    return MakeSpoofSessionFilter(type, value);
}

}  // namespace Morvane
