// The root profile of the layer-2 tree: it compresses the Ethernet header of
// every frame (both MACs, up to fifteen VLAN tags, the EtherType). Its static
// chain is
//   flags | [destination MAC unless 0x80] | source MAC | tags (code, VLAN id)
//         | [EtherType code, or the EtherType, unless 0x20]
// with the flags 0x80 broadcast destination (or, with a reference, MACs from
// the reference), 0x40 with 0x80 the tags from the reference, 0x40 alone the
// whole header from the reference, 0x20 IPv4, 0x10 EtherType as a code, and
// the tag count in bits 3-0. The dynamic chain and the compressed fields are
// empty: a compressed packet only names the context.
//
// Every read is checked against the frame's end and every write against the
// working header's size: a frame too short for its header is refused, and a
// decode that would overrun fails.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "pwe/rohc/profile.h"
#include "pwe/rohc/workarea.h"

namespace rohc {

namespace ethernet {

constexpr uint8_t kProfileId = 0xF0;
constexpr uint32_t kMaxTags = 15;
constexpr uint32_t kBaseHeaderLength = 14;

inline bool is_vlan_tpid(uint16_t type) {
    return type == 0x8100 || type == 0x88A8 || type == 0x9100;
}
// The one-octet code of a well-known EtherType, 0 for none.
uint8_t ethertype_code(uint16_t type);
// The EtherType of a code, 0 for a code outside the table.
uint16_t code_ethertype(uint8_t code);

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline void put16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

// Tags before the EtherType at `header` (the walk of parse: a fifteenth tag
// ends it), or -1 when the frame ends before the header does.
int count_tags(const uint8_t* header, const uint8_t* end);

}  // namespace ethernet

template <class B, class C>
class Profile_Ethernet : public Profile<B, C> {
  public:
    using Base = Profile<B, C>;
    using Replicate = typename Base::ReplicateCompressorContext;

    class CompressorContext : public Base::CompressorContext {
      public:
        void clone_from(const typename Base::CompressorContext& other) override {
            Base::CompressorContext::clone_from(other);
            const auto* reference = dynamic_cast<const CompressorContext*>(&other);
            if (reference == nullptr) return;
            std::memcpy(macs, reference->macs, sizeof macs);
            vlan_chain = reference->vlan_chain;
            header_length = reference->header_length;
            ethertype = reference->ethertype;
            static_length = reference->static_length;
        }
        void dump(rohc_stream& stream, int level, bool last) const override {
            Base::CompressorContext::dump(stream, level, false);
            if (level == 0) return;
            stream.printf("- ");
            print_mac(stream, macs + 6);
            stream.printf(" > ");
            print_mac(stream, macs);
            if (!vlan_chain.empty()) {
                stream.printf(", vlan");
                for (size_t i = 0; i + 1 < vlan_chain.size(); i += 2) {
                    stream.printf(" 0x%04x(0x%04x)", static_cast<unsigned>(vlan_chain[i]),
                                  static_cast<unsigned>(vlan_chain[i + 1]));
                }
            }
            if (last) stream.printf(", ethertype 0x%04x\n", static_cast<unsigned>(ethertype));
        }

        uint8_t macs[12] = {};             // destination, then source, as on the wire
        std::vector<uint32_t> vlan_chain;  // TPID, VLAN id per tag, in wire order
        uint32_t header_length = 0;        // 14 + 4 per tag
        uint16_t ethertype = 0;
        uint32_t static_length = 0;  // octets the last static chain took
    };

    class DecompressorContext : public Base::DecompressorContext {
      public:
        void dump(rohc_stream& stream, int level, bool last) const override {
            Base::DecompressorContext::dump(stream, level, false);
            if (level == 0) return;
            const std::vector<uint8_t>& header = this->working_header;
            if (header_length < ethernet::kBaseHeaderLength || header_length > header.size()) {
                if (last) stream.printf("\n");
                return;
            }
            stream.printf("- ");
            print_mac(stream, header.data() + 6);
            stream.printf(" > ");
            print_mac(stream, header.data());
            if (header_length > ethernet::kBaseHeaderLength) {
                stream.printf(", vlan chain %iB",
                              static_cast<int>(header_length - ethernet::kBaseHeaderLength));
            }
            if (last) {
                stream.printf(", ethertype 0x%02x%02x\n", header[header_length - 2],
                              header[header_length - 1]);
            }
        }

        uint32_t header_length = 0;  // of the header decode_static_part rebuilt
        uint8_t static_flags = 0;    // the flags octet of the last static chain
    };

    Profile_Ethernet() : Base(ethernet::kProfileId) {}

    const char* name() const override { return "Ethernet"; }
    typename Base::CompressorContext* new_compressor_context() override {
        return new CompressorContext();
    }
    typename Base::DecompressorContext* new_decompressor_context() override {
        return new DecompressorContext();
    }

    // Accepts every frame long enough for its header; the key is the first
    // field that is no VLAN TPID, or the fifteenth tag's TPID.
    Base* parse(const uint8_t* start, const uint8_t* end, uint32_t& key,
                uint32_t& offset) override {
        if (end - start < static_cast<ptrdiff_t>(offset)) return nullptr;
        const uint8_t* header = start + offset;
        const int tags = ethernet::count_tags(header, end);
        if (tags < 0) return nullptr;
        key = ethernet::get16(header + 12 +
                              4 * (tags == static_cast<int>(ethernet::kMaxTags) ? tags - 1 : tags));
        offset += ethernet::kBaseHeaderLength + 4 * static_cast<uint32_t>(tags);
        return this;
    }

    // Flags are bits 6-7: 0x80 MACs, 0xC0 MACs and tags, 0x40 exact.
    bool match(typename Base::CompressorContext* base_context, B& packet, int32_t& hlen,
               int32_t& static_total, int32_t& bytes, uint32_t& flags) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        const uint8_t* end = packet.data() + packet.length();
        const uint8_t* p = packet.data() + hlen;
        if (hlen < 0 || end - p < 12 || std::memcmp(p, context->macs, 12) != 0) {
            flags &= ~0xC0u;
            return false;
        }
        bytes += 12;
        flags = (flags & ~0xC0u) | 0x80;
        hlen += 12;
        p += 12;
        const size_t tags = context->vlan_chain.size() / 2;
        for (size_t i = 0; i < tags; ++i) {
            if (end - p < 4) return false;
            const uint16_t tpid = ethernet::get16(p);
            if (tpid != context->vlan_chain[2 * i] || !ethernet::is_vlan_tpid(tpid) ||
                (ethernet::get16(p + 2) & 0x0FFF) != context->vlan_chain[2 * i + 1]) {
                return false;
            }
            hlen += 4;
            p += 4;
        }
        if (tags > 0) {
            bytes += static_cast<int32_t>(4 * tags);
            flags = (flags & ~0xC0u) | 0xC0;
        }
        if (end - p < 2 || ethernet::get16(p) != context->ethertype) return false;
        hlen += 2;
        bytes += 2;
        flags = (flags & ~0xC0u) | 0x40;
        static_total += static_cast<int32_t>(context->static_length);
        return true;
    }

    uint32_t encode_static_part(Workarea& work, typename Base::CompressorContext* base_context,
                                const Replicate* reference, uint8_t, const uint8_t*& cursor,
                                const uint8_t*& end) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        const CompressorContext* from = nullptr;
        uint8_t level = 0;
        if (reference != nullptr && reference->context != nullptr) {
            from = dynamic_cast<const CompressorContext*>(reference->context);
            if (from == nullptr) return 0;
            level = static_cast<uint8_t>(reference->flags & 0xC0);
        }
        // A reference that shares nothing would leave the MACs out of a chain
        // whose flags do not say so.
        if (level == 0) from = nullptr;
        const bool tags_from_reference = level == 0x40 || level == 0xC0;

        const uint8_t* header = cursor;
        if (end - header < static_cast<ptrdiff_t>(ethernet::kBaseHeaderLength)) return 0;
        uint32_t tags = 0;
        if (tags_from_reference) {
            if (from->header_length < ethernet::kBaseHeaderLength ||
                end - header < static_cast<ptrdiff_t>(from->header_length)) {
                return 0;
            }
            tags = (from->header_length - ethernet::kBaseHeaderLength) / 4;
        } else {
            const int counted = ethernet::count_tags(header, end);
            if (counted < 0) return 0;
            tags = static_cast<uint32_t>(counted);
        }
        const uint32_t header_length = ethernet::kBaseHeaderLength + 4 * tags;

        std::memcpy(context->macs, header, 12);
        if (tags_from_reference) {
            context->vlan_chain = from->vlan_chain;
        } else {
            context->vlan_chain.clear();
            for (uint32_t i = 0; i < tags; ++i) {
                const uint8_t* tag = header + 12 + 4 * i;
                context->vlan_chain.push_back(ethernet::get16(tag));
                context->vlan_chain.push_back(ethernet::get16(tag + 2) & 0x0FFFu);
            }
        }
        context->ethertype = ethernet::get16(header + header_length - 2);
        const uint8_t code = ethernet::ethertype_code(context->ethertype);

        std::vector<uint8_t>& out = work.static_buffer;
        const size_t first = out.size();
        out.push_back(0);  // the flags, filled in last
        uint8_t chain_flags = level;
        if (from == nullptr) {
            static const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            if (std::memcmp(header, kBroadcast, 6) == 0) {
                chain_flags = 0x80;
                out.insert(out.end(), header + 6, header + 12);
            } else {
                out.insert(out.end(), header, header + 12);
            }
        }
        chain_flags = static_cast<uint8_t>(chain_flags | (tags & 0x0F));
        // With the whole header from the reference, bit 5 is free: the IP
        // profile above says through it that its level octet follows.
        if (level == 0x40)
            chain_flags = static_cast<uint8_t>(chain_flags | (reference->flags & 0x20));
        if (level != 0x40) {
            if (code != 0) chain_flags |= 0x10;
            if (code == 13) chain_flags |= 0x20;
        }
        if (!tags_from_reference) {
            for (uint32_t i = 0; i < tags; ++i) {
                out.push_back(
                    ethernet::ethertype_code(static_cast<uint16_t>(context->vlan_chain[2 * i])));
                const uint32_t vid = context->vlan_chain[2 * i + 1];
                out.push_back(static_cast<uint8_t>(vid >> 8));
                out.push_back(static_cast<uint8_t>(vid));
            }
        }
        if (level != 0x40 && (chain_flags & 0x20) == 0) {
            if (code != 0) {
                out.push_back(code);
            } else {
                out.push_back(static_cast<uint8_t>(context->ethertype >> 8));
                out.push_back(static_cast<uint8_t>(context->ethertype));
            }
        }
        out[first] = chain_flags;
        context->header_length = header_length;
        context->static_length = static_cast<uint32_t>(out.size() - first);
        cursor = header + header_length;
        return context->static_length;
    }

    uint8_t* encode_dynamic_part(typename Base::CompressorContext* context, uint8_t,
                                 uint8_t* output, const uint8_t*& cursor,
                                 const uint8_t*& end) override {
        return skip_header(context, output, cursor, end);
    }

    uint8_t* encode_irregular_part(typename Base::CompressorContext* context, uint8_t& type,
                                   uint8_t* output, const uint8_t*& cursor,
                                   const uint8_t*& end) override {
        uint8_t* behind = skip_header(context, output, cursor, end);
        if (behind != nullptr && type == kPacketUndecided) type = kPacketPt0Crc3;
        return behind;
    }

    uint8_t* decode_static_part(typename Base::DecompressorContext* base_context,
                                const typename Base::DecompressorContext* base_reference, uint8_t,
                                uint8_t* output, const uint8_t*& cursor, const uint8_t* end,
                                uint32_t& remaining) override {
        auto* context = static_cast<DecompressorContext*>(base_context);
        const auto* reference = dynamic_cast<const DecompressorContext*>(base_reference);
        if (base_reference != nullptr && reference == nullptr) return nullptr;
        std::vector<uint8_t>& working = context->working_header;
        uint8_t* const out_end = working.data() + working.size();
        if (output < working.data() || output > out_end) return nullptr;
        const uint8_t* p = cursor;
        if (end - p < 1) return nullptr;
        const uint8_t chain_flags = *p++;
        context->static_flags = chain_flags;
        const uint8_t level = reference != nullptr ? (chain_flags & 0xC0) : 0;
        const bool tags_from_reference = level == 0xC0 || level == 0x40;
        const uint8_t* ref_header = nullptr;
        uint32_t ref_length = 0;
        if (level != 0) {
            ref_header = reference->working_header.data();
            ref_length = reference->header_length;
            if (ref_length < ethernet::kBaseHeaderLength ||
                ref_length > reference->working_header.size()) {
                return nullptr;
            }
        }
        uint8_t* w = output;
        auto room = [&](ptrdiff_t n) { return out_end - w >= n; };
        auto have = [&](ptrdiff_t n) { return end - p >= n; };

        if (!room(12)) return nullptr;
        if (level != 0) {
            std::memcpy(w, ref_header, 12);
        } else if ((chain_flags & 0xC0) == 0x80 || (chain_flags & 0xC0) == 0x40) {
            if (!have(6)) return nullptr;
            std::memset(w, 0xFF, 6);
            std::memcpy(w + 6, p, 6);
            p += 6;
        } else {
            if (!have(12)) return nullptr;
            std::memcpy(w, p, 12);
            p += 12;
        }
        w += 12;

        if (tags_from_reference) {
            const uint32_t n = ref_length - 2 - 12;
            if (!room(n)) return nullptr;
            std::memcpy(w, ref_header + 12, n);
            w += n;
        } else {
            for (uint32_t i = 0; i < (chain_flags & 0x0Fu); ++i) {
                if (!have(3) || !room(4)) return nullptr;
                const uint16_t tpid = ethernet::code_ethertype(p[0]);
                if (!ethernet::is_vlan_tpid(tpid)) return nullptr;
                ethernet::put16(w, tpid);
                w[2] = p[1];
                w[3] = p[2];
                p += 3;
                w += 4;
            }
        }

        if (!room(2)) return nullptr;
        if (level == 0x40) {
            std::memcpy(w, ref_header + ref_length - 2, 2);
        } else if ((chain_flags & 0x20) != 0) {
            ethernet::put16(w, 0x0800);
        } else if ((chain_flags & 0x10) != 0) {
            if (!have(1)) return nullptr;
            const uint16_t type = ethernet::code_ethertype(*p++);
            if (type == 0) return nullptr;
            ethernet::put16(w, type);
        } else {
            if (!have(2)) return nullptr;
            std::memcpy(w, p, 2);
            p += 2;
        }
        w += 2;

        const uint32_t consumed = static_cast<uint32_t>(p - cursor);
        if (remaining < consumed) return nullptr;
        remaining -= consumed;
        cursor = p;
        context->header_length = static_cast<uint32_t>(w - output);
        return w;
    }

    uint8_t* decode_dynamic_part(typename Base::DecompressorContext* context, uint8_t* output,
                                 const uint8_t*&, const uint8_t*, uint32_t&) override {
        return behind_header(context, output);
    }

    uint8_t* decode_irregular_part(typename Base::DecompressorContext* context, uint8_t,
                                   uint8_t* output, const uint8_t*&, const uint8_t*,
                                   uint32_t&) override {
        return behind_header(context, output);
    }

  protected:
    // For the profiles of the layer-2 family above this root.
    explicit Profile_Ethernet(uint8_t profile_id) : Base(profile_id) {}

  private:
    static void print_mac(rohc_stream& stream, const uint8_t* mac) {
        stream.printf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                      mac[5]);
    }

    // Moves `cursor` over the context's header; null when the frame is
    // shorter than that header or has no header yet.
    static uint8_t* skip_header(typename Base::CompressorContext* base_context, uint8_t* output,
                                const uint8_t*& cursor, const uint8_t* end) {
        const auto* context = static_cast<const CompressorContext*>(base_context);
        if (context->header_length < ethernet::kBaseHeaderLength ||
            end - cursor < static_cast<ptrdiff_t>(context->header_length)) {
            return nullptr;
        }
        // The far end rebuilds the tags without their priority and
        // drop-eligible bits, and the packet's CRC must cover what it rebuilds.
        // The frame's header is replaced by the packet after this.
        uint8_t* tag = const_cast<uint8_t*>(cursor) + 12;
        for (size_t i = 0; i < context->vlan_chain.size() / 2; ++i, tag += 4) tag[2] &= 0x0F;
        cursor += context->header_length;
        return output;
    }

    // The header of the previous packet stays in the working header; null
    // when there is none or it would not fit.
    static uint8_t* behind_header(typename Base::DecompressorContext* base_context,
                                  uint8_t* output) {
        auto* context = static_cast<DecompressorContext*>(base_context);
        const std::vector<uint8_t>& working = context->working_header;
        if (context->header_length < ethernet::kBaseHeaderLength || output < working.data() ||
            working.data() + working.size() - output <
                static_cast<ptrdiff_t>(context->header_length)) {
            return nullptr;
        }
        return output + context->header_length;
    }
};

}  // namespace rohc
