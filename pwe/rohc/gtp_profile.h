// The GTP profile: a GTP-U (version 1) header above UDP to port 2152, over
// either root. For user data (message type 0xFF) the tunnelled IPv4 or IPv6
// packet gets a nested context of the layer-3 profiles, whose chains follow
// the GTP part. The MSN is the GTP sequence number when the header carries
// one, else a counter. Chains, after the IP and UDP parts:
//   static    first octet | message type [| TEID] [| next extension type]
//             [| N-PDU number] [| inner profile id and inner static chain,
//             or 0, for user data]
//   dynamic   [sequence number] [| inner dynamic chain]
//   irregular [inner packet type and inner fields]
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "pwe/rohc/nested_context.h"
#include "pwe/rohc/udp_profile.h"

namespace rohc {

namespace gtp {
// The low seven bits are kGtpId. 0x80 is the bit that name() reads as an Ethernet root, and
// owns_flow() masks it off.
constexpr uint8_t kProfileId = 0x90;
constexpr uint8_t kGtpId = 0x10;
constexpr uint16_t kPort = 2152;
constexpr uint8_t kUserData = 0xFF;

// The top three bits of the first octet, so 0x30 is version 1.
inline int version(const uint8_t* h) { return h[0] >> 5; }
// 0 for a version the profile does not know.
inline uint32_t header_length(const uint8_t* h) {
    // Any one of the three version 1 flags brings in the whole group of four optional octets: 0x30
    // means 8 octets, 0x32 means 12. Just the first octet is read, so the decoder can call this on
    // a chain as well as on a header.
    if (version(h) == 1) return (h[0] & 0x07) != 0 ? 12 : 8;
    if (version(h) == 2) return (h[0] & 0x08) != 0 ? 12 : 8;
    return 0;
}
inline bool has_teid(const uint8_t* h) { return version(h) == 1 || (h[0] & 0x08) != 0; }
inline bool has_extension(const uint8_t* h) { return version(h) == 1 && (h[0] & 0x04) != 0; }
inline bool has_npdu(const uint8_t* h) { return version(h) == 1 && (h[0] & 0x01) != 0; }
// For version 1 the field exists in a 12-octet header even when this flag is clear. Its value then
// means nothing.
inline bool has_sequence(const uint8_t* h) {
    return version(h) == 2 || (version(h) == 1 && (h[0] & 0x02) != 0);
}
// Whether the far end can rebuild the header: the optional fields of a
// twelve-octet version 1 header that no flag names are rebuilt as zero.
inline bool rebuildable(const uint8_t* h) {
    // With 0x32 the sequence flag is set and the N-PDU flag is not, so a 5 in octet 10 would be
    // lost: the static chain has no place for it and the far end would write 0. Such a header is
    // turned down.
    if (version(h) != 1 || header_length(h) != 12) return true;
    return ((h[0] & 0x02) != 0 || ip::get16(h + 8) == 0) && ((h[0] & 0x01) != 0 || h[10] == 0) &&
           ((h[0] & 0x04) != 0 || h[11] == 0);
}
// For version 1, call this only when has_sequence() holds. With an 8-octet header, octets 8 and 9
// already belong to the payload.
inline uint16_t sequence(const uint8_t* h) {
    if (version(h) == 1) return ip::get16(h + 8);
    return static_cast<uint16_t>(ip::get32(h + ((h[0] & 0x08) != 0 ? 8 : 4)));
}
}  // namespace gtp

template <class B, class C, class F>
class Profile_GTP : public Profile_UDP<B, C, F> {
  public:
    using UDP = Profile_UDP<B, C, F>;
    using Base = Profile<B, C>;
    using BaseCContext = typename Base::CompressorContext;
    using BaseDContext = typename Base::DecompressorContext;
    using Replicate = typename Base::ReplicateCompressorContext;

    class CompressorContext : public UDP::CompressorContext {
      public:
        ~CompressorContext() override { delete inner; }
        // The nested context is left out, because it is owned by one context and a shared pointer
        // would be deleted twice. The copy gets its own when encode_static_part() finds `inner`
        // null. If `other` is of a different class, the UDP and IP state is still taken over.
        void clone_from(const BaseCContext& other) override {
            UDP::CompressorContext::clone_from(other);
            const auto* from = dynamic_cast<const CompressorContext*>(&other);
            if (from == nullptr) return;
            gtp_offset = from->gtp_offset;
            std::memcpy(gtp_header, from->gtp_header, sizeof gtp_header);
        }
        // The nested flow's own name is put in braces behind this one's, and deeper nesting
        // repeats the pattern.
        Morvane::string profile_name() const override {
            Morvane::string name = UDP::CompressorContext::profile_name();
            if (inner != nullptr) {
                const Morvane::string nested = inner->profile_name();
                name.Append(" {");
                name.Append(nested.c_str());
                name.Append("}");
            }
            return name;
        }
        // The UDP part is told that it is not the last, so its line stays open for the GTP text
        // and the newline is written here.
        void dump(rohc_stream& stream, int level, bool last) const override {
            UDP::CompressorContext::dump(stream, level, false);
            if (level == 0) return;
            print_gtp(stream, level, gtp_header);
            if (last) stream.printf("\n");
        }

        // Counted from where the encoder's cursor stood at the start of the static part, so it
        // spans the headers below GTP. The dynamic and irregular parts find the GTP header by it.
        uint32_t gtp_offset = 0;
        // The header as last encoded, against which match() compares. After an 8-octet header the
        // last four octets are 0.
        uint8_t gtp_header[12] = {};
        BaseCContext* inner = nullptr;  // owned
    };

    class DecompressorContext : public UDP::DecompressorContext {
      public:
        ~DecompressorContext() override { delete inner; }
        Morvane::string profile_name() const override {
            Morvane::string name = UDP::DecompressorContext::profile_name();
            if (inner != nullptr) {
                const Morvane::string nested = inner->profile_name();
                name.Append(" {");
                name.Append(nested.c_str());
                name.Append("}");
            }
            return name;
        }
        void dump(rohc_stream& stream, int level, bool last) const override {
            UDP::DecompressorContext::dump(stream, level, false);
            if (level == 0) return;
            const std::vector<uint8_t>& b = this->buffer();
            // Twelve octets are asked for whatever the header's real length, so that printing
            // stays within the buffer for either form.
            if (this->has_header && gtp_offset <= b.size() && b.size() - gtp_offset >= 12) {
                print_gtp(stream, level, b.data() + gtp_offset);
            }
            if (last) stream.printf("\n");
        }

        // Counted from the start of buffer(), where the rebuilt header stands. The header is read
        // from there and not kept a second time.
        uint32_t gtp_offset = 0;
        BaseDContext* inner = nullptr;  // owned
    };

    Profile_GTP() : UDP(gtp::kProfileId) {}

    const char* name() const override {
        return (this->id & 0x80) != 0 ? "GTP/UDP/IP/Ethernet" : "GTP/UDP/IP";
    }
    BaseCContext* new_compressor_context() override { return new CompressorContext(); }
    BaseDContext* new_decompressor_context() override { return new DecompressorContext(); }

    // Takes version 1 with the 0x10 bit set, which tells GTP from GTP'. The length field must
    // cover exactly what follows the first eight octets: a 12-octet header with 100 octets behind
    // it has to say 104. The far end works the length out from the packet's size, so any other
    // value could not be restored. The offset moves on success alone.
    Base* parse(const uint8_t* start, const uint8_t* end, uint32_t& key,
                uint32_t& offset) override {
        if ((key & 0xFFFF) != gtp::kPort || end - start < static_cast<ptrdiff_t>(offset)) {
            return nullptr;
        }
        const uint8_t* h = start + offset;
        if (end - h < 8 || gtp::version(h) != 1 || (h[0] & 0x10) == 0) return nullptr;
        const uint32_t length = gtp::header_length(h);
        if (end - h < static_cast<ptrdiff_t>(length) || ip::get16(h + 2) != end - h - 8 ||
            !gtp::rebuildable(h)) {
            return nullptr;
        }
        offset += length;
        return this;
    }

    // Compares what the static chain fixes and ignores the sequence number, which the MSN and the
    // dynamic part carry. `hlen` and `static_total` are raised before the comparisons, so they
    // count this header even when the answer is false.
    bool match(BaseCContext* base_context, B& packet, int32_t& hlen, int32_t& static_total,
               int32_t& bytes, uint32_t& flags) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        const uint8_t* start = packet.data();
        const uint8_t* end = start + packet.length();
        if (hlen < 0 || end - start < hlen) return false;
        const uint8_t* h = start + hlen;
        if (end - h < 8) return false;
        const uint32_t length = gtp::header_length(h);
        if (length == 0 || end - h < static_cast<ptrdiff_t>(length)) return false;
        hlen += static_cast<int32_t>(length);
        // Two octets for the flags and message type and four for the TEID, plus one for each of
        // the optional fields that the flags name.
        static_total += (gtp::has_teid(h) ? 6 : 2) + (gtp::has_extension(h) ? 1 : 0) +
                        (gtp::has_npdu(h) ? 1 : 0);
        // As for RTP: the checksum rule of the UDP part is this context's.
        if (h - start < 8 || (ip::get16(h - 2) != 0 && (context->checksum_used & 1) == 0)) {
            // The two octets before the GTP header are the UDP checksum, and having eight octets
            // in front keeps that read inside the packet. A packet with a checksum cannot join a
            // context whose low checksum bit is clear.
            return false;
        }
        // The first octet is compared before the rest. Once it is equal, both headers have the
        // same length and the same optional fields, and the later comparisons can test the flags
        // of `h` alone.
        const uint8_t* old = context->gtp_header;
        // The far end rebuilds the length from the packet's.
        if (h[0] != old[0] || h[1] != old[1] || ip::get16(h + 2) != end - h - 8 ||
            !gtp::rebuildable(h)) {
            return false;
        }
        if (gtp::has_teid(h) && std::memcmp(h + 4, old + 4, 4) != 0) return false;
        // Sent only in the static chain: a change needs a new context.
        if (gtp::has_extension(h) && h[11] != old[11]) return false;
        if (gtp::has_npdu(h) && h[10] != old[10]) return false;
        // Without a nested context whatever follows is plain payload and needs no comparison.
        // Otherwise the inner headers decide.
        if (context->inner == nullptr) return true;
        return match_nested<B, C>(context->inner, packet, hlen, static_total, bytes, flags);
    }

    // Writes the UDP part's chain first, then GTP's fields, then the inner flow. Returns the
    // octets added for all of them, 0 being kept for failure. The order of the fields is a
    // contract with decode_static_part(), which has no markers to find them by.
    uint32_t encode_static_part(Workarea& work, BaseCContext* base_context,
                                const Replicate* reference, uint8_t type, const uint8_t*& cursor,
                                const uint8_t*& end) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        const uint8_t* const start = cursor;
        std::vector<uint8_t>& out = work.static_buffer;
        const size_t first = out.size();
        if (UDP::encode_static_part(work, context, reference, type, cursor, end) == 0) return 0;
        const uint8_t* h = cursor;
        if (end - h < 8) return 0;
        const uint32_t length = gtp::header_length(h);
        if (length == 0 || end - h < static_cast<ptrdiff_t>(length)) return 0;
        // The UDP part has left the cursor at the GTP header, so the distance covered is the
        // length of the headers below.
        context->gtp_offset = static_cast<uint32_t>(h - start);
        // The MSN is chosen while the context is unused. Writing the static chain again later must
        // not restart the numbering.
        if (owns_flow() && context->used == 0) {
            context->msn = gtp::has_sequence(h) ? gtp::sequence(h) : ip::random_msn();
        }
        out.push_back(h[0]);
        out.push_back(h[1]);
        if (gtp::has_teid(h)) out.insert(out.end(), h + 4, h + 8);
        if (gtp::has_extension(h)) out.push_back(h[11]);
        if (gtp::has_npdu(h)) out.push_back(h[10]);
        // Cleared first, so that an 8-octet header does not keep the optional fields of a longer
        // one stored before.
        std::memset(context->gtp_header, 0, sizeof context->gtp_header);
        std::memcpy(context->gtp_header, h, length);
        cursor = h + length;
        // Other message types have no inner id octet at all, not even a 0, and the decoder decides
        // by the same test. A nested context from earlier user data is dropped.
        if (h[1] != gtp::kUserData) {
            delete context->inner;
            context->inner = nullptr;
            return static_cast<uint32_t>(out.size() - first);
        }
        // An existing nested context is used again. The depth limit stops tunnels within tunnels
        // from building contexts without end, and an empty payload has no first octet to look at.
        if (context->inner == nullptr && context->nesting_depth < ip::kMaxNesting && end > cursor) {
            // The IP version is in the upper half of the first inner octet: 0x45 gives 4 and
            // selects EtherType 0x0800. Anything but 4 or 6 stays payload.
            const int nibble = cursor[0] >> 4;
            if (nibble == 4 || nibble == 6) {
                context->inner = build_nested_context<B, C>(this->inner_l3, context, cursor, end,
                                                            nibble == 4 ? 0x0800 : 0x86DD);
            }
        }
        if (context->inner != nullptr) {
            // The id has to stand before the inner chain, yet whether that chain can be written is
            // known only afterwards. The mark allows both to be taken back.
            const size_t mark = out.size();
            out.push_back(context->inner->profile->id);
            // Copies, so that a failed attempt leaves the caller's cursor at the end of the GTP
            // header, with the inner packet still ahead of it as payload.
            const uint8_t* inner_cursor = cursor;
            const uint8_t* inner_end = end;
            // An inner packet shorter than the GTP payload would need the
            // outer lengths changed: it stays payload instead.
            if (context->inner->profile->encode_static_part(
                    work, context->inner, nullptr, kPacketIr, inner_cursor, inner_end) != 0 &&
                inner_end == end) {
                cursor = inner_cursor;
                return static_cast<uint32_t>(out.size() - first);
            }
            out.resize(mark);
            // The context has to go along with its chain. If it stayed, the dynamic and irregular
            // parts would encode fields for an inner flow the far end knows nothing of.
            delete context->inner;
            context->inner = nullptr;
        }
        // An id of 0 tells the far end that the user data follows as it is.
        out.push_back(0);
        return static_cast<uint32_t>(out.size() - first);
    }

    uint8_t* encode_dynamic_part(BaseCContext* base_context, uint8_t type, uint8_t* output,
                                 const uint8_t*& cursor, const uint8_t*& end) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        const uint8_t* h = gtp_at(context, cursor, end);
        if (h == nullptr) return nullptr;
        // Set before the UDP part is encoded, so that the layers below work with the number of
        // this packet and not of the one before.
        if (owns_flow()) next_msn(context, h);
        uint8_t* w = UDP::encode_dynamic_part(context, type, output, cursor, end);
        // The lower headers must end exactly where the static chain found GTP. If their length has
        // changed, the stored offset is wrong and the packet is refused.
        if (w == nullptr || cursor != h) return nullptr;
        if (gtp::has_sequence(h)) {
            ip::put16(w, gtp::sequence(h));
            w += 2;
        }
        const uint32_t length = gtp::header_length(h);
        std::memcpy(context->gtp_header, h, length);
        cursor = h + length;
        if (context->inner != nullptr) {
            const uint8_t* inner_cursor = cursor;
            w = context->inner->profile->encode_dynamic_part(context->inner, kPacketIr, w,
                                                             inner_cursor, end);
            if (w == nullptr) return nullptr;
            // Counted here because the nested context is reached through this profile alone, and
            // its own first-use test depends on the count.
            ++context->inner->used;
            cursor = inner_cursor;
        }
        return w;
    }

    // GTP adds no octets of its own. The sequence number is not written, since the far end takes
    // it from the MSN that next_msn() has just set to it.
    uint8_t* encode_irregular_part(BaseCContext* base_context, uint8_t& type, uint8_t* output,
                                   const uint8_t*& cursor, const uint8_t*& end) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        const uint8_t* h = gtp_at(context, cursor, end);
        if (h == nullptr) return nullptr;
        if (owns_flow()) next_msn(context, h);
        uint8_t* w = UDP::encode_irregular_part(context, type, output, cursor, end);
        if (w == nullptr || cursor != h) return nullptr;
        const uint32_t length = gtp::header_length(h);
        std::memcpy(context->gtp_header, h, length);
        cursor = h + length;
        if (context->inner != nullptr) {
            // One octet is held back for the inner packet type, which the inner encoder settles
            // while it writes the fields behind it.
            uint8_t* const inner_type = w++;
            uint8_t t = kPacketUndecided;
            const uint8_t* inner_cursor = cursor;
            const uint8_t* inner_end = end;
            w = context->inner->profile->encode_irregular_part(context->inner, t, w, inner_cursor,
                                                               inner_end);
            // The inner packet has to choose a type and still reach to the end of the outer one.
            // Anything else could not be rebuilt under the outer lengths.
            if (w == nullptr || t == kPacketUndecided || inner_end != end) return nullptr;
            *inner_type = t;
            ++context->inner->used;
            cursor = inner_cursor;
        }
        return w;
    }

    // Rebuilds the fixed fields into the working buffer, which later packets of the flow reuse.
    // The length is left at 0 and the sequence number too, to be filled in by the dynamic or
    // irregular part and finish().
    uint8_t* decode_static_part(BaseDContext* base_context, const BaseDContext* reference,
                                uint8_t type, uint8_t* output, const uint8_t*& cursor,
                                const uint8_t* end, uint32_t& remaining) override {
        auto* context = static_cast<DecompressorContext*>(base_context);
        uint8_t* w =
            UDP::decode_static_part(context, reference, type, output, cursor, end, remaining);
        if (w == nullptr) return nullptr;
        std::vector<uint8_t>& b = context->buffer();
        const uint8_t* p = cursor;
        if (end - p < 2) return nullptr;
        const uint8_t flags = p[0];
        const uint32_t length = gtp::header_length(p);
        // The header has to fit into what is left of the buffer behind the UDP part.
        if (length == 0 || b.data() + b.size() - w < static_cast<ptrdiff_t>(length)) {
            return nullptr;
        }
        // Fields that no flag names stay 0 from here on, which is what rebuildable() demands of
        // the sender's header.
        std::memset(w, 0, length);
        w[0] = flags;
        w[1] = p[1];
        p += 2;
        // The octets still to be read are added up and checked once, so the reads below need no
        // checks of their own. For 0x36 and user data that is 4 for the TEID, 1 for the extension
        // type and 1 for the inner id, 6 in total.
        const uint32_t fields = (gtp::has_teid(w) ? 4 : 0) + (gtp::has_extension(w) ? 1 : 0) +
                                (gtp::has_npdu(w) ? 1 : 0) + (w[1] == gtp::kUserData ? 1 : 0);
        if (end - p < static_cast<ptrdiff_t>(fields)) return nullptr;
        if (gtp::has_teid(w)) {
            std::memcpy(w + 4, p, 4);
            p += 4;
        }
        if (gtp::has_extension(w)) w[11] = *p++;
        if (gtp::has_npdu(w)) w[10] = *p++;
        context->gtp_offset = static_cast<uint32_t>(w - b.data());
        // A static chain describes the inner flow afresh, so the old context goes. The pointer is
        // cleared at once because the returns below would otherwise leave it to be deleted again.
        delete context->inner;
        context->inner = nullptr;
        uint8_t inner_id = 0;
        if (w[1] == gtp::kUserData) inner_id = *p++;
        const uint32_t consumed = static_cast<uint32_t>(p - cursor);
        if (remaining < consumed) return nullptr;
        remaining -= consumed;
        cursor = p;
        uint8_t* behind = w + length;
        if (inner_id == 0) return behind;
        context->inner =
            new_nested_decompressor_context<B, C>(this->inner_l3, inner_id, context, b);
        // A chain naming an inner profile that yields no context is refused. Its octets could not
        // be told apart from payload.
        if (context->inner == nullptr) return nullptr;
        // The inner header is built straight behind the GTP header in the same buffer. The
        // reference is null because the encoder also writes the inner chain without one.
        return context->inner->profile->decode_static_part(context->inner, nullptr, kPacketIr,
                                                           behind, cursor, end, remaining);
    }

    // Overwrites the changing fields in the header that the static part left in the buffer, so a
    // static chain must have been decoded before.
    uint8_t* decode_dynamic_part(BaseDContext* base_context, uint8_t* output,
                                 const uint8_t*& cursor, const uint8_t* end,
                                 uint32_t& remaining) override {
        auto* context = static_cast<DecompressorContext*>(base_context);
        uint8_t* w = UDP::decode_dynamic_part(context, output, cursor, end, remaining);
        uint8_t* h = gtp_header_at(context, w);
        if (h == nullptr) return nullptr;
        if (gtp::has_sequence(h)) {
            if (end - cursor < 2 || remaining < 2) return nullptr;
            std::memcpy(h + 8, cursor, 2);
            cursor += 2;
            remaining -= 2;
        }
        uint8_t* behind = h + gtp::header_length(h);
        if (context->inner != nullptr) {
            behind = context->inner->profile->decode_dynamic_part(context->inner, behind, cursor,
                                                                  end, remaining);
            if (behind == nullptr) return nullptr;
        }
        // The lengths come last: they depend on how long the inner header turned out and on the
        // payload still to come.
        return finish(context, h, behind, remaining);
    }

    uint8_t* decode_irregular_part(BaseDContext* base_context, uint8_t type, uint8_t* output,
                                   const uint8_t*& cursor, const uint8_t* end,
                                   uint32_t& remaining) override {
        auto* context = static_cast<DecompressorContext*>(base_context);
        uint8_t* w = UDP::decode_irregular_part(context, type, output, cursor, end, remaining);
        uint8_t* h = gtp_header_at(context, w);
        if (h == nullptr) return nullptr;
        // The encoder made the MSN equal to the sequence number, so the decoded MSN is that
        // number.
        if (gtp::has_sequence(h)) ip::put16(h + 8, context->msn);
        uint8_t* behind = h + gtp::header_length(h);
        if (context->inner != nullptr) {
            if (end - cursor < 1 || remaining < 1) return nullptr;
            const uint8_t inner_type = *cursor++;
            --remaining;
            behind = context->inner->profile->decode_irregular_part(context->inner, inner_type,
                                                                    behind, cursor, end, remaining);
            if (behind == nullptr) return nullptr;
        }
        return finish(context, h, behind, remaining);
    }

  private:
    // Decides whether GTP sets the MSN and has the UDP and IP lengths filled in. Under an id with
    // other low bits both steps are left out here.
    bool owns_flow() const { return (this->id & 0x7F) == gtp::kGtpId; }

    // Follows the packet's own sequence number, jumps included. Without one it counts up and wraps
    // from 65535 to 0.
    static void next_msn(CompressorContext* context, const uint8_t* h) {
        context->msn =
            gtp::has_sequence(h) ? gtp::sequence(h) : static_cast<uint16_t>(context->msn + 1);
    }

    static const uint8_t* gtp_at(const CompressorContext* context, const uint8_t* start,
                                 const uint8_t* end) {
        // Eight octets are required first, so that the first octet may be read for the real
        // length, which is then checked as well.
        if (end - start < static_cast<ptrdiff_t>(context->gtp_offset + 8)) return nullptr;
        const uint8_t* h = start + context->gtp_offset;
        const uint32_t length = gtp::header_length(h);
        if (length == 0 || end - h < static_cast<ptrdiff_t>(length)) return nullptr;
        return h;
    }

    // Accepts `w` only if the lower layers ended where the static chain placed the GTP header.
    // This also turns away a null `w` from a failed UDP part and a context without room for the
    // header.
    static uint8_t* gtp_header_at(DecompressorContext* context, uint8_t* w) {
        std::vector<uint8_t>& b = context->buffer();
        if (w == nullptr || w < b.data() ||
            static_cast<size_t>(w - b.data()) != context->gtp_offset ||
            b.size() - context->gtp_offset < 8 ||
            b.size() - context->gtp_offset < gtp::header_length(w)) {
            return nullptr;
        }
        return w;
    }

    // The GTP length over everything behind its first eight octets, and for a
    // GTP flow the UDP and IP lengths.
    uint8_t* finish(DecompressorContext* context, uint8_t* h, uint8_t* behind,
                    uint32_t remaining) const {
        // Counts the rebuilt GTP and inner headers, while `remaining` is the payload behind them.
        // With 12 + 28 octets rebuilt and 100 remaining, the GTP length becomes 132 and the UDP
        // part is given 140. A total that does not fit 16 bits is refused.
        const uint32_t rebuilt = static_cast<uint32_t>(behind - h);
        if (rebuilt < 8 || remaining > 0xFFFFu - rebuilt) return nullptr;
        ip::put16(h + 2, static_cast<uint16_t>(rebuilt - 8 + remaining));
        if (owns_flow() && !UDP::set_udp_lengths(context, rebuilt + remaining)) return nullptr;
        return behind;
    }

    // Level 1 prints the version alone. Higher levels add the TEID in hexadecimal, left out when
    // it is 0, and a short mark for each optional field that is present.
    static void print_gtp(rohc_stream& stream, int level, const uint8_t* h) {
        stream.printf(": gtpv%i-u", gtp::version(h));
        if (level <= 1) return;
        const uint32_t teid = gtp::has_teid(h) ? ip::get32(h + 4) : 0;
        if (teid != 0) stream.printf("(teid=%x)", teid);
        if (gtp::has_sequence(h)) stream.printf("(s)");
        if ((h[0] & 0x04) != 0) stream.printf("(eh)");
        if ((h[0] & 0x01) != 0) stream.printf("(npdu)");
    }
};

}  // namespace rohc
