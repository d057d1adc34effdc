// Morvane::SpoofSession: one spoofed TCP connection, and the link record of
// each direction.
//
// The local client is the host on this terminal's LAN, the far host the
// other end of the connection, the remote peer the spoofer at the far end of
// the satellite. To-local is the direction far host -> local client. A
// session is reached three ways: the manager's flow table (its flow key), the
// CID table (the remote peer's CID, m_rx_cid) and the session list. Sequence
// numbers are compared modulo 2^32.
#pragma once

#include <cstdint>

#include "accel/spoof/spoof_timer.h"
#include "foundation/core/dlist.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/string.h"

namespace Morvane {

class SpoofMgr;
class SpoofSession;
struct ServiceLevelQueue;

// The link header a direction's segments start with: the VLAN word and
// EtherType (IP mode, 4 bytes) or the Ethernet header (layer-2 mode, 14).
struct SpoofLinkRecord {
    uint8_t m_header[16] = {};
    uint32_t m_vlan = 0;
};

// Limits one session's sending against the manager's shared rate pool.
struct SpoofRateControl {
    static constexpr uint32_t kWindowMs = 1200;

    // Whether b more bytes may go now; may start the session's overshot timer.
    bool CanSend(SpoofMgr* manager, SpoofSession* session, uint32_t now, uint32_t bytes);
    bool AddSent(uint32_t now, uint32_t bytes);
    bool IsOvershot() const { return m_overshot != 0; }
    // Empty: nothing sent in the window that ends at now.
    bool IsEmpty(uint32_t now) const;

    uint32_t m_window_start = 0;
    uint32_t m_last = 0;
    uint32_t m_bytes = 0;  // sent in the window
    uint32_t m_reserved = 0;
    uint8_t m_overshot = 0;
    uint32_t m_reserved_rate = 0;  // taken from the manager's pool
};

class SpoofSession {
  public:
    using ListNode = Dlist<SpoofSession*>::Node;

    // FIN marks; all four = finished.
    enum : uint8_t {
        kFinAckLocalToRemote = 1,
        kRxRemoteFinAck = 2,
        kFinRemoteToLocal = 4,
        kFinLocalToRemote = 8,
        kAllFins = 0xF,
    };

    SpoofSession();
    // Stops the rate timer, frees what the session owns, leaves every list
    // and releases the buffers left on both queues under the queues' names.
    ~SpoofSession();
    SpoofSession(const SpoofSession&) = delete;
    SpoofSession& operator=(const SpoofSession&) = delete;

    bool IsRegistered() const { return m_queue_node.m_list != nullptr; }
    uint8_t* ToLocalIp() { return m_to_local_ip; }
    uint8_t* ToLocalTcp() { return m_to_local_ip + 20; }
    uint8_t* ToRemoteIp() { return m_to_remote_ip; }
    uint8_t* ToRemoteTcp() { return m_to_remote_ip + 20; }

    uint32_t m_vlan = 0;
    MssgBuf* m_pending_fwd_ack = nullptr;
    uint32_t m_fwd_ack_held_at = 0;  // when the forward-ACK timer started (probes only)
    uint32_t m_fwd_acked = 0;        // the acknowledgement number of the last one sent
    uint32_t m_service_level = 0;
    uint16_t m_virtual_remote = 0;
    ServiceLevelQueue* m_slq = nullptr;
    ListNode m_queue_node;
    SpoofTimer m_fwd_ack_timer{"fwd_ack timer"};
    SpoofTimer m_retx_timer{"retx grp timer"};
    SpoofTimer m_fake_ack_timer{"fake_ack timer"};
    SpoofTimer m_stall_timer{"stall grp timer"};
    SpoofTimer m_rate_timer{"overshot timer"};
    SpoofLinkRecord m_to_local_link;
    SpoofLinkRecord m_to_remote_link;
    // IPv4 and TCP templates back to back per direction; the to-local TCP
    // sequence field is m_Ns, its acknowledgement field m_Nr.
    uint8_t m_to_local_ip[40] = {};
    uint8_t m_to_remote_ip[40] = {};
    const char* m_reset_reason = nullptr;
    Morvane::string m_reset_cause;
    uint8_t m_fins = 0;
    uint32_t m_rmt_Va = 0;
    uint32_t m_fake_ack_count = 0;
    uint8_t m_rst_needed = 0;
    uint8_t m_rst_to_remote = 0;
    uint8_t m_rst_to_local = 0;
    uint8_t m_con_up_local = 0;
    uint8_t m_con_up_remote = 0;
    uint8_t m_no_ack = 0;
    uint8_t m_accel_connect = 0;
    uint8_t m_fwd_ack_due = 0;
    uint32_t m_rmt_seq_offset = 0;
    uint32_t m_oos_Nr = 0;
    MssgQueue m_oos{"Spoof OutofSequence Queue"};
    uint32_t m_compress_start = 0;
    MssgBuf* m_compress_start_buffer = nullptr;
    uint8_t* m_decompress_buffer = nullptr;  // owned array
    uint32_t m_decompress_size = 0;          // its bytes
    uint32_t m_compress_failures = 0;
    uint8_t m_compress_right = 0;
    uint32_t m_demand = 0;
    uint32_t m_in_order_bytes = 0;
    MssgQueue m_retx_queue{"Spoof Retransmit Queue"};
    uint32_t m_retx_expected = 0;
    uint32_t m_retx_flag = 0;
    uint32_t m_retx_bytes = 0;
    uint32_t m_retx_packets = 0;
    MssgBuf* m_next_send = nullptr;
    uint16_t m_client_window = 0;
    uint16_t m_peer_window = 0;
    double m_rate_weight = 0;
    uint32_t m_client_retx_buffer_size = 0;
    uint16_t m_cwnd = 0;
    uint16_t m_ssthresh = 0;
    uint32_t m_dup_acks = 0;
    uint32_t m_Va = 0;
    ListNode m_idle_node;
    uint32_t m_retx_count = 0;
    uint32_t m_swallowed_resets = 0;
    uint32_t m_local_fin_seq = 0;
    uint32_t m_remote_fin_seq = 0;
    uint8_t m_local_syn_seen = 0;
    uint8_t m_remote_syn_seen = 0;
    uint8_t m_peer_window_flag = 0;
    const char* m_not_on_queue_reason = "nothing to send";
    uint32_t m_spare = 0;
    uint32_t m_tx_cid = 0;
    uint32_t m_rx_cid = 0xFFFFFFFFu;
    uint8_t m_ack_pending = 0;
    uint8_t m_local_fin_taken = 0;
    uint8_t m_idle = 0;
    uint8_t m_chop_mode = 0;
    uint16_t m_detect_mss = 0;
    uint16_t m_remote_mss = 0;
    uint16_t m_tx_mtu = 0xFFFF;
    uint16_t m_accel_mss = 0;
    ListNode m_session_node;
    SpoofRateControl m_rate;
    uint8_t m_full_fwd_ack_sent = 0;
    uint8_t m_wscale_ok = 0;
    uint8_t m_snd_wscale = 0;
    uint8_t m_rcv_wscale = 0;

    // The sequence state the templates carry.
    uint32_t Ns() const;
    void SetNs(uint32_t value);
    uint32_t Nr() const;
    void SetNr(uint32_t value);
};

}  // namespace Morvane
