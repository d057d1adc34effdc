// Morvane::RtpSessionEntry and Morvane::RtpSession: the RTP flows of the UDP
// header-compression manager.
//
// An entry keeps one session per SSRC seen on its flow, up to the
// manager's rtp_session_neutralize_threshold; one SSRC more and the entry
// gives up (is neutralized) and sends plain datagrams for the rest of its
// life. A session compresses its local packets into the 0x92 form (the M,
// S, T and I flags, a 4-bit link sequence and delta-coded changes) and
// rebuilds the far side's packets of the same SSRC; after a gap in the link
// sequence it drops everything until the next full header (there is no
// feedback channel).
#pragma once

#include <cstdint>

#include "accel/udp/udp_session_mgr.h"

namespace Morvane {

class RtpSession;

class RtpSessionEntry : public UdpSessionEntry {
  public:
    using UdpSessionEntry::UdpSessionEntry;

    bool RxMssgRemote(int cid, MssgBuf* buffer) override;
    bool RxMssgLocal(MssgBuf* buffer, uint8_t* data, uint8_t* ip, uint8_t* udp) override;
    void Dump(int level, Writable* out) override;
    void Destroy() override;
    int Kind() const override { return kRtp; }

    void AddSsrc(uint32_t ssrc, RtpSession* session);
    void RemoveSsrc(RtpSession* session);

    SsrcTable m_ssrc_table;
    int m_session_count = 0;
    bool m_neutralized = false;

  private:
    bool SendNeutralized(MssgBuf* buffer);
};

class RtpSession : public UdpSession {
  public:
    static constexpr int kMaxCsrc = 15;

    RtpSession(RtpSessionEntry* entry, UdpSessionMgr* manager);

    void Destroy() override;
    bool RxMssgRemote(MssgBuf* buffer) override;
    bool RxMssgCompressed(MssgBuf* buffer) override;
    void Dump(int level, Writable* out) override;
    bool RxMssgLocal(MssgBuf* buffer, uint8_t* data, uint8_t* ip, uint8_t* udp, uint8_t* rtp);
    // From a full header: prefix, IPv4 header (first byte 0x45), UDP and RTP
    // headers.
    void FillTemplate(const uint8_t* data);

    RtpSessionEntry* RtpEntry() const { return static_cast<RtpSessionEntry*>(m_entry); }

    // Receiving.
    uint32_t m_ssrc = 0;
    int32_t m_rx_ip_id_delta = 1;
    int32_t m_rx_ts_delta = 0;
    uint8_t m_rx_link_seq = 0;
    uint16_t m_rx_ip_id = 0;
    uint32_t m_rx_ts = 0;
    uint16_t m_rx_rtp_seq = 0;
    bool m_rx_checksum = false;
    uint32_t m_rx_csrc_count = 0;
    uint32_t m_rx_csrc[kMaxCsrc] = {};
    bool m_damaged = false;
    uint8_t m_template[44] = {};

    // Sending.
    int32_t m_tx_ip_id_delta = 1;
    int32_t m_tx_ts_delta = 0;
    uint8_t m_tx_link_seq = 1;
    uint16_t m_tx_ip_id = 0;
    uint32_t m_tx_ts = 0;
    uint16_t m_tx_rtp_seq = 0;
    bool m_tx_p = false;
    bool m_tx_x = false;
    bool m_tx_checksum = false;
    uint8_t m_tx_payload_type = 0;
    uint32_t m_tx_csrc_count = 0;
    uint32_t m_tx_csrc[kMaxCsrc] = {};
    int m_compressed_since_full = 0;
};

}  // namespace Morvane
