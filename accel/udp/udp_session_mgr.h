// Morvane::UdpSessionMgr: the UDP branch of the satellite column's IPv4 layer,
// which replaces the IPv4/UDP (and IPv4/UDP/RTP) headers of small datagrams
// by a short header naming a per-flow context (a CID) and rebuilds them when
// they come back from the satellite; it can also deflate UDP payloads
// through its own CompressionLayer.
//
// Packets across the satellite, told apart by the byte at the IP position
// (offset 4 behind the stack prefix): high nibble 4 a plain IPv4 datagram,
// 10 an RTP full header, 11 a UDP full header (the uncompressed packet with
// the CID word in the UDP length field), 0x90 a compressed UDP and 0x92 a
// compressed RTP packet. The CID word holds the sender's 3-bit packet
// sequence over its 13-bit transmit CID; a receive CID means something only
// with the link id (the far modem's id) it came from.
//
// Entries stand for local flows (one flow key each) and own the sessions:
// one UdpHdrCompSession for a plain flow, one RtpSession per SSRC for an RTP
// flow (rtp_session.h). Entries and RTP sessions age out on their timers,
// children of the manager's timer group.
//
// Buffers: true from PushUp, PushDown and the entry and session operations
// means the buffer was taken; false leaves it to the caller. Fields of a
// received packet are read only when the packet holds them. Event-loop
// thread only.
#pragma once

#include <cstdint>

#include "accel/flow/flow_tables.h"
#include "accel/udp/compression_layer.h"
#include "foundation/core/dlist.h"
#include "foundation/core/protocol.h"
#include "foundation/core/range_set.h"
#include "foundation/core/trace.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"

class MssgBuf;
class Options;
class Writable;

namespace Morvane {

class UdpSessionMgr;
class UdpSession;

// The pass-through mark of a buffer's flags word.
inline constexpr uint32_t kUdpFlagPassThru = 0x1;
inline constexpr uint8_t kUdpCompressedMark = 0x90;
inline constexpr uint8_t kRtpCompressedMark = 0x92;
inline constexpr uint8_t kRtpFullHeaderNibble = 10;
inline constexpr uint8_t kUdpFullHeaderNibble = 11;
inline constexpr int kUdpMaxCid = 8191;
// Range of a delta that the delta code carries.
inline constexpr int32_t kDeltaMin = -16384;
inline constexpr int32_t kDeltaMax = 4194303;

// The delta code: writes 1 to 3 bytes and answers how many; 0 for a value
// outside kDeltaMin..kDeltaMax (nothing written).
int DeltaEncode(int32_t value, uint8_t* out);
// Reads a delta from at most length bytes and answers how many it read; 0
// when the bytes end inside the code.
int DeltaDecode(const uint8_t* in, uint32_t length, int32_t* value);
inline bool DeltaFits(int32_t value) { return value >= kDeltaMin && value <= kDeltaMax; }
// The CID word: sequence in bits 15-13, CID in bits 12-0.
inline uint16_t CidWord(uint8_t sequence, int cid) {
    return static_cast<uint16_t>((sequence & 7u) << 13 | (static_cast<uint32_t>(cid) & 0x1FFFu));
}

// One local flow: the flow-table key it lives under and its timer.
class UdpSessionEntry : public Timer::Oneshot {
  public:
    enum Kind : int { kRtp = 1, kUdp = 2 };

    UdpSessionEntry(UdpSessionMgr* manager, FlowTable::Node* node);
    ~UdpSessionEntry() override;
    UdpSessionEntry(const UdpSessionEntry&) = delete;
    UdpSessionEntry& operator=(const UdpSessionEntry&) = delete;

    void OnTimeout(uint32_t now) override;
    virtual bool RxMssgRemote(int cid, MssgBuf* buffer) = 0;
    virtual bool RxMssgLocal(MssgBuf* buffer, uint8_t* data, uint8_t* ip, uint8_t* udp) = 0;
    // To the writable with the level, else to the global trace.
    virtual void Dump(int level, Writable* out);
    virtual void Refresh();
    // Removes the entry with its sessions and deletes it.
    virtual void Destroy();
    virtual int Kind() const = 0;

    const AddrPrtSession& Key() const { return m_node->m_value; }
    UdpSessionMgr* Manager() const { return m_manager; }

  protected:
    UdpSessionMgr* m_manager;
    FlowTable::Node* m_node;  // owned by the flow table
    Dlist<UdpSessionEntry*>::Node* m_list_node = nullptr;

    friend class UdpSessionMgr;
};

// The receive side's window and the CIDs of one session.
class UdpSession : public Timer::Oneshot {
  public:
    UdpSession(UdpSessionEntry* entry, UdpSessionMgr* manager);
    // Releases every buffered packet.
    ~UdpSession() override;
    UdpSession(const UdpSession&) = delete;
    UdpSession& operator=(const UdpSession&) = delete;

    void OnTimeout(uint32_t now) override;
    virtual void Destroy();
    virtual bool RxMssgRemote(MssgBuf* buffer) = 0;
    virtual bool RxMssgCompressed(MssgBuf* buffer) = 0;
    virtual void Refresh();
    virtual void Dump(int level, Writable* out);

    // Always keeps or releases the buffer.
    void Reorder(MssgBuf* buffer);
    // Releases what waits in the window: a full header has moved the
    // expected sequence, so nothing held belongs to the new numbering.
    void ReleaseWaiting(const char* releaser);

    UdpSessionEntry* m_entry;
    UdpSessionMgr* m_manager;
    Dlist<UdpSession*>::Node* m_list_node = nullptr;
    int m_tx_cid = 0;
    int m_rx_cid = 0;
    uint16_t m_link_id = 0;
    uint8_t m_rx_seq_in_cid = 0;
    uint8_t m_tx_seq = 0;
    uint32_t m_last_full_header;
    MssgBuf* m_slots[8] = {};

  protected:
    // Hands a packet out of the window to the session.
    void Deliver(MssgBuf* buffer);
    // A slot holding a buffer is never just cleared.
    void ClearSlot(uint8_t seq);
    // The next transmit CID word; advances the sequence.
    uint16_t NextCidWord();
};

class UdpHdrCompSession : public UdpSession {
  public:
    UdpHdrCompSession(UdpSessionEntry* entry, UdpSessionMgr* manager);

    bool RxMssgLocal(MssgBuf* buffer, uint8_t* data, uint8_t* ip, uint8_t* udp);
    bool RxMssgRemote(MssgBuf* buffer) override;
    bool RxMssgCompressed(MssgBuf* buffer) override;
    // From a full header: prefix, IPv4 header (first byte 0x45), UDP header.
    void FillTemplate(const uint8_t* data);

    uint16_t m_rx_ip_id = 0;
    bool m_rx_checksum = false;
    uint16_t m_tx_ip_id = 0;
    bool m_tx_checksum = false;
    uint8_t m_template[32] = {};
    int m_compressed_since_full = 0;
};

class UdpHdrCompEntry : public UdpSessionEntry {
  public:
    using UdpSessionEntry::UdpSessionEntry;

    bool RxMssgLocal(MssgBuf* buffer, uint8_t* data, uint8_t* ip, uint8_t* udp) override;
    bool RxMssgRemote(int cid, MssgBuf* buffer) override;
    void Destroy() override;
    int Kind() const override { return kUdp; }

    UdpHdrCompSession* m_session = nullptr;
};

class UdpSessionMgr : public Protocol, public Timer::Group {
  public:
    enum Option : int {
        kPassthru = 0,
        kPayloadComp,
        kMaxHdrCompPacketSize,
        kSessionTimeoutMs,
        kMaxFullheaderMs,
        kMaxFullheaderPacketCount,
        kRtpSessionNeutralizeThreshold,
        kBypassBadChecksumPackets,
        kForceUdpFullheader,
        kForceRtpFullheader,
        kOptionCount
    };
    enum Counter : int {
        SessionCount = 0,
        EntryCount,
        SessionsTimedOut,
        EntriesTimedOut,
        UdpLengthInvalid,
        LocalChecksumFailed,
        RemoteChecksumFailed,
        CIDRecycle,
        RxUdpFullHeader,
        RxUdpCompressed,
        RxRtpFullHeader,
        RxRtpCompressed,
        FailedToReconstitute,
        TxUdpCompressed,
        TxRtpCompressed,
        TxUdpFullHeaderForced,
        TxRtpFullHeaderForced,
        RTPEntryNeutralize,
        TxRemoteRTPPackets,
        TxRemoteRTPBytes,
        RxRemoteRTPPackets,
        RxRemoteRTPBytes,
        CidMapSanityAction,
        SessionInvalid,
        num_accepted_oos,
        num_lost,
        num_collision_oos,
        num_oos,
        kCounterCount
    };

    UdpSessionMgr();
    ~UdpSessionMgr() override;
    UdpSessionMgr(const UdpSessionMgr&) = delete;
    UdpSessionMgr& operator=(const UdpSessionMgr&) = delete;

    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;

    // Options to their defaults, then the keys of the group "UDP" that are
    // present; applies the compression layer. Always true.
    bool Reload(Options* options);

    // The 3-bit sequence of a received compressed or full-header packet, or -1.
    int GetSeqFromMssg(MssgBuf* buffer);
    UdpSessionEntry* CreateUdpHdrCompEntry(bool local, uint8_t* data, uint8_t* ip, uint8_t* udp);
    UdpSessionEntry* CreateRtpEntry(bool local, uint8_t* data, uint8_t* ip, uint8_t* udp);
    void AssociateRxCid(int cid, UdpSession* session);
    bool DisassociateRxCid(UdpSession* session);
    void TraceFlow(int level, const uint8_t* ip, const uint8_t* udp);
    static void ResetStats(ParamSet* set, void* context);
    // The "udp" console; argv[0] is the command's word. 0.
    int Console(Writable* out, int argc, const char* const argv[]);

    // The smallest free transmit CID, marked used; 0 when all are taken.
    int AllocateTxCid();
    void FreeTxCid(int cid);
    // Joins a session to the session list and sets SessionCount.
    void AddSession(UdpSession* session);
    // Unlinks it and sets SessionCount.
    void RemoveSession(UdpSession* session);
    // Takes the entry out of the flow table and the entry list.
    void RemoveEntry(UdpSessionEntry* entry);
    void SetListCounts();
    // Payload wrapping: strip h bytes, (de)compress the rest, put them back.
    enum WrapResult { kWrapOk, kWrapStripFailed, kWrapCodecFailed, kWrapInsertFailed };
    WrapResult WrapPayload(MssgBuf* buffer, uint32_t h, bool compress);
    // The traces of a wrap's failures; releaser drops the buffer, or
    // codec_releaser when (de)compression itself failed.
    struct WrapTexts {
        const char* strip;
        const char* codec;
        const char* insert;
        const char* releaser;
        const char* codec_releaser = nullptr;
        int codec_level = 3;
        int strip_level = 2;
    };
    // WrapPayload; on failure traces, releases the buffer and answers false.
    bool Wrap(MssgBuf* buffer, uint32_t h, bool compress, const WrapTexts& texts);
    // Hands a buffer to a neighbour; false when there is none.
    bool SendDown(MssgBuf* buffer);
    bool SendUp(MssgBuf* buffer);
    void Count(int counter, int32_t by = 1) { m_counters.IncInt(counter, by); }
    int32_t Opt(int option) const { return m_options.GetInt(option); }

    using Protocol::GetName;
    ParamSet& Options() { return m_options; }
    ParamSet& Counters() { return m_counters; }
    MemberSet& Trace() { return m_trace; }
    CompressionLayer& Compression() { return m_compression; }
    const Dlist<UdpSessionEntry*>& Entries() const { return m_entries; }
    const Dlist<UdpSession*>& Sessions() const { return m_sessions; }
    const CidTable& Cids() const { return m_cid_table; }
    const FlowTable& Flows() const { return m_flow_table; }
    const Dlist<range_t<int>>& UsedTxCids() const { return m_used_tx_cids; }

  private:
    bool PushUpCompressionMode(MssgBuf* buffer, uint16_t link_id);
    bool PushUpFullHeader(MssgBuf* buffer, uint16_t link_id, uint8_t* ip, uint32_t ihl);
    bool PushDownCompressionMode(MssgBuf* buffer);
    // Bypass: a plain IPv4 datagram with an optionally deflated payload.
    bool Bypass(MssgBuf* buffer, bool fragment);
    // The node of the flow of that kind (type 2 RTP, 1 plain), in either
    // orientation; a node of the other kind is not taken.
    FlowTable::Node* FindFlowOfType(bool forward, const uint8_t* data, const uint8_t* ip,
                                    const uint8_t* udp, uint32_t type);
    UdpSessionEntry* CreateEntry(bool local, bool rtp, uint8_t* data, uint8_t* ip, uint8_t* udp);
    void DumpCidTable(Writable* out, int level);

    Value m_option_values[kOptionCount];
    Value m_counter_values[kCounterCount];
    ParamSet m_options;
    ParamSet m_counters;
    MemberSet m_trace;
    Dlist<range_t<int>> m_used_tx_cids;
    CidTable m_cid_table;
    FlowTable m_flow_table;
    Dlist<UdpSessionEntry*> m_entries;
    Dlist<UdpSession*> m_sessions;
    CompressionLayer m_compression;
};

// The console registry's handler of "udp" (context: the manager).
inline constexpr const char kUdpCommandName[] = "udp";
inline constexpr const char kUdpCommandHelp[] = "Udp Command";
int UdpCommand(void* context, Writable* out, int argc, const char* const argv[]);

}  // namespace Morvane
