/*
 * Joins a link layer, and on request a DFOE layer and an encryption layer with its session
 * controller, into a chain between two callbacks. Frames from the remote enter at the lowest
 * protocol and climb until a payload reaches the deliver callback; outgoing buffers wait in two
 * queues at the top and are drawn down when Pump pulls at the bottom. The constructor links
 * neighbours in both directions by plain pointers, so the destructor has to unhook them in a set
 * order. A push that returns false leaves the buffer with its caller.
 */
#include "link/hub_end.h"

#include "foundation/core/pull_request.h"
#include "foundation/options/group.h"
#include "link/features_controller.h"
#include "link/features_controller_rx_only.h"
#include "link/ll_state.h"

namespace Morvane::Link {

namespace {

const char kReleaser[] = "HubEnd";

// While Top queues a buffer, m_context holds a number and not an address, so it must not be
// followed as a pointer.
uint32_t StampOf(const MssgBuf* buffer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer->m_context));
}

}  // namespace

HubEnd::Top::Top()
    : Protocol("HubEnd top"), m_reliable("HubEnd reliable"), m_unreliable("HubEnd unreliable") {}

HubEnd::Top::~Top() {
    for (MssgQueue* queue : {&m_reliable, &m_unreliable})
        while (MssgBuf* buffer = queue->First()) MssgBuf::Release(queue->Remove(buffer), kReleaser);
}

bool HubEnd::Top::PushUp(MssgBuf* buffer) {
    if (m_upper != nullptr) return Protocol::PushUp(buffer);
    if (!m_deliver) return false;
    m_deliver.invoke(buffer);
    return true;
}

MssgBuf* HubEnd::Top::PullDown(void* request) {
    // Byte 1 of the pull record; a pull without one may take either kind.
    const bool reliable_allowed =
        request == nullptr || static_cast<const uint8_t*>(request)[1] != 0;
    MssgBuf* reliable = reliable_allowed ? m_reliable.First() : nullptr;
    MssgBuf* unreliable = m_unreliable.First();
    // Each queue is in stamp order, so the older of the two heads is the oldest buffer that may
    // go. The unreliable head is the default; the reliable one replaces it when it stands alone or
    // was stamped earlier. With stamps 0xFFFFFFFF (reliable) and 0 (unreliable) the signed
    // difference is -1, so the reliable buffer still goes first across the wrap.
    MssgBuf* chosen = unreliable;
    // Wrap-safe: the stamps of queued buffers lie within the bound of each other.
    if (reliable != nullptr && (unreliable == nullptr ||
                                static_cast<int32_t>(StampOf(reliable) - StampOf(unreliable)) < 0))
        chosen = reliable;
    if (chosen == nullptr) return nullptr;
    chosen->m_queue->Remove(chosen);
    chosen->m_context = nullptr;
    return chosen;
}

bool HubEnd::Top::PushDown(MssgBuf* buffer) {
    // Checked before Queue, which releases a buffer at the bound: on false the encryption layer
    // still owns this one, so it must not be released here.
    if (buffer == nullptr || !CanPushDown(buffer)) {
        ++m_drops;
        return false;
    }
    return Queue(buffer);
}

bool HubEnd::Top::CanPushDown(MssgBuf*) {
    return m_reliable.Count() + m_unreliable.Count() < m_bound;
}

bool HubEnd::Above::PushUp(MssgBuf* buffer) {
    // Points at Top's handle, not at a copy, so a callback set after construction is found here
    // too.
    if (m_deliver == nullptr || !*m_deliver) return false;
    m_deliver->invoke(buffer);
    return true;
}

bool HubEnd::Top::Queue(MssgBuf* buffer) {
    if (m_reliable.Count() + m_unreliable.Count() >= m_bound) {
        ++m_drops;
        MssgBuf::Release(buffer, kReleaser);
        return false;
    }
    buffer->m_context = reinterpret_cast<void*>(static_cast<uintptr_t>(m_next_stamp++));
    MssgQueue& queue = (buffer->m_flags & kMssgUnreliable) != 0 ? m_unreliable : m_reliable;
    if (queue.PushBack(buffer) == nullptr) {
        // Still linked into some other queue: not ours to keep or to release.
        ++m_drops;
        return false;
    }
    return true;
}

bool HubEnd::Bottom::PushDown(MssgBuf* buffer) {
    if (!m_send) return false;
    m_send.invoke(buffer);
    return true;
}

HubEnd::HubEnd(Timer::Manager* timers, uint16_t remote_address, const Group* overlay, bool dfoe,
               uint32_t remote_did, bool encryption)
    : m_layer(timers), m_below_link(&m_layer) {
    // Chained from the link layer down: link, DFOE, controller, bottom.
    Protocol* lowest = &m_layer;
    // The variable lowest marks the end of the chain: a new layer is linked to it in both
    // directions and then takes its place. With encryption alone, the controller therefore sits
    // directly under the link layer.
    if (dfoe) {
        m_features_root =
            std::make_unique<FeaturesMapNode>(Morvane::string("HubEnd features"), nullptr);
        m_dfoe = std::make_unique<DfoeLayer>(true, remote_did, m_features_root.get());
        m_dfoe->SetTimerManager(timers);
        m_dfoe->SetHDLCAddress(remote_address);
        m_dfoe->SetUpper(lowest);
        lowest->SetLower(m_dfoe.get());
        lowest = m_dfoe.get();
    }
    if (encryption) {
        m_controller = std::make_unique<V3EncryptionSessionController>();
        m_controller->SetTimerManager(timers);
        m_controller->SetHDLCAddress(remote_address);
        m_controller->SetUpper(lowest);
        lowest->SetLower(m_controller.get());
        lowest = m_controller.get();
        m_enc = std::make_unique<EncLayer>();
        m_enc->SetNeedChannelCallback(new MemberCallback<V3EncryptionSessionController>(
            m_controller.get(), &V3EncryptionSessionController::need_open_channel));
        m_enc->SetNoKeyCallback(new MemberCallback1<V3EncryptionSessionController, KeyrollMgr*>(
            m_controller.get(), &V3EncryptionSessionController::OnDecryptNoKey));
        m_controller->SetTransportKrm(0, m_enc.get());
        m_above.m_deliver = &m_top.m_deliver;
        // Top stands on both sides of the encryption layer: traffic from Send passes the layer and
        // lands in Top's queues, where the link layer pulls it, while a received payload goes from
        // Top up through the layer to m_above.
        m_above.SetLower(m_enc.get());
        m_enc->SetUpper(&m_above);
        m_enc->SetLower(&m_top);
        m_top.SetUpper(m_enc.get());
    }
    lowest->SetLower(&m_bottom);
    m_below_link = lowest;
    m_layer.SetUpper(&m_top);
    m_top.SetLower(&m_layer);
    m_bottom.SetUpper(m_below_link);
    m_layer.GetStateMgr().SetHdlcAddress(remote_address);
    Reload(overlay);
}

HubEnd::~HubEnd() {
    // The link layer goes last (it may still push down while it closes): cut
    // it from the DFOE layer and the controller first, and from the
    // encryption layer above.
    m_layer.SetLower(&m_bottom);
    m_bottom.SetUpper(&m_layer);
    m_top.SetUpper(nullptr);
    // The encryption layer's callbacks point at the controller, and the DFOE layer was given the
    // features root, so both layers are destroyed before the objects they refer to.
    m_enc.reset();
    m_dfoe.reset();
    m_features_root.reset();
    m_controller.reset();
}

bool HubEnd::ReloadEncryption(Group* group) {
    if (m_enc == nullptr) return false;
    // Kept in a variable so that the controller is reloaded even when the layer refuses the group.
    const bool layer = m_enc->Reload(group);
    return m_controller->Reload(group) && layer;
}

bool HubEnd::ReloadDfoe(Options* options) { return m_dfoe != nullptr && m_dfoe->Reload(options); }

void HubEnd::OnRemoteAcquired() {
    if (m_dfoe == nullptr) return;
    m_dfoe->GetController()->OnRemoteAcquired();
    m_dfoe->GetRxOnlyController()->OnRemoteAcquired();
}

void HubEnd::OnRemoteOutOfNetwork() {
    if (m_dfoe == nullptr) return;
    m_dfoe->GetController()->OnRemoteOutOfNetwork();
    m_dfoe->GetRxOnlyController()->OnRemoteOutOfNetwork();
}

void HubEnd::Reload(const Group* overlay) {
    Group group("LL");
    group.SetValue("ll_open_active", "0");
    // Copied after the default so that an overlay's "ll_open_active" replaces it. The group is new
    // on each call, so keys of an earlier overlay do not linger.
    if (overlay != nullptr) group.CopyKeys(*overlay);
    m_layer.Reload(&group);
}

void HubEnd::Receive(MssgBuf* frame) {
    // The link layer takes every frame; the DFOE layer may refuse one.
    if (frame != nullptr && !m_below_link->PushUp(frame)) MssgBuf::Release(frame, kReleaser);
}

uint32_t HubEnd::Pump(uint32_t budget) {
    uint32_t pulled = 0;
    while (pulled < budget) {
        PullRequest request;
        request.SetByte0(1);
        request.SetReliableAllowed(true);
        MssgBuf* frame = m_below_link->PullDown(request.m_bytes);
        if (frame == nullptr) break;
        ++pulled;
        if (!m_bottom.PushDown(frame)) MssgBuf::Release(frame, kReleaser);
    }
    return pulled;
}

bool HubEnd::Send(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (m_enc == nullptr) return m_top.Queue(buffer);
    // Looked at before the encryption layer gets the buffer; without encryption, Queue learns the
    // same from PushBack.
    if (buffer->m_queue != nullptr) {
        // Still linked into some other queue: not ours to keep or to release.
        ++m_top.m_drops;
        return false;
    }
    // Refused (no key yet, no room): the layer has asked for a channel.
    if (m_enc->PushDown(buffer)) return true;
    ++m_top.m_drops;
    MssgBuf::Release(buffer, kReleaser);
    return false;
}

}  // namespace Morvane::Link
