// Morvane::Link::HubEnd: the hub's side of the link session with one remote.
//
// The session is balanced, so the hub runs the same Link::Layer as the remote,
// reloaded with "ll_open_active" 0: it never opens, it answers the remote's
// SABME. What the hub would put around the layer is folded into this class:
//   - below, Receive hands a frame from the remote to the layer, and Pump
//     pulls the layer's next frames for the remote into the send callback, as
//     the hub's transmit scheduler would;
//   - above, a top layer hands every payload the session delivers to the
//     deliver callback, and serves the layer's pulls from what Send queued:
//     reliable buffers only while the pull record allows them, unreliable
//     ones (flag bit 0) always; first in, first out within each kind and, when
//     both may go, the one queued first.
//
// With DFOE on, the hub's DFOE layer stands below its link layer, its
// master controller a child of a features root of its own (the hub's
// features map, so that the process-wide root of a remote's program is left
// alone): it takes the DFOE frames out of what Receive hands it, gates the
// rest, and sends its messages through the send callback. Its owner reloads
// it with the hub's options (ReloadDfoe) and relays the remote's acquisition
// and loss.
//
// With encryption on, the hub's master encryption session controller stands
// below its DFOE layer (or below the link layer without DFOE), as on the
// remote, and an encryption layer stands over the Send queue, which plays
// the hub's QoS as a plain FIFO: Send hands hub traffic to the encryption
// layer, which queues it enciphered, and what the session delivers is
// deciphered before the deliver callback sees it. The owner reloads both
// with the hub's "ENC" group (ReloadEncryption) and gives the controller
// its certificate.
//
// Ownership: Receive and Send always take the buffer; both callbacks take the
// buffer they are given (one left unset releases it). The Send queue is
// bounded (kDefaultSendBound, SetSendBound): a buffer beyond it is released
// and counted in GetSendDrops. Destruction releases what is queued and what
// the layer holds. Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/timer.h"
#include "link/dfoe_layer.h"
#include "link/enc_layer.h"
#include "link/features_map.h"
#include "link/link_layer.h"
#include "link/v3_enc_session_controller.h"

class Group;
class Options;

namespace Morvane::Link {

class HubEnd {
  public:
    using FrameCallback = CallbackHandle<CallbackBuffer1<MssgBuf*>>;
    // Buffers Send keeps waiting for the layer, both kinds together.
    static constexpr uint32_t kDefaultSendBound = 4096;

    // The layer's timers run under the given manager; it is addressed to the
    // remote and loaded as Reload says.
    // dfoe: a DFOE layer below the link layer, addressed to the remote's
    // device id for its rx-only messages.
    // encryption: the encryption layer and session controller.
    HubEnd(Timer::Manager* timers, uint16_t remote_address, const Group* overlay = nullptr,
           bool dfoe = false, uint32_t remote_did = 0, bool encryption = false);
    ~HubEnd();
    HubEnd(const HubEnd&) = delete;
    HubEnd& operator=(const HubEnd&) = delete;

    // Reloads the layer from an "LL" group holding "ll_open_active" 0 and then
    // the overlay's keys (an overlay may set "ll_open_active" too).
    void Reload(const Group* overlay = nullptr);

    void SetDeliverCallback(const FrameCallback& deliver) { m_top.m_deliver = deliver; }
    void SetSendCallback(const FrameCallback& send) { m_bottom.m_send = send; }

    // A frame from the remote; the layer takes it.
    void Receive(MssgBuf* frame);
    // Pulls up to budget frames for the remote into the send callback; the
    // number pulled.
    uint32_t Pump(uint32_t budget);
    // Queues hub traffic for the remote. Takes the buffer either way; false
    // when the queue was full and the buffer was released. A buffer still
    // linked into another queue is refused (false, counted) and left alone.
    bool Send(MssgBuf* buffer);

    void SetSendBound(uint32_t bound) { m_top.m_bound = bound; }
    uint32_t GetSendBound() const { return m_top.m_bound; }
    uint32_t GetSendDrops() const { return m_top.m_drops; }
    // Buffers queued by Send and not yet pulled, both kinds.
    uint32_t Queued() const { return m_top.m_reliable.Count() + m_top.m_unreliable.Count(); }

    Layer& GetLayer() { return m_layer; }

    // Null without DFOE.
    DfoeLayer* GetDfoe() { return m_dfoe.get(); }
    FeaturesMapNode* GetFeaturesRoot() { return m_features_root.get(); }
    // The hub's options to the DFOE layer; false without DFOE or when the
    // layer refuses them.
    bool ReloadDfoe(Options* options);
    // The remote entered or left the network: both DFOE controllers hear it.
    void OnRemoteAcquired();
    void OnRemoteOutOfNetwork();

    // Null without encryption.
    EncLayer* GetEncLayer() { return m_enc.get(); }
    V3EncryptionSessionController* GetEncController() { return m_controller.get(); }
    // The hub's "ENC" group to the encryption layer and the controller; false
    // without encryption or when either refuses it.
    bool ReloadEncryption(Group* group);

  private:
    class Top : public Protocol {
      public:
        Top();
        ~Top() override;
        // To the encryption layer above when there is one, else the deliver
        // callback.
        bool PushUp(MssgBuf* buffer) override;
        // From the encryption layer: queued, or false (the caller's) when full.
        bool PushDown(MssgBuf* buffer) override;
        bool CanPushDown(MssgBuf* buffer) override;
        MssgBuf* PullDown(void* request) override;
        bool Queue(MssgBuf* buffer);

        FrameCallback m_deliver;
        MssgQueue m_reliable;
        MssgQueue m_unreliable;
        uint32_t m_bound = kDefaultSendBound;
        uint32_t m_drops = 0;
        // Stamps each queued buffer (in m_context, this layer's word while it
        // holds the buffer) so the older head goes first.
        uint32_t m_next_stamp = 0;
    };

    // The layer's lower neighbour: anything pushed down goes to the remote.
    class Bottom : public Protocol {
      public:
        Bottom() : Protocol("HubEnd bottom") {}
        bool PushDown(MssgBuf* buffer) override;

        FrameCallback m_send;
    };

    // Above the encryption layer: hands what it deciphered to deliver.
    class Above : public Protocol {
      public:
        Above() : Protocol("HubEnd above") {}
        bool PushUp(MssgBuf* buffer) override;

        FrameCallback* m_deliver = nullptr;
    };

    // The neighbours outlive the layer: its destruction may still reach them.
    Top m_top;
    Bottom m_bottom;
    Above m_above;
    std::unique_ptr<FeaturesMapNode> m_features_root;
    std::unique_ptr<DfoeLayer> m_dfoe;
    std::unique_ptr<V3EncryptionSessionController> m_controller;
    std::unique_ptr<EncLayer> m_enc;
    Layer m_layer;
    // The layer pulled from and handed received frames: the controller, else
    // the DFOE layer when there is one, else the link layer.
    Protocol* m_below_link;
};

}  // namespace Morvane::Link
