// The RTP profile: the twelve fixed RTP octets above UDP. The MSN is the RTP
// sequence number, and the timestamp is sent only when it is not the last
// sent one plus the stride times the sequence numbers since. Chains, after
// the IP and UDP parts:
//   static    SSRC
//   dynamic   flags (0x01 extension, 0x02 padding, 0x08 stride, 0x10 CSRC
//             list) | marker, payload type | sequence number | timestamp
//             [| stride] [| CSRC count | CSRC list]
//   irregular per packet kind: nothing, a marker octet (pt_2_seq_id) or the
//             co_common fields
// In compressed packets a CSRC list stays in the payload: the far end
// rebuilds exactly the twelve fixed octets.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "pwe/rohc/codings.h"
#include "pwe/rohc/udp_profile.h"

namespace rohc {

namespace rtp {
// The 0x80 bit stands for an Ethernet header in front, as name() reads it; 0xF5 with that bit
// cleared is kRtpId, which owns_flow() compares with.
constexpr uint8_t kProfileId = 0xF5;
constexpr uint8_t kRtpId = 0x75;
constexpr uint32_t kHeaderLength = 12;
constexpr uint32_t kDefaultStride = 160;
// The name of a payload type, null for one without.
const char* payload_type_name(int type);
}  // namespace rtp

// Each part method lets the IP and UDP layers do their share and then adds the RTP fields, in the
// same order on both sides. Compressor and decompressor keep the same three values, ts_stride,
// ts_ref and sn_ref, and must change them on the same packets: in the dynamic part and in
// co_common. A short packet then needs no timestamp, as both ends compute ts_ref + ts_stride *
// (msn - sn_ref).
template <class B, class C, class F>
class Profile_RTP : public Profile_UDP<B, C, F> {
  public:
    using UDP = Profile_UDP<B, C, F>;
    using IP = Profile_IP<B, C, F>;
    using Base = Profile<B, C>;
    using BaseCContext = typename Base::CompressorContext;
    using BaseDContext = typename Base::DecompressorContext;
    using Replicate = typename Base::ReplicateCompressorContext;

    class CompressorContext : public UDP::CompressorContext {
      public:
        void clone_from(const BaseCContext& other) override {
            UDP::CompressorContext::clone_from(other);
            const auto* from = dynamic_cast<const CompressorContext*>(&other);
            // A context of another kind has no RTP state to copy, so the fields here keep what
            // they had.
            if (from == nullptr) return;
            rtp_offset = from->rtp_offset;
            std::memcpy(rtp_header, from->rtp_header, sizeof rtp_header);
            ts_stride = from->ts_stride;
            ts_ref = from->ts_ref;
            sn_ref = from->sn_ref;
            std::memcpy(csrc, from->csrc, sizeof csrc);
        }
        void dump(rohc_stream& stream, int level, bool last) const override {
            UDP::CompressorContext::dump(stream, level, false);
            if (level == 0) return;
            print_rtp(stream, rtp_header);
            if (last) stream.printf("\n");
        }

        // Octets from the start of the frame to the RTP header, found by encode_static_part: 42
        // where Ethernet (14), IPv4 without options (20) and UDP (8) come first.
        uint32_t rtp_offset = 0;
        uint8_t rtp_header[12] = {};
        uint32_t ts_stride = rtp::kDefaultStride;
        // The timestamp last sent in full and, in sn_ref, its sequence number. Packets without a
        // timestamp leave both alone: with 9600 at 1010 and a stride of 160, packet 1015 stands
        // for 9600 + 5 * 160 = 10400.
        uint32_t ts_ref = 0;
        uint16_t sn_ref = 0;
        uint8_t csrc[64] = {};
    };

    // Holds no copy of the RTP header: it is rebuilt in place in buffer() at rtp_offset, and
    // fields a packet leaves out keep the value of the packet before.
    class DecompressorContext : public UDP::DecompressorContext {
      public:
        void dump(rohc_stream& stream, int level, bool last) const override {
            UDP::DecompressorContext::dump(stream, level, false);
            if (level == 0) return;
            const std::vector<uint8_t>& b = this->buffer();
            if (this->has_header && rtp_offset <= b.size() &&
                b.size() - rtp_offset >= rtp::kHeaderLength) {
                print_rtp(stream, b.data() + rtp_offset);
            }
            if (last) stream.printf("\n");
        }

        uint32_t rtp_offset = 0;
        uint32_t ts_stride = rtp::kDefaultStride;
        uint32_t ts_ref = 0;
        uint16_t sn_ref = 0;
    };

    Profile_RTP() : UDP(rtp::kProfileId) {}

    const char* name() const override {
        return (this->id & 0x80) != 0 ? "RTP/UDP/IP/Ethernet" : "RTP/UDP/IP";
    }
    BaseCContext* new_compressor_context() override { return new CompressorContext(); }
    BaseDContext* new_decompressor_context() override { return new DecompressorContext(); }

    // Claims a UDP payload that looks like RTP and replaces the key by the SSRC, which tells apart
    // streams on the same ports. An odd key is refused; the tests get there with destination port
    // 5005, RTP by custom using even ports.
    Base* parse(const uint8_t* start, const uint8_t* end, uint32_t& key,
                uint32_t& offset) override {
        if ((key & 1) != 0 || end - start < static_cast<ptrdiff_t>(offset)) return nullptr;
        const uint8_t* h = start + offset;
        // The fixed octets are checked first because full_length() reads h[0]: 0x83 means three
        // CSRC entries, so 12 + 3 * 4 = 24 octets must be there.
        if (end - h < static_cast<ptrdiff_t>(rtp::kHeaderLength) ||
            end - h < static_cast<ptrdiff_t>(full_length(h)) || (h[0] >> 6) != 2) {
            return nullptr;
        }
        key = ip::get32(h + 8);
        return this;
    }

    // On entry hlen is the offset of the RTP header. It and static_total grow by what this layer
    // adds, twelve header octets and the four of the SSRC.
    bool match(BaseCContext* base_context, B& packet, int32_t& hlen, int32_t& static_total,
               int32_t&, uint32_t&) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        const uint8_t* start = packet.data();
        const uint8_t* end = start + packet.length();
        if (hlen < 0 || end - start < hlen) return false;
        const uint8_t* h = start + hlen;
        if (end - h < static_cast<ptrdiff_t>(rtp::kHeaderLength) ||
            end - h < static_cast<ptrdiff_t>(full_length(h))) {
            return false;
        }
        hlen += rtp::kHeaderLength;
        static_total += 4;
        // The UDP context above may stand for flows with checksums while
        // this one has none: the far end would rebuild a zero.
        if (h - start < 8 || (ip::get16(h - 2) != 0 && (context->checksum_used & 1) == 0)) {
            return false;
        }
        // Of the RTP header just version and SSRC must agree; the other fields may vary within a
        // stream.
        return (h[0] & 0xC0) == (context->rtp_header[0] & 0xC0) &&
               std::memcmp(h + 8, context->rtp_header + 8, 4) == 0;
    }

    uint32_t encode_static_part(Workarea& work, BaseCContext* base_context,
                                const Replicate* reference, uint8_t type, const uint8_t*& cursor,
                                const uint8_t*& end) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        const uint8_t* const start = cursor;
        const size_t first = work.static_buffer.size();
        if (IP::encode_static_part(work, context, reference, type, cursor, end) == 0) return 0;
        if (!UDP::udp_static(work, context, cursor, end)) return 0;
        const uint8_t* h = cursor;
        if (end - h < static_cast<ptrdiff_t>(rtp::kHeaderLength) ||
            end - h < static_cast<ptrdiff_t>(full_length(h))) {
            return 0;
        }
        context->rtp_offset = static_cast<uint32_t>(h - start);
        context->msn = ip::get16(h + 2);
        work.static_buffer.insert(work.static_buffer.end(), h + 8, h + 12);
        // Just the SSRC is stored: encode_dynamic_part still has to compare the new packet with
        // the rest of the old header.
        std::memcpy(context->rtp_header + 8, h + 8, 4);
        cursor = h + rtp::kHeaderLength;
        return static_cast<uint32_t>(work.static_buffer.size() - first);
    }

    uint8_t* encode_dynamic_part(BaseCContext* base_context, uint8_t type, uint8_t* output,
                                 const uint8_t*& cursor, const uint8_t*& end) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        // Looked up while the cursor is still at the start of the frame, which rtp_offset counts
        // from.
        const uint8_t* h = rtp_at(context, cursor, end);
        if (h == nullptr) return nullptr;
        // Must precede rtp_changes(), whose expected timestamp depends on msn.
        context->msn = ip::get16(h + 2);
        uint8_t* w = IP::encode_dynamic_part(context, type, output, cursor, end);
        if (w == nullptr) return nullptr;
        w = UDP::udp_checksum(context, w, cursor, end);
        // The IP and UDP parts must end exactly at the RTP header; otherwise the packet's layout
        // no longer fits rtp_offset.
        if (w == nullptr || cursor != h) return nullptr;
        const uint32_t count = h[0] & 0x0Fu;
        uint8_t* const flags = w;
        *w++ =
            static_cast<uint8_t>(((h[0] & 0x20) != 0 ? 0x02 : 0) | ((h[0] & 0x10) != 0 ? 0x01 : 0));
        *w++ = h[1];
        std::memcpy(w, h + 2, 6);
        w += 6;
        // A fresh context has no earlier packet to measure from. Against the zeros of rtp_header,
        // a first packet with sequence number 1000 and timestamp 8000 would give a false stride of
        // 8000 / 1000 = 8.
        if (context->used != 0) {
            uint32_t stride = 0;
            const uint32_t changes = rtp_changes(context, h, stride);
            if ((changes & 0x01) != 0) {
                context->ts_stride = stride;
                *flags |= 0x08;
                sdvl_write_ext(w, stride);
            }
        }
        // Read before rtp_header is overwritten below. A list that has just ended is still
        // announced, as the flag with a count of 0.
        const uint32_t old_count = context->rtp_header[0] & 0x0Fu;
        if (count != 0 || count != old_count) {
            *flags |= 0x10;
            *w++ = static_cast<uint8_t>(count);
            std::memcpy(w, h + 12, 4 * count);
            std::memcpy(context->csrc, h + 12, 4 * count);
            w += 4 * count;
        }
        std::memcpy(context->rtp_header, h, rtp::kHeaderLength);
        context->ts_ref = ip::get32(h + 4);
        context->sn_ref = context->msn;
        // The CSRC list went out in the chain, so the cursor passes it too; encode_irregular_part
        // stops after the fixed octets.
        cursor = h + full_length(h);
        return w;
    }

    uint8_t* encode_irregular_part(BaseCContext* base_context, uint8_t& type, uint8_t* output,
                                   const uint8_t*& cursor, const uint8_t*& end) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        const uint8_t* h = rtp_at(context, cursor, end);
        if (h == nullptr) return nullptr;
        context->msn = ip::get16(h + 2);
        uint32_t stride = 0;
        const uint32_t changes = rtp_changes(context, h, stride);
        // Any change asks for co_common, even a marker alone. This is settled before the IP part,
        // which is given the type, and the caller must read `type` again afterwards.
        if (changes != 0) type = kPacketCoCommon;
        uint8_t* w = IP::encode_irregular_part(context, type, output, cursor, end);
        if (w == nullptr) return nullptr;
        w = UDP::udp_checksum(context, w, cursor, end);
        if (w == nullptr || cursor != h) return nullptr;
        const uint32_t timestamp = ip::get32(h + 4);
        switch (packet_kind(type)) {
            case PacketKind::kPt0Crc3:
            case PacketKind::kPt0Crc7:
            case PacketKind::kPt1SeqId:
                if (changes != 0) return nullptr;
                break;
            case PacketKind::kPt2SeqId:
                if ((changes & ~0x02u) != 0) return nullptr;
                *w++ = static_cast<uint8_t>(h[1] & 0x80);
                break;
            case PacketKind::kCoCommon: {
                // Reserved first and filled in as the optional fields are written. Their order is
                // fixed, since decode_irregular_part reads them in turn: payload type, stride,
                // timestamp, CSRC count.
                uint8_t* const flags = w++;
                *flags = static_cast<uint8_t>(((h[1] & 0x80) != 0 ? 0x01 : 0) |
                                              ((h[0] & 0x10) != 0 ? 0x02 : 0) |
                                              ((h[0] & 0x20) != 0 ? 0x04 : 0));
                if ((changes & 0x10) != 0) {
                    *flags |= 0x20;
                    *w++ = h[1] & 0x7F;
                }
                // The stride is sent whenever the last two packets give one, changed or not. If
                // sdvl_write28 fails, the flag stays clear and ts_stride keeps its value, so both
                // ends go on with the old stride.
                if (stride >= 1 && sdvl_write28(w, stride)) {
                    *flags |= 0x08;
                    context->ts_stride = stride;
                }
                sdvl_write_ext(w, timestamp);
                if ((changes & 0x20) != 0) {
                    *flags |= 0x40;
                    *w++ = h[0] & 0x0F;
                }
                // The reference moves together with a timestamp sent in full, as the far end moves
                // its own on the same packet.
                context->ts_ref = timestamp;
                context->sn_ref = context->msn;
                break;
            }
            default:
                return nullptr;
        }
        // Stored after short packets too, as changes and stride are measured from the last packet,
        // not from the last one with a timestamp.
        std::memcpy(context->rtp_header, h, rtp::kHeaderLength);
        cursor = h + rtp::kHeaderLength;
        return w;
    }

    // Lays out the RTP header behind the rebuilt UDP header: version 2 and the SSRC from the
    // chain, the rest zero until decode_dynamic_part fills it.
    uint8_t* decode_static_part(BaseDContext* base_context, const BaseDContext* reference,
                                uint8_t type, uint8_t* output, const uint8_t*& cursor,
                                const uint8_t* end, uint32_t& remaining) override {
        auto* context = static_cast<DecompressorContext*>(base_context);
        uint8_t* w =
            IP::decode_static_part(context, reference, type, output, cursor, end, remaining);
        if (w == nullptr) return nullptr;
        w = UDP::udp_decode_static(context, w, cursor, end, remaining);
        if (w == nullptr) return nullptr;
        std::vector<uint8_t>& b = context->buffer();
        if (b.data() + b.size() - w < static_cast<ptrdiff_t>(rtp::kHeaderLength) ||
            end - cursor < 4 || remaining < 4) {
            return nullptr;
        }
        std::memset(w, 0, rtp::kHeaderLength);
        w[0] = 0x80;
        std::memcpy(w + 8, cursor, 4);
        cursor += 4;
        remaining -= 4;
        context->rtp_offset = static_cast<uint32_t>(w - b.data());
        return w + rtp::kHeaderLength;
    }

    uint8_t* decode_dynamic_part(BaseDContext* base_context, uint8_t* output,
                                 const uint8_t*& cursor, const uint8_t* end,
                                 uint32_t& remaining) override {
        auto* context = static_cast<DecompressorContext*>(base_context);
        uint8_t* w = IP::decode_dynamic_part(context, output, cursor, end, remaining);
        if (w == nullptr) return nullptr;
        w = UDP::udp_decode_checksum(context, w, cursor, end, remaining);
        uint8_t* h = rtp_header_at(context, w);
        if (h == nullptr) return nullptr;
        // The RTP fields are read through a copy; cursor and remaining move once all of them have
        // been read.
        const uint8_t* p = cursor;
        if (end - p < 8) return nullptr;
        const uint8_t flags = p[0];
        h[0] = static_cast<uint8_t>(0x80 | ((flags & 0x02) != 0 ? 0x20 : 0) |
                                    ((flags & 0x01) != 0 ? 0x10 : 0));
        h[1] = p[1];
        std::memcpy(h + 2, p + 2, 6);
        p += 8;
        context->msn = ip::get16(h + 2);
        context->ts_ref = ip::get32(h + 4);
        context->sn_ref = context->msn;
        if ((flags & 0x08) != 0 && !sdvl_read_ext(p, end, context->ts_stride)) return nullptr;
        uint32_t count = 0;
        if ((flags & 0x10) != 0) {
            if (end - p < 1) return nullptr;
            count = *p++;
            // The count goes into the low four bits of h[0]; 16 would spill into the extension
            // bit, 0x10.
            if (count > 15) return nullptr;
            std::vector<uint8_t>& b = context->buffer();
            if (end - p < static_cast<ptrdiff_t>(4 * count) ||
                b.data() + b.size() - h < static_cast<ptrdiff_t>(rtp::kHeaderLength + 4 * count)) {
                return nullptr;
            }
            std::memcpy(h + rtp::kHeaderLength, p, 4 * count);
            p += 4 * count;
        }
        h[0] = static_cast<uint8_t>(h[0] | count);
        const uint32_t consumed = static_cast<uint32_t>(p - cursor);
        if (remaining < consumed) return nullptr;
        remaining -= consumed;
        cursor = p;
        // The CSRC list has been taken out of `remaining` but is part of the UDP payload. With two
        // entries and 20 octets left, 28 octets follow the fixed header and the UDP payload is 40.
        if (owns_flow() && !set_rtp_lengths(context, remaining + 4 * count)) return nullptr;
        return h + rtp::kHeaderLength + 4 * count;
    }

    // Rebuilds the header from the previous one in the buffer plus what this kind of packet
    // carries. context->msn must already be this packet's sequence number when the RTP fields are
    // read.
    uint8_t* decode_irregular_part(BaseDContext* base_context, uint8_t type, uint8_t* output,
                                   const uint8_t*& cursor, const uint8_t* end,
                                   uint32_t& remaining) override {
        auto* context = static_cast<DecompressorContext*>(base_context);
        uint8_t* w = IP::decode_irregular_part(context, type, output, cursor, end, remaining);
        if (w == nullptr) return nullptr;
        w = UDP::udp_decode_checksum(context, w, cursor, end, remaining);
        uint8_t* h = rtp_header_at(context, w);
        if (h == nullptr) return nullptr;
        const uint8_t* p = cursor;
        const uint16_t msn = context->msn;
        // The 16-bit difference carries the count across the wrap: from sn_ref 65530 to msn 4 it
        // is 10, so a stride of 160 adds 1600.
        uint32_t timestamp =
            context->ts_ref + context->ts_stride * static_cast<uint16_t>(msn - context->sn_ref);
        switch (packet_kind(type)) {
            case PacketKind::kPt2SeqId:
                if (end - p < 1) return nullptr;
                h[1] = static_cast<uint8_t>((*p++ & 0x80) | (h[1] & 0x7F));
                break;
            case PacketKind::kCoCommon: {
                if (end - p < 1) return nullptr;
                const uint8_t flags = *p++;
                h[1] = static_cast<uint8_t>(((flags & 0x01) != 0 ? 0x80 : 0) | (h[1] & 0x7F));
                // 0xCF clears extension and padding but keeps the version and the CSRC count,
                // which flag 0x40 below may replace.
                h[0] = static_cast<uint8_t>((h[0] & 0xCF) | ((flags & 0x02) != 0 ? 0x10 : 0) |
                                            ((flags & 0x04) != 0 ? 0x20 : 0));
                if ((flags & 0x20) != 0) {
                    if (end - p < 1) return nullptr;
                    h[1] = static_cast<uint8_t>((h[1] & 0x80) | (*p++ & 0x7F));
                }
                if ((flags & 0x08) != 0 && !sdvl_read(p, end, context->ts_stride)) return nullptr;
                if (!sdvl_read_ext(p, end, timestamp)) return nullptr;
                if ((flags & 0x40) != 0) {
                    if (end - p < 1) return nullptr;
                    h[0] = static_cast<uint8_t>((h[0] & 0xF0) | (*p++ & 0x0F));
                }
                context->ts_ref = timestamp;
                context->sn_ref = msn;
                break;
            }
            // The other kinds add no RTP octets, so marker and payload type stay as they were and
            // the computed timestamp stands.
            default:
                break;
        }
        ip::put16(h + 2, msn);
        ip::put32(h + 4, timestamp);
        const uint32_t consumed = static_cast<uint32_t>(p - cursor);
        if (remaining < consumed) return nullptr;
        remaining -= consumed;
        cursor = p;
        // Here a CSRC list is still within `remaining`, so nothing is added for it, unlike in
        // decode_dynamic_part.
        if (owns_flow() && !set_rtp_lengths(context, remaining)) return nullptr;
        return h + rtp::kHeaderLength;
    }

    // The change flags: 0x01 stride, 0x02 marker, 0x04 extension, 0x08
    // padding, 0x10 payload type, 0x20 CSRC count, 0x80 a timestamp off the
    // stride. `stride` is the stride since the last packet, 0 for none.
    static uint32_t rtp_changes(const CompressorContext* context, const uint8_t* h,
                                uint32_t& stride) {
        // There are two baselines: the last packet for the flags and the stride, the last full
        // timestamp for 0x80. The caller must store the new header only after this call.
        const uint8_t* old = context->rtp_header;
        uint32_t changes = 0;
        stride = 0;
        const uint16_t steps = static_cast<uint16_t>(ip::get16(h + 2) - ip::get16(old + 2));
        // No step means a repeated sequence number, which would divide by zero; 0x8000 or more
        // means one that went backwards. Either leaves the stride 0.
        if (steps != 0 && steps < 0x8000) {
            // The division allows for lost packets: 960 ticks over 6 steps still give 160. It
            // drops the remainder, so 965 ticks also give 160, and the comparison with the
            // expected timestamp below catches the 5.
            stride = (ip::get32(h + 4) - ip::get32(old + 4)) / steps;
            if (stride >= 1 && stride != context->ts_stride) changes |= 0x01;
        }
        if ((h[1] & 0x80) != (old[1] & 0x80)) changes |= 0x02;
        if ((h[0] & 0x10) != (old[0] & 0x10)) changes |= 0x04;
        if ((h[0] & 0x20) != (old[0] & 0x20)) changes |= 0x08;
        if ((h[1] & 0x7F) != (old[1] & 0x7F)) changes |= 0x10;
        if ((h[0] & 0x0F) != (old[0] & 0x0F)) changes |= 0x20;
        const uint32_t expected =
            context->ts_ref +
            context->ts_stride * static_cast<uint16_t>(context->msn - context->sn_ref);
        if (ip::get32(h + 4) != expected) changes |= 0x80;
        return changes;
    }

  private:
    // Lengths are set here for flows with the RTP id, with or without the Ethernet bit; under
    // another id they are left alone.
    bool owns_flow() const { return (this->id & 0x7F) == rtp::kRtpId; }

    // Gives 12 to 72 octets. The caller must know that the first octet is there to read.
    static uint32_t full_length(const uint8_t* h) {
        return rtp::kHeaderLength + 4 * (h[0] & 0x0Fu);
    }

    // The packet's RTP header by the offset the static part found, inside
    // the frame with its CSRC list.
    static const uint8_t* rtp_at(const CompressorContext* context, const uint8_t* start,
                                 const uint8_t* end) {
        if (end - start < static_cast<ptrdiff_t>(context->rtp_offset + rtp::kHeaderLength)) {
            return nullptr;
        }
        const uint8_t* h = start + context->rtp_offset;
        if (end - h < static_cast<ptrdiff_t>(full_length(h))) return nullptr;
        return h;
    }

    // Accepts w if the IP and UDP parts ended where decode_static_part put the RTP header and
    // twelve octets fit there. A null w gives null, so callers need not test it first.
    static uint8_t* rtp_header_at(DecompressorContext* context, uint8_t* w) {
        std::vector<uint8_t>& b = context->buffer();
        if (w == nullptr || w < b.data() ||
            static_cast<size_t>(w - b.data()) != context->rtp_offset ||
            b.size() - context->rtp_offset < rtp::kHeaderLength) {
            return nullptr;
        }
        return w;
    }

    // The UDP and IP lengths of a packet whose RTP header is followed by
    // `payload` octets.
    static bool set_rtp_lengths(DecompressorContext* context, uint32_t payload) {
        // The limit, 65535 - 12 = 65523, keeps the UDP payload passed on within 16 bits.
        if (payload > 0xFFFFu - rtp::kHeaderLength) return false;
        return UDP::set_udp_lengths(context, payload + rtp::kHeaderLength);
    }

    static void print_rtp(rohc_stream& stream, const uint8_t* h) {
        stream.printf(": rtp(%x)", ip::get32(h + 8));
        const int type = h[1] & 0x7F;
        if (const char* name = rtp::payload_type_name(type)) {
            stream.printf(" [%s]", name);
        } else {
            stream.printf(" [pt=%i]", type);
        }
    }
};

}  // namespace rohc
