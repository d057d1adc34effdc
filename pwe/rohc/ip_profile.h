// The IP profile: one IPv4 (without options, unfragmented) or IPv6 header,
// above the Ethernet root (layer-2 pseudowires) or the layer-3 root (packets
// inside tunnels). The UDP and ESP profiles derive from it and call it for
// the IP part of their chains; as the profile of a flow of its own (the
// IP-only profile) it also owns the flow's master sequence number (MSN) and
// rebuilds the length fields.
//
// Chains (each after the parent's part):
//   static   IPv4: flags | protocol | source | destination
//            IPv6: flags | [flow label low 16 bits] | next header | source
//                  | destination
//            or, replicated from a similar flow, one level octet
//            [| protocol]; flags 0x80 IPv6, 0x40 innermost, 0x20 extension,
//            0x10 flow label (its top four bits in bits 3-0)
//   dynamic  IPv4: DF, ratio, IP-ID behaviour | TOS | TTL | IP-ID field
//                  [| MSN when innermost]
//            IPv6: traffic class | hop limit [| ratio | MSN when innermost]
//   irregular  pt_0_crc3, pt_0_crc7, pt_1_seq_id, pt_2_seq_id or co_common,
//            a random IP-ID appended to the pt kinds
//
// Every header is read only once it is known to lie inside the frame, and
// every decoder reads only inside the packet and writes only inside the
// working header: a frame too short for its header is not taken, a packet
// too short for its fields fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "pwe/rohc/ethernet_profile.h"
#include "pwe/rohc/l3_profile.h"
#include "pwe/rohc/nested_context.h"
#include "pwe/rohc/profile.h"
#include "pwe/rohc/workarea.h"

namespace rohc {

namespace ip {

// Bit 0x80 marks the variant above Ethernet, as name() shows. Without it the id is 0x71, so
// ip_only() recognises both variants by the low seven bits.
constexpr uint8_t kProfileId = 0xF1;
constexpr uint8_t kIpOnlyId = 0x71;  // the id's low seven bits

using ethernet::get16;
using ethernet::put16;
// The shift is done in int and the cast drops what rises above 16 bits: 0x1234 becomes 0x123412
// and then 0x3412.
inline uint16_t swap16(uint16_t value) { return static_cast<uint16_t>(value << 8 | value >> 8); }
inline uint32_t get32(const uint8_t* p) {
    // The casts come before the shifts, so a first octet of 0x80 or more does not run into the
    // sign bit of an int.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline void put32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

// W-LSB over 16-bit values: the interval is [reference - p, reference - p +
// 2^k - 1], modulo 65536.
bool wlsb_fits(uint16_t reference, uint16_t value, uint32_t k, int32_t p);
// Finds the one value in the interval whose low k bits equal `bits`. It returns false for k
// outside 1-16 or for bits set above the low k, and then leaves `value` untouched.
bool wlsb_decode(uint16_t reference, uint32_t bits, uint32_t k, int32_t p, uint16_t& value);
// The MSN's p for k of 4, 6 or 8 under a reorder ratio of 0-3.
int32_t msn_p(uint32_t k, uint32_t ratio);
// These are the p values for IP-ID offsets sent in 4, 6 and 8 bits. The intervals run from 3 below
// to 12 above the reference, from 15 below to 48 above, and from 63 below to 192 above. Both ends
// must use the same p, or the low bits decode to another value.
constexpr int32_t kIpIdP4 = 3;
constexpr int32_t kIpIdP6 = 15;
constexpr int32_t kIpIdP8 = 63;

// Where a new flow's MSN starts; tests install a source of their own.
using RandomMsn = uint16_t (*)();
RandomMsn& random_msn_source();
inline uint16_t random_msn() { return random_msn_source()(); }

// The length test of the IPv4 (4) or IPv6 (6) header at `header`: the header
// lies inside the frame, is one the profile takes (IPv4 without options,
// unfragmented; with `strict` a checksum other than 0x0000 and 0xFFFF), and
// its length field covers the rest of the frame exactly, or, without
// `strict`, less of it. `ip_end` is then the end of the IP datagram.
bool ip_length_ok(int version, const uint8_t* header, const uint8_t* end, bool strict,
                  const uint8_t*& ip_end);

}  // namespace ip

// What every IP-family profile carries: the top profiles tunnelled packets
// are looked for in.
template <class B, class C>
class IpInnerRecords {
  public:
    virtual ~IpInnerRecords() = default;
    // decode_static_part hands this record to the tunnel handler, which names the nested profile
    // from it.
    InnerProfileRecord<B, C> inner_l3{"IP/L3"};
    InnerProfileRecord<B, C> inner_l2{"IP/L2"};  // stays empty
};

// Each chain method calls the parent's first, then handles its own header at `cursor`, then passes
// on to the tunnel handler. A null pointer, or 0 from encode_static_part, means failure and is
// handed up at once. The two contexts must change in step: the MSN, its reference, the IP-ID
// behaviour and the IP-ID offset are updated by the same rules at both ends, so a change to an
// encoder needs the matching change in its decoder.
template <class B, class C, class F>
class Profile_IP : public F, public IpInnerRecords<B, C> {
  public:
    using Base = Profile<B, C>;
    using Parent = F;
    using BaseCContext = typename Base::CompressorContext;
    using BaseDContext = typename Base::DecompressorContext;
    using Replicate = typename Base::ReplicateCompressorContext;
    using ClassData = FamilyClassData<F, ipext_handler>;
    // Decides at compile time whether an Ethernet header stands in front. Replication by level
    // octet and a header offset other than 0 exist only in that case.
    static constexpr bool kOverEthernet = std::is_same_v<F, Profile_Ethernet<B, C>>;

    // A W-LSB reference with the parameters it was last coded under.
    struct Window {
        // A starting value only: the first dynamic part puts the real reference here at both ends,
        // before a short packet relies on it.
        uint16_t reference = 12345;
        int32_t p = -1;
        uint32_t k = 4;
        uint32_t ratio = 0;
    };

    class CompressorContext : public F::CompressorContext {
      public:
        // The nested context goes with its outer one, and takes its own nested context along in
        // turn.
        ~CompressorContext() override { delete inner; }
        // Copies the state of a similar flow. `inner` is left out because each context deletes its
        // own, so a shared pointer would be deleted twice. encode_static_part then finds no nested
        // context and builds one for the new flow, working out `ext` again.
        void clone_from(const BaseCContext& other) override {
            F::CompressorContext::clone_from(other);
            const auto* from = dynamic_cast<const CompressorContext*>(&other);
            // A context of another profile family gives only what the parent class could copy.
            if (from == nullptr) return;
            version = from->version;
            innermost = from->innermost;
            protocol = from->protocol;
            has_flow_label = from->has_flow_label;
            flow_label = from->flow_label;
            ip_id_behaviour = from->ip_id_behaviour;
            reorder_ratio = from->reorder_ratio;
            std::memcpy(static_v4, from->static_v4, sizeof static_v4);
            std::memcpy(static_v6, from->static_v6, sizeof static_v6);
            dynamic_v4 = from->dynamic_v4;
            dynamic_v6 = from->dynamic_v6;
            msn_window = from->msn_window;
            ip_id_window = from->ip_id_window;
            ip_id_changes = from->ip_id_changes;
            header_offset = from->header_offset;
            ext = from->ext;
            co_common_left = from->co_common_left;
            gre_key = from->gre_key;
            gre_flags = from->gre_flags;
            gre_protocol = from->gre_protocol;
        }
        Morvane::string profile_name() const override {
            Morvane::string name = BaseCContext::profile_name();
            // Nested names go in braces, one pair per level, as in "GTP/UDP/IP/Ethernet {IP}". The
            // name is built anew at each call, so it follows the nested context when that is
            // replaced.
            if (inner != nullptr) {
                const Morvane::string nested = inner->profile_name();
                name.Append(" {");
                name.Append(nested.c_str());
                name.Append("}");
            }
            return name;
        }
        void dump(rohc_stream& stream, int level, bool last) const override {
            // The parent gets false for `last`, as does the nested context further down, so the
            // line break is written once, by the outermost call. At level 0 this class adds
            // nothing, not even the line break.
            F::CompressorContext::dump(stream, level, false);
            if (level == 0) return;
            char source[40];
            char destination[40];
            if (version == 0) {
                // The addresses follow the flags and protocol octets in the IPv4 copy, hence
                // offsets 2 and 6; in the IPv6 copy the label comes in between, which gives 4 and
                // 20.
                format_v4(source, static_v4 + 2);
                format_v4(destination, static_v4 + 6);
            } else {
                format_v6(source, static_v6 + 4);
                format_v6(destination, static_v6 + 20);
            }
            stream.printf("; IPv%i %s > %s", version == 0 ? 4 : 6, source, destination);
            if (level > 1) {
                stream.printf(", i=%i ip-id-beh=%i (ref=%x), r=%i", innermost,
                              static_cast<int>(ip_id_behaviour),
                              static_cast<unsigned>(ip_id_window.reference),
                              static_cast<int>(reorder_ratio));
            }
            if (last && !ext) stream.printf(", p=%i", protocol);
            if (ext) {
                if (const ipext_t* handler = handler_of(protocol)) {
                    handler->dump_compressor(stream, this);
                }
            }
            if (inner != nullptr) inner->dump(stream, level, false);
            if (last) stream.printf("\n");
        }

        uint8_t version = 0;  // 0 IPv4, 1 IPv6
        // 1 while no nested context follows. Only the innermost header carries the MSN and picks
        // the packet type; an outer one sends its changing fields in full.
        uint8_t innermost = 1;
        uint8_t protocol = 0;
        uint8_t has_flow_label = 0;
        uint32_t flow_label = 0;
        uint32_t ip_id_behaviour = 0;  // 0 constant, 1 sequential, 2 swapped, 3 random
        uint32_t reorder_ratio = 0;
        uint8_t static_v4[10] = {};  // flags, protocol, source, destination
        uint8_t static_v6[36] = {};  // flags, flow label (2), next header, addresses
        // Fields of the last packet sent, against which dynamic_changes and choose_behaviour
        // compare the next. store_v4 must therefore run after the comparison, not before it.
        struct {
            uint8_t df = 0xDD;
            uint8_t tos = 0xDD;
            uint8_t ttl = 0xDD;
            uint16_t ip_id = 0xDDDD;
        } dynamic_v4;
        struct {
            uint8_t traffic_class = 0xDD;
            uint8_t hop_limit = 0xDD;
        } dynamic_v6;
        Window msn_window;
        Window ip_id_window;
        uint32_t ip_id_changes = 0;
        uint32_t header_offset = 0;
        BaseCContext* inner = nullptr;  // owned
        // The tunnel handler of the protocol's table entry compresses what
        // follows the header; looked up at each use, as a later load may
        // replace the table's handlers.
        bool ext = false;
        // co_common packets still owed after a change. While it is not 0, the short formats are
        // barred even when nothing changed.
        uint32_t co_common_left = 0;
        // The methods here do not interpret the three GRE values; clone_from carries them over to
        // a replicated flow.
        uint32_t gre_key = 0;
        uint32_t gre_flags = 0;
        uint32_t gre_protocol = 0;
    };

    class DecompressorContext : public F::DecompressorContext, public NestedWorkingHeader {
      public:
        // Also runs when an outer context drops its nested one on a new static part.
        ~DecompressorContext() override { delete inner; }
        Morvane::string profile_name() const override {
            Morvane::string name = BaseDContext::profile_name();
            if (inner != nullptr) {
                const Morvane::string nested = inner->profile_name();
                name.Append(" {");
                name.Append(nested.c_str());
                name.Append("}");
            }
            return name;
        }
        void dump(rohc_stream& stream, int level, bool last) const override {
            F::DecompressorContext::dump(stream, level, false);
            if (level == 0) return;
            // The addresses are read from the rebuilt header, as this side keeps no separate copy.
            // Before the first static part there is none, and only the line break may be written.
            const uint8_t* h = header();
            if (h == nullptr) {
                if (last) stream.printf("\n");
                return;
            }
            char source[40];
            char destination[40];
            if (version == 0) {
                format_v4(source, h + 12);
                format_v4(destination, h + 16);
            } else {
                format_v6(source, h + 8);
                format_v6(destination, h + 24);
            }
            stream.printf("; IPv%i %s > %s", version == 0 ? 4 : 6, source, destination);
            if (level > 1) {
                stream.printf(", i=%i ip-id-beh=%i (ref=%x), r=%i", innermost,
                              static_cast<int>(ip_id_behaviour),
                              static_cast<unsigned>(ip_id_window.reference),
                              static_cast<int>(reorder_ratio));
            }
            if (last) stream.printf(", p=%i", protocol);
            if (ext) stream.printf(", ...");
            if (inner != nullptr) stream.printf(", ...");
            if (last) stream.printf("\n");
        }

        // The working header the IP header is rebuilt in: the outer
        // context's for a nested one.
        std::vector<uint8_t>& buffer() {
            // A nested header is rebuilt in the same vector as the headers in front of it, so the
            // finished headers lie one behind the other. Offsets in a nested context count from
            // the start of that shared vector.
            return outer_buffer != nullptr ? *outer_buffer : this->working_header;
        }
        const std::vector<uint8_t>& buffer() const {
            return outer_buffer != nullptr ? *outer_buffer : this->working_header;
        }
        uint8_t* header() {
            // Borrows the checks of the const overload. The cast is allowed because this object
            // itself is not const.
            return const_cast<uint8_t*>(static_cast<const DecompressorContext*>(this)->header());
        }
        // The rebuilt IP header, or null before the first static part.
        const uint8_t* header() const {
            const std::vector<uint8_t>& b = buffer();
            const uint32_t length = version == 0 ? 20 : 40;
            // The offset is compared with the size before it is subtracted, since the unsigned
            // difference would otherwise wrap and pass the length test.
            if (!has_header || header_offset > b.size() || b.size() - header_offset < length)
                return nullptr;
            return b.data() + header_offset;
        }

        uint8_t version = 0;
        uint8_t innermost = 1;
        uint8_t protocol = 0;
        uint32_t ip_id_behaviour = 0;
        uint32_t reorder_ratio = 0;
        Window msn_window;
        Window ip_id_window;
        uint32_t header_offset = 0;
        BaseDContext* inner = nullptr;  // owned
        bool ext = false;
        uint32_t flow_label = 0;
        uint32_t gre_key = 0;
        uint32_t gre_flags = 0;
        uint32_t gre_protocol = 0;
        // Set by decode_static_part once the header has its place. Until then `header_offset` is 0
        // and must not be taken for the position of an IP header.
        bool has_header = false;
    };

    // The handler of a tunnel header behind the IP header (GRE, IP in IP):
    // it compresses that header and drives the nested context of the
    // tunnelled packet. Handlers keep no data of their own.
    class ipext_t : public ipext_handler {
      public:
        // Whether the profile search goes on behind the tunnel header.
        virtual bool parse(int, const uint8_t*, const uint8_t*, uint32_t&, uint32_t&) {
            return false;
        }
        // The tunnel header at `data` against the context's; moves `offset`
        // over it.
        virtual bool match(CompressorContext*, const uint8_t* data, const uint8_t* end,
                           int32_t& offset) = 0;
        // A nested context for the packet behind the tunnel header at
        // `position`, or null; `position` moves over a header the handler
        // takes.
        virtual BaseCContext* new_context(Profile_IP* profile, CompressorContext* context,
                                          const uint8_t*& position, const uint8_t* end) = 0;
        // Runs after the IP header's own static octets and before the nested profile's id and
        // chain. `cursor` stands at the tunnel header and must be moved behind it; false fails the
        // whole static part.
        virtual bool encode_static_part(CompressorContext*, std::vector<uint8_t>& out,
                                        const uint8_t*& cursor, const uint8_t* end) = 0;
        // For the static part the profile itself goes on into the nested context. For the dynamic
        // and irregular parts it calls only the handler, so the handler has to run the nested
        // context as well.
        virtual uint8_t* encode_dynamic_part(CompressorContext*, uint8_t* output,
                                             const uint8_t*& cursor, const uint8_t*& end) = 0;
        // For an outer header this runs before the outer fields are written, and `type` comes back
        // as chosen by the nested packet. For an innermost header it runs last, with the type
        // already settled.
        virtual uint8_t* encode_irregular_part(CompressorContext*, uint8_t& type, uint8_t* output,
                                               const uint8_t*& cursor, const uint8_t*& end) = 0;
        // Rebuilds the tunnel header at `output`; `inner` names the profile
        // of the nested context (null for none).
        virtual uint8_t* decode_static_part(const InnerProfileRecord<B, C>& record,
                                            DecompressorContext* context, uint8_t* output,
                                            const uint8_t*& cursor, const uint8_t* end,
                                            uint32_t& remaining, Base*& inner) = 0;
        // `remaining` has to go down by what is read here, as the IP length is worked out from the
        // octets rebuilt plus those remaining.
        virtual uint8_t* decode_dynamic_part(DecompressorContext*, uint8_t* output,
                                             const uint8_t*& cursor, const uint8_t* end,
                                             uint32_t& remaining) = 0;
        // `type` is the nested packet's type when an outer header calls this, so it must reach the
        // nested profile unchanged.
        virtual uint8_t* decode_irregular_part(DecompressorContext*, uint8_t type, uint8_t* output,
                                               const uint8_t*& cursor, const uint8_t* end,
                                               uint32_t& remaining) = 0;
        virtual void dump_compressor(rohc_stream&, const CompressorContext*) const = 0;
        virtual void dump_decompressor(rohc_stream&, const DecompressorContext*) const = 0;
    };

    static ipext_t* handler_of(uint8_t protocol) {
        // Null when the table has no entry for the protocol or when the entry is no handler of
        // this instantiation. Callers test for that, because the table may change between two
        // packets.
        return dynamic_cast<ipext_t*>(class_data().extension_handlers[protocol]);
    }

    Profile_IP() : Profile_IP(ip::kProfileId) {}

    const char* name() const override { return (this->id & 0x80) != 0 ? "IP/Ethernet" : "IP"; }
    BaseCContext* new_compressor_context() override { return new CompressorContext(); }
    BaseDContext* new_decompressor_context() override { return new DecompressorContext(); }

    static ClassData& class_data() { return ClassData::get(); }

    Base* parse(const uint8_t* start, const uint8_t* end, uint32_t& key,
                uint32_t& offset) override {
        // `key` comes in as an EtherType and leaves as the IP protocol, and `offset` moves behind
        // the header: 0x0800 at offset 14 with UDP inside becomes key 17 at offset 34. Both stay
        // unchanged when the header is not taken.
        int version = 0;
        if (key == 0x0800) {
            version = 4;
        } else if (key == 0x86DD) {
            version = 6;
        } else {
            return nullptr;
        }
        // The distance is compared first, so no pointer beyond the frame is formed from the
        // offset.
        if (end - start < static_cast<ptrdiff_t>(offset)) return nullptr;
        const uint8_t* header = start + offset;
        const uint8_t* ip_end = end;
        if (!ip::ip_length_ok(version, header, end, class_data().strict_length, ip_end)) {
            return nullptr;
        }
        // Tunnels end the search here: their extension handler deals with them.
        key = version == 4 ? header[9] : header[6];
        offset += version == 4 ? 20 : 40;
        return this;
    }

    // Flag word: bits 8-10 the IP level (0x100 addresses, 0x300 addresses and
    // protocol), bits 12-14 the nesting count.
    bool match(BaseCContext* base_context, B& packet, int32_t& hlen, int32_t& static_total,
               int32_t& bytes, uint32_t& flags) override {
        // Addresses are compared before the protocol, and the flag word is raised after each step.
        // A failed match thus still tells how far it came: 0x100 means the same hosts with another
        // protocol, which encode_static_part can use to replicate from this context.
        auto* context = static_cast<CompressorContext*>(base_context);
        const uint8_t* start = packet.data();
        const uint8_t* end = start + packet.length();
        if (hlen < 0 || end - start < hlen) return false;
        const uint8_t* h = start + hlen;
        // A packet the compressed fields could not carry after all must not
        // match: by then the outer levels of a nested context would have
        // moved on without the far end.
        const uint8_t* ip_end = end;
        // The nested test needs the packet to fill its outer one exactly. The far end works out
        // nested lengths from what remains, so octets behind the inner datagram would be counted
        // into it.
        if (!ip::ip_length_ok(context->version == 0 ? 4 : 6, h, end, class_data().strict_length,
                              ip_end) ||
            (context->nesting_depth > 0 && ip_end != end)) {
            return false;
        }
        if (context->version == 0) {
            if (end - h < 20 || h[0] != 0x45 || (h[6] & 0xBF) != 0 || h[7] != 0 ||
                ip_checksum(20, h) != 0) {
                return false;
            }
            if (class_data().strict_length) {
                const uint16_t checksum = ip::get16(h + 10);
                if (checksum == 0x0000 || checksum == 0xFFFF) return false;
            }
            if (std::memcmp(h + 12, context->static_v4 + 2, 8) != 0) return false;
            // `bytes` counts matching header octets: 8 for the addresses and 12 for the rest make
            // the 20 of an IPv4 header. Clearing 0x700 before setting the level replaces an
            // earlier level instead of mixing with it.
            bytes += 8;
            flags = (flags & ~0x700u) | 0x100;
            if (h[9] != context->protocol) return false;
            bytes += 12;
            flags = (flags & ~0x700u) | 0x300;
            hlen += 20;
            // The octets of the IPv4 static chain: flags, protocol and two addresses of four
            // octets.
            static_total += 10;
        } else {
            if (end - h < 40 || (h[0] >> 4) != 6) return false;
            const uint32_t label = (h[1] & 0x0Fu) << 16 | ip::get16(h + 2);
            // The flow label belongs to the static part, so a packet with another label is another
            // flow. A context without a label matches only label 0.
            if (label != (context->has_flow_label != 0 ? context->flow_label : 0)) return false;
            if (std::memcmp(h + 8, context->static_v6 + 4, 32) != 0) return false;
            bytes += 32;
            flags = (flags & ~0x700u) | 0x100;
            if (h[6] != context->protocol) return false;
            flags = (flags & ~0x700u) | 0x300;
            hlen += 40;
            // Flags, next header and 32 octets of addresses make 34; a flow label adds its low 16
            // bits.
            static_total += context->has_flow_label != 0 ? 36 : 34;
            bytes += 8;
        }
        if (context->ext) {
            // A handler that has gone from the table makes the flow unmatched, before anything in
            // the context has been moved on.
            ipext_t* handler = handler_of(context->protocol);
            if (handler == nullptr || !handler->match(context, start + hlen, end, hlen))
                return false;
        }
        // Everything up to here may match while the tunnelled packet does not. The nested compare
        // then decides, adding its own counts and nesting flags to the same variables.
        if (context->inner == nullptr) return true;
        return match_nested<B, C>(context->inner, packet, hlen, static_total, bytes, flags);
    }

    // Appends the parent's octets, this header's, the tunnel header's and the nested chain to the
    // static buffer, and returns how many were added. It also fills the context that match and the
    // later parts work from. On a return of 0 the buffer may already hold part of a chain.
    uint32_t encode_static_part(Workarea& work, BaseCContext* base_context,
                                const Replicate* reference, uint8_t type, const uint8_t*& cursor,
                                const uint8_t*& end) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        std::vector<uint8_t>& out = work.static_buffer;
        const size_t first = out.size();

        // What the reference shares at the IP level: only worth a level
        // octet when its Ethernet header is shared whole.
        uint32_t level = 0;
        const CompressorContext* from = nullptr;
        if (kOverEthernet && reference != nullptr && reference->context != nullptr &&
            (reference->flags & 0xC0) == 0x40) {
            from = dynamic_cast<const CompressorContext*>(reference->context);
            if (from != nullptr) {
                // A reference that matched into a nested context shares address and protocol for
                // certain, hence level 0x400. Otherwise the level is how far match came: 0x100 for
                // the addresses, 0x300 with the protocol. Other values mean no replication at this
                // level.
                level = (reference->flags & 0x7000) != 0 ? 0x400 : reference->flags & 0x700;
                if (level != 0x100 && level != 0x300 && level != 0x400) level = 0;
            }
        }
        Replicate parent_reference;
        const Replicate* to_parent = reference;
        if (level != 0) {
            // The caller's reference is const, so the mark is set in a copy. Together with 0x40 it
            // makes the 0x60 that decode_static_part tests before it expects a level octet.
            parent_reference = *reference;
            parent_reference.flags |= 0x20;
            to_parent = &parent_reference;
        }
        const uint32_t parent_length =
            Parent::encode_static_part(work, context, to_parent, type, cursor, end);
        // Above Ethernet the parent has a part of its own, so 0 means failure. With the layer-3
        // root a length of 0 is accepted.
        if (kOverEthernet && parent_length == 0) return 0;
        if (out.size() < first) return 0;

        context->innermost = 1;
        // A starting number is drawn only while `used` is 0. A later static part of the same flow
        // goes on with the running MSN.
        if (ip_only() && context->used == 0) context->msn = ip::random_msn();

        const uint8_t* h = cursor;
        if (end - h < 1) return 0;
        const int version = h[0] >> 4;
        if (version != 4 && version != 6) return 0;
        const uint8_t* ip_end = end;
        if (!ip::ip_length_ok(version, h, end, class_data().strict_length, ip_end)) return 0;
        const uint32_t length = version == 4 ? 20 : 40;
        const uint8_t protocol = version == 4 ? h[9] : h[6];
        // The reference must hold the same addresses (and protocol) as this
        // packet for the far end to take them from it.
        if (level != 0) {
            const bool same_version = from->version == (version == 4 ? 0 : 1);
            const bool same =
                same_version && (version == 4 ? std::memcmp(from->static_v4 + 2, h + 12, 8) == 0
                                              : std::memcmp(from->static_v6 + 4, h + 8, 32) == 0 &&
                                                    from->flow_label == flow_label_of(h));
            if (!same) level = 0;
            // Level 0x100 sends the protocol itself; levels 0x300 and 0x400 leave it to the
            // reference, so there it has to be equal.
            if (level != 0x100 && from->protocol != protocol) level = 0;
            // The parent's octets already announce a level octet, so there is no way back to the
            // full form here and the call fails.
            if (level == 0) return 0;
        }
        context->header_offset = header_offset_of(context);
        context->version = version == 4 ? 0 : 1;
        context->protocol = protocol;
        if (version == 4) {
            // Behaviour 3 lets the first dynamic part carry the IP-ID as it stands, before there
            // is a previous packet to compare with. decode_static_part starts from the same value.
            // IPv6 has no IP-ID and uses 0.
            context->ip_id_behaviour = 3;
            std::memcpy(context->static_v4 + 2, h + 12, 8);
            context->static_v4[1] = protocol;
        } else {
            context->ip_id_behaviour = 0;
            context->flow_label = flow_label_of(h);
            context->has_flow_label = context->flow_label != 0 ? 1 : 0;
            std::memcpy(context->static_v6 + 4, h + 8, 32);
            context->static_v6[3] = protocol;
        }
        // From here on the packet ends with the IP datagram; without strict lengths this cuts off
        // octets that follow it in the frame.
        end = ip_end;

        // A tunnel behind the header: its handler takes it when it makes a
        // nested context or takes the tunnel header.
        ipext_t* handler = handler_of(protocol);
        // A nested context is made once and kept for later static parts. While there is none,
        // `ext` is worked out anew each time, which also corrects a value copied from another
        // flow.
        if (context->inner == nullptr) {
            context->ext = false;
            // The depth test bounds the recursion for packets tunnelled many times over. A packet
            // at the limit is compressed up to this header, and the rest travels as payload.
            if (handler != nullptr && class_data().nested_headers &&
                context->nesting_depth < ip::kMaxNesting) {
                const uint8_t* position = h + length;
                const uint8_t* behind = position;
                context->inner = handler->new_context(this, context, behind, end);
                // A handler can take its tunnel header without finding a packet behind it that it
                // can nest. The moved position shows that; the context then stays innermost and
                // keeps carrying the MSN.
                context->ext = context->inner != nullptr || behind != position;
            }
        } else {
            // An existing nested context cannot be encoded without its handler, so the static part
            // fails rather than leaving the tunnel out.
            if (handler == nullptr) return 0;
            context->innermost = 0;
            context->ext = true;
        }
        if (context->inner != nullptr) context->innermost = 0;

        // An innermost IPv6 header with label 0x12345 and no tunnel gives 0x80 | 0x10 | 0x01 |
        // 0x40 = 0xD1, followed by 0x23 and 0x45 for the rest of the label.
        uint8_t chain_flags = version == 4 ? 0x00 : 0x80;
        if (version == 6 && context->has_flow_label != 0) {
            chain_flags =
                static_cast<uint8_t>(chain_flags | 0x10 | (context->flow_label >> 16 & 0x0F));
        }
        if (context->innermost != 0) chain_flags |= 0x40;
        if (context->ext) chain_flags |= 0x20;
        if (level == 0) {
            out.push_back(chain_flags);
            if (version == 4) {
                out.push_back(protocol);
                out.insert(out.end(), h + 12, h + 20);
                context->static_v4[0] = chain_flags;
            } else {
                if (context->has_flow_label != 0) {
                    out.push_back(static_cast<uint8_t>(context->flow_label >> 8));
                    out.push_back(static_cast<uint8_t>(context->flow_label));
                }
                out.push_back(protocol);
                out.insert(out.end(), h + 8, h + 40);
                context->static_v6[0] = chain_flags;
                context->static_v6[1] = static_cast<uint8_t>(context->flow_label >> 8);
                context->static_v6[2] = static_cast<uint8_t>(context->flow_label);
            }
        } else {
            // The low three bits hold the level, 1, 3 or 4, and 0x40 and 0x20 keep their meaning
            // from the chain flags. Level 0x300 for an innermost header without a tunnel gives
            // 0x43.
            out.push_back(static_cast<uint8_t>(level >> 8 | (chain_flags & 0x60)));
            if (level == 0x100) out.push_back(protocol);
        }
        cursor = h + length;
        // `handler` is not null when `ext` is set: both branches above see to that.
        if (context->ext && !handler->encode_static_part(context, out, cursor, end)) return 0;
        if (context->inner != nullptr) {
            // The nested profile's id goes in front of its chain. For an IP packet in a tunnel
            // that is 0x71, the id without the Ethernet bit.
            out.push_back(context->inner->profile->id);
            const uint8_t* inner_end = end;
            // The outer lengths cover the tunnelled packet whole.
            if (context->inner->profile->encode_static_part(work, context->inner, nullptr,
                                                            kPacketIr, cursor, inner_end) == 0 ||
                inner_end != end) {
                return 0;
            }
        }
        // The count includes the parent's octets, since `first` was taken before the parent ran.
        return static_cast<uint32_t>(out.size() - first);
    }

    uint8_t* encode_dynamic_part(BaseCContext* base_context, uint8_t type, uint8_t* output,
                                 const uint8_t*& cursor, const uint8_t*& end) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        uint8_t* w = Parent::encode_dynamic_part(context, type, output, cursor, end);
        if (w == nullptr) return nullptr;
        const uint8_t* h = cursor;
        const uint32_t length = context->version == 0 ? 20 : 40;
        if (end - h < static_cast<ptrdiff_t>(length)) return nullptr;
        // The IP-only profile counts its packets here, before the number is written, so a flow
        // started at 0x0700 sends 0x0701 first. Under another id the MSN is used as found and must
        // have been set before this call.
        if (ip_only()) ++context->msn;
        const uint16_t msn = context->msn;
        if (context->version == 0) {
            const uint8_t df = h[6] & 0x40;
            const uint16_t ip_id = ip::get16(h + 4);
            const uint32_t behaviour = context->ip_id_behaviour;
            const bool sequential = behaviour == 1 || behaviour == 2;
            *w++ = static_cast<uint8_t>((df != 0 ? 0x04 : 0) | (behaviour & 3) |
                                        (context->reorder_ratio & 3) << 3);
            *w++ = h[1];
            *w++ = h[8];
            // For both sequential behaviours the field is the plain difference, and
            // decode_dynamic_part adds the MSN back in the same way. The octet swap of behaviour 2
            // enters only the window reference, through offset_of.
            ip::put16(w, sequential ? static_cast<uint16_t>(ip_id - msn) : ip_id);
            w += 2;
            // An outer header leaves the MSN out, which makes its part 5 octets instead of 7. The
            // decoder tells the two apart by the innermost bit of the static chain.
            if (context->innermost != 0) {
                ip::put16(w, msn);
                w += 2;
            }
            // The reference must equal the one the decoder works out from the same packet, as
            // later short packets are coded against it.
            context->ip_id_window.reference = offset_of(behaviour, ip_id, msn);
            store_v4(context, h);
        } else {
            *w++ = traffic_class_of(h);
            *w++ = h[7];
            if (context->innermost != 0) {
                *w++ = static_cast<uint8_t>(context->reorder_ratio);
                ip::put16(w, msn);
                w += 2;
            }
            store_v6(context, h);
        }
        // Done for outer headers too, whose MSN is not sent.
        set_msn_reference(context);
        cursor = h + length;
        if (context->ext) {
            // The handler is looked up again rather than kept from the static part, since the
            // table may have changed in between. It writes behind the IP fields and may return
            // null.
            ipext_t* handler = handler_of(context->protocol);
            if (handler == nullptr) return nullptr;
            w = handler->encode_dynamic_part(context, w, cursor, end);
        }
        return w;
    }

    // The change flags: IPv4 0x20 TOS, 0x40 TTL, 0x80 DF (0x90 a checksum
    // the far end cannot compute); IPv6 0x20 traffic class, 0x40 hop limit.
    static uint32_t dynamic_changes(CompressorContext* context, const uint8_t* header) {
        // The bits have the same positions as in the second octet of a co_common packet, so they
        // can be copied into it. DF is compared as the masked bit, the form in which store_v4
        // keeps it.
        uint32_t changes = 0;
        if (context->version == 0) {
            uint8_t* h = const_cast<uint8_t*>(header);
            if (h[1] != context->dynamic_v4.tos) changes |= 0x20;
            if (h[8] != context->dynamic_v4.ttl) changes |= 0x40;
            if ((h[6] & 0x40) != context->dynamic_v4.df) changes |= 0x80;
            const uint16_t checksum = ip::get16(h + 10);
            if (class_data().strict_length) {
                if (checksum == 0x0000 || checksum == 0xFFFF) changes |= 0x90;
            } else if (checksum == 0xFFFF) {
                // The far end computes 0 for what sums to all ones.
                ip::put16(h + 10, 0);
            }
        } else {
            if (traffic_class_of(header) != context->dynamic_v6.traffic_class) changes |= 0x20;
            if (header[7] != context->dynamic_v6.hop_limit) changes |= 0x40;
        }
        return changes;
    }

    uint8_t* encode_irregular_part(BaseCContext* base_context, uint8_t& type, uint8_t* output,
                                   const uint8_t*& cursor, const uint8_t*& end) override {
        // Sends what changed since the last packet and settles the packet type. An innermost
        // header tries the shortest format first and falls back to co_common, which can carry any
        // of the changes. References and stored fields are updated at the end, after the
        // comparisons that need the old ones.
        auto* context = static_cast<CompressorContext*>(base_context);
        uint8_t* w = Parent::encode_irregular_part(context, type, output, cursor, end);
        if (w == nullptr) return nullptr;
        const uint8_t* h = cursor;
        const int version = context->version == 0 ? 4 : 6;
        const uint32_t length = version == 4 ? 20 : 40;
        const uint8_t* ip_end = end;
        // Checked before anything is counted, so a header the profile does not take leaves this
        // level's MSN as it was.
        if (!ip::ip_length_ok(version, h, end, class_data().strict_length, ip_end)) return nullptr;
        end = ip_end;
        ipext_t* handler = nullptr;
        if (context->ext) {
            handler = handler_of(context->protocol);
            if (handler == nullptr) return nullptr;
        }
        if (context->innermost == 0) {
            // The tunnelled packet's fields (which decide the packet type)
            // and the tunnel header's, then the outer fields every time.
            if (handler == nullptr) return nullptr;
            cursor = h + length;
            // `type` is set in here by the nested packet; the outer header adds no type of its
            // own.
            w = handler->encode_irregular_part(context, type, w, cursor, end);
            if (w == nullptr) return nullptr;
            if (version == 4) {
                *w++ = h[8];
                *w++ = h[1];
                // The outer IP-ID is sent as it stands, without a window, so an outer header needs
                // no MSN. With TTL and TOS this makes the four octets that decode_irregular_part
                // keeps back from the nested part.
                std::memcpy(w, h + 4, 2);
                w += 2;
                store_v4(context, h);
            } else {
                *w++ = h[7];
                *w++ = traffic_class_of(h);
                store_v6(context, h);
            }
            return w;
        }
        if (ip_only()) ++context->msn;
        const uint16_t msn = context->msn;
        // The four-bit format is used only when the caller left the type open or asked for it.
        // Another type rules it out, and a co_common request rules out the short formats
        // altogether.
        const bool free = type == kPacketUndecided || type == kPacketPt0Crc3;
        const bool co_common_only = type == kPacketCoCommon;
        uint32_t changes = dynamic_changes(context, h);
        const uint16_t msn_ref = context->msn_window.reference;
        const uint32_t ratio = context->reorder_ratio;
        auto msn_fits = [&](uint32_t k) {
            // With ratio 0 the same number does not fit, as the interval starts one above the
            // reference; four bits then reach 16 packets ahead.
            return ip::wlsb_fits(msn_ref, msn, k, ip::msn_p(k, ratio));
        };
        uint8_t* const fields = w;
        bool chosen = false;

        if (version == 4) {
            const uint16_t ip_id = ip::get16(h + 4);
            // Updates the behaviour in the context and may add 0x80 to `changes`, so it has to
            // come before the test that admits the short formats.
            const uint32_t behaviour = choose_behaviour(context, ip_id, msn, changes);
            const bool sequential = behaviour == 1 || behaviour == 2;
            const uint16_t offset = offset_of(behaviour, ip_id, msn);
            const uint16_t offset_ref = context->ip_id_window.reference;
            const bool offset_unchanged = offset == offset_ref;
            if (context->co_common_left == 0 && (changes & 0xE0) == 0 && !co_common_only) {
                // These formats have no room for the offset. That is enough when the IP-ID is
                // constant or sent whole behind the fields, or when a sequential one has kept its
                // distance from the MSN, which the decoder then assumes.
                if (!sequential || offset_unchanged) {
                    if (free && msn_fits(4)) {
                        // The low three bits stay clear for the CRC: MSN 0x070C gives 0x60.
                        type = static_cast<uint8_t>((msn & 0x0F) << 3);
                        chosen = true;
                    } else if (msn_fits(6)) {
                        // Six MSN bits are split, five in the type and the lowest at the top of
                        // the next octet, whose other seven bits stay 0. MSN 0x070D gives 0x86 and
                        // 0x80.
                        type = static_cast<uint8_t>(0x80 | (msn >> 1 & 0x1F));
                        *w++ = static_cast<uint8_t>((msn & 1) << 7);
                        chosen = true;
                    }
                }
                if (!chosen && sequential && offset_unchanged) {
                    if (msn_fits(6) && ip::wlsb_fits(offset_ref, offset, 4, ip::kIpIdP4)) {
                        type = static_cast<uint8_t>(0xA0 | (msn >> 4 & 0x03));
                        *w++ = static_cast<uint8_t>((msn & 0x0F) << 4 | (offset & 0x0F));
                        chosen = true;
                    } else if (msn_fits(8) && ip::wlsb_fits(offset_ref, offset, 6, ip::kIpIdP6)) {
                        type = static_cast<uint8_t>(0xC0 | (offset >> 1 & 0x1F));
                        *w++ = static_cast<uint8_t>((offset & 1) << 7);
                        *w++ = static_cast<uint8_t>(msn);
                        chosen = true;
                    }
                }
                // A random IP-ID follows the format's own octets in full, since it cannot be
                // derived from the MSN. The decoder knows of it from the behaviour alone; no bit
                // in the packet announces it.
                if (chosen && behaviour == 3) {
                    ip::put16(w, ip_id);
                    w += 2;
                }
            }
            if (!chosen) {
                // While a chain is pending, this adds the TOS, TTL and DF bits, so those fields
                // are sent again even when they did not change. A far end that missed the first
                // co_common packet can still catch up.
                changes = start_co_common(context, changes, true);
                type = kPacketCoCommon;
                *w++ = sequential ? 0x80 : 0x00;
                *w++ = static_cast<uint8_t>((changes & 0xA0) | (ratio & 3) << 3 | (changes & 0x40));
                // The new behaviour travels with the DF bit, under the same change flag, as
                // choose_behaviour also reports its changes as 0x80.
                if ((changes & 0x80) != 0) {
                    *w++ = static_cast<uint8_t>(((changes & 0x10) != 0 ? 0x20 : 0) |
                                                ((h[6] & 0x40) != 0 ? 0x40 : 0) | (behaviour & 3));
                }
                // The optional fields have no lengths or tags of their own. Their order, TOS, TTL,
                // checksum, MSN, IP-ID, must stay the one in which decode_irregular_part reads
                // them.
                if ((changes & 0x20) != 0) *w++ = h[1];
                if ((changes & 0x40) != 0) *w++ = h[8];
                if ((changes & 0x10) != 0) {
                    std::memcpy(w, h + 10, 2);
                    w += 2;
                }
                // The MSN is sent whole, so the decoder can take it without its old reference.
                ip::put16(w, msn);
                w += 2;
                if (sequential) {
                    // All 16 bits of the offset follow, which is what 0x80 in the first octet
                    // says.
                    ip::put16(w, offset);
                    w += 2;
                } else if (behaviour == 3) {
                    ip::put16(w, ip_id);
                    w += 2;
                }
            }
            // Stored after the format is written, since the choice above was made against the
            // previous packet's values.
            context->ip_id_window.reference = offset;
            store_v4(context, h);
        } else {
            // IPv6 has no IP-ID, so only the MSN and two fields count, and the two sequence
            // formats with offset bits are not used.
            if (context->co_common_left == 0 && (changes & 0x60) == 0 && !co_common_only) {
                if (free && msn_fits(4)) {
                    type = static_cast<uint8_t>((msn & 0x0F) << 3);
                    chosen = true;
                } else if (msn_fits(6)) {
                    type = static_cast<uint8_t>(0x80 | (msn >> 1 & 0x1F));
                    *w++ = static_cast<uint8_t>((msn & 1) << 7);
                    chosen = true;
                }
            }
            if (!chosen) {
                // A pending chain repeats the packet kind here, but `changes` stays as compared,
                // so only fields that differ from the last packet are sent.
                start_co_common(context, changes, false);
                type = kPacketCoCommon;
                *w++ = 0x00;
                *w++ = static_cast<uint8_t>((changes & 0x60) | (ratio & 3) << 3);
                if ((changes & 0x20) != 0) *w++ = traffic_class_of(h);
                if ((changes & 0x40) != 0) *w++ = h[7];
                ip::put16(w, msn);
                w += 2;
            }
            store_v6(context, h);
        }
        (void)fields;
        // The reference is the number just sent, so the next packet's bits are measured from it.
        set_msn_reference(context);
        cursor = h + length;
        // An innermost header can still have a tunnel header its handler took without a nested
        // packet; those fields go behind the chosen format.
        if (handler != nullptr) w = handler->encode_irregular_part(context, type, w, cursor, end);
        return w;
    }

    // Lays down the IP header with its static fields at the place the parent's part ended, and
    // leaves the rest 0 for the dynamic part. Then it rebuilds the tunnel header and sets up the
    // nested context, which continues in the same working header.
    uint8_t* decode_static_part(BaseDContext* base_context, const BaseDContext* base_reference,
                                uint8_t type, uint8_t* output, const uint8_t*& cursor,
                                const uint8_t* end, uint32_t& remaining) override {
        auto* context = static_cast<DecompressorContext*>(base_context);
        const auto* reference = dynamic_cast<const DecompressorContext*>(base_reference);
        uint8_t* w = Parent::decode_static_part(context, base_reference, type, output, cursor, end,
                                                remaining);
        if (w == nullptr) return nullptr;
        std::vector<uint8_t>& buffer = context->buffer();
        uint8_t* const out_end = buffer.data() + buffer.size();
        // The parent's result is checked against the vector before offsets are worked out from it.
        if (w < buffer.data() || w > out_end) return nullptr;
        const uint8_t* p = cursor;
        auto have = [&](ptrdiff_t n) { return end - p >= n; };

        bool with_level = false;
        if constexpr (kOverEthernet) {
            // 0x40 and 0x20 in the parent's flags announce a level octet, and only a packet with a
            // reference can have one.
            with_level = base_reference != nullptr && (context->static_flags & 0xE0) == 0x60;
        }
        int version = 4;
        uint8_t chain_flags = 0;
        const uint8_t* from = nullptr;  // the reference's IP header
        if (with_level) {
            if (reference == nullptr || !have(1)) return nullptr;
            const uint8_t level = *p++;
            if ((level & 0x07) != 1 && (level & 0x07) != 3 && (level & 0x07) != 4) return nullptr;
            // The addresses come from the reference's rebuilt header, so a reference that has not
            // had a static part yet cannot serve.
            from = reference->header();
            if (from == nullptr) return nullptr;
            version = reference->version == 0 ? 4 : 6;
            chain_flags = static_cast<uint8_t>((version == 6 ? 0x80 : 0) | (level & 0x60));
            // Level 1 shares only the addresses, so the protocol follows as one octet; levels 3
            // and 4 take it from the reference.
            if ((level & 0x07) == 1) {
                if (!have(1)) return nullptr;
                context->protocol = *p++;
            } else {
                context->protocol = reference->protocol;
            }
        } else {
            if (!have(1)) return nullptr;
            chain_flags = *p++;
            version = (chain_flags & 0x80) != 0 ? 6 : 4;
        }
        const uint32_t length = version == 4 ? 20 : 40;
        // Room for the whole header is required before the first octet is cleared.
        if (out_end - w < static_cast<ptrdiff_t>(length)) return nullptr;
        std::memset(w, 0, length);
        if (version == 4) {
            w[0] = 0x45;
            if (from != nullptr) {
                std::memcpy(w + 12, from + 12, 8);
            } else {
                // One octet of protocol and eight of addresses; the flags octet has been read
                // above.
                if (!have(9)) return nullptr;
                context->protocol = *p++;
                std::memcpy(w + 12, p, 8);
                p += 8;
            }
            w[9] = context->protocol;
            // The same starting behaviour the compressor sets in its static part.
            context->ip_id_behaviour = 3;
            context->flow_label = 0;
        } else {
            // Only a placeholder for the first octet: set_traffic_class writes it again, version
            // included, in the dynamic part.
            w[0] = 0x6C;
            uint32_t label = 0;
            if (from != nullptr) {
                label = (from[1] & 0x0Fu) << 16 | ip::get16(from + 2);
                std::memcpy(w + 8, from + 8, 32);
            } else {
                if ((chain_flags & 0x10) != 0) {
                    if (!have(2)) return nullptr;
                    label = (chain_flags & 0x0Fu) << 16 | ip::get16(p);
                    p += 2;
                }
                if (!have(33)) return nullptr;
                context->protocol = *p++;
                std::memcpy(w + 8, p, 32);
                p += 32;
            }
            // The label's top four bits share this octet with the lower half of the traffic class,
            // which set_traffic_class adds later without touching them.
            w[1] = static_cast<uint8_t>(label >> 16 & 0x0F);
            ip::put16(w + 2, static_cast<uint16_t>(label));
            w[6] = context->protocol;
            context->ip_id_behaviour = 0;
            context->flow_label = label;
        }
        context->version = version == 4 ? 0 : 1;
        context->innermost = (chain_flags & 0x40) != 0 ? 1 : 0;
        context->ext = (chain_flags & 0x20) != 0;
        // Kept as an offset from the start of the shared vector. header_at later compares it with
        // the place the parent's part ends.
        context->header_offset = static_cast<uint32_t>(w - buffer.data());
        context->has_header = true;
        // A new static part may name another nested profile, or none. The old context is dropped
        // and the pointer cleared at once, so that a failure further down leaves no pointer to a
        // deleted object.
        delete context->inner;
        context->inner = nullptr;
        const uint32_t consumed = static_cast<uint32_t>(p - cursor);
        // `remaining` is unsigned, so it is compared before the subtraction.
        if (remaining < consumed) return nullptr;
        remaining -= consumed;
        cursor = p;
        uint8_t* behind = w + length;
        if (!context->ext) return behind;
        ipext_t* handler = handler_of(context->protocol);
        if (handler == nullptr) return nullptr;
        Base* inner_profile = nullptr;
        behind = handler->decode_static_part(this->inner_l3, context, behind, cursor, end,
                                             remaining, inner_profile);
        // Without a nested profile the tunnel header was the last thing to rebuild, and what
        // follows it is payload.
        if (behind == nullptr || inner_profile == nullptr) return behind;
        context->inner = new_nested_decompressor_context<B, C>(inner_profile, context, buffer);
        if (context->inner == nullptr) return nullptr;
        const BaseDContext* inner_reference = nullptr;
        if (reference != nullptr) inner_reference = reference->inner;
        // The nested chain is read as an IR chain whatever the outer `type`, as encode_static_part
        // writes it that way.
        return inner_profile->decode_static_part(context->inner, inner_reference, kPacketIr, behind,
                                                 cursor, end, remaining);
    }

    uint8_t* decode_dynamic_part(BaseDContext* base_context, uint8_t* output,
                                 const uint8_t*& cursor, const uint8_t* end,
                                 uint32_t& remaining) override {
        auto* context = static_cast<DecompressorContext*>(base_context);
        uint8_t* w = Parent::decode_dynamic_part(context, output, cursor, end, remaining);
        if (w == nullptr) return nullptr;
        // The place is checked again on each packet: if the parent's part now ends elsewhere, the
        // header laid down by the static part is not at `w`.
        uint8_t* h = header_at(context, w);
        if (h == nullptr) return nullptr;
        const uint8_t* p = cursor;
        // IPv4 has flags, TOS, TTL and two octets of IP-ID, which make 5, or 7 with the MSN. IPv6
        // has traffic class and hop limit, or 5 octets with ratio and MSN.
        const uint32_t needed = context->version == 0 ? (context->innermost != 0 ? 7 : 5)
                                                      : (context->innermost != 0 ? 5 : 2);
        if (end - p < static_cast<ptrdiff_t>(needed) || remaining < needed) return nullptr;
        if (context->version == 0) {
            const uint8_t first = p[0];
            context->reorder_ratio = first >> 3 & 0x03;
            context->ip_id_behaviour = first & 0x03;
            // Of the fragment fields only DF can be set, as the compressor takes no fragments.
            h[6] = (first & 0x04) != 0 ? 0x40 : 0x00;
            h[7] = 0;
            h[1] = p[1];
            h[8] = p[2];
            const uint16_t field = ip::get16(p + 3);
            // The MSN has to be in place before the IP-ID is worked out, since a sequential IP-ID
            // is sent as its distance from this number.
            if (context->innermost != 0) set_msn(context, ip::get16(p + 5));
            const uint16_t msn = context->msn;
            const uint32_t behaviour = context->ip_id_behaviour;
            const uint16_t ip_id =
                behaviour == 1 || behaviour == 2 ? static_cast<uint16_t>(field + msn) : field;
            ip::put16(h + 4, ip_id);
            // Mirrors the reference the encoder stores for the same packet.
            context->ip_id_window.reference = offset_of(behaviour, ip_id, msn);
        } else {
            set_traffic_class(h, p[0]);
            h[7] = p[1];
            if (context->innermost != 0) {
                context->reorder_ratio = p[2] & 0x03;
                set_msn(context, ip::get16(p + 3));
            }
        }
        p += needed;
        remaining -= needed;
        cursor = p;
        uint8_t* const own_end = h + (context->version == 0 ? 20 : 40);
        uint8_t* behind = own_end;
        if (context->ext) {
            ipext_t* handler = handler_of(context->protocol);
            if (handler == nullptr) return nullptr;
            behind = handler->decode_dynamic_part(context, behind, cursor, end, remaining);
            if (behind == nullptr) return nullptr;
        }
        // The lengths come last because they need `remaining` after the tunnel's fields have been
        // taken from it. Under another id they are left to the caller's profile.
        if (ip_only() && !set_ip_lengths_behind(context, h, behind - own_end, remaining)) {
            return nullptr;
        }
        return behind;
    }

    // The lengths of an IP-only flow: its payload is what was rebuilt behind
    // the header (tunnel headers) and the rest of the packet.
    static bool set_ip_lengths_behind(const DecompressorContext* context, uint8_t* header,
                                      ptrdiff_t rebuilt, uint32_t remaining) {
        // The sum is formed in 64 bits, so a large `remaining` cannot wrap it below the limit. A
        // negative count means the handler went back before the end of the header.
        if (rebuilt < 0 || static_cast<uint64_t>(rebuilt) + remaining > 0xFFFFu) return false;
        return set_ip_lengths(context, header, static_cast<uint32_t>(rebuilt) + remaining);
    }

    uint8_t* decode_irregular_part(BaseDContext* base_context, uint8_t type, uint8_t* output,
                                   const uint8_t*& cursor, const uint8_t* end,
                                   uint32_t& remaining) override {
        // Reads the formats of encode_irregular_part into the working header, which still holds
        // the previous packet: fields the packet does not mention keep their last values there.
        auto* context = static_cast<DecompressorContext*>(base_context);
        uint8_t* w = Parent::decode_irregular_part(context, type, output, cursor, end, remaining);
        if (w == nullptr) return nullptr;
        uint8_t* h = header_at(context, w);
        if (h == nullptr) return nullptr;
        ipext_t* handler = nullptr;
        if (context->ext) {
            handler = handler_of(context->protocol);
            if (handler == nullptr) return nullptr;
        }
        uint8_t* const own_end = h + (context->version == 0 ? 20 : 40);
        if (context->innermost == 0) {
            if (handler == nullptr) return nullptr;
            // The nested context's lengths leave out the outer fields that
            // follow its own.
            const uint32_t fields = context->version == 0 ? 4 : 2;
            if (remaining < fields) return nullptr;
            uint32_t inner_remaining = remaining - fields;
            uint8_t* behind = handler->decode_irregular_part(context, type, own_end, cursor, end,
                                                             inner_remaining);
            // The outer fields are added back to the count after the nested part and then taken
            // off again once they have been read.
            remaining = inner_remaining + fields;
            if (behind == nullptr || end - cursor < static_cast<ptrdiff_t>(fields)) return nullptr;
            if (context->version == 0) {
                // TTL, TOS and IP-ID, in the order the encoder writes them behind the nested
                // fields.
                h[8] = cursor[0];
                h[1] = cursor[1];
                std::memcpy(h + 4, cursor + 2, 2);
            } else {
                h[7] = cursor[0];
                set_traffic_class(h, cursor[1]);
            }
            cursor += fields;
            remaining -= fields;
            // The outer lengths count the rebuilt tunnel and nested headers as payload, so they
            // can only be set after the nested part is done.
            if (ip_only() && !set_ip_lengths_behind(context, h, behind - own_end, remaining)) {
                return nullptr;
            }
            return behind;
        }
        const uint8_t* p = cursor;
        auto have = [&](ptrdiff_t n) { return end - p >= n; };
        const uint16_t msn_ref = context->msn_window.reference;
        const uint32_t ratio = context->reorder_ratio;
        // Sets the MSN from its low bits but leaves the reference alone until the packet's own
        // fields have been read. With ratio 0 and reference 0x070B, the four bits 0xC give 0x070C.
        auto msn_from = [&](uint32_t bits, uint32_t k) {
            uint16_t value = 0;
            if (!ip::wlsb_decode(msn_ref, bits, k, ip::msn_p(k, ratio), value)) return false;
            context->msn = value;
            return true;
        };
        bool checksum_carried = false;
        const uint16_t offset_ref = context->ip_id_window.reference;
        uint16_t offset = offset_ref;
        bool offset_read = false;

        if (type == kPacketCoCommon) {
            if (!have(2)) return nullptr;
            const uint8_t first = *p++;
            const uint8_t changes = *p++;
            if ((changes & 0x80) != 0) {
                if (!have(1)) return nullptr;
                const uint8_t b = *p++;
                if (context->version == 0) {
                    checksum_carried = (b & 0x20) != 0;
                    h[6] = (b & 0x40) != 0 ? 0x40 : 0x00;
                    // The new behaviour applies to this packet already: it decides below whether
                    // an offset, a whole IP-ID or nothing follows the MSN.
                    context->ip_id_behaviour = b & 0x03;
                }
            }
            if ((changes & 0x20) != 0) {
                if (!have(1)) return nullptr;
                if (context->version == 0) {
                    h[1] = *p;
                } else {
                    set_traffic_class(h, *p);
                }
                ++p;
            }
            if ((changes & 0x40) != 0) {
                if (!have(1)) return nullptr;
                h[context->version == 0 ? 8 : 7] = *p++;
            }
            if (checksum_carried) {
                if (!have(2)) return nullptr;
                std::memcpy(h + 10, p, 2);
                p += 2;
            }
            if (!have(2)) return nullptr;
            // Taken whole, so it puts the two ends back in step even after a long loss.
            context->msn = ip::get16(p);
            p += 2;
            if (context->version == 0) {
                const uint32_t behaviour = context->ip_id_behaviour;
                if (behaviour == 1 || behaviour == 2) {
                    // The encoder here sets this bit for a sequential IP-ID and sends 16 bits.
                    // Without it, 8 bits are read against the stored reference.
                    if ((first & 0x80) != 0) {
                        if (!have(2)) return nullptr;
                        offset = ip::get16(p);
                        p += 2;
                    } else {
                        if (!have(1)) return nullptr;
                        if (!ip::wlsb_decode(offset_ref, *p++, 8, ip::kIpIdP8, offset))
                            return nullptr;
                    }
                    offset_read = true;
                }
            }
        } else if ((type & 0x80) == 0) {
            // A clear top bit marks pt_0_crc3; the MSN lies in bits 3-6, above the CRC bits.
            if (!msn_from(type >> 3 & 0x0F, 4)) return nullptr;
        } else if ((type & 0xE0) == 0x80) {
            if (!have(1)) return nullptr;
            // The octets 0x86 and 0x80 give 6 << 1 | 1 = 0x0D.
            if (!msn_from((type & 0x1Fu) << 1 | *p >> 7, 6)) return nullptr;
            ++p;
        } else if ((type & 0xE0) == 0xA0 && context->version == 0) {
            if (!have(1)) return nullptr;
            // Two MSN bits come from the type and four from the upper half of the next octet; its
            // lower half is the offset. 0xA2 and 0x35 give MSN bits 0x23 and offset bits 5.
            if (!msn_from((type & 0x03u) << 4 | *p >> 4, 6)) return nullptr;
            if (!ip::wlsb_decode(offset_ref, *p & 0x0F, 4, ip::kIpIdP4, offset)) return nullptr;
            offset_read = true;
            ++p;
        } else if ((type & 0xE0) == 0xC0 && context->version == 0) {
            if (!have(2)) return nullptr;
            // Five offset bits come from the type and the sixth from the top of the next octet, so
            // 0xC5 and 0x80 give 0x0B. The octet after that holds eight MSN bits.
            if (!ip::wlsb_decode(offset_ref, (type & 0x1Fu) << 1 | p[0] >> 7, 6, ip::kIpIdP6,
                                 offset)) {
                return nullptr;
            }
            offset_read = true;
            if (!msn_from(p[1], 8)) return nullptr;
            p += 2;
        } else {
            return nullptr;
        }
        const uint16_t msn = context->msn;
        if (context->version == 0) {
            const uint32_t behaviour = context->ip_id_behaviour;
            // For behaviour 0 this value, still in the working header from the packet before, is
            // the result.
            uint16_t ip_id = ip::get16(h + 4);
            if (behaviour == 3) {
                if (!have(2)) return nullptr;
                ip_id = ip::get16(p);
                p += 2;
            } else if (behaviour == 1 || behaviour == 2) {
                // A pt_0 packet says the offset did not change.
                (void)offset_read;
                // Offset 0x0100 with MSN 5 gives 0x0105 for behaviour 1; behaviour 2 swaps it to
                // 0x0501. Without new offset bits, `offset` is still the stored reference.
                const uint16_t value = static_cast<uint16_t>(offset + msn);
                ip_id = behaviour == 1 ? value : ip::swap16(value);
            }
            ip::put16(h + 4, ip_id);
            // Taken from the rebuilt IP-ID, so the next packet is decoded against the value the
            // encoder stored for this one.
            context->ip_id_window.reference = offset_of(behaviour, ip_id, msn);
        }
        // Moves even when the MSN came whole, since the next short packet is coded against it.
        context->msn_window.reference = msn;
        const uint32_t consumed = static_cast<uint32_t>(p - cursor);
        if (remaining < consumed) return nullptr;
        remaining -= consumed;
        cursor = p;
        uint8_t* behind = own_end;
        if (handler != nullptr) {
            behind = handler->decode_irregular_part(context, type, behind, cursor, end, remaining);
            if (behind == nullptr) return nullptr;
        }
        if (ip_only()) {
            // What follows the IP header is the tunnel header rebuilt here plus the octets of the
            // packet not yet read.
            const uint64_t payload = static_cast<uint64_t>(behind - own_end) + remaining;
            if (context->version == 0) {
                if (payload + 20 > 0xFFFF) return nullptr;
                ip::put16(h + 2, static_cast<uint16_t>(payload + 20));
                // A checksum that came with the packet is kept as sent; otherwise it is computed
                // over the finished header.
                if (!checksum_carried) write_checksum(h);
            } else if (!set_ip_lengths(context, h, static_cast<uint32_t>(payload))) {
                return nullptr;
            }
        }
        return behind;
    }

    // The IPv6 payload length, or the IPv4 total length and a new checksum.
    static bool set_ip_lengths(const DecompressorContext* context, uint8_t* header,
                               uint32_t payload) {
        if (context->version == 0) {
            // An IPv4 total length includes the header, so the payload may be at most 65515
            // octets; the IPv6 field leaves the header out and allows 65535. A payload of 100 is
            // written as 120 in IPv4 and as 100 in IPv6.
            if (payload > 0xFFFFu - 20) return false;
            ip::put16(header + 2, static_cast<uint16_t>(payload + 20));
            // The checksum covers the other IPv4 fields, so TOS, IP-ID, TTL and DF must be in
            // place before this call.
            write_checksum(header);
        } else {
            if (payload > 0xFFFFu) return false;
            ip::put16(header + 4, static_cast<uint16_t>(payload));
        }
        return true;
    }

  protected:
    explicit Profile_IP(uint8_t profile_id) : Parent(profile_id) {
        // The settings live in the shared class data, not in the object, so constructing another
        // profile that shares them sets both back to true.
        class_data().strict_length = true;
        class_data().nested_headers = true;
    }

    bool ip_only() const { return (this->id & 0x7F) == ip::kIpOnlyId; }

    // The context's IP header, which must start where the parent's part
    // ended, inside the working header.
    static uint8_t* header_at(DecompressorContext* context, uint8_t* w) {
        std::vector<uint8_t>& buffer = context->buffer();
        const uint32_t length = context->version == 0 ? 20 : 40;
        // The pointer is compared with the start of the vector before the distance is turned into
        // an unsigned number. The offsets being equal then also makes the last subtraction valid
        // only for an offset inside the vector, as `w` lies there.
        if (!context->has_header || w < buffer.data() ||
            static_cast<size_t>(w - buffer.data()) != context->header_offset ||
            buffer.size() - context->header_offset < length) {
            return nullptr;
        }
        return w;
    }

    static void write_checksum(uint8_t* header) {
        // The checksum field counts as 0 while its own value is computed.
        header[10] = 0;
        header[11] = 0;
        ip::put16(header + 10, ip_checksum(20, header));
    }

    static uint32_t flow_label_of(const uint8_t* h) {
        return (h[1] & 0x0Fu) << 16 | ip::get16(h + 2);
    }
    static uint8_t traffic_class_of(const uint8_t* h) {
        // The class straddles two octets: 0x6B followed by 0x80 gives 0xB8.
        return static_cast<uint8_t>((h[0] & 0x0F) << 4 | h[1] >> 4);
    }
    static void set_traffic_class(uint8_t* h, uint8_t value) {
        h[0] = static_cast<uint8_t>(0x60 | value >> 4);
        // The lower half of this octet is the top of the flow label and is kept.
        h[1] = static_cast<uint8_t>((value & 0x0F) << 4 | (h[1] & 0x0F));
    }
    // The IP-ID less the MSN, byte-swapped first for behaviour 2.
    static uint16_t offset_of(uint32_t behaviour, uint16_t ip_id, uint16_t msn) {
        // A counter that grows with the MSN has a constant offset, which is why it costs no bits.
        // With MSN 5, both 0x0105 under behaviour 1 and 0x0501 under behaviour 2 give 0x0100.
        return static_cast<uint16_t>((behaviour == 2 ? ip::swap16(ip_id) : ip_id) - msn);
    }
    static uint32_t header_offset_of(const CompressorContext* context) {
        if constexpr (kOverEthernet) {
            // The parent's header length is where the IP header starts; the layer-3 root has
            // nothing in front.
            return context->header_length;
        } else {
            return 0;
        }
    }
    static void set_msn(DecompressorContext* context, uint16_t msn) {
        // For an MSN received whole: the number and its reference move together, so the next short
        // packet has the right base.
        context->msn = msn;
        context->msn_window.reference = msn;
    }
    static void set_msn_reference(CompressorContext* context) {
        context->msn_window.reference = context->msn;
        context->msn_window.ratio = context->reorder_ratio;
    }
    static void store_v4(CompressorContext* context, const uint8_t* h) {
        // The bit is stored masked, as dynamic_changes compares it that way.
        context->dynamic_v4.df = h[6] & 0x40;
        context->dynamic_v4.tos = h[1];
        context->dynamic_v4.ttl = h[8];
        context->dynamic_v4.ip_id = ip::get16(h + 4);
    }
    static void store_v6(CompressorContext* context, const uint8_t* h) {
        context->dynamic_v6.traffic_class = traffic_class_of(h);
        context->dynamic_v6.hop_limit = h[7];
    }

    // The IP-ID behaviour of this packet; a change sets change flag 0x80.
    static uint32_t choose_behaviour(CompressorContext* context, uint16_t ip_id, uint16_t msn,
                                     uint32_t& changes) {
        const uint32_t old = context->ip_id_behaviour;
        uint32_t behaviour = 3;
        // An unchanged IP-ID wins over the other kinds, whatever the flow did before.
        if (ip_id == context->dynamic_v4.ip_id) {
            behaviour = 0;
        } else if (old == 0 || context->innermost == 0) {
            // A flow that was constant passes through behaviour 3 for one packet: the ids 5, 5, 6,
            // 7 make it 0 at the second, 3 at the third and, with the MSN in step, 1 at the
            // fourth.
            behaviour = 3;
        } else {
            // Each kind of offset is tried against the previous packet's
            // offset of the same kind: the reference is the kind in use, and
            // a swapped flow could never be found against a plain one.
            const uint16_t last_msn = context->msn_window.reference;
            const uint16_t last_id = context->dynamic_v4.ip_id;
            const uint16_t reference = context->ip_id_window.reference;
            const uint16_t plain_reference =
                old == 2 ? static_cast<uint16_t>(last_id - last_msn) : reference;
            const uint16_t swapped_reference =
                old == 2 ? reference : static_cast<uint16_t>(ip::swap16(last_id) - last_msn);
            auto inside = [](uint16_t value, uint16_t around) {
                // Accepts 15 below to 48 above the previous offset, the 64 values of a six-bit
                // window with p 15. The casts make it work across the wrap at 65536.
                return static_cast<uint16_t>(value - static_cast<uint16_t>(around - 15)) <= 63;
            };
            const uint16_t offset = static_cast<uint16_t>(ip_id - msn);
            const uint16_t swapped = static_cast<uint16_t>(ip::swap16(ip_id) - msn);
            const bool plain_inside = inside(offset, plain_reference);
            const bool swapped_inside = inside(swapped, swapped_reference);
            if (old == 2) {
                // When both kinds fit, the swapped flow stays swapped, and below a flow of another
                // kind prefers plain. This keeps the behaviour from flipping, as each flip would
                // start a co_common chain.
                behaviour = swapped_inside ? 2 : plain_inside ? 1 : 3;
            } else {
                behaviour = plain_inside ? 1 : swapped_inside ? 2 : 3;
            }
        }
        if (behaviour != old) {
            changes |= 0x80;
            if (behaviour == 3 && context->innermost == 0) ++context->ip_id_changes;
        }
        // Stored at once, so `old` is gone for later steps; they must go by the returned value and
        // the change flag.
        context->ip_id_behaviour = behaviour;
        return behaviour;
    }

    // Starts a chain of co_common packets or counts one off a pending chain
    // (which sends every IPv4 field again).
    uint32_t start_co_common(CompressorContext* context, uint32_t changes, bool force) const {
        if (context->co_common_left == 0) {
            const int32_t chain =
                this->channel != nullptr ? this->channel->rohc_co_common_chain() : 10;
            // The current packet is the first of the chain, so a length of 10 leaves nine to come.
            // A length of 1 or less sends just this one.
            context->co_common_left = chain > 1 ? static_cast<uint32_t>(chain - 1) : 0;
            return changes;
        }
        // A further change during a pending chain is counted off like any other packet and does
        // not start the chain again.
        --context->co_common_left;
        return force ? changes | 0xE0 : changes;
    }

  private:
    static void format_v4(char* out, const uint8_t* a) {
        std::snprintf(out, 40, "%i.%i.%i.%i", a[0], a[1], a[2], a[3]);
    }
    static void format_v6(char* out, const uint8_t* a) {
        // Eight groups of up to four digits and seven colons make 39 characters, which with the
        // closing zero just fill the 40 that `out` must have.
        std::snprintf(out, 40, "%x:%x:%x:%x:%x:%x:%x:%x", ip::get16(a), ip::get16(a + 2),
                      ip::get16(a + 4), ip::get16(a + 6), ip::get16(a + 8), ip::get16(a + 10),
                      ip::get16(a + 12), ip::get16(a + 14));
    }
};

}  // namespace rohc
