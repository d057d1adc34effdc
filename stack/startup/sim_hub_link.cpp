#include "stack/startup/sim_hub_link.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "accel/spoof/spoof_mgr.h"
#include "dbenums/db_enum.h"
#include "foundation/core/byte_order.h"
#include "foundation/loop/callback.h"
#include "foundation/net/checksum.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "link/dfoe_layer.h"
#include "link/features_controller.h"
#include "link/link_frame.h"
#include "link/ll_state.h"
#include "messages/xdr/message.h"
#include "net/sat/vlan_layer.h"
#include "rx/inroute_burst_params.h"

namespace Morvane {

namespace {

const char kOwner[] = "SimHubLink";

// The distributor payload of the remote's bursts on the hub's burst format,
// as the remote sizes it from the time plan's block (the hub's remotes run no
// inbound TRANSEC). An SCPC return is a stream of frames of their own length,
// each a whole packet: that remote's distributor passes packets unchopped.
uint32_t RemotePayloadSize(const Sim::HubSettings& settings) {
    if (settings.m_mode != Sim::HubSettings::kTdma) return 0;
    const int32_t block =
        GetFecPayloadBytes(static_cast<EFecBlockSize>(static_cast<int32_t>(settings.m_block_size)));
    const int32_t fp = InrouteBurstPayloadOf(static_cast<uint32_t>(block), false).m_fp;
    return DistributorPayloadOf(fp > 0 ? static_cast<uint32_t>(fp) : 0);
}

// One datagram of the stream: IPv4 (TTL 16, no options), UDP without a
// checksum, the text "hub multicast <sequence>".
MssgBuf* MulticastDatagram(IpAddr source, IpAddr group, uint32_t sequence) {
    char text[32];
    const int length =
        snprintf(text, sizeof text, "hub multicast %u", static_cast<unsigned>(sequence));
    const uint16_t udp_length = static_cast<uint16_t>(8 + length);
    const uint16_t total = static_cast<uint16_t>(20 + udp_length);
    uint8_t packet[20 + 8 + sizeof text] = {0x45, 0x00};
    StoreBe16(packet + 2, total);
    StoreBe16(packet + 4, static_cast<uint16_t>(sequence));
    packet[8] = 16;
    packet[9] = 17;
    StoreBe32(packet + 12, source.ToU32());
    StoreBe32(packet + 16, group.ToU32());
    Ipv4SetHeaderChecksum(packet);
    StoreBe16(packet + 20, SimHubLink::kMulticastPort);
    StoreBe16(packet + 22, SimHubLink::kMulticastPort);
    StoreBe16(packet + 24, udp_length);
    memcpy(packet + 28, text, static_cast<size_t>(length));
    MssgBuf* buffer = MssgBuf::Allocate(kOwner, 128);
    if (buffer == nullptr) return nullptr;
    if (!buffer->Append(total, packet)) {
        MssgBuf::Release(buffer, kOwner);
        return nullptr;
    }
    return buffer;
}

}  // namespace

SimHubLink::EndFeed::EndFeed(SimHubLink* link) : Protocol(string(kOwner)), m_link(link) {}

bool SimHubLink::EndFeed::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (buffer->m_length < Link::kHeaderSize) {
        MssgBuf::Release(buffer, kOwner);
        return true;
    }
    // A remote's management message that came in segments (a requester's
    // message larger than a slot) is the NMS's, not the link session's.
    if (buffer->m_service_level == oobc::kWholeMessage &&
        LoadBe32(buffer->Data() + 2) == Sim::Hub::kNmsProxyChannel) {
        m_link->NoteReassembled(buffer->Data() + Link::kHeaderSize,
                                buffer->m_length - Link::kHeaderSize);
        MssgBuf::Release(buffer, kOwner);
        return true;
    }
    m_link->m_end->Receive(buffer);
    return true;
}

SimHubLink::SimHubLink(Timer::Manager* timers, Sim::Hub* hub, Options* options, Writable* log)
    : m_hub(hub),
      m_timers(timers),
      m_log(log),
      m_feed(this),
      m_oobc(timers),
      m_features_watch(this) {
    m_oobc.SetUpper(&m_feed);
    m_oobc.Reload(nullptr, 0);
    const Sim::HubSettings& settings = hub->Settings();
    Group* ll = options != nullptr ? options->FindGroup("LL") : nullptr;
    m_end = std::make_unique<Link::HubEnd>(timers, settings.m_hdlc, ll, true, hub->Did(), true);
    m_end->SetSendCallback(MakeCallback(this, &SimHubLink::Send));
    m_end->SetDeliverCallback(MakeCallback(this, &SimHubLink::Deliver));
    if (FeaturesMapNode* features = m_end->GetFeaturesRoot()) SpoofMgr::AddFeatures(*features);
    if (DfoeLayer* dfoe = m_end->GetDfoe()) m_features_watch.SetController(dfoe->GetController());
    // Without hub options the DFOE master runs on its defaults.
    Options none;
    m_end->ReloadDfoe(options != nullptr ? options : &none);
    m_end->ReloadEncryption(options != nullptr ? options->FindGroup("ENC") : nullptr);

    m_ip = std::make_unique<HubIpEnd>([this](MssgBuf* frame) { return m_end->Send(frame); });
    m_ip->Reload(options != nullptr ? options->FindGroup("VLAN") : nullptr);
    m_ip->SetPayloadSize(RemotePayloadSize(settings));
    m_ip->SetChopped(settings.m_mode == Sim::HubSettings::kTdma);
    if (!(settings.m_ip_address == IpAddr())) {
        m_echo = std::make_unique<HubEchoResponder>(
            settings.m_ip_address,
            [this](MssgBuf* packet, uint16_t vlan) { return m_ip->Send(packet, vlan); });
        m_ip->SetSink(m_echo.get());
        Log("ip end: echo replies from %s\n", settings.m_ip_address.ToString().c_str());
    }
    m_ip->SetMulticastSend([this](MssgBuf* frame) { return SendMulticastFrame(frame); });
    if (!(settings.m_multicast_group == IpAddr()) && !settings.m_multicast_sources.empty()) {
        std::string sources;
        for (const IpAddr& source : settings.m_multicast_sources)
            sources += (sources.empty() ? "" : ", ") + std::string(source.ToString().c_str());
        Log("ip end: multicast to %s from %s every %u ms\n",
            settings.m_multicast_group.ToString().c_str(), sources.c_str(),
            static_cast<unsigned>(settings.m_period_ms));
    }
    m_ticked_ms = hub->ElapsedMs();

    hub->SetLinkPeer([this](const uint8_t* frame, size_t length) { OnPeerFrame(frame, length); });
    hub->SetFrameListener([this] { OnHubFrame(); });
    hub->SetNetworkListener([this](bool in) { OnNetwork(in); });
    // A remote already in when this end comes is told at once.
    if (hub->InNetwork()) m_end->OnRemoteAcquired();
    NoteState();
}

bool SimHubLink::AttachTun(const char* netns_path, const char* device, Options* options,
                           EventLoop* loop) {
    if (m_tun) return true;
    auto tun = std::make_unique<HubTun>(
        m_timers, [this](MssgBuf* packet, uint16_t vlan) { return m_ip->Send(packet, vlan); },
        [this] { return m_end->Queued() < kTunQueueRoom; }, loop,
        static_cast<uint16_t>(m_ip->GetVlanLayer().Params().GetInt(VLAN::Layer::kVid)));
    std::string error;
    if (!tun->Open(netns_path, device, &error)) {
        Log("hub IP end: no tun %s in %s: %s\n", device != nullptr ? device : "",
            netns_path != nullptr ? netns_path : "", error.c_str());
        TracePrintf("Simulated hub: no tun %s in %s (%s); %s\n", device != nullptr ? device : "",
                    netns_path != nullptr ? netns_path : "", error.c_str(),
                    m_echo ? "echo replies stay" : "nothing answers");
        return false;
    }
    if (!tun->Reload(options != nullptr ? options->FindGroup("SPOOF") : nullptr))
        Log("hub IP end: the spoofer refused the SPOOF group\n");
    m_tun = std::move(tun);
    m_ip->SetSink(m_tun.get());
    Log("hub IP end on tun %s in %s\n", device, netns_path);
    TracePrintf("Simulated hub: IP end on tun %s in %s\n", device, netns_path);
    return true;
}

SimHubLink::~SimHubLink() {
    // The spoofer may still send as it goes: the end must be there to take it.
    if (m_tun) {
        m_ip->SetSink(m_echo.get());
        m_tun.reset();
    }
    m_hub->SetLinkPeer(nullptr);
    m_hub->SetFrameListener(nullptr);
    m_hub->SetNetworkListener(nullptr);
}

bool SimHubLink::ReloadOptions(Options* options) {
    Options none;
    const uint32_t before = OptionsVersion();
    if (!m_end->ReloadDfoe(options != nullptr ? options : &none)) {
        Log("dfoe: the master refused the hub file's options\n");
        return false;
    }
    const uint32_t version = OptionsVersion();
    if (version != before)
        Log("dfoe: pushing options version %u to the remote\n", version);
    else
        Log("dfoe: the remote's options did not change\n");
    return true;
}

void SimHubLink::FeaturesWatch::FeaturesUpdated() {
    const FeaturesController* master = GetController();
    if (master == nullptr) return;
    std::string states;
    for (const auto& entry : master->GetFeatures()) {
        const FeatureKey& key = entry.first;
        const uint8_t state = GetFeatureState(key.m_category, key.m_module, key.m_version);
        if (!states.empty()) states += ", ";
        states += std::to_string(key.m_category) + "/" + std::to_string(key.m_module) + "/" +
                  std::to_string(key.m_version) + (state == kFeatureEnabled ? " on" : " off");
    }
    m_link->Log("dfoe: features exchanged: %s\n", states.empty() ? "none" : states.c_str());
}

uint32_t SimHubLink::OptionsVersion() {
    const DfoeLayer* dfoe = m_end->GetDfoe();
    const FeaturesController* master = dfoe != nullptr ? dfoe->GetController() : nullptr;
    return master != nullptr ? master->GetOptionsFileVer() : 0;
}

const char* SimHubLink::SessionState() {
    const LLState* state = m_end->GetLayer().GetStateMgr().GetState();
    return state != nullptr ? state->GetName() : "";
}

void SimHubLink::OnPeerFrame(const uint8_t* frame, size_t length) {
    if (frame == nullptr || length < Link::kHeaderSize) return;
    MssgBuf* buffer = MssgBuf::Allocate(kOwner, 128);
    if (buffer == nullptr) return;
    if (!buffer->Append(static_cast<uint32_t>(length), frame)) {
        MssgBuf::Release(buffer, kOwner);
        return;
    }
    ++m_frames_in;
    if (!m_oobc.PushUp(buffer)) MssgBuf::Release(buffer, kOwner);
    NoteState();
}

void SimHubLink::OnHubFrame() {
    const uint64_t now = m_hub->ElapsedMs();
    m_ip->Tick(static_cast<uint32_t>(std::min<uint64_t>(now - m_ticked_ms, UINT32_MAX)));
    m_ticked_ms = now;
    m_end->Pump(kPumpBudget);
    SendMulticastStream(now);
    if (m_tun) {
        m_tun->OnFrame();
        NoteTun(now);
    }
    NoteState();
}

void SimHubLink::OnNetwork(bool in) {
    Log("link end: remote %s\n", in ? "acquired" : "out of the network");
    if (in)
        m_end->OnRemoteAcquired();
    else
        m_end->OnRemoteOutOfNetwork();
}

void SimHubLink::Send(MssgBuf* frame) {
    if (frame == nullptr) return;
    const uint8_t* data = frame->Data();
    bool sent = false;
    if (frame->m_length >= Link::kHeaderSize) {
        const uint16_t address = LoadBe16(data);
        // The remote's own address is the hub's to write; any other (the
        // broadcasts of the receive-only exchange) goes out as it stands.
        if (address == (Link::kAddressBit | m_hub->Settings().m_hdlc))
            sent = m_hub->SendLinkFrame(LoadBe32(data + 2), data + Link::kHeaderSize,
                                        frame->m_length - Link::kHeaderSize);
        else
            sent = m_hub->SendFrame(data, frame->m_length);
    }
    if (sent)
        ++m_frames_out;
    else
        ++m_unsent;
    MssgBuf::Release(frame, kOwner);
}

void SimHubLink::Deliver(MssgBuf* payload) {
    if (payload == nullptr) return;
    ++m_delivered;
    m_ip->Receive(payload);
}

void SimHubLink::SendMulticastStream(uint64_t now) {
    const Sim::HubSettings& settings = m_hub->Settings();
    if (settings.m_multicast_group == IpAddr() || settings.m_multicast_sources.empty()) return;
    if (now < m_next_multicast_ms) return;
    m_next_multicast_ms = now + settings.m_period_ms;
    const uint16_t vlan =
        static_cast<uint16_t>(m_ip->GetVlanLayer().Params().GetInt(VLAN::Layer::kVid));
    ++m_multicast_sequence;
    for (const IpAddr& source : settings.m_multicast_sources) {
        MssgBuf* packet =
            MulticastDatagram(source, settings.m_multicast_group, m_multicast_sequence);
        if (packet != nullptr && m_ip->SendMulticast(packet, vlan)) ++m_multicast_sent;
    }
}

bool SimHubLink::SendMulticastFrame(MssgBuf* frame) {
    if (frame == nullptr) return false;
    bool sent = false;
    if (frame->Prepend(sizeof kMulticastHeader)) {
        memcpy(frame->Data(), kMulticastHeader, sizeof kMulticastHeader);
        sent = m_hub->SendFrame(frame->Data(), frame->m_length);
    }
    MssgBuf::Release(frame, kOwner);
    return sent;
}

void SimHubLink::NoteTun(uint64_t now) {
    // Once a second at most, and only when something crossed.
    if (now - m_tun_noted_ms < kTunLogPeriodMs) return;
    const HubTun& tun = *m_tun;
    const uint32_t total =
        tun.Count(HubTun::kPacketsUp) + tun.Count(HubTun::kPacketsDown) + tun.Dropped();
    if (total == m_tun_noted) return;
    m_tun_noted = total;
    m_tun_noted_ms = now;
    Log("hub IP end: %u up to the tun (%u spoofed), %u down (%u spoofed); dropped: write %u, "
        "malformed %u, not IPv4 %u, no room %u, spoofer %u\n",
        tun.Count(HubTun::kPacketsUp), tun.Count(HubTun::kSpoofedUp),
        tun.Count(HubTun::kPacketsDown), tun.Count(HubTun::kSpoofedDown),
        tun.Count(HubTun::kDropWrite), tun.Count(HubTun::kDropMalformed),
        tun.Count(HubTun::kDropNotIpv4), tun.Count(HubTun::kDropNoRoom),
        tun.Count(HubTun::kDropSpoofer));
}

void SimHubLink::NoteReassembled(const uint8_t* xdr, uint32_t length) {
    const uint32_t seen = m_reassembled;
    if (seen != UINT32_MAX) ++m_reassembled;
    if (seen > kReassembledLogLimit) return;
    if (seen == kReassembledLogLimit) {
        Log("%u reassembled messages named, the rest only counted\n", kReassembledLogLimit);
        return;
    }
    const int32_t type = Message::PeekType(xdr, length);
    const char* name = type != Message::kNoType ? Sim::MessageTypeName(type) : nullptr;
    if (name != nullptr)
        Log("oobc from DID %u: %s of %u bytes reassembled\n", m_hub->Did(), name, length);
    else
        Log("oobc from DID %u: type %d of %u bytes reassembled\n", m_hub->Did(),
            static_cast<int>(type), length);
}

void SimHubLink::NoteState() {
    const LLState* state = m_end->GetLayer().GetStateMgr().GetState();
    const char* name = state != nullptr ? state->GetName() : nullptr;
    if (name == m_last_state) return;
    m_last_state = name;
    if (name != nullptr) Log("link session with HDLC 0x%04X: %s\n", m_hub->Settings().m_hdlc, name);
}

void SimHubLink::Log(const char* format, ...) {
    if (m_log == nullptr) return;
    char line[256];
    const int head =
        snprintf(line, sizeof line, "%09llu ", static_cast<unsigned long long>(m_hub->ElapsedMs()));
    va_list args;
    va_start(args, format);
    vsnprintf(line + head, sizeof line - head, format, args);
    va_end(args);
    m_log->Puts(line);
}

}  // namespace Morvane
