// Merging and deflating the LAN host's held data before it crosses, and
// putting a peer's compressed trunk back together.
#include <cstring>

#include "accel/spoof/spoof_mgr.h"
#include "foundation/core/byte_order.h"
#include "foundation/net/checksum.h"
#include "messages/xdr/compress.h"

namespace Morvane {

namespace {

constexpr uint8_t kTcpFin = 0x01;
constexpr uint8_t kTcpSyn = 0x02;
// The reassembly and work buffers hold the threshold plus one buffer's data.
constexpr uint32_t kTrunkSlack = MssgBuf::kDataSize;

uint32_t HeaderBytes(const uint8_t* ip) {
    const uint8_t* tcp = ip + (ip[0] & 0x0Fu) * 4u;
    return (ip[0] & 0x0Fu) * 4u + (tcp[12] >> 4) * 4u;
}
uint32_t PayloadOf(const uint8_t* ip) {
    const int32_t payload =
        static_cast<int32_t>(LoadBe16(ip + 2)) - static_cast<int32_t>(HeaderBytes(ip));
    return payload > 0 ? static_cast<uint32_t>(payload) : 0u;
}

}  // namespace

void SpoofMgr::OosCompress(uint32_t now, SpoofSession* session, MssgBuf* newest, uint8_t* tcp) {
    const uint32_t limit = m_options.GetUInt(kCfgOosBufferSize) >= 65536 && session->m_wscale_ok
                               ? m_options.GetUInt(kCfgOosBufferSize)
                               : m_options.GetUInt(kOosBufferSize);
    if (session->m_compress_start - session->m_oos_Nr <= limit) {
        if (newest != nullptr && tcp != nullptr && LoadBe32(tcp + 4) == session->m_compress_start)
            session->m_compress_start_buffer = newest;
    } else {
        session->m_compress_start = session->m_oos_Nr;
        session->m_compress_start_buffer = session->m_oos.First();
    }
    // The start may have been sent or dropped since it was noted: only a
    // queued segment at the start sequence may begin a run.
    if (MssgBuf* start = session->m_compress_start_buffer) {
        const bool queued = start->m_queue == &session->m_oos &&
                            LoadBe32(start->Data() + IpOffset(start) +
                                     (start->Data()[IpOffset(start)] & 0x0Fu) * 4u + 4) ==
                                session->m_compress_start;
        if (!queued) {
            session->m_compress_start_buffer = nullptr;
            for (MssgBuf* q = session->m_oos.First(); q != nullptr; q = session->m_oos.Next(q)) {
                const uint8_t* ip = q->Data() + IpOffset(q);
                if (LoadBe32(ip + (ip[0] & 0x0Fu) * 4u + 4) == session->m_compress_start) {
                    session->m_compress_start_buffer = q;
                    break;
                }
            }
        }
    }
    if (Option(kCompressionOn) <= 0 && Option(kMergeOn) <= 0) return;
    if (!session->m_compress_right) {
        if (m_compression_holders >= m_options.GetUInt(kMaxCompressionSessions)) return;
        session->m_compress_right = 1;
        ++m_compression_holders;
        m_counters.IncInt(NumCompressedSessions);
        TraceAt(5, session, "session acquired compression rights\n");
    }
    const int32_t threshold = Option(kCompressionThreshold);
    if (static_cast<int64_t>(session->Nr() - session->m_compress_start) < threshold) return;
    if (session->m_compress_start_buffer == nullptr) {
        TraceAt(2, nullptr, "SpoofMgr::OosCompress() nothing to compress\n");
        session->m_compress_start = session->Nr();
        return;
    }
    TraceAt(5, session, "comp_threshold exceeded, the current message triger compression\n");

    uint8_t* input = CompressionBuffer(0);
    const uint32_t capacity = CompressionBufferSize(0);
    for (;;) {
        // Gather the run's payloads; the headers stay behind in their buffers.
        TraceAt(7, session, "compression from comp_start_sn=%u\n", session->m_compress_start);
        const uint32_t start = session->m_compress_start;
        const uint32_t wanted = session->Nr() - start;
        MssgBuf* first = session->m_compress_start_buffer;
        MssgBuf* next_run = nullptr;
        uint32_t n = 0;
        uint32_t c = 0;
        uint32_t ack = 0;
        uint16_t window = 0;
        uint8_t flags = 0;
        bool last_pass = true;
        MssgBuf* q = first;
        for (;;) {
            if (q == nullptr) {
                TraceAt(2, nullptr, "SpoofMgr::OosCompress() Oos length abnormal!\n");
                break;
            }
            uint8_t* ip = q->Data() + IpOffset(q);
            uint8_t* qtcp = ip + (ip[0] & 0x0Fu) * 4u;
            const uint32_t headers = HeaderBytes(ip);
            const uint32_t p = PayloadOf(ip);
            if (p > session->m_remote_mss)
                TraceAt(2, session, "local recvd TCP payload size=%u, > peer_MSS=%u\n", p,
                        session->m_remote_mss);
            if (n + p > capacity) {
                ack = LoadBe32(qtcp + 8);
                window = LoadBe16(qtcp + 14);
                // Its FIN stays with its own bytes, which go in the next run.
                flags = static_cast<uint8_t>(qtcp[13] & ~kTcpFin);
                TraceAt(5, session,
                        "g_comp_temp_space overflow, more bytes needs to be compressed!\n");
                next_run = q;
                last_pass = false;
                break;
            }
            memcpy(input + n, ip + headers, p);
            const uint32_t length = QueuedLength(q);
            m_buffered_bytes = m_buffered_bytes > length ? m_buffered_bytes - length : 0;
            session->m_in_order_bytes =
                session->m_in_order_bytes > length ? session->m_in_order_bytes - length : 0;
            (void)q->Shorten(IpOffset(q) + headers);
            n += p;
            ++c;
            ack = LoadBe32(qtcp + 8);
            window = LoadBe16(qtcp + 14);
            flags = qtcp[13];
            q = session->m_oos.Next(q);
            if (n >= wanted || (flags & kTcpFin)) {
                TraceAt(7, session, "No further date in OOS queue needs to be compressed\n");
                next_run = q;
                break;
            }
        }

        // Deflate, or merge only.
        const uint8_t* data = input;
        uint32_t length = n;
        bool deflated = false;
        bool may_deflate = Option(kCompressionOn) >= 1;
        if (may_deflate && Option(kCpuMonitorOn) > 0) {
            const double idle = 100.0 - CpuLoad();
            TraceAt(5, session, "cpu_idle_ratio=%2.1f %% \n", idle);
            if (idle < Option(kCpuBusyThreshold)) {
                TraceAt(5, session, "compression skipped -- CPU busy\n");
                may_deflate = false;
            }
        }
        if (may_deflate && c > 0) {
            const uint32_t max_fail = m_options.GetUInt(kMaxCompressionFail);
            const bool retry = session->m_compress_failures >= max_fail;
            if (retry && IsLowEntropy(input, n)) {
                session->m_compress_failures = 0;
                TraceAt(2, session, "TCP stream turned compressible, tx_cid=%u\n",
                        session->m_tx_cid);
            }
            if (!retry || session->m_compress_failures == 0) {
                uint8_t* output = CompressionBuffer(1);
                uint32_t produced = CompressionBufferSize(1);
                // A trunk's length must fit its 16-bit field.
                if (Compressor().CompressData(output, &produced, input, n) == Compress::kOk &&
                    produced <= 0xFFFF) {
                    TraceAt(7, session, "Compression successed\n");
                    m_counters.IncInt(NumCompressSuccess);
                    data = output;
                    length = produced;
                    deflated = true;
                } else {
                    ++session->m_compress_failures;
                    if (!retry && session->m_compress_failures >= max_fail &&
                        session->m_compress_right) {
                        TraceAt(2, session, "TCP stream turned un-compressible, tx_cid=%u\n",
                                session->m_tx_cid);
                        m_counters.IncInt(NumSwitchToUncompressible);
                        ReturnCompressionRight(session);
                    }
                    m_counters.IncInt(NumCompressFailure);
                }
            }
        }
        if (deflated) {
            m_counters.IncInt(NumTCPMsgsCompressed, static_cast<int32_t>(c));
            m_counters.IncInt(NumTCPBytesCompressed, static_cast<int32_t>(n));
            m_counters.IncInt(NumTCPBytesReduced, static_cast<int32_t>(n - length));
        }
        TraceAt(7, session, "len_before_compression=%d, len_after=%d\n", static_cast<int>(n),
                static_cast<int>(length));

        // Spread the bytes over the emptied segments from the run's first on.
        const uint32_t mss = session->m_remote_mss != 0 ? session->m_remote_mss : 536u;
        uint32_t piece = mss;
        if (c > 0 && uint64_t{mss} * c < length) {
            piece = length / c + 1;
            TraceAt(3, session, "SpoofMgr::OosCompress(), compressed trunk oversized\n");
        }
        const uint32_t represented = deflated ? n / ((length + mss - 1) / mss) : 0;
        MssgBuf* last_filled = nullptr;
        bool ran_out = false;
        q = first;
        for (uint32_t offset = 0; offset < length;) {
            if (q == nullptr || q == next_run) {
                TraceAt(2, nullptr, "SpoofMgr::OosCompress(), Null message\n");
                ran_out = true;
                break;
            }
            uint8_t* ip = q->Data() + IpOffset(q);
            uint8_t* qtcp = ip + (ip[0] & 0x0Fu) * 4u;
            const uint32_t headers = HeaderBytes(ip);
            const uint32_t bytes = length - offset < piece ? length - offset : piece;
            StoreBe16(ip + 2, static_cast<uint16_t>(headers + bytes));
            q->m_spoof_word = 0;
            StoreBe32(qtcp + 8, ack);
            StoreBe16(qtcp + 14, window);
            if (!q->Append(bytes, data + offset)) {
                TraceAt(2, nullptr, "SpoofMgr::OosCompress(), AddTrailer failed\n");
                if (!q->Shorten(IpOffset(q) + headers) || !q->Append(bytes, data + offset)) {
                    TraceAt(2, nullptr, "SpoofMgr::OosCompress(), AddTrailer recover failed\n");
                    KillSession(now, session, "OosCompress AddTrailer failed",
                                MakeResetCause(Option(kErrorReportMethod), kCauseAddTrailerFailed,
                                               "(%d)", kPlaceAddTrailer));
                    return;
                }
            }
            if (deflated) {
                // The mark goes on as the piece leaves (the represented length
                // tells it): while queued its header reads as any other's.
                StoreBe16(ip + 4, static_cast<uint16_t>(length));
                StoreBe16(ip + 6, static_cast<uint16_t>(offset));
                StoreBe32(qtcp + 4, start);
                q->m_spoof_word = represented;
            } else {
                StoreBe32(qtcp + 4, start + offset);
            }
            Ipv4SetHeaderChecksum(ip);
            m_buffered_bytes += QueuedLength(q);
            session->m_in_order_bytes += QueuedLength(q);
            last_filled = q;
            offset += bytes;
            q = session->m_oos.Next(q);
        }
        if (last_filled != nullptr && !ran_out) {
            uint8_t* ip = last_filled->Data() + IpOffset(last_filled);
            ip[(ip[0] & 0x0Fu) * 4u + 13] = flags;
        }
        MirrorOos();

        // What the pieces no longer need goes.
        q = last_filled != nullptr ? session->m_oos.Next(last_filled) : first;
        while (q != nullptr && q != next_run) {
            MssgBuf* following = session->m_oos.Next(q);
            session->m_oos.Remove(q);
            MssgBuf::Release(q, "TCP SPOOF -- COMPRESSION");
            m_counters.IncInt(NumTCPMsgsReduced);
            q = following;
        }

        if (last_pass || next_run == nullptr) {
            session->m_compress_start = session->Nr();
            session->m_compress_start_buffer = nullptr;
            break;
        }
        uint8_t* ip = next_run->Data() + IpOffset(next_run);
        session->m_compress_start_buffer = next_run;
        session->m_compress_start = LoadBe32(ip + (ip[0] & 0x0Fu) * 4u + 4);
        if (static_cast<int64_t>(session->Nr() - session->m_compress_start) < threshold) break;
    }
    UpdateDemand(session);
}

bool SpoofMgr::DecompressRemote(uint32_t now, SpoofSession* session, MssgBuf* buffer, uint8_t* ip,
                                uint8_t* tcp) {
    if (session->m_decompress_buffer == nullptr) {
        const int32_t threshold =
            Option(kCompressionThreshold) > 0 ? Option(kCompressionThreshold) : 0;
        session->m_decompress_size = static_cast<uint32_t>(threshold) + kTrunkSlack;
        session->m_decompress_buffer = new uint8_t[session->m_decompress_size];
    }
    // A piece is copied only when it lies inside what arrived, the trunk and
    // the reassembly buffer.
    const uint32_t headers = HeaderBytes(ip);
    const uint32_t total = LoadBe16(ip + 2);
    const uint32_t present = buffer->m_length - static_cast<uint32_t>(ip - buffer->Data());
    const uint32_t trunk = LoadBe16(ip + 4);
    const uint32_t offset = LoadBe16(ip + 6);
    if (total < headers || total > present || trunk > session->m_decompress_size) return false;
    const uint32_t piece = total - headers;
    if (offset + piece > trunk) return false;
    memcpy(session->m_decompress_buffer + offset, ip + headers, piece);
    if (offset + piece != trunk) {
        MssgBuf::Release(buffer, "TCP SPOOF -- DeCOMPRESSION");
        return true;
    }

    uint8_t* inflated = CompressionBuffer(0);
    uint32_t n = CompressionBufferSize(0);
    if (Compressor().Decompress(inflated, &n, session->m_decompress_buffer, trunk) !=
            Compress::kOk ||
        n == 0) {
        TraceAt(1, session, "Fatal error! Decompress -- Possilbe run out of memory\n");
        TraceAt(1, session, "Try reduce spoof_max_compression_sessions\n");
        return false;
    }
    const uint32_t ip_offset = static_cast<uint32_t>(ip - buffer->Data());
    if (!buffer->Shorten(ip_offset + headers)) return false;
    ip[0] = 0x45;
    StoreBe16(ip + 4, 0);
    StoreBe16(ip + 6, 0);
    const uint8_t flags = tcp[13];
    tcp[13] = static_cast<uint8_t>(flags & ~kTcpFin);
    const uint32_t seq = LoadBe32(tcp + 4);
    const uint32_t mss = session->m_detect_mss != 0 ? session->m_detect_mss : 536u;
    for (uint32_t done = 0; done < n;) {
        const uint32_t bytes = n - done < mss ? n - done : mss;
        const bool last = done + bytes == n;
        MssgBuf* segment = MssgBuf::Clone(buffer, "TCP SPOOF -- DeCOMPRESSION");
        if (segment == nullptr) return false;
        if (!segment->Append(bytes, inflated + done)) {
            MssgBuf::Release(segment, "TCP SPOOF -- DeCOMPRESSION");
            return false;
        }
        uint8_t* sip = segment->Data() + ip_offset;
        uint8_t* stcp = sip + (sip[0] & 0x0Fu) * 4u;
        StoreBe16(sip + 2, static_cast<uint16_t>(headers + bytes));
        StoreBe32(stcp + 4, seq + done);
        if (last) stcp[13] = flags;
        Ipv4SetHeaderChecksum(sip);
        TcpSetChecksum(sip);
        done += bytes;
        if (!RetxBuffer(now, session, segment, sip, stcp)) {
            MssgBuf::Release(segment, "TCP SPOOF -- DeCOMPRESSION");
            KillSession(now, session,
                        last ? "Failed to retx buffer decompressed (2)"
                             : "Failed to retx buffer decompressed",
                        MakeResetCause(Option(kErrorReportMethod), kCauseRetxBufferFailed,
                                       "(%d) cause = %s\n",
                                       last ? kPlaceDecompressedRetxLast : kPlaceDecompressedRetx,
                                       m_last_failure_cause.c_str()));
            return false;
        }
        // A reset the queue caused ends the trunk.
        if (session->m_rst_needed) break;
    }
    MssgBuf::Release(buffer, "TCP SPOOF -- DeCOMPRESSION");
    return true;
}

}  // namespace Morvane
