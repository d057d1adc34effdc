// Morvane::Sim::Hub: a hub that a remote's real drivers can acquire and run
// against under a simulated root, on a Timer::Manager.
//
// It plays the far side of the fpga module's nodes in the shared simulated
// module (finding or adding them): it injects the outbound on /dev/fpga-rx1
// (only while that node is open and the outbound is on), raises the
// start-of-frame and burst-time-plan request events, steps the TDMA transmit
// windows and reads back what the remote sent.
//
// TDMA: frame n starts at n x frame_ms. At its start the hub reads the bursts
// of the last window, raises start-of-frame, steps window 0 and sends the plan
// of sequence n + 2; each window period later (the transmit node's q/19,
// 20 ms until set) it reads the bursts and steps the next window; one window
// before the next frame it raises the burst-time-plan request, and at each
// frame start it takes the burst-event pages the remote handed over, as the
// firmware does once it has run them. While
// inviting, each plan offers the acquisition slot (the last one) to the DID
// with the acquisition correction; after accept_after responses that echo
// the correction of the plan answered, the remote is in the network: plans
// give it the first traffic_slots slots, and a zero correction first and
// then once a period, naming the inroute as the nominal carrier; the plan
// after each is a fake acquisition of the remote on that inroute
// (a zero correction, the acquisition slot its own), which makes the inroute
// its current carrier. Every period (a second) it sends the OOB information
// and the SI tables, whose frame and timeslot give the inroute carrier.
// Events are raised only on nodes a driver holds open.
//
// SCPC: every period the link maintenance (the remote's authorization, first
// out of the network, in it after accept_after keep-alives) and the SI tables,
// whose frame and timeslot give the return carrier.
//
// A control message on the outbound is one frame: FF FF 7F FC 00 00 and the
// XDR. Frames from the remote start with 10 bytes of transmit prefix (a
// TDMA burst's first word is its carrier word), the 2-byte demand word and
// the 6-byte OOB header. Acquisition responses, keep-alives, status and sync
// frames are the hub's; a frame whose address word has bit 15 clear is a
// mesh frame for another remote, logged (up to a bound) and not taken; any
// other frame goes to the link peer, which may also send frames to the
// remote's HDLC address. A mesh remote in the network hears, each period,
// an ARP update naming the settings' mesh peer. The TDMA transmit node's
// mismatch-discard writes are logged as the remote's driver makes them. The
// remote's status frames and, of those passed on, its NMS proxy frames are
// named in the log by their message type, up to a bound, and its ACM reports
// by their SNR, power headroom and counter group, up to the same bound. A
// frame listener hears each frame's start (TDMA) or each read of the return
// (SCPC), and a network listener the remote's entry and, at Reacquire, its
// loss. While the remote's TDMA modulator is muted (its tx-mute field set)
// its bursts and queued frames are lost, as on the air; the log names each
// change of the mute and of the remote between heard and silent periods.
//
// Scripting: a rule per message type (drop, delay, duplicate, reorder,
// truncate), a mutator that edits or refuses each message, Send of any
// message and of the mesh updates of the hub's group, mesh bursts on the
// second receive node (/dev/fpga-rx2, with the FPGA's status words at the
// trailer position) and the remote's own bursts looped back there, Reacquire, and the
// outbound switch with its listener (the root's outbound files follow it,
// which the simulated receivers read).
//
// Event-loop thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/core/ip_addr.h"
#include "foundation/core/trace.h"
#include "foundation/loop/timer.h"

class Message;

namespace Morvane {
struct SatArpEntry;
struct MeshRouteEntry;
}  // namespace Morvane

namespace Morvane::Sim {

class FpgaModule;
class FpgaRxNode;
class FpgaTdmaTxNode;
class FpgaStreamTxNode;
class FpgaEventNode;
class FpgaRcsMacNode;

struct HubSettings {
    enum Mode { kTdma, kScpc };

    Mode m_mode = kTdma;
    uint32_t m_did = 0;  // the remote's; 0: the local DID at Start
    uint32_t m_group = 1;
    uint16_t m_frame_id = 1;
    uint16_t m_hdlc = 0x0042;
    uint16_t m_vrid_min = 1;
    uint16_t m_vrid_max = 1;
    uint16_t m_vrid_any = 1;
    uint8_t m_si_version = 1;
    uint32_t m_frame_ms = 125;
    uint32_t m_timeslots = 100;  // at most kMaxTimeslots
    uint32_t m_symbol_rate = 1000000;
    uint32_t m_block_size = 2;
    // The TDMA inroute's centre frequency (sent in 100 Hz steps, also as the
    // superframe's centre): an L-band carrier below the transmitter's
    // band-select cutoff.
    uint32_t m_tdma_frequency_hz = 1250000000;
    // The C/N a timeslot's burst needs, as the TCT codes it: (value - 120) / 5
    // dB; 135 is 3 dB, unspread QPSK rate 1/2 with some margin.
    uint32_t m_threshold_cn = 135;
    // NCR ticks; carried by the acquisition timeslot type (the last
    // timeslot of a TDMA frame), from which the remote derives its
    // frame-start delay. 24 bits on the wire.
    uint32_t m_burst_offset = 270000;
    // The acquisition correction offered with each invitation.
    int32_t m_to = 0;
    int32_t m_fo = 0;
    int16_t m_po = 0;
    uint32_t m_accept_after = 2;
    uint32_t m_traffic_slots = 4;
    uint32_t m_period_ms = 1000;  // OOB information, SI tables, link maintenance
    // A remote in the network that the hub hears nothing from for this long
    // has left it: the hub invites again (0: never).
    uint32_t m_lost_after_ms = 0;
    int32_t m_scpc_tx_power = -100;  // tenths of dB
    int32_t m_scpc_max_tx_power = 50;
    // The SCPC return carrier the tables give: its frequency (sent in 100 Hz
    // steps), its KX4R code (1 to 8, of the block size) and modulation (0
    // BPSK, 1 QPSK, 2 8PSK), unspread.
    uint32_t m_scpc_frequency_hz = 1450000000;
    uint32_t m_scpc_fec = 3;
    uint32_t m_scpc_modulation = 1;
    // The hub network's address that the hub's IP end answers; 0: none.
    IpAddr m_ip_address;
    // A multicast stream of the hub network, sent on the outbound's multicast
    // channel: every period one UDP datagram to the group from each source
    // (0 or no sources: none). Written "0.0.0.0" and a comma-separated list.
    IpAddr m_multicast_group;
    std::vector<IpAddr> m_multicast_sources;
    // Another remote of the inroute group that the hub announces to a mesh
    // remote, each period while it is in the network: its satellite address
    // on VLAN 1 and its HDLC address. Either 0: none.
    IpAddr m_mesh_peer_address;
    uint16_t m_mesh_peer_hdlc = 0;

    static constexpr uint32_t kMaxTimeslots = 512;
    static constexpr size_t kMaxMulticastSources = 8;
};

// What the FPGA appends to a burst it hears on the second receiver: nine
// status words (receive status, frequency offset, slot, timing offset,
// four more and the CRC bit in bit 0 of the last).
struct MeshStatus {
    uint32_t m_words[9] = {0, 0, 1, 0, 0, 0, 0, 0, 1};
};
// Where the second receiver's bursts end and their status words stand,
// counted from the burst's first byte (its 2-byte receiver word).
struct MeshLayout {
    uint32_t m_burst_len = 98;
    uint32_t m_trailer_pos = 100;
};

// The hub file of a root, by board path, and its option group.
inline constexpr const char kSimHubFile[] = "/var/lib/simboard/hub/hub.opt";
inline constexpr const char kSimHubGroup[] = "HUB";
inline constexpr const char kSimHubLog[] = "/var/log/simboard/hub.log";

// The class name a message type is coded by, from the catalogue; null for a
// type no class has.
const char* MessageTypeName(int32_t type);
// "tdma" or "scpc".
const char* HubModeName(HubSettings::Mode mode);
// Reads group HUB of an option file over the defaults; false with a reason
// for a file that cannot be read or a value out of range.
bool LoadHubSettings(const std::string& path, HubSettings* settings, std::string* error);
// The option file text of the settings (group HUB, every key).
std::string HubSettingsText(const HubSettings& settings);

// Node paths the hub serves.
inline constexpr const char kHubOutboundNode[] = "/dev/fpga-rx1";
inline constexpr const char kHubRx2Node[] = "/dev/fpga-rx2";
inline constexpr const char kHubScpcBtpRxNode[] = "/dev/scpc-btp-rx";
inline constexpr const char kHubTdmaTxNode[] = "/dev/fpga-tx";
inline constexpr const char kHubScpcTxNode[] = "/dev/scpc-tx";
inline constexpr const char kHubHpqNode[] = "/dev/tx-hpq";
inline constexpr const char kHubSofNode[] = "/dev/tdma-tx_sof";
inline constexpr const char kHubBtpReqNode[] = "/dev/tdma-btp_req";
inline constexpr const char kHubRcsMacNode[] = "/dev/rcs-mac";

class Hub {
  public:
    enum Source { kBurst, kHpq, kScpcTx };
    enum Kind { kResponse, kKeepAlive, kStatus, kSync, kLink, kShort };

    // What the hub heard from the remote: the frame from its OOB header on.
    struct Heard {
        uint64_t m_at_ms = 0;  // since Start
        Source m_source = kBurst;
        Kind m_kind = kShort;
        uint16_t m_demand = 0;
        uint16_t m_address = 0;  // the header's address word
        uint32_t m_channel = 0;
        std::vector<uint8_t> m_body;  // after the OOB header
    };

    // Drop: not sent. Delay: sent m_value ms later. Duplicate: sent twice.
    // Reorder: held until the next message of its type, which goes first.
    // Truncate: the XDR cut to m_value bytes.
    struct Rule {
        enum Action { kDrop, kDelay, kDuplicate, kReorder, kTruncate };
        Action m_action = kDrop;
        uint32_t m_value = 0;  // delay ms, or the bytes a truncation keeps
        uint32_t m_count = 0;  // messages it applies to; 0: every one
    };

    using LinkPeer = std::function<void(const uint8_t* frame, size_t length)>;
    // Edits the message's XDR in place, or refuses it (false: not sent).
    using Mutator = std::function<bool(uint16_t type, std::vector<uint8_t>* xdr)>;
    using OutboundListener = std::function<void(bool on)>;
    // The hub's frame: a TDMA frame's start (after its plan went out), or
    // each SCPC read of the return.
    using FrameListener = std::function<void()>;
    // The remote entered (true) or left (false) the network as the hub sees it.
    using NetworkListener = std::function<void(bool in)>;

    // The frame header of every control message the hub sends.
    static constexpr uint8_t kControlHeader[6] = {0xFF, 0xFF, 0x7F, 0xFC, 0x00, 0x00};
    static constexpr uint32_t kResponseChannel = 0x7FF40000;
    static constexpr uint32_t kKeepAliveChannel = 0x7FF80000;
    static constexpr uint32_t kStatusChannel = 0x7FE40000;
    static constexpr uint32_t kSyncChannel = 0x7FD40000;
    // A remote's management message, passed on to the link peer unread.
    static constexpr uint32_t kNmsProxyChannel = 0x7FE80000;
    // A remote's ACM report (its SNR, power headroom and receive counters),
    // logged and passed on.
    static constexpr uint32_t kAcmReportChannel = 0x7FD80000;
    // Status and NMS proxy frames named in the log; the rest are only counted.
    static constexpr uint32_t kMessageLogLimit = 1000;
    // Transmit prefix, demand word, OOB header.
    static constexpr size_t kPrefixSize = 10;
    static constexpr size_t kHeaderOffset = kPrefixSize + 2;
    static constexpr size_t kBodyOffset = kHeaderOffset + 6;
    // The window period until the transmit node is told one.
    static constexpr uint32_t kDefaultWindowMs = 20;
    // NCR ticks per millisecond of the hub's 27 MHz clock.
    static constexpr uint64_t kNcrPerMs = 27000;
    // The timeslot types of the hub's TCT.
    static constexpr uint8_t kTrafficTimeslot = 0;
    static constexpr uint8_t kAcquisitionTimeslot = 1;
    // Heard frames kept, oldest dropped first.
    static constexpr size_t kHeardLimit = 4096;

    // log: where the hub writes its lines (may be null); not owned.
    Hub(Timer::Manager* timers, const HubSettings& settings, Writable* log = nullptr,
        FpgaModule* module = nullptr);
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    // Finds or adds the nodes and starts the first frame now. False with a
    // reason for settings out of range or a path holding another kind of node.
    bool Start(std::string* error);
    void Stop();
    bool Running() const { return m_running; }
    // New settings for the running hub, as a hub's operator changes its
    // carriers: the tables' settings (timeslots, symbol rate, block size,
    // burst offset, the TDMA frequency and C/N threshold, the SCPC carrier) go
    // out at once under a new SI version (the settings' own when it differs,
    // else the next), the rest apply from the next frame or period. What the remote has acquired by
    // (mode, DID, group, frame id, HDLC address, VR ids, frame length, period, the hub network's
    // address) cannot change in a run: false with a reason, nothing changed.
    bool Reconfigure(const HubSettings& settings, std::string* error);

    void SetLinkPeer(LinkPeer peer) { m_link_peer = std::move(peer); }
    void SetFrameListener(FrameListener listener) { m_frame_listener = std::move(listener); }
    void SetNetworkListener(NetworkListener listener) { m_network_listener = std::move(listener); }
    // A frame to the remote's HDLC address on the channel; false when the
    // outbound cannot carry it now.
    bool SendLinkFrame(uint32_t channel, const uint8_t* payload, size_t length);
    // A whole frame as given, its 6-byte header included (another address
    // than the remote's, as the hub's broadcasts use); false as above or for
    // a frame shorter than its header.
    bool SendFrame(const uint8_t* frame, size_t length);

    // Scripting.
    void SetRule(uint16_t type, const Rule& rule);
    // Every rule gone; a message held for reordering is sent.
    void ClearRules();
    void SetMutator(Mutator mutator) { m_mutator = std::move(mutator); }
    // Encodes and sends the message as the hub's own (the rules apply).
    bool Send(Message& message);
    // What a mesh remote hears of its inroute group: an ARP update (type
    // 1000), a mesh route update (1001) or a tx-mode update (1002) with the
    // group of the settings; false when the entries do not fit one message.
    bool SendArpUpdate(const std::vector<SatArpEntry>& entries);
    bool SendMeshRouteUpdate(const std::vector<MeshRouteEntry>& entries);
    bool SendTxmodeUpdate(const std::vector<uint16_t>& words);

    void SetMeshLayout(const MeshLayout& layout) { m_mesh_layout = layout; }
    // A burst of another remote heard on the second receive node (only while
    // a driver holds it open): the frame, from its address word on, cut or
    // padded to the burst length behind the receiver word, the status words
    // at the trailer position. False when the node is not open.
    bool SendMeshBurst(const std::vector<uint8_t>& frame, const MeshStatus& status = {});
    // The remote's own TDMA bursts heard back on the second receive node,
    // from their OOB header on, with the status given.
    void SetMeshLoopback(bool on, const MeshStatus& status = {}) {
        m_mesh_loopback = on;
        m_loopback_status = status;
    }
    uint32_t MeshBurstsSent() const { return m_mesh_bursts; }
    // Frames of the remote's return addressed to another remote.
    uint32_t MeshFramesHeard() const { return m_mesh_frames; }
    // Back to inviting: the remote must acquire again.
    void Reacquire();
    void SetOutbound(bool on);
    bool Outbound() const { return m_outbound; }
    void SetOutboundListener(OutboundListener listener) {
        m_outbound_listener = std::move(listener);
    }

    // What the remote sent, and what the hub made of it.
    const std::deque<Heard>& HeardFrames() const { return m_heard; }
    void ClearHeard() { m_heard.clear(); }
    // Reads one frame as it came from the node (prefix on). The node readers
    // call it; the fuzz target feeds it.
    void HearFrame(Source source, const uint8_t* frame, size_t length);

    bool InNetwork() const { return m_in_network; }
    // Whether the remote's modulator is muted (its TDMA tx-mute field, read
    // from the simulated root at each read of its bursts), and the frames its
    // muted transmitter sent that never reached the air.
    bool TransmitterMuted() const { return m_tx_muted; }
    uint32_t MutedFrames() const { return m_muted_frames; }
    uint32_t GoodEchoes() const { return m_good_echoes; }
    uint32_t BadEchoes() const { return m_bad_echoes; }
    uint32_t KeepAlives() const { return m_keep_alives; }
    // Status and NMS proxy frames heard.
    uint32_t MessageFrames() const { return m_message_frames; }
    uint32_t AcmReports() const { return m_acm_reports; }
    // Control messages injected, by type; and the frames the outbound could
    // not carry (node closed or outbound off).
    uint32_t SentOfType(uint16_t type) const;
    uint32_t Unsent() const { return m_unsent; }
    uint64_t ElapsedMs() const { return m_elapsed; }
    uint32_t Did() const { return m_did; }
    const HubSettings& Settings() const { return m_settings; }
    // The hub's 27 MHz clock at a time since Start.
    static uint64_t NcrAt(uint64_t ms) { return ms * kNcrPerMs; }

  private:
    class FrameTimer : public Timer::Oneshot {
      public:
        explicit FrameTimer(Hub* hub) : Oneshot("SimHub"), m_hub(hub) {}
        void OnTimeout(uint32_t now) override;
        Hub* m_hub;
    };
    struct Delayed {
        uint64_t m_due = 0;
        std::vector<uint8_t> m_frame;
    };

    bool FindNodes(std::string* error);
    void OnTimer(uint32_t now);
    void RunDue();
    void Arm();
    uint64_t NextDue() const;
    uint32_t WindowMs() const;

    void OnFrameStart();
    void OnWindow();
    void OnBtpRequest();
    void OnPeriod();
    void ReadTdma();
    // The remote's tx-mute field; false without a simulated root or field.
    bool ReadTxMute() const;
    void ReadScpc();

    void SendPlan(uint32_t sequence);
    void SendInfo();
    // The ARP update naming the settings' mesh peer, when there is one.
    void SendMeshPeer();
    void SendSiTables(uint32_t mode_type);
    void SendLinkMaintenance();
    // Encodes, scripts and injects one of the hub's messages.
    bool SendMessage(Message& message);
    bool Script(uint16_t type, std::vector<uint8_t> frame);
    bool Inject(const std::vector<uint8_t>& frame);
    void OnResponse(const Heard& heard);
    void LogMessageFrame(const char* what, const Heard& heard);
    void LogAcmReport(const Heard& heard);
    void LogMeshFrame(const Heard& heard, size_t length);
    void Join();
    void WriteOutboundFiles();
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    Timer::Manager* m_timers;
    HubSettings m_settings;
    Writable* m_log;
    FpgaModule* m_module;
    FrameTimer m_timer;
    bool m_running = false;
    uint32_t m_did = 0;

    FpgaRxNode* m_outbound_node = nullptr;
    FpgaRxNode* m_rx2_node = nullptr;
    FpgaTdmaTxNode* m_tdma_tx = nullptr;
    FpgaStreamTxNode* m_scpc_tx = nullptr;
    FpgaStreamTxNode* m_hpq = nullptr;
    FpgaEventNode* m_sof = nullptr;
    FpgaEventNode* m_btp_req = nullptr;
    FpgaRcsMacNode* m_rcs_mac = nullptr;

    // The second receiver.
    MeshLayout m_mesh_layout;
    bool m_mesh_loopback = false;
    MeshStatus m_loopback_status;
    uint32_t m_mesh_bursts = 0;
    // Mesh frames heard on the return (sent to another remote), and the
    // transmit node's mismatch-discard writes already logged.
    uint32_t m_mesh_frames = 0;
    size_t m_mismatch_logged = 0;

    // Time since Start, carried across the tick's wrap.
    uint64_t m_elapsed = 0;
    uint32_t m_last_tick = 0;
    // The schedule.
    uint64_t m_frame = 0;  // the current frame's number
    uint64_t m_frame_start = 0;
    uint32_t m_window = 0;  // the current window
    uint32_t m_window_ms = kDefaultWindowMs;
    uint64_t m_next_frame = 0;
    uint64_t m_next_window = 0;  // ~0: no more windows this frame
    uint64_t m_next_btp = 0;     // ~0: raised already
    uint64_t m_next_period = 0;
    uint64_t m_next_scpc_read = 0;

    // Acquisition.
    bool m_in_network = false;
    bool m_send_ucp = false;
    bool m_send_fake = false;  // the next plan is a fake acquisition
    uint64_t m_last_ucp = 0;
    uint32_t m_good_echoes = 0;
    uint32_t m_bad_echoes = 0;
    uint32_t m_keep_alives = 0;
    uint64_t m_last_heard = 0;  // hub time of the remote's last frame
    struct Invitation {
        uint16_t m_sequence;
        int32_t m_to;
        int32_t m_fo;
        int16_t m_po;
    };
    // The latest invitations, oldest first: only answers to these count.
    std::deque<Invitation> m_invited;
    static constexpr size_t kInvitationsKept = 64;

    // Scripting.
    std::map<uint16_t, Rule> m_rules;
    std::map<uint16_t, std::vector<uint8_t>> m_held;  // reordering, by type
    std::vector<Delayed> m_delayed;
    Mutator m_mutator;
    bool m_outbound = true;
    OutboundListener m_outbound_listener;
    LinkPeer m_link_peer;
    FrameListener m_frame_listener;
    NetworkListener m_network_listener;

    // The remote's muted transmitter: what it sent is lost, as on the air.
    bool m_tx_muted = false;
    uint32_t m_muted_frames = 0;
    // Frames heard since the last period, and whether the last period heard
    // none (only the change between hearing and silence is logged).
    uint32_t m_period_heard = 0;
    bool m_silent = false;

    std::deque<Heard> m_heard;
    // Link frames heard since the last period's log line.
    uint32_t m_period_links = 0;
    uint64_t m_period_link_bytes = 0;
    uint32_t m_message_frames = 0;
    uint32_t m_acm_reports = 0;
    std::map<uint16_t, uint32_t> m_sent;
    uint32_t m_unsent = 0;
};

// A log file the hub writes to: each write appended at once, nothing buffered.
class HubLogFile : public Writable {
  public:
    HubLogFile() = default;
    ~HubLogFile() override;
    // Opens (creating, mode 0644) the file for appending; false when it cannot.
    bool Open(const std::string& path);
    int Write(const char* buf, uint32_t len) override;

  private:
    int m_fd = -1;
};

}  // namespace Morvane::Sim
