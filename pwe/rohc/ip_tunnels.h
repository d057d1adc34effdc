// The IP profile's tunnel handlers: GRE (protocol 47) and IP in IP
// (protocols 4 and 41). Each gives the tunnelled IPv4 or IPv6 packet a
// nested context of the layer-3 profiles; GRE also compresses its own
// header:
//   static    flags (0x80 IPv6 inside, 0x40 checksum, 0x20 key, 0x10
//             sequence) [| key] [| inner profile id]
//   dynamic   [checksum] [| sequence number] | inner dynamic chain
//   irregular inner fields | [checksum] [| sequence number]
// A GRE header with routing, recursion, another version or protocol, or one
// cut short, is no tunnel of ours: it stays payload of the outer context.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "pwe/rohc/ip_profile.h"
#include "pwe/rohc/nested_context.h"

namespace rohc {

namespace gre {
// 4 octets and 4 per optional field.
inline uint32_t header_length(uint8_t flags) {
    // The checksum costs four octets because two reserved ones follow it. Flags 0xB0, with all
    // three fields, give 4 + 4 + 4 + 4 = 16; flags 0x30 give 12.
    return 4 + ((flags & 0x80) != 0 ? 4 : 0) + ((flags & 0x20) != 0 ? 4 : 0) +
           ((flags & 0x10) != 0 ? 4 : 0);
}
// The fields keep the order checksum, key, sequence, so an earlier one shifts those behind it: for
// 0xB0 the key is at 8 and the sequence number at 12, for 0x30 at 4 and 8. An offset has a meaning
// only if the field's own flag is set.
inline uint32_t key_offset(uint8_t flags) { return (flags & 0x80) != 0 ? 8 : 4; }
inline uint32_t sequence_offset(uint8_t flags) {
    return key_offset(flags) + ((flags & 0x20) != 0 ? 4 : 0);
}
// A header the handler compresses, whole inside the packet.
inline bool acceptable(const uint8_t* g, const uint8_t* end) {
    // The length test has to come first, since the flags that give the full length are themselves
    // read from g. Mask 0x4F covers routing and the low four bits of octet 0. Octet 1 must be zero
    // because the decoder rebuilds it as zero.
    if (end - g < 4 || (g[0] & 0x4F) != 0 || g[1] != 0) return false;
    if (end - g < static_cast<ptrdiff_t>(header_length(g[0]))) return false;
    // The two octets behind the checksum are not sent, and read_own_fields writes them back as
    // zero, so a header with another value there could not be rebuilt.
    if ((g[0] & 0x80) != 0 && ip::get16(g + 6) != 0) return false;
    const uint16_t type = ip::get16(g + 2);
    return type == 0x0800 || type == 0x86DD;
}
}  // namespace gre

// The class adds no data members: what a tunnel needs from one packet to the next is gre_flags,
// gre_protocol and gre_key in the context. new_context sets them when compressing and
// decode_static_part when decompressing; match and the decoding of the dynamic and irregular parts
// rely on them. The field order of each encode method must stay the same as in its decode
// counterpart.
template <class B, class C, class F>
class ipext_gre : public Profile_IP<B, C, F>::ipext_t {
  public:
    using IP = Profile_IP<B, C, F>;
    using Base = Profile<B, C>;
    using CContext = typename IP::CompressorContext;
    using DContext = typename IP::DecompressorContext;
    using BaseCContext = typename Base::CompressorContext;

    // Tells whether a packet belongs to this context's tunnel: flags, protocol and key must equal
    // the stored ones, while checksum and sequence number may differ.
    bool match(CContext* context, const uint8_t* g, const uint8_t* end, int32_t& offset) override {
        if (end - g < 4) return false;
        const uint32_t length = gre::header_length(g[0]);
        if (end - g < static_cast<ptrdiff_t>(length)) return false;
        // offset moves on before the comparison, so it counts this header even if false is
        // returned below; only a header cut short leaves it as it was.
        offset += static_cast<int32_t>(length);
        if (g[0] != context->gre_flags || ip::get16(g + 2) != context->gre_protocol) return false;
        if ((g[0] & 0x20) != 0 && ip::get32(g + gre::key_offset(g[0])) != context->gre_key) {
            return false;
        }
        // Equal flags, protocol and key say nothing about octet 1 or the reserved octets behind
        // the checksum, so these are checked again for this packet.
        return gre::acceptable(g, end);
    }

    // The GRE fields are stored and position is moved past the header before the inner packet is
    // looked at. If no nested context can be built, nullptr is returned with both changes in
    // place, and the GRE header is compressed without one.
    BaseCContext* new_context(IP* profile, CContext* context, const uint8_t*& position,
                              const uint8_t* end) override {
        const uint8_t* g = position;
        if (context->protocol != 47 || !gre::acceptable(g, end)) return nullptr;
        context->gre_flags = g[0];
        context->gre_protocol = ip::get16(g + 2);
        if ((g[0] & 0x20) != 0) context->gre_key = ip::get32(g + gre::key_offset(g[0]));
        position = g + gre::header_length(g[0]);
        BaseCContext* inner = build_nested_context<B, C>(profile->inner_l3, context, position, end,
                                                         context->gre_protocol);
        // innermost is cleared only once a nested context exists, because the far side reads an
        // inner profile id exactly when its own innermost is 0.
        if (inner != nullptr) context->innermost = 0;
        return inner;
    }

    // Adds the flags octet and the key only. The inner profile id, which decode_static_part reads
    // behind them, is not written here.
    bool encode_static_part(CContext* context, std::vector<uint8_t>& out, const uint8_t*& cursor,
                            const uint8_t* end) override {
        const uint8_t* g = cursor;
        if (!gre::acceptable(g, end)) return false;
        const uint8_t flags = g[0];
        // Bit 0x80 of the coded octet tells the inner type, so the checksum flag moves down to
        // 0x40; the key and sequence bits keep their places. Flags 0xB0 with type 0x86DD give 0x80
        // | 0x40 | 0x30 = 0xF0.
        out.push_back(static_cast<uint8_t>((ip::get16(g + 2) == 0x86DD ? 0x80 : 0) |
                                           ((flags & 0x80) != 0 ? 0x40 : 0) | (flags & 0x30)));
        if ((flags & 0x20) != 0) {
            const uint8_t* key = g + gre::key_offset(flags);
            out.insert(out.end(), key, key + 4);
        }
        (void)context;
        cursor = g + gre::header_length(flags);
        return true;
    }

    uint8_t* encode_dynamic_part(CContext* context, uint8_t* w, const uint8_t*& cursor,
                                 const uint8_t*& end) override {
        const uint8_t* g = cursor;
        if (!gre::acceptable(g, end)) return nullptr;
        // The decoder reads these fields before it enters the inner chain, so they must be written
        // first.
        w = own_fields(g, w);
        cursor = g + gre::header_length(g[0]);
        if (context->inner == nullptr) return w;
        w = context->inner->profile->encode_dynamic_part(context->inner, kPacketIr, w, cursor, end);
        // The nested context counts a use only if its chain was written.
        if (w != nullptr) ++context->inner->used;
        return w;
    }

    uint8_t* encode_irregular_part(CContext* context, uint8_t& type, uint8_t* w,
                                   const uint8_t*& cursor, const uint8_t*& end) override {
        const uint8_t* g = cursor;
        if (!gre::acceptable(g, end)) return nullptr;
        cursor = g + gre::header_length(g[0]);
        if (context->inner != nullptr) {
            // The inner profile works on a copy of end. If it moves that copy the packet is given
            // up, because the caller's end would not show the change.
            const uint8_t* inner_end = end;
            w = context->inner->profile->encode_irregular_part(context->inner, type, w, cursor,
                                                               inner_end);
            if (w == nullptr || inner_end != end) return nullptr;
            ++context->inner->used;
        }
        // g still points to the GRE header, although cursor has moved past it and the inner
        // headers may have been encoded in between.
        return own_fields(g, w);
    }

    // Rebuilds the GRE header in the context's buffer and leaves in inner the profile for the
    // nested packet, or nullptr if there is none. cursor and remaining change only on success; the
    // context's GRE fields and the output may already be changed when nullptr is returned.
    uint8_t* decode_static_part(const InnerProfileRecord<B, C>& record, DContext* context,
                                uint8_t* output, const uint8_t*& cursor, const uint8_t* end,
                                uint32_t& remaining, Base*& inner) override {
        inner = nullptr;
        const uint8_t* p = cursor;
        if (end - p < 1) return nullptr;
        const uint8_t coded = *p++;
        // Undoes the coding of encode_static_part: 0xF0 gives flags 0xB0 and, through its bit
        // 0x80, protocol 0x86DD.
        const uint8_t flags =
            static_cast<uint8_t>(((coded & 0x40) != 0 ? 0x80 : 0) | (coded & 0x30));
        const uint32_t length = gre::header_length(flags);
        std::vector<uint8_t>& b = context->buffer();
        if (output < b.data() || b.data() + b.size() - output < static_cast<ptrdiff_t>(length)) {
            return nullptr;
        }
        // Checksum and sequence number are not in the static part; clearing the header leaves them
        // zero until decode_dynamic_part fills them in, and also sets octet 1 and the reserved
        // octets.
        std::memset(output, 0, length);
        output[0] = flags;
        context->gre_flags = flags;
        context->gre_protocol = (coded & 0x80) != 0 ? 0x86DD : 0x0800;
        ip::put16(output + 2, static_cast<uint16_t>(context->gre_protocol));
        if ((flags & 0x20) != 0) {
            if (end - p < 4) return nullptr;
            std::memcpy(output + gre::key_offset(flags), p, 4);
            context->gre_key = ip::get32(p);
            p += 4;
        }
        // The id is there only for a context that is not innermost, so innermost must have been
        // set before this call.
        if (context->innermost == 0) {
            if (end - p < 1) return nullptr;
            const uint8_t id = *p++;
            // Id 0 is consumed like any other but names no profile, so inner stays nullptr.
            if (id != 0) {
                const auto found = record.by_id.find(id);
                if (found == record.by_id.end()) {
                    context->dump(global_stream(), 10, true);
                    return nullptr;
                }
                inner = found->second;
            }
        }
        // Flags 0x30 with an inner profile id take 1 + 4 + 1 = 6 octets. remaining is unsigned, so
        // it is compared first to keep the subtraction from wrapping.
        const uint32_t consumed = static_cast<uint32_t>(p - cursor);
        if (remaining < consumed) return nullptr;
        remaining -= consumed;
        cursor = p;
        return output + length;
    }

    // Writes only the checksum and sequence fields of the header at output; flags, protocol and
    // key must already stand there from the static part.
    uint8_t* decode_dynamic_part(DContext* context, uint8_t* output, const uint8_t*& cursor,
                                 const uint8_t* end, uint32_t& remaining) override {
        uint8_t* g = header_at(context, output);
        if (g == nullptr || !read_own_fields(context, g, cursor, end, remaining)) return nullptr;
        uint8_t* behind = g + gre::header_length(context->gre_flags);
        if (context->inner == nullptr) return behind;
        return context->inner->profile->decode_dynamic_part(context->inner, behind, cursor, end,
                                                            remaining);
    }

    uint8_t* decode_irregular_part(DContext* context, uint8_t type, uint8_t* output,
                                   const uint8_t*& cursor, const uint8_t* end,
                                   uint32_t& remaining) override {
        uint8_t* g = header_at(context, output);
        if (g == nullptr) return nullptr;
        if (context->gre_protocol != 0x0800 && context->gre_protocol != 0x86DD) return nullptr;
        uint8_t* behind = g + gre::header_length(context->gre_flags);
        if (context->inner != nullptr) {
            // The nested context's lengths leave out the fields behind its own.
            const uint32_t own = own_length(static_cast<uint8_t>(context->gre_flags));
            // With flags 0xB0 own is 6: of 10 remaining octets the inner profile is given 4. If it
            // uses 3 of them, remaining becomes 1 + 6 = 7, and read_own_fields then takes its 6.
            if (remaining < own) return nullptr;
            uint32_t inner_remaining = remaining - own;
            behind = context->inner->profile->decode_irregular_part(context->inner, type, behind,
                                                                    cursor, end, inner_remaining);
            remaining = inner_remaining + own;
            if (behind == nullptr) return nullptr;
        }
        // cursor reaches these fields only after the inner profile has read its own, so this call
        // cannot move up, even though it writes to the header in front.
        if (!read_own_fields(context, g, cursor, end, remaining)) return nullptr;
        return behind;
    }

    // Flags 0x30 with key 0xBEEF print as ", gre/s key=beef"; a checksum adds "/c".
    void dump_compressor(rohc_stream& stream, const CContext* context) const override {
        stream.printf(", gre%s%s", (context->gre_flags & 0x10) != 0 ? "/s" : "",
                      (context->gre_flags & 0x80) != 0 ? "/c" : "");
        if ((context->gre_flags & 0x20) != 0) stream.printf(" key=%x", context->gre_key);
    }
    void dump_decompressor(rohc_stream& stream, const DContext*) const override {
        stream.printf(", ...");
    }

  private:
    // Octets sent with each dynamic and irregular part, 6 for flags 0xB0. The key is left out
    // because it travels in the static part.
    static uint32_t own_length(uint8_t flags) {
        return ((flags & 0x80) != 0 ? 2 : 0) + ((flags & 0x10) != 0 ? 4 : 0);
    }

    // Needs a header that acceptable has passed, since the copies are not checked against the end
    // of the packet.
    static uint8_t* own_fields(const uint8_t* g, uint8_t* w) {
        if ((g[0] & 0x80) != 0) {
            std::memcpy(w, g + 4, 2);
            w += 2;
        }
        if ((g[0] & 0x10) != 0) {
            std::memcpy(w, g + gre::sequence_offset(g[0]), 4);
            w += 4;
        }
        return w;
    }

    // The length comes from the stored flags, so the static part must have been decoded for this
    // context before.
    static uint8_t* header_at(DContext* context, uint8_t* output) {
        std::vector<uint8_t>& b = context->buffer();
        const uint32_t length = gre::header_length(static_cast<uint8_t>(context->gre_flags));
        if (output < b.data() || b.data() + b.size() - output < static_cast<ptrdiff_t>(length)) {
            return nullptr;
        }
        return output;
    }

    // Both limits are tested before anything is copied, so a failure leaves header, cursor and
    // remaining untouched.
    static bool read_own_fields(DContext* context, uint8_t* g, const uint8_t*& cursor,
                                const uint8_t* end, uint32_t& remaining) {
        const uint8_t flags = static_cast<uint8_t>(context->gre_flags);
        const uint32_t needed = own_length(flags);
        if (end - cursor < static_cast<ptrdiff_t>(needed) || remaining < needed) return false;
        if ((flags & 0x80) != 0) {
            std::memcpy(g + 4, cursor, 2);
            g[6] = 0;
            g[7] = 0;
            cursor += 2;
        }
        if ((flags & 0x10) != 0) {
            std::memcpy(g + gre::sequence_offset(flags), cursor, 4);
            cursor += 4;
        }
        remaining -= needed;
        return true;
    }
};

// The tunnelled packet starts right behind the outer IP header, so there are no fields of its own
// to carry: the handler chooses the nested profile and hands the work on to it.
template <class B, class C, class F>
class ipext_ipip : public Profile_IP<B, C, F>::ipext_t {
  public:
    using IP = Profile_IP<B, C, F>;
    using Base = Profile<B, C>;
    using CContext = typename IP::CompressorContext;
    using DContext = typename IP::DecompressorContext;
    using BaseCContext = typename Base::CompressorContext;

    // With no header in between there is nothing to compare, and offset already points at the
    // inner packet.
    bool match(CContext*, const uint8_t*, const uint8_t*, int32_t&) override { return true; }

    // The version nibble of the inner packet chooses its type, not the protocol number of the
    // outer header. Without a nested context innermost stays as it was.
    BaseCContext* new_context(IP* profile, CContext* context, const uint8_t*& position,
                              const uint8_t* end) override {
        if (end - position < 1) return nullptr;
        const int version = position[0] >> 4;
        if (version != 4 && version != 6) return nullptr;
        BaseCContext* inner = build_nested_context<B, C>(profile->inner_l3, context, position, end,
                                                         version == 4 ? 0x0800 : 0x86DD);
        if (inner != nullptr) context->innermost = 0;
        return inner;
    }

    bool encode_static_part(CContext*, std::vector<uint8_t>&, const uint8_t*&,
                            const uint8_t*) override {
        return true;
    }

    uint8_t* encode_dynamic_part(CContext* context, uint8_t* w, const uint8_t*& cursor,
                                 const uint8_t*& end) override {
        if (context->inner == nullptr) return w;
        w = context->inner->profile->encode_dynamic_part(context->inner, kPacketIr, w, cursor, end);
        if (w != nullptr) ++context->inner->used;
        return w;
    }

    uint8_t* encode_irregular_part(CContext* context, uint8_t& type, uint8_t* w,
                                   const uint8_t*& cursor, const uint8_t*& end) override {
        if (context->inner == nullptr) return w;
        const uint8_t* inner_end = end;
        w = context->inner->profile->encode_irregular_part(context->inner, type, w, cursor,
                                                           inner_end);
        if (w == nullptr || inner_end != end) return nullptr;
        ++context->inner->used;
        return w;
    }

    // The id is only peeked at until it is known to be usable, so an unknown one leaves cursor and
    // remaining unchanged. An innermost context has no id to read.
    uint8_t* decode_static_part(const InnerProfileRecord<B, C>& record, DContext* context,
                                uint8_t* output, const uint8_t*& cursor, const uint8_t* end,
                                uint32_t& remaining, Base*& inner) override {
        inner = nullptr;
        if (context->innermost != 0) return output;
        if (end - cursor < 1 || remaining < 1) return nullptr;
        const uint8_t id = *cursor;
        if (id != 0) {
            const auto found = record.by_id.find(id);
            if (found == record.by_id.end()) {
                context->dump(global_stream(), 10, true);
                return nullptr;
            }
            inner = found->second;
        }
        ++cursor;
        --remaining;
        return output;
    }

    uint8_t* decode_dynamic_part(DContext* context, uint8_t* output, const uint8_t*& cursor,
                                 const uint8_t* end, uint32_t& remaining) override {
        if (context->inner == nullptr) return output;
        return context->inner->profile->decode_dynamic_part(context->inner, output, cursor, end,
                                                            remaining);
    }

    uint8_t* decode_irregular_part(DContext* context, uint8_t type, uint8_t* output,
                                   const uint8_t*& cursor, const uint8_t* end,
                                   uint32_t& remaining) override {
        if (context->inner == nullptr) return output;
        uint8_t* behind = context->inner->profile->decode_irregular_part(
            context->inner, type, output, cursor, end, remaining);
        // The rebuilt packet must begin as IPv6 or as IPv4 without options: 0x45 passes, while
        // 0x46 fails the decode. The null test comes first, so output is looked at only after the
        // inner profile has succeeded.
        if (behind == nullptr || (output[0] != 0x45 && (output[0] >> 4) != 6)) return nullptr;
        return behind;
    }

    void dump_compressor(rohc_stream&, const CContext*) const override {}
    void dump_decompressor(rohc_stream& stream, const DContext*) const override {
        stream.printf(", ...");
    }
};

}  // namespace rohc
