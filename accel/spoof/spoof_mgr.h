// Morvane::SpoofMgr: the TCP spoofing manager of the satellite column.
//
// A TCP connection between a LAN host (the local client) and a host beyond
// the satellite (the far host) is split: this spoofer acknowledges the local
// client itself and carries the connection as a session, named by a
// connection id (CID), to the spoofer at the far end (the remote peer), which
// does the same the other way. The manager is symmetric: the hub's peer is
// another instance.
//
// Two instances per column: mode 0 ("Spoof") sees the IP path's packets
// (VLAN word, EtherType, IPv4 header at offset 4), mode 1 ("L2Spoof") the
// layer-2 path's Ethernet frames (IPv4 header at offset 14). Every buffer
// tells its layout by its Ethernet-frame flag.
//
// Segments across the satellite carry the sender's transmit CID in their TCP
// checksum field (0..0xFFF3), or a marker for a pass-through reset (0xFFFF)
// or keepalive (0xFFFE); the first IPv4 byte 0x8a marks a compressed segment
// and 0x89 a 10-byte compressed acknowledgement. Bytes from either side are
// checked against their own header lengths before anything behind them is
// read.
//
// Buffers: PushUp and PushDown answering true took the buffer; false leaves
// it with the caller. Event-loop thread only.
#pragma once

#include <cstdint>

#include "accel/flow/flow_tables.h"
#include "accel/spoof/spoof_session.h"
#include "accel/spoof/spoof_timer.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/dlist.h"
#include "foundation/core/filter.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/pointer_index.h"
#include "foundation/core/probe_table.h"
#include "foundation/core/protocol.h"
#include "foundation/core/range_set.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/options/options_requester.h"
#include "foundation/options/param_set.h"
#include "link/features_controller.h"

class Group;
class Options;
class ZlibCompress;
struct ICMP_mtu_exceeded;

namespace Demand {
// The stack manager's query of one service level's waiting bytes.
struct ServiceLevelDepthQuery {
    uint32_t m_service_level = 0;
    uint32_t m_depth = 0;
};
}  // namespace Demand

namespace Morvane {

// Buffer flags the spoofer reads and writes.
inline constexpr uint32_t kSpoofFlagPassThru = 0x1;
inline constexpr uint32_t kSpoofFlagStarOnly = 0x100;
inline constexpr uint32_t kSpoofFlagAccelerate = 0x200;
inline constexpr uint32_t kSpoofFlagFrame = 0x800;

// The checksum-field values across the satellite.
inline constexpr uint16_t kSpoofMaxCid = 0xFFF3;
inline constexpr uint16_t kSpoofKeepaliveMarker = 0xFFFE;
inline constexpr uint16_t kSpoofResetMarker = 0xFFFF;
// First IPv4 bytes of the peer's special forms.
inline constexpr uint8_t kSpoofCompressedMark = 0x8a;
inline constexpr uint8_t kSpoofDegenerateAckMark = 0x89;
inline constexpr uint32_t kSpoofDegenerateAckLength = 10;

inline constexpr int kServiceLevelQueues = 64;

struct ServiceLevelQueue {
    ServiceLevelQueue() = default;
    // Unregisters every session (lists only), releases the bypass packets.
    ~ServiceLevelQueue();
    ServiceLevelQueue(const ServiceLevelQueue&) = delete;
    ServiceLevelQueue& operator=(const ServiceLevelQueue&) = delete;

    uint32_t m_demand = 0;
    MssgQueue m_bypass_packets{"ServiceLevelQueue::m_bypass_packets"};
    Dlist<SpoofSession*> m_sessions;
    uint8_t m_open = 1;
    // When the level last closed; read when it serves again (probes only).
    uint32_t m_closed_at = 0;
    uint8_t m_closed_counted = 0;
};

// The reset cause codes.
enum SpoofCause : uint32_t {
    kCauseUndefined = 10101,
    kCauseEmergencyMemory = 10102,
    kCauseKilledByConsole = 10103,
    kCauseUnexpectedLocalSynAck = 10104,
    kCauseUnexpectedRemoteSynAck = 10105,
    kCauseFakeSynAckFailed = 10106,
    kCauseRemoteOutOfOrder = 10107,
    kCauseChopFailed = 10108,
    kCauseNewSessionInCid = 10109,
    kCauseDifferentRxCid = 10110,
    kCauseResetFromLocal = 10111,
    kCauseSynAckMismatch = 10112,
    kCauseUnexpectedPacket = 10113,
    kCauseBadSynAck = 10114,
    kCauseRemoteAckOutOfWindow = 10115,
    kCauseRemoteAckOutOfWindowDc = 10116,
    kCauseReassembleFailed = 10117,
    kCauseRetryLimit = 10118,
    kCauseReap = 10119,
    kCauseAddTrailerFailed = 10120,
    kCauseSynIdle = 10121,
    kCauseRetxBufferFailed = 10122,
    kCauseEnd = 10123,
};

// The name of a cause code; "Undefined error code" outside the table.
const char* SpoofCauseName(uint32_t code);
// method 0: empty; 1 or 3: the code as "%u"; any other: "%s:%s", the code's
// name and the formatted detail.
Morvane::string MakeResetCause(int method, uint32_t code, const char* detail, ...)
    __attribute__((format(printf, 3, 4)));

// Cuts a queued segment into pieces of at most size payload bytes, in place
// in its queue: after max_pieces pieces the next one takes all the rest, so
// there are at most max_pieces + 1. The pieces carry new IPv4 checksums; the
// TCP checksums are the sender's. On success first is the first piece (the
// segment itself when it needed no cut) and pieces their number.
bool ChopTcpPacket(const char* owner, MssgBuf* buffer, uint32_t size, MssgQueue* queue,
                   Morvane::string* error, int max_pieces, MssgBuf** first, uint32_t* pieces);

class SpoofMgr;
// The console registry's handler: context is the SpoofMgr.
int SpoofConsoleCommand(void* context, Writable* session, int argc, const char* const argv[]);

class SpoofMgr : public Protocol, public FeaturesRequester, public OptionsRequester {
  public:
    enum Option : int {
        kDebugLevel = 0,
        kProbeSlqTimeoutMs,
        kAccelConnect,
        kAccelPort,
        kPassthru,
        kOosBufferSize,
        kCfgOosBufferSize,
        kKeepaliveTimeoutMs,
        kRetxBufferSize,
        kPeerRetxBufferSize,
        kFwdAckMsTimeout,
        kFakeAckMsTimeout,
        kWindowChopMsTimeout,
        kFadeTimeout,
        kReapTimeout,
        kZombieTimeout,
        kSynTimeout,
        kMaxSessions,
        kCompressAcks,
        kTimeout,
        kDefaultMaxMss,
        kMergeOn,
        kCompressionOn,
        kOptimizationBufRefcountOn,
        kCompressionThreshold,
        kMaxCompressionFail,
        kRateControlOn,
        kMaxCompressionSessions,
        kCpuMonitorOn,
        kCpuBusyThreshold,
        kSlqBypassMssgQueueMaxDepth,
        kEthertype,
        kSwallowLocalResetOnIdleCount,
        kErrorReportMethod,
        kAllowedTcpOptions,
        kCongestionWindowAlgo,
        kRateFactor,
        kStopRetxTimer,
        kRetxTimerDiv,
        kWindowFactor,
        kWindowThreshold,
        kThrottleFactor,
        kThrottleEnabled,
        kAccelMss,
        kOptionCount
    };
    enum Counter : int {
        SessionCount = 0,
        RxOutOfOrder,
        RxBadAckFromlocal,
        SenseRemoteOutOfSequence,
        RetxBufferWithoutPassthru,
        RetxBufferWithPassthru,
        SessionLimitExceeded,
        ResetFromRemotePeer,
        ResetFromLocalClient,
        VerifyResetFromLocalClient,
        IgnoreResetFromLocalClient,
        LocalResetPassthru,
        RemoteResetPassthru,
        LocalKAPassthru,
        RemoteKAPassthru,
        DropUnknownPassthruFromRemote,
        RecycleReset,
        CidRecycleReset,
        Reaped,
        SynIdleReaped,
        MemoryThrashReaped,
        Faded,
        RessurectedLocalPacket,
        RessurectedRemotePacket,
        RetxLimitExceeded,
        BadSynAck,
        UnexpectedSynAck,
        FwdKeepaliveToRemote,
        FwdKeepaliveToLocal,
        KeepaliveExpire,
        ConsumeEmptyAck,
        RxCompressedAck,
        OutOfWindowInOOS,
        HoleInOOS,
        RemoteNotReady,
        LLRejectedPushRemote,
        RXLocalOutOfWindow,
        RXLocalDuplicate,
        ChopModeEntered,
        ChopModeEnded,
        NumPacketsChopped,
        NumPacketsMtuChopped,
        NumICMP_mtu_exceeded,
        NumChecksumFailed,
        NumOosBytes,
        NumTCPMsgs,
        NumTCPMsgsCompressed,
        NumTCPMsgsReduced,
        NumTCPBytes,
        NumTCPBytesCompressed,
        NumTCPBytesReduced,
        NumSwitchToUncompressible,
        NumCompressFailure,
        NumCompressSuccess,
        NumCompressedSessions,
        NumSessionRemoved,
        NumResetSwallow,
        NumBypassDown,
        NumBypassUp,
        NumStopRetx,
        NumSlChangeCount,
        LowMemoryCount,
        ConfiguredRate,
        ClientWindow,
        PeerWindow,
        ClientReTxBufferSize,
        ClientCongestionWindow,
        NumClientZeroWindow,
        NumClientSmallerWindow,
        TotalReTxPackets,
        TotalDemand,
        kCounterCount
    };

    using SlSendNotification = CallbackHandle<CallbackBuffer1<unsigned int>>;
    using SlChangeCheck = CallbackHandle<CallbackBuffer3<int, unsigned int, bool&>>;

    // The place numbers that open each cause detail's "(%d)".
    enum Place : int {
        kPlaceCidRecycle = 1,
        kPlaceRecycle = 2,
        kPlaceSynIdle = 3,
        kPlaceReap = 4,
        kPlaceConsole = 5,
        kPlaceLocalReset = 6,
        kPlaceLocalBadSynAck = 7,
        kPlaceLocalUnexpectedSynAck = 8,
        kPlaceFakeSynAck = 9,
        kPlaceSynAckMismatch = 10,
        kPlaceUnexpectedPacket = 11,
        kPlaceRemoteAckOutOfWindow = 12,
        kPlaceRemoteAckOutOfWindowDc = 13,
        kPlaceReassemble = 14,
        kPlaceRemoteRetxBuffer = 15,
        kPlaceRemoteSynRetxBuffer = 16,
        kPlaceRemoteBadSynAck = 17,
        kPlaceMtuCutSize = 18,
        kPlaceMtuCut = 19,
        kPlaceWindowCutSize = 20,
        kPlaceWindowCut = 21,
        kPlaceRetransmitMtuCutSize = 22,
        kPlaceRetransmitMtuCut = 23,
        kPlaceRetransmitWindowCut = 24,
        kPlaceCorrupted = 25,
        kPlaceRetryLimit = 26,
        kPlaceRemoteUnexpectedSynAck = 27,
        kPlaceAddTrailer = 28,
        kPlaceDecompressedRetx = 29,
        kPlaceDecompressedRetxLast = 30,
    };

    explicit SpoofMgr(uint8_t mode);
    ~SpoofMgr() override;

    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;
    virtual uint32_t ReportDemand(void* first_ignored, void* second_ignored, uint32_t* first,
                                  uint32_t* packets);
    void FeaturesUpdated() override;
    void OptionsUpdated(::Options* options) override;

    // Wiring and configuration.
    void SetTimerManager(Timer::Manager* manager);
    void DisableCompression();
    void SetL2MaxMss(uint16_t mss);
    bool IsCompressionOn() const { return m_compression_switch != 0; }
    void SetCompressionOn(bool on);
    bool Reload(Group* group);
    uint32_t SessionsCreated() const { return m_sessions_created; }
    uint32_t SessionsDestroyed() const { return m_sessions_destroyed; }
    void SetSlChangeCheck(SlChangeCheck check) { m_sl_change_check = std::move(check); }
    void SetSlSendNotification(SlSendNotification n) { m_sl_send_notification = std::move(n); }

    // Helpers.
    // Announces the spoofing features to the process-wide controller, once
    // per process whatever the number of calls.
    static void RegisterFeatures();
    // The four features into a map.
    static void AddFeatures(FeaturesMapNode& map);
    void OnIcmpMtuExceeded(ICMP_mtu_exceeded* report);
    int AllocateTxCid();
    void CopyLinkPrefix(SpoofLinkRecord* out, const MssgBuf* buffer) const;
    // The m_vlan that CopyLinkPrefix gives, without the copy.
    static uint32_t LinkVlanOf(const MssgBuf* buffer) {
        if (buffer->m_flags & kSpoofFlagFrame) return buffer->m_vlan_word;
        return buffer->m_length >= 2 ? LoadBe16(buffer->Data()) & 0xFFFu : 0;
    }
    uint32_t TotalOosPackets() const;
    // Resizes the two compression scratch buffers all instances share.
    void ResizeCompressionBuffers();
    static uint8_t* CompressionBuffer(int which);
    static uint32_t CompressionBufferSize(int which);
    // The one deflater of the process, shared by every manager.
    static ZlibCompress& Compressor();
    // The CPU load in percent that decides whether a pass may deflate; tests
    // put a reader of their own (null: the process's CPU monitor).
    using CpuLoadReader = int (*)();
    static void SetCpuLoadReader(CpuLoadReader reader);
    static int CpuLoad();

    // Sessions and their tables.
    SpoofSession* FindLocalSession(uint32_t now, bool may_create, MssgBuf* buffer, uint8_t* ip,
                                   uint8_t* tcp);
    CidTable::Node* FindRemoteSession(uint32_t now, uint32_t cid, MssgBuf* buffer, uint8_t* ip,
                                      uint8_t* tcp);
    SpoofSession* CreateLocalSession(uint32_t now, const SpoofLinkRecord& link, uint8_t* ip,
                                     uint8_t* tcp, MssgBuf* buffer);
    SpoofSession* CreateRemoteSession(uint32_t now, const SpoofLinkRecord& link, uint8_t* ip,
                                      uint8_t* tcp, MssgBuf* buffer);
    FlowTable::Node* InsertLocalSession(uint32_t now, const SpoofLinkRecord& link,
                                        const AddrPrtSession& key, uint8_t* ip, uint8_t* tcp,
                                        MssgBuf* buffer);
    CidTable::Node* InsertRemoteSession(uint32_t now, uint32_t cid, const SpoofLinkRecord& link,
                                        const AddrPrtSession& key, uint8_t* ip, uint8_t* tcp,
                                        MssgBuf* buffer);
    SpoofSession* AllocSession(uint32_t now, const SpoofLinkRecord& link);
    void DeleteSession(SpoofSession* session);

    // Cleans the options of a SYN in place: kinds off the allowed list become
    // NOPs, an MSS above the limit is lowered. Bit 1 of the result: an MSS
    // was seen (into mss); bit 2: a window scale was seen (into shift).
    int FilterTcpOptions(uint8_t* tcp, uint16_t mss_limit, uint16_t* mss, uint8_t* shift);
    bool IsAllowedTcpOption(int kind) const;
    // The initial sequence number of an accelerated connect's SYN-ACK, drawn
    // per session so that no LAN host can guess another's connection and
    // inject into it; false when no random bytes can be had. Tests fix it.
    bool AcceleratedIsn(uint32_t* isn);
    void FixAcceleratedIsn(bool fixed, uint32_t value = kFixedAcceleratedIsn);
    static constexpr uint32_t kFixedAcceleratedIsn = 123456;
    // Takes a LAN host's data, SYN or FIN into m_oos (lowest sequence first)
    // so that it can be acknowledged at once. 1 taken, -1 forwarded as a
    // keepalive, 0 refused (the caller keeps the buffer).
    int BufferInOrder(uint32_t now, SpoofSession* session, MssgBuf* buffer, uint8_t* ip,
                      uint8_t* tcp, uint32_t payload);

    // The segment state machines that later layers of this manager build.
    bool ProcessLocalPacket(uint32_t now, SpoofSession* session, MssgBuf* buffer, uint8_t* ip,
                            uint8_t* tcp);
    bool ProcessRemotePacket(uint32_t now, CidTable::Node* entry, MssgBuf* buffer, uint8_t* ip,
                             uint8_t* tcp, bool compressed);
    bool ProcessRemoteDegenerateCompressed(uint32_t now, MssgBuf* buffer);
    // The acknowledgement part of a 10-byte compressed acknowledgement.
    void ApplyDegenerateAck(uint32_t now, SpoofSession* session, const uint8_t* message);
    // Merges, and deflates where allowed, the in-order run of m_oos that ends
    // with newest (just queued) once it reaches the threshold.
    void OosCompress(uint32_t now, SpoofSession* session, MssgBuf* newest, uint8_t* tcp);
    // Takes a piece of a peer's compressed trunk; with the last piece the
    // trunk is inflated and its segments go to the retransmission queue.
    // False: not taken (the caller keeps the buffer and resets the session).
    bool DecompressRemote(uint32_t now, SpoofSession* session, MssgBuf* buffer, uint8_t* ip,
                          uint8_t* tcp);

    // Retransmission toward the local client. RetxBuffer takes an in-order
    // segment of the far host onto m_retx_queue and sends what the window
    // allows: true taken (queued, or released by a reset it caused), false
    // refused (the caller keeps it; the reason is the last failure cause).
    bool RetxBuffer(uint32_t now, SpoofSession* session, MssgBuf* buffer, uint8_t* ip,
                    uint8_t* tcp);
    void Retransmit(uint32_t now, SpoofSession* session, MssgBuf* first, bool probe);
    void FlushRetx(uint32_t now, SpoofSession* session);
    void StartRetxTimer(uint32_t now, SpoofSession* session);
    void PurgeRetx(SpoofSession* session);
    void AdjustClientRetxBuffer(SpoofSession* session);
    // The back-off interval of a retransmission count (0..5).
    uint32_t RetxInterval(const SpoofSession* session, uint32_t count) const;

    // Timers.
    void SetSynIdleTimer(uint32_t now, SpoofSession* session);
    void SetIdleTimer(uint32_t now, SpoofSession* session);
    void SetFadeTimer(uint32_t now, SpoofSession* session);
    void SetReapTimer(uint32_t now, SpoofSession* session);
    void SetZombieTimer(uint32_t now, SpoofSession* session);
    void fwd_ack_timer_cb(SpoofTimer::Context* context);
    void retx_timer_cb(SpoofTimer::Context* context);
    void fake_ack_timer_cb(SpoofTimer::Context* context);
    void stall_timer_cb(SpoofTimer::Context* context);
    void overshot_timer_cb(SpoofTimer::Context* context);
    void probe_slq_timer_cb(SpoofTimer::Context* context);
    void ProcessSessionTimeout(SpoofTimer::Context* context);

    // Segments made for the local client, resets and teardown.
    uint16_t AdvertisedWindow(SpoofSession* session, bool throttle, bool raw);
    void SetRcvWindowShift(SpoofSession* session);
    void SendLocalAck(SpoofSession* session, bool force);
    void ScheduleFakeAck(uint32_t now, SpoofSession* session);
    MssgBuf* MakeFakeSynAck(SpoofSession* session);
    bool InsertTcpOption(int selector, uint32_t value, MssgBuf* buffer, uint8_t* ip, uint8_t* tcp);
    bool BuildResetSegment(const SpoofLinkRecord& prefix, uint8_t* templates, const char* cause,
                           uint32_t cause_length, MssgBuf* buffer);
    void SendLocalRst(SpoofSession* session);
    void KillSession(uint32_t now, SpoofSession* session, const char* reason,
                     const Morvane::string& cause);
    void AddFins(uint32_t now, SpoofSession* session, uint8_t bits);
    void SetFins(uint32_t now, SpoofSession* session, uint8_t bits);
    void DestroySession(SpoofSession* session);
    void KillAllSessions();
    void TraceSession(int level, const uint8_t* ip, const uint8_t* tcp, SpoofSession* session);
    // Stops the forward-ACK timer and drops the held acknowledgement.
    void ClearFwdAckTimer(SpoofSession* session);

    // Service-level queues, demand and rate.
    void DoSendRemote(uint32_t now, uint32_t service_level);
    void KickSession(uint32_t now, SpoofSession* session);
    void RegisterSession(ServiceLevelQueue* queue, SpoofSession* session);
    void UnregisterSession(ServiceLevelQueue* queue, SpoofSession* session);
    void PushRemoteSlq(uint32_t now, uint32_t service_level, MssgBuf* buffer);
    void ResumeServiceLevel(uint32_t service_level);
    bool TryPushRemote(MssgBuf* buffer);
    void CountLevelClosed(ServiceLevelQueue& queue, uint32_t now);
    void UpdateDemand(SpoofSession* session);
    // Spelled from the global namespace: Morvane has a Demand namespace of its
    // own, which would otherwise name another type wherever it is declared first.
    void AddSlqDepth(::Demand::ServiceLevelDepthQuery* query);
    // Moves the session to a service level's queue, keeping its registration.
    void SetServiceLevel(SpoofSession* session, uint32_t service_level, uint16_t virtual_remote);

    // Sending toward the remote peer.
    int SendRemote(uint32_t now, SpoofSession* session);
    void CheckIfNeedSendRemote(uint32_t now, SpoofSession* session);
    void SetFwdAckTimer(uint32_t now, SpoofSession* session, MssgBuf* buffer, uint8_t* tcp);
    bool SendFwdAck(uint32_t now, SpoofSession* session);
    // Sends the held forward acknowledgement at once when it frees a few
    // segments of what the peer may send.
    void ForwardAckIfPeerWaits(uint32_t now, SpoofSession* session, uint32_t ackno);
    void SendRemoteRst(SpoofSession* session);

    // Reads for the console and the tests.
    uint8_t GetMode() const { return m_mode; }
    ParamSet& Params() { return m_options; }
    ParamSet& Stats() { return m_counters; }
    MemberSet& Trace() { return m_trace; }
    void SetFilter(Filter* filter);
    Filter* GetFilter() const { return m_filter; }
    // The console's "spoof filter": the words after "filter".
    void FilterCommand(Writable& out, int argc, const char* const* argv);
    // The console's "spoof" command; argv[0] is the command's own word.
    int ConsoleCommand(Writable* session, int argc, const char* const argv[]);
    // One line per queued segment, lowest first; marked is starred.
    void DumpQueue(Writable& out, const MssgQueue& queue, const MssgBuf* marked);
    int32_t Option(int i) const { return m_options.GetInt(i); }
    int32_t Counter(int i) const { return m_counters.GetInt(i); }
    Dlist<SpoofSession*>& Sessions() { return m_sessions; }
    Dlist<SpoofSession*>& IdleSessions() { return m_idle_sessions; }
    FlowTable& Flows() { return m_flow_table; }
    // Whether a session holds the flow, keyed as a peer's segment keys it
    // (its own source first): the owner of a link end asks before it marks a
    // segment for this manager.
    bool HasFlow(const AddrPrtSession& key) const { return LookupFlow(key) != nullptr; }
    CidTable& Cids() { return m_cid_table; }
    Dlist<range_t<int>>& UsedCids() { return m_used_cids; }
    Dlist<range_t<int>>& AccelPorts() { return m_accel_ports; }
    Dlist<range_t<int>>& AllowedTcpOptions() { return m_allowed_tcp_options; }
    ServiceLevelQueue& Slq(uint32_t level) { return m_slqs[level % kServiceLevelQueues]; }
    SpoofTimerGroupSet& TimerSet() { return m_timer_set; }
    SpoofTimer& ProbeTimer() { return m_probe_slq_timer; }
    uint32_t& NextCidBase() { return m_next_cid_base; }
    uint32_t TotalDemandBytes() const { return m_total_demand; }
    uint32_t& RatePool() { return m_rate_pool; }
    uint32_t& RetransmittedPackets() { return m_retransmitted_packets; }
    uint32_t& BufferedBytes() { return m_buffered_bytes; }
    uint32_t& PacketTag() { return m_packet_tag; }
    uint16_t GetL2Mss() const { return m_l2_mss; }
    uint32_t CompressionHolders() const { return m_compression_holders; }
    const Morvane::string& LastFailureCause() const { return m_last_failure_cause; }

    // Where a transfer's time goes, for the goodput benchmarks. Kept beside
    // the counter table, not in it: the console and the hub never see them.
    struct GoodputProbes {
        uint32_t m_resent_on_timeout = 0;  // segments sent again toward the LAN: RETX expiry
        uint32_t m_resent_on_chop = 0;     // CHOP expiry
        uint32_t m_resent_fast = 0;        // the third duplicate acknowledgement
        uint32_t m_level_closes = 0;       // service levels closed by a refusal below
        uint64_t m_level_closed_ms = 0;    // summed time levels stayed closed
        uint32_t m_fwd_acks = 0;           // forward acknowledgements sent
        uint64_t m_fwd_ack_held_ms = 0;    // summed time from the first held to its send
        uint32_t m_rate_refusals = 0;      // sends the rate control halted
        uint32_t m_oos_high_bytes = 0;     // the buffered bytes' high-water mark
    };
    const GoodputProbes& Probes() const { return m_probes; }

  private:
    static void ResetOptions(ParamSet* set, void* context);
    static void ResetCounters(ParamSet* set, void* context);

    // Trace helpers: nothing is formatted while the channel is empty or the
    // filter refuses the session (null session: no filter applies).
    bool Tracing(SpoofSession* session) const;
    void TraceAt(int level, SpoofSession* session, const char* fmt, ...)
        __attribute__((format(printf, 4, 5)));
    void TraceLine(int level, SpoofSession* session);

    uint32_t IpOffset(const MssgBuf* buffer) const;
    uint32_t PrefixLength() const { return m_mode == 1 ? 14u : 4u; }
    // The segment's IPv4 and TCP headers when both header lengths are at
    // least 5 words and lie inside total and the buffer; total is the length
    // the segment stands on. Only the peer marks a header as compressed.
    bool LocateSegment(MssgBuf* buffer, uint32_t ip_offset, uint32_t total, bool from_peer,
                       uint8_t** ip, uint8_t** tcp) const;
    bool PassUp(MssgBuf* buffer);
    void RepairLength(MssgBuf* buffer, uint8_t* ip);
    void BindTimers(SpoofSession* session);
    void InitSession(SpoofSession* session, const SpoofLinkRecord& link);
    void WriteL2Addresses(SpoofSession* session, const uint8_t* frame, bool from_local);
    void FillTemplates(SpoofSession* session, const uint8_t* ip, const uint8_t* tcp,
                       bool from_local);
    void FreeSessionRecord(SpoofSession* session);
    void ReturnCompressionRight(SpoofSession* session);
    void ReturnReservedRate(SpoofSession* session);
    void DropOos(SpoofSession* session);
    void DropRetxQueue(SpoofSession* session);
    void RemoveDemand(SpoofSession* session);
    void StopSessionTimers(SpoofSession* session);
    void StampBuilt(SpoofSession* session, MssgBuf* buffer);
    AddrPrtSession SessionKey(SpoofSession* session);
    void MirrorOos();
    // A queued segment's bytes as the buffered-byte count keeps them.
    uint32_t QueuedLength(const MssgBuf* buffer) const;
    bool ParseRangeOptions();
    void DumpSession(Writable& out, SpoofSession* session, bool detailed, bool demand, bool oos,
                     bool retx);
    // Local side pieces.
    bool LocalReset(uint32_t now, SpoofSession* session, MssgBuf* buffer, uint8_t* tcp);
    bool LocalSyn(uint32_t now, SpoofSession* session, MssgBuf* buffer, uint8_t* ip, uint8_t* tcp,
                  uint32_t payload);
    bool LocalData(uint32_t now, SpoofSession* session, MssgBuf* buffer, uint8_t* ip, uint8_t* tcp,
                   uint32_t payload);
    void LocalAckProgress(SpoofSession* session, uint32_t ack);
    bool AcceleratedConnect(uint32_t now, SpoofSession* session);
    // Remote side: the FIN acknowledgement and the compression right.
    void CheckRemoteFinAck(uint32_t now, SpoofSession* session, uint32_t ack);
    void YieldCompressionIfIdle(SpoofSession* session);
    // Retransmission pieces.
    bool FitsWindow(const SpoofSession* session, uint32_t seq, uint32_t payload) const;
    bool PassThrough(uint32_t now, SpoofSession* session, MssgBuf* buffer);
    void ResetForChop(uint32_t now, SpoofSession* session, const Morvane::string& cause);
    void DeliverLocal(SpoofSession* session, MssgBuf* clone);
    void CountChopped(SpoofSession* session, uint32_t pieces);

    // The tables keep the order a search would take; beside them an index
    // finds the one entry of a key without walking a bucket (keys are unique:
    // an entry is added only after its key was looked up and not found).
    // Should an index fail to grow, its table's bucket is walked instead.
    static uint32_t FlowKeyHash(const AddrPrtSession& key);
    // Each index slot holds what a find compares and returns, the flow's key
    // and its user or the CID's session (both fixed while the node is in its
    // table), so that a hit reads no node.
    struct FlowSlot {
        FlowTable::Node* key = nullptr;
        void* user = nullptr;
        uint32_t hash = 0;
        uint32_t vlan = 0;
        uint32_t addr_a = 0;
        uint32_t addr_b = 0;
        uint32_t ports = 0;  // port a above port b
    };
    struct CidSlot {
        CidTable::Node* key = nullptr;
        void* session = nullptr;
        uint32_t hash = 0;
        uint32_t cid = 0;
    };
    static FlowSlot FlowSlotOf(const AddrPrtSession& key);
    const FlowSlot* FindFlowSlot(const AddrPrtSession& key) const;
    const CidSlot* FindCidSlot(uint32_t cid) const;
    FlowTable::Node* LookupFlow(const AddrPrtSession& key) const;
    void* LookupFlowUser(const AddrPrtSession& key) const;
    void AddFlow(FlowTable::Node* node);
    void DeleteFlow(FlowTable::Node* node);
    CidTable::Node* LookupCid(uint32_t cid) const;
    void AddCid(CidTable::Node* node);
    void DeleteCid(CidTable::Node* node);

    uint8_t m_mode;
    Value m_option_values[kOptionCount];
    ParamSet m_options;
    Value m_counter_values[kCounterCount];
    ParamSet m_counters;
    MemberSet m_trace;
    Filter* m_filter = nullptr;
    bool m_isn_fixed = false;
    uint32_t m_fixed_isn = kFixedAcceleratedIsn;
    SlSendNotification m_sl_send_notification;
    SlChangeCheck m_sl_change_check;
    uint32_t m_next_cid_base = 0;
    Dlist<range_t<int>> m_used_cids;
    Dlist<range_t<int>> m_accel_ports;
    Dlist<range_t<int>> m_allowed_tcp_options;
    FlowTable m_flow_table;
    CidTable m_cid_table;
    ProbeTable<FlowSlot> m_flow_index;
    ProbeTable<CidSlot> m_cid_index;
    Dlist<SpoofSession*> m_sessions;
    Dlist<SpoofSession*> m_idle_sessions;
    uint16_t m_ip_identification = 0;
    ServiceLevelQueue m_slqs[kServiceLevelQueues];
    uint32_t m_compression_holders = 0;
    uint32_t m_total_demand = 0;
    uint32_t m_buffered_bytes = 0;
    uint32_t m_rate_pool = 0;
    uint32_t m_retransmitted_packets = 0;
    Morvane::string m_last_failure_cause;
    uint32_t m_packet_tag = 0;
    SpoofTimerGroupSet m_timer_set;
    SpoofTimer m_probe_slq_timer{"probe slq timer"};
    uint32_t m_sessions_created = 0;
    uint32_t m_sessions_destroyed = 0;
    uint8_t m_compression_switch = 1;
    uint16_t m_l2_mss = 0;
    GoodputProbes m_probes;
    uint32_t m_resent = 0;  // segments Retransmit sent a second time or more

    friend struct SpoofRateControl;
};

}  // namespace Morvane
