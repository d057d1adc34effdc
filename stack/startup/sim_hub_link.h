// SimHubLink: the hub's end of the link session with the remote of a
// simulated hub, joined to that hub.
//
// The hub (platform/hub) stands below the link layers and only hands its link
// peer the frames it does not read itself; this piece puts a Link::HubEnd
// there, with the DFOE master and the encryption session master under its
// link layer, and joins the two:
//   - each frame the hub passes on goes into the end through Receive, once
//     a hub-side oobc layer has put the remote's segmented messages (its
//     features exchange answers travel so) back together;
//   - at each hub frame the end is pumped, and what it sends goes out on the
//     outbound (to the remote's HDLC address, or as addressed when another
//     address heads the frame);
//   - the remote's entry into the network and its loss, as the hub sees
//     them, reach the end's DFOE controllers;
//   - what the session delivers to the hub is counted and goes to the hub's
//     IP end (HubIpEnd), whose sink, when the hub file gives the hub network
//     an address ("ip_address" of HUB), is an echo responder on it; the IP
//     end's VLAN layer is loaded from the hub file's "VLAN" group, as the
//     remote's is from the options the hub pushes;
//   - in a run whose hub network is a namespace of its own (AttachTun), the
//     IP end's sink is the tun device there instead (HubTun, with the hub's
//     spoofer), and what the hub network routes to the tun goes back to the
//     remote through the IP end; the spoofer's refused service levels resume
//     at the hub frames that find room in the end's queue again;
//   - each change of the session's state is written to the hub's log;
//   - the hub network's multicast stream of the settings (HUB multicast_group
//     and multicast_sources) goes down through the IP end, every period one
//     UDP datagram from each source, on the outbound's multicast channel: a
//     UD frame to the multicast address, as every remote of the outbound
//     hears it;
//   - a management message of the remote that the oobc layer put back
//     together (the NMS proxy header heads it) is named in the hub's log by
//     its class and size, up to a bound, and goes no further;
//   - the hub's features map holds the spoofing features, as a hub that
//     accelerates TCP does; when the hub file's "DFOE" group has the master
//     run the features exchange, the log names each feature's state as the
//     remote's answer left it.
// The end is addressed to the hub's HDLC address and DID and reloaded from
// the hub file's options: "LL" over the passive default, the DFOE groups,
// and "ENC" (absent: no encryption). ReloadOptions hands the DFOE master the
// hub file's options again while the link runs, so a changed "RMT_" group
// goes to the remote as a new options version, as a hub's operator pushes
// one; the hub's log says which.
//
// The hub must outlive this object; destruction takes the listeners back.
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/core/trace.h"
#include "foundation/loop/timer.h"
#include "link/features_controller.h"
#include "link/hub_end.h"
#include "oob/oobc/oobc.h"
#include "platform/hub/sim_hub.h"
#include "stack/startup/hub_echo_responder.h"
#include "stack/startup/hub_ip_end.h"
#include "stack/startup/hub_tun.h"

class Options;

namespace Morvane {

class SimHubLink {
  public:
    // Frames the end may send at each hub frame.
    static constexpr uint32_t kPumpBudget = 32;
    // Hub network traffic waiting in the end's queue beyond which the tun's
    // is refused: about a second of the outbound at kPumpBudget a frame.
    static constexpr uint32_t kTunQueueRoom = 256;
    // How often at most the hub's log gives the tun's counters.
    static constexpr uint64_t kTunLogPeriodMs = 1000;
    // Reassembled management messages named in the log; the rest only counted.
    static constexpr uint32_t kReassembledLogLimit = Sim::Hub::kMessageLogLimit;

    // options: the hub file's (may be null: the defaults); log: the hub's
    // log (may be null). Neither is kept but the log.
    SimHubLink(Timer::Manager* timers, Sim::Hub* hub, Options* options, Writable* log);
    ~SimHubLink();
    SimHubLink(const SimHubLink&) = delete;
    SimHubLink& operator=(const SimHubLink&) = delete;

    Link::HubEnd& GetEnd() { return *m_end; }
    HubIpEnd& GetIpEnd() { return *m_ip; }
    // Null without a hub network address.
    HubEchoResponder* GetEchoResponder() { return m_echo.get(); }
    // Makes the tun device of that name in the namespace of that file the IP
    // end's sink, its spoofer loaded from the options' "SPOOF" group (options
    // may be null), the descriptor watched on the loop (null: nowhere). On
    // failure the reason is logged and traced and the sink stays as it was.
    bool AttachTun(const char* netns_path, const char* device, Options* options, EventLoop* loop);
    // Null while no tun is attached.
    HubTun* GetTun() { return m_tun.get(); }
    // The session's state as the hub's end sees it ("Established", ...).
    const char* SessionState();
    // The hub file's options read again (null: the defaults) to the DFOE
    // master, which pushes a new version when the remote's options in them
    // changed; logged either way. Not kept. False when the master refuses
    // them.
    bool ReloadOptions(Options* options);
    // The DFOE master's options version: the one it pushes.
    uint32_t OptionsVersion();
    // A line in the hub's log, stamped with the hub's time.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    uint32_t FramesIn() const { return m_frames_in; }
    uint32_t FramesOut() const { return m_frames_out; }
    // Frames the outbound could not carry.
    uint32_t Unsent() const { return m_unsent; }
    uint32_t Delivered() const { return m_delivered; }
    // Multicast datagrams the outbound took.
    uint32_t MulticastSent() const { return m_multicast_sent; }

    // The UDP port of the multicast stream, both ends.
    static constexpr uint16_t kMulticastPort = 5004;
    // The header of a multicast frame: the multicast address, a UD control word.
    static constexpr uint8_t kMulticastHeader[6] = {0xFF, 0xFD, 0xC1, 0x00, 0x00, 0x00};
    // Management messages the oobc layer reassembled.
    uint32_t Reassembled() const { return m_reassembled; }

  private:
    // Told when the master's features exchange ends: logs the states.
    class FeaturesWatch : public FeaturesRequester {
      public:
        explicit FeaturesWatch(SimHubLink* link) : m_link(link) {}
        void FeaturesUpdated() override;

      private:
        SimHubLink* m_link;
    };

    // Above the hub's oobc: what it passes up goes into the end.
    class EndFeed : public Protocol {
      public:
        explicit EndFeed(SimHubLink* link);
        bool PushUp(MssgBuf* buffer) override;

      private:
        SimHubLink* m_link;
    };

    void OnPeerFrame(const uint8_t* frame, size_t length);
    void OnHubFrame();
    void OnNetwork(bool in);
    void Send(MssgBuf* frame);
    void Deliver(MssgBuf* payload);
    void SendMulticastStream(uint64_t now);
    bool SendMulticastFrame(MssgBuf* frame);
    void NoteState();
    // xdr: the message behind its NMS proxy header.
    void NoteReassembled(const uint8_t* xdr, uint32_t length);
    void NoteTun(uint64_t now);

    Sim::Hub* m_hub;
    Timer::Manager* m_timers;
    Writable* m_log;
    // The end goes first: its callbacks reach the IP end.
    std::unique_ptr<HubEchoResponder> m_echo;
    std::unique_ptr<HubIpEnd> m_ip;
    std::unique_ptr<HubTun> m_tun;
    std::unique_ptr<Link::HubEnd> m_end;
    uint64_t m_ticked_ms = 0;
    EndFeed m_feed;
    oobc m_oobc;
    const char* m_last_state = nullptr;
    uint32_t m_frames_in = 0;
    uint32_t m_frames_out = 0;
    uint32_t m_unsent = 0;
    uint32_t m_delivered = 0;
    uint32_t m_multicast_sent = 0;
    uint32_t m_multicast_sequence = 0;
    uint64_t m_next_multicast_ms = 0;
    uint32_t m_reassembled = 0;
    uint64_t m_tun_noted_ms = 0;
    uint32_t m_tun_noted = 0;  // the tun's packets and drops at the last log line
    // After the end: it leaves the master before the master goes.
    FeaturesWatch m_features_watch;
};

}  // namespace Morvane
