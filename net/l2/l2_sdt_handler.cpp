#include "net/l2/l2_sdt_handler.h"

#include <cstdlib>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "messages/xdr/xdr_helpers.h"

namespace Morvane {

namespace {

constexpr uint32_t kMacBytes = 12;
constexpr uint32_t kUntaggedLength = 14;
constexpr uint32_t kTagLength[] = {4, 8, 0};
// What a mode reads: the MAC addresses, its tags and the EtherType behind them.
constexpr uint32_t kHeaderLength[] = {18, 22, 14};

uint16_t HexKey(Group* group, const char* key, uint16_t fallback) {
    const char* text = group ? group->GetValue(key) : nullptr;
    if (text == nullptr) return fallback;
    return static_cast<uint16_t>(strtoul(text, nullptr, 16));
}

uint16_t Tci(uint32_t priority, uint32_t vlan_id) {
    return static_cast<uint16_t>(priority << 13 | (vlan_id & 0xFFF));
}

}  // namespace

bool L2_SDT_Handler::LoadFromOptionsGroup(Group* group, uint32_t allowed_modes,
                                          SDT_Mode default_mode) {
    const char* outer = group ? group->GetValue("l3_outer") : nullptr;
    m_l3_outer = outer ? static_cast<uint32_t>(strtoul(outer, nullptr, 10)) : kSdtNoL3Outer;

    m_mode = default_mode;
    const char* mode = group ? group->GetValue("mode") : nullptr;
    if (mode != nullptr) {
        if (strcmp(mode, "vlan") == 0 && (allowed_modes & kSdtAllowVlan)) {
            m_mode = kSdtVlan;
        } else if (strcmp(mode, "qinq") == 0 && (allowed_modes & kSdtAllowQinq)) {
            m_mode = kSdtQinq;
        } else if (strcmp(mode, "none") == 0 && (allowed_modes & kSdtAllowNone)) {
            m_mode = kSdtNone;
        } else {
            TracePrintf("Invalid SDT mode set, using default_mode\n");
        }
    }

    switch (m_mode) {
        case kSdtVlan:
            m_ethertype = HexKey(group, "ethertype", 0x8100);
            m_ethertype2 = 0xFFFF;
            break;
        case kSdtQinq:
            m_ethertype = HexKey(group, "ethertype", 0x9100);
            m_ethertype2 = HexKey(group, "ethertype2", 0x8100);
            break;
        default:
            m_ethertype = 0xFFFF;
            m_ethertype2 = 0xFFFF;
            break;
    }
    return true;
}

int L2_SDT_Handler::DecodeSDTFromFrame(const MssgBuf* frame, uint32_t* svn, uint16_t* ethertype,
                                       uint32_t* priority) const {
    uint32_t svn_out = 0, priority_out = 0;
    uint16_t type_out = 0;
    int result = -1;
    const uint8_t* d = frame ? frame->Data() : nullptr;
    const uint32_t length = frame ? frame->m_length : 0;
    if (length >= kUntaggedLength) type_out = LoadBe16(d + 12);
    if (m_mode <= kSdtNone && length >= kHeaderLength[m_mode] &&
        (m_mode == kSdtNone || type_out == m_ethertype)) {
        if (m_mode == kSdtVlan) {
            const uint16_t tci = LoadBe16(d + 14);
            svn_out = tci & 0xFFF;
            priority_out = tci >> 13;
            type_out = LoadBe16(d + 16);
            result = 4;
        } else if (m_mode == kSdtQinq) {
            const uint16_t outer = LoadBe16(d + 14);
            priority_out = outer >> 13;
            if (LoadBe16(d + 16) == m_ethertype2) {
                const uint32_t outer_id = outer & 0xFFFu;
                const uint32_t inner_id = LoadBe16(d + 18) & 0xFFFu;
                svn_out = outer_id == m_l3_outer ? inner_id : (inner_id | outer_id << 16);
                type_out = LoadBe16(d + 20);
                result = 8;
            } else {
                priority_out = 0;
            }
        } else {
            svn_out = m_svn;
            result = 0;
        }
    }
    if (svn) *svn = svn_out;
    if (ethertype) *ethertype = type_out;
    if (priority) *priority = priority_out;
    return result;
}

uint32_t L2_SDT_Handler::InsertSDT(MssgBuf* frame, uint32_t priority, bool use_l3_outer) const {
    if (frame == nullptr) return 0;
    uint32_t svn;
    if (use_l3_outer) {
        if (m_mode == kSdtQinq && m_l3_outer == kSdtNoL3Outer) return 0;
        svn = frame->m_vlan_id | m_l3_outer << 16;
    } else {
        svn = frame->m_vlan_word;
    }
    if (m_mode == kSdtNone) return svn;
    if (m_mode > kSdtNone) return 0;

    const uint32_t tag = kTagLength[m_mode];
    if (frame->m_length < kMacBytes || frame->m_headroom < tag || !frame->Prepend(tag)) return 0;
    uint8_t* d = frame->Data();
    memmove(d, d + tag, kMacBytes);
    StoreBe16(d + 12, m_ethertype);
    if (m_mode == kSdtVlan) {
        StoreBe16(d + 14, Tci(priority, svn));
    } else {
        StoreBe16(d + 14, Tci(priority, svn >> 16));
        StoreBe16(d + 16, m_ethertype2);
        StoreBe16(d + 18, Tci(priority, svn));
    }
    return svn;
}

bool L2_SDT_Handler::RemoveSDT(MssgBuf* frame, int length) const {
    if (length < 0) return false;
    if (length == 0 || frame == nullptr) return true;
    const uint32_t cut = static_cast<uint32_t>(length);
    if (frame->m_length < kMacBytes || frame->m_length - kMacBytes < cut) return true;
    uint8_t* d = frame->Data();
    memmove(d + cut, d, kMacBytes);
    // Cannot fail: the frame holds the bytes.
    static_cast<void>(frame->StripFront(cut));
    return true;
}

uint32_t L2_SDT_Handler::GetSDTLength() const {
    return m_mode <= kSdtNone ? kTagLength[m_mode] : 0;
}

void L2_SDT_Handler::Print(Writable* out) const {
    if (out == nullptr) return;
    switch (m_mode) {
        case kSdtVlan:
            out->Printf("mode=vlan, ethertype=0x%04x\n", m_ethertype);
            break;
        case kSdtQinq:
            out->Printf("mode=qinq, ethertype=0x%04x+0x%04x\n", m_ethertype, m_ethertype2);
            break;
        case kSdtNone:
            out->Printf("mode=none, SVN=%i\n", static_cast<int>(m_svn));
            break;
        default:
            out->Printf("mode=UNKNOWN\n");
            break;
    }
}

}  // namespace Morvane
