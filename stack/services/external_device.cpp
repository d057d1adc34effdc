#include "stack/services/external_device.h"

#include <cstdio>
#include <cstring>

#include "foundation/core/ip_addr.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/protocol.h"
#include "foundation/core/trace.h"
#include "foundation/net/checksum.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "messages/events/events_messages.h"
#include "messages/xdr/xdr_helpers.h"
#include "mgmt/nms_report.h"
#include "net/icmp/icmp_layer.h"
#include "net/ipv4/ipv4_header.h"

namespace Morvane::External_Device {

namespace {

constexpr const char kOwner[] = "external_device";

constexpr const char kNoRouterText[] =
    "RemoteExternalDevice::Reload :Interface layer Object Failure\n";
constexpr const char kNoIcmpText[] = "RemoteExternalDevice::Reload :ICMP Layer Object Failure\n";
constexpr const char kNoOptionsText[] =
    "RemoteExternalDevice::Reload: Invalid reference to options\n";
constexpr const char kStatusText[] =
    " RemoteExternalDevice - Timeout \n Message ID %u \n DID %u \n Host Status %u \n";
// (ours) A host that cannot be watched, and a source address that cannot be
// sent from.
constexpr const char kHostSkippedText[] =
    "RemoteExternalDevice::Reload: host_%d \"%s\" is not an IPv4 address, skipped\n";
constexpr const char kBadSourceText[] =
    "RemoteExternalDevice::Reload: ETH0_1 address \"%s\" is not an IPv4 address, no requests\n";
constexpr int kNoteLevel = 2;
constexpr int kStatusLevel = 4;

// One device per process: these are what it shares with the echo replies.
struct Shared {
    uint32_t current_mask = 0;  // hosts that answered in this cycle
    uint32_t last_mask = 0;     // what is reported
    uint32_t sequence_base = 0;
    uint32_t sequence_limit = 0;
};
Shared g_shared;

// Periods are kept below 2^31 ms: the timers tell a due time from one still
// ahead by the sign of the difference, so a longer period would fire at once.
uint32_t PeriodMs(uint32_t seconds) {
    const uint64_t ms = static_cast<uint64_t>(seconds) * 1000u;
    return ms > INT32_MAX ? static_cast<uint32_t>(INT32_MAX) : static_cast<uint32_t>(ms);
}

}  // namespace

RemoteExternalDevice::RemoteExternalDevice(Protocol* router, ICMP::Layer* icmp)
    : Timer::Manager(kOwner, 0),
      m_status_timer("external_device_status"),
      m_synch_timer("external_device_synch_status"),
      m_router(router),
      m_icmp(icmp) {
    m_status_timer.SetManager(this);
    m_synch_timer.SetManager(this);
}

RemoteExternalDevice::~RemoteExternalDevice() {
    m_status_timer.Deactivate();
    m_synch_timer.Deactivate();
    m_status_timer.m_callback.Release();
    m_synch_timer.m_callback.Release();
    // A reply after this must not reach a device that is gone.
    if (m_icmp && m_reply_listener &&
        m_icmp->GetEchoReplyListener().Get() == m_reply_listener.Get()) {
        m_icmp->SetEchoReplyListener(nullptr);
    }
}

void RemoteExternalDevice::SetTimerManager(Timer::Manager* manager) {
    m_status_timer.SetManager(manager);
    m_synch_timer.SetManager(manager);
}

bool RemoteExternalDevice::Reload(Options* options) {
    if (!m_router) {
        TracePrintf("%s", kNoRouterText);
        return false;
    }
    if (!m_icmp) {
        TracePrintf("%s", kNoIcmpText);
        return false;
    }
    if (!options) {
        TracePrintf("%s", kNoOptionsText);
        return false;
    }

    Group* devices = options->FindGroup("EXTERNAL_DEVICES");
    GroupGetUInt(devices, "timeout", &m_timeout, kDefaultTimeoutSec);
    GroupGetUInt(devices, "resynch_timeout", &m_resynch_timeout, kDefaultResynchTimeoutSec);
    GroupGetUShort(options->FindGroup("VLAN"), "vid", &m_vlan_id, 0);
    const char* source = GroupGetValue(options->FindGroup("ETH0_1"), "address");
    m_has_source = source != nullptr;
    m_source_address = source ? source : "";
    uint32_t parsed = 0;
    if (source && !ParseIpv4(source, &parsed)) TraceLevelPrintf(kNoteLevel, kBadSourceText, source);

    // Every slot is rebuilt, so a host taken out of the options stops being
    // watched.
    memset(m_hosts, 0, sizeof m_hosts);
    m_host_count = 0;
    for (int n = 0; n < kHostCount; ++n) {
        char key[24];
        snprintf(key, sizeof key, "host_%d", n);
        const char* host = GroupGetValue(devices, key);
        if (!host) continue;
        if (strlen(host) >= static_cast<size_t>(kHostTextSize) || !ParseIpv4(host, &parsed)) {
            TraceLevelPrintf(kNoteLevel, kHostSkippedText, n, host);
            continue;
        }
        strcpy(m_hosts[n], host);
        ++m_host_count;
    }

    m_first_report = true;
    if (m_host_count != 0 && m_timeout != 0) {
        m_status_timer.m_callback =
            new MemberCallback<RemoteExternalDevice>(this, &RemoteExternalDevice::OnStatusTimer);
        m_synch_timer.m_callback =
            new MemberCallback<RemoteExternalDevice>(this, &RemoteExternalDevice::SendStatus);
        m_status_timer.Start(PeriodMs(m_timeout));
        m_synch_timer.Start(PeriodMs(m_resynch_timeout));
        m_reply_listener = new MemberCallback1<RemoteExternalDevice, uint32_t>(
            this, &RemoteExternalDevice::OnEchoReply);
        m_icmp->SetEchoReplyListener(m_reply_listener);
    }
    return true;
}

void RemoteExternalDevice::OnStatusTimer() {
    SendEchoRequests();
    if (g_shared.last_mask != m_reported_status || m_first_report) {
        SendStatus();
        m_reported_status = g_shared.last_mask;
        g_shared.current_mask = 0;
        m_first_report = false;
    }
}

void RemoteExternalDevice::SendEchoRequests() {
    g_shared.last_mask = g_shared.current_mask;
    g_shared.current_mask = 0;
    g_shared.sequence_base += kSequenceStep;
    if (g_shared.sequence_base == kSequenceWrap) g_shared.sequence_base = kSequenceStep;

    uint32_t source = 0;
    if (!m_has_source || !ParseIpv4(m_source_address.c_str(), &source)) return;
    for (int n = 0; n < kHostCount; ++n) {
        uint32_t destination = 0;
        if (m_hosts[n][0] == '\0' || !ParseIpv4(m_hosts[n], &destination)) continue;
        MssgBuf* buffer = BuildRequest(n, source, destination);
        if (!buffer) continue;
        g_shared.sequence_limit = g_shared.sequence_base + kHostCount;
        if (!m_router->PushDown(buffer)) MssgBuf::Release(buffer, kOwner);
    }
}

MssgBuf* RemoteExternalDevice::BuildRequest(int slot, uint32_t source, uint32_t destination) {
    MssgBuf* buffer = MssgBuf::Allocate(kOwner, kHeadroom);
    if (!buffer) return nullptr;
    m_payload_length = kPayloadLength;

    uint8_t frame[kFrameLength] = {};
    StoreBe16(frame, static_cast<uint16_t>(m_vlan_id & 0x0FFFu));
    StoreBe16(frame + 2, 0x0800);
    uint8_t* ip = frame + 4;
    ip[0] = 0x45;
    StoreBe16(ip + 4, IpNextIdentification());
    StoreBe16(ip + 6, 0x4000);
    ip[8] = 255;
    ip[9] = 1;
    StoreBe32(ip + 12, source);
    StoreBe32(ip + 16, destination);
    uint8_t* icmp = ip + 20;
    icmp[0] = 8;
    const uint32_t sequence = g_shared.sequence_base + static_cast<uint32_t>(slot);
    StoreBe32(icmp + 4, sequence);
    // The payload echoes the headers as they stand before lengths and sums.
    memcpy(icmp + 8, ip, kPayloadLength);
    StoreBe16(ip + 2, static_cast<uint16_t>(20 + 8 + kPayloadLength));
    Ipv4SetHeaderChecksum(ip);
    IcmpSetChecksum(ip);

    if (!buffer->Append(kFrameLength, frame)) {
        MssgBuf::Release(buffer, kOwner);
        return nullptr;
    }
    return buffer;
}

void RemoteExternalDevice::OnEchoReply(uint32_t value) {
    // Bit 32 does not exist: the limit itself, and any value a stale limit
    // would still admit past the 32 hosts, set nothing.
    if (value < g_shared.sequence_base || value > g_shared.sequence_limit) return;
    const uint32_t bit = value - g_shared.sequence_base;
    if (bit >= static_cast<uint32_t>(kHostCount)) return;
    g_shared.current_mask |= 1u << bit;
    g_shared.last_mask = g_shared.current_mask;
}

void RemoteExternalDevice::SendStatus() {
    Morvane::RemoteExternalDeviceRsp message(Morvane::RemoteExternalDeviceRsp::kType, GetLocalDid(),
                                             g_shared.last_mask);
    SendNrdReport(message);
    TraceLevelPrintf(kStatusLevel, kStatusText, static_cast<unsigned>(message.GetMessageId()),
                     static_cast<unsigned>(message.GetDevice()),
                     static_cast<unsigned>(message.GetHostStatus()));
}

uint32_t RemoteExternalDevice::CurrentMaskForTest() { return g_shared.current_mask; }
uint32_t RemoteExternalDevice::LastMaskForTest() { return g_shared.last_mask; }
uint32_t RemoteExternalDevice::SequenceBaseForTest() { return g_shared.sequence_base; }
uint32_t RemoteExternalDevice::SequenceLimitForTest() { return g_shared.sequence_limit; }
void RemoteExternalDevice::ResetSharedStateForTest() { g_shared = Shared(); }

}  // namespace Morvane::External_Device
