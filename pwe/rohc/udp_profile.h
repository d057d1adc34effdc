// The UDP profile: the UDP header above an IP header, over either root. Its
// chains follow the IP part:
//   static    checksum used | source port | destination port
//   dynamic   [checksum when used]
//   irregular [checksum when used]
// A UDP-only flow (no RTP or GTP above) counts its own MSN from a random
// start and rebuilds the UDP and IP lengths from the packet's length.
// DNS and LLMNR datagrams are left to the IP profile.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "pwe/rohc/ip_profile.h"

namespace rohc {

namespace udp {
constexpr uint8_t kProfileId = 0xF3;
constexpr uint8_t kUdpOnlyId = 0x73;
constexpr uint32_t kHeaderLength = 8;
}  // namespace udp

template <class B, class C, class F>
class Profile_UDP : public Profile_IP<B, C, F> {
  public:
    using IP = Profile_IP<B, C, F>;
    using Base = Profile<B, C>;
    using BaseCContext = typename Base::CompressorContext;
    using BaseDContext = typename Base::DecompressorContext;
    using Replicate = typename Base::ReplicateCompressorContext;

    class CompressorContext : public IP::CompressorContext {
      public:
        void clone_from(const BaseCContext& other) override {
            IP::CompressorContext::clone_from(other);
            const auto* from = dynamic_cast<const CompressorContext*>(&other);
            if (from == nullptr) return;
            checksum_used = from->checksum_used;
            src_port = from->src_port;
            dst_port = from->dst_port;
        }
        void dump(rohc_stream& stream, int level, bool last) const override {
            IP::CompressorContext::dump(stream, level, false);
            if (level == 0) return;
            stream.printf(": udp %i > %i", src_port, dst_port);
            if (level > 1) stream.printf(", cksum=%i", checksum_used & 1);
            if (last) stream.printf("\n");
        }

        uint8_t checksum_used = 0;
        uint16_t src_port = 0;
        uint16_t dst_port = 0;
    };

    class DecompressorContext : public IP::DecompressorContext {
      public:
        void dump(rohc_stream& stream, int level, bool last) const override {
            IP::DecompressorContext::dump(stream, level, false);
            if (level == 0) return;
            const uint8_t* h = udp_header();
            if (h != nullptr) {
                stream.printf(": udp %i > %i", ip::get16(h), ip::get16(h + 2));
                if (level > 1) stream.printf(", cksum=%i", static_cast<int>(checksum_used));
            }
            if (last) stream.printf("\n");
        }
        const uint8_t* udp_header() const {
            const std::vector<uint8_t>& b = this->buffer();
            if (!this->has_header || udp_offset > b.size() ||
                b.size() - udp_offset < udp::kHeaderLength) {
                return nullptr;
            }
            return b.data() + udp_offset;
        }

        uint32_t udp_offset = 0;
        uint32_t checksum_used = 0;
    };

    Profile_UDP() : Profile_UDP(udp::kProfileId) {}

    const char* name() const override {
        return (this->id & 0x80) != 0 ? "UDP/IP/Ethernet" : "UDP/IP";
    }
    BaseCContext* new_compressor_context() override { return new CompressorContext(); }
    BaseDContext* new_decompressor_context() override { return new DecompressorContext(); }

    Base* parse(const uint8_t* start, const uint8_t* end, uint32_t& key,
                uint32_t& offset) override {
        if (key != 17 || end - start < static_cast<ptrdiff_t>(offset)) return nullptr;
        const uint8_t* h = start + offset;
        if (end - h < static_cast<ptrdiff_t>(udp::kHeaderLength)) return nullptr;
        const uint16_t source = ip::get16(h);
        const uint16_t destination = ip::get16(h + 2);
        if (destination == 53 || destination == 5355 || source == 53) return nullptr;
        if (ip::get16(h + 4) != end - h) return nullptr;
        key = static_cast<uint32_t>(source) << 16 | destination;
        offset += udp::kHeaderLength;
        return this;
    }

    // Flag bits 16 and 17: the source and the destination port match.
    bool match(BaseCContext* base_context, B& packet, int32_t& hlen, int32_t& static_total,
               int32_t& bytes, uint32_t& flags) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        const uint8_t* start = packet.data();
        const uint8_t* end = start + packet.length();
        if (hlen < 0 || end - start < hlen) return false;
        const uint8_t* h = start + hlen;
        if (end - h < static_cast<ptrdiff_t>(udp::kHeaderLength)) return false;
        flags &= ~0x30000u;
        if (ip::get16(h + 4) == end - h) {
            if (ip::get16(h) == context->src_port) flags |= 0x10000;
            if (ip::get16(h + 2) == context->dst_port) flags |= 0x20000;
            const uint32_t ports = flags & 0x30000;
            if (ports == 0x10000 || ports == 0x20000) bytes += 8;
        }
        hlen += udp::kHeaderLength;
        static_total += 5;
        if ((flags & 0x30000) != 0x30000) return false;
        return ip::get16(h + 6) == 0 || (context->checksum_used & 1) != 0;
    }

    uint32_t encode_static_part(Workarea& work, BaseCContext* base_context,
                                const Replicate* reference, uint8_t type, const uint8_t*& cursor,
                                const uint8_t*& end) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        const size_t first = work.static_buffer.size();
        if (IP::encode_static_part(work, context, reference, type, cursor, end) == 0) return 0;
        if (udp_only() && context->used == 0) context->msn = ip::random_msn();
        if (!udp_static(work, context, cursor, end)) return 0;
        return static_cast<uint32_t>(work.static_buffer.size() - first);
    }

    uint8_t* encode_dynamic_part(BaseCContext* base_context, uint8_t type, uint8_t* output,
                                 const uint8_t*& cursor, const uint8_t*& end) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        if (udp_only()) ++context->msn;
        uint8_t* w = IP::encode_dynamic_part(context, type, output, cursor, end);
        if (w == nullptr) return nullptr;
        return udp_checksum(context, w, cursor, end);
    }

    uint8_t* encode_irregular_part(BaseCContext* base_context, uint8_t& type, uint8_t* output,
                                   const uint8_t*& cursor, const uint8_t*& end) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        if (udp_only()) ++context->msn;
        uint8_t* w = IP::encode_irregular_part(context, type, output, cursor, end);
        if (w == nullptr) return nullptr;
        return udp_checksum(context, w, cursor, end);
    }

    uint8_t* decode_static_part(BaseDContext* base_context, const BaseDContext* reference,
                                uint8_t type, uint8_t* output, const uint8_t*& cursor,
                                const uint8_t* end, uint32_t& remaining) override {
        auto* context = static_cast<DecompressorContext*>(base_context);
        uint8_t* w =
            IP::decode_static_part(context, reference, type, output, cursor, end, remaining);
        if (w == nullptr) return nullptr;
        return udp_decode_static(context, w, cursor, end, remaining);
    }

    uint8_t* decode_dynamic_part(BaseDContext* base_context, uint8_t* output,
                                 const uint8_t*& cursor, const uint8_t* end,
                                 uint32_t& remaining) override {
        auto* context = static_cast<DecompressorContext*>(base_context);
        uint8_t* w = IP::decode_dynamic_part(context, output, cursor, end, remaining);
        if (w == nullptr) return nullptr;
        w = udp_decode_checksum(context, w, cursor, end, remaining);
        if (w == nullptr) return nullptr;
        if (udp_only() && !set_udp_lengths(context, remaining)) return nullptr;
        return w;
    }

    uint8_t* decode_irregular_part(BaseDContext* base_context, uint8_t type, uint8_t* output,
                                   const uint8_t*& cursor, const uint8_t* end,
                                   uint32_t& remaining) override {
        auto* context = static_cast<DecompressorContext*>(base_context);
        uint8_t* w = IP::decode_irregular_part(context, type, output, cursor, end, remaining);
        if (w == nullptr) return nullptr;
        w = udp_decode_checksum(context, w, cursor, end, remaining);
        if (w == nullptr) return nullptr;
        if (udp_only() && !set_udp_lengths(context, remaining)) return nullptr;
        return w;
    }

    // The UDP length (`payload` + 8) and the IP lengths below it.
    static bool set_udp_lengths(DecompressorContext* context, uint32_t payload) {
        uint8_t* ip_header = context->header();
        std::vector<uint8_t>& b = context->buffer();
        if (ip_header == nullptr || context->udp_offset > b.size() ||
            b.size() - context->udp_offset < udp::kHeaderLength ||
            payload > 0xFFFFu - udp::kHeaderLength) {
            return false;
        }
        ip::put16(b.data() + context->udp_offset + 4,
                  static_cast<uint16_t>(payload + udp::kHeaderLength));
        return IP::set_ip_lengths(context, ip_header, payload + udp::kHeaderLength);
    }

  protected:
    explicit Profile_UDP(uint8_t profile_id) : IP(profile_id) {}

    bool udp_only() const { return (this->id & 0x7F) == udp::kUdpOnlyId; }

    // The five static octets, with the cursor moved over the header.
    static bool udp_static(Workarea& work, CompressorContext* context, const uint8_t*& cursor,
                           const uint8_t* end) {
        const uint8_t* h = cursor;
        if (end - h < static_cast<ptrdiff_t>(udp::kHeaderLength)) return false;
        context->checksum_used = ip::get16(h + 6) != 0 || context->version == 1 ? 1 : 0;
        context->src_port = ip::get16(h);
        context->dst_port = ip::get16(h + 2);
        std::vector<uint8_t>& out = work.static_buffer;
        out.push_back(context->checksum_used);
        out.insert(out.end(), h, h + 4);
        cursor = h + udp::kHeaderLength;
        return true;
    }

    static uint8_t* udp_checksum(CompressorContext* context, uint8_t* w, const uint8_t*& cursor,
                                 const uint8_t* end) {
        const uint8_t* h = cursor;
        if (end - h < static_cast<ptrdiff_t>(udp::kHeaderLength)) return nullptr;
        if ((context->checksum_used & 1) != 0) {
            std::memcpy(w, h + 6, 2);
            w += 2;
        }
        cursor = h + udp::kHeaderLength;
        return w;
    }

    static uint8_t* udp_decode_static(DecompressorContext* context, uint8_t* w,
                                      const uint8_t*& cursor, const uint8_t* end,
                                      uint32_t& remaining) {
        std::vector<uint8_t>& b = context->buffer();
        if (w < b.data() || b.data() + b.size() - w < static_cast<ptrdiff_t>(udp::kHeaderLength) ||
            end - cursor < 5 || remaining < 5) {
            return nullptr;
        }
        context->checksum_used = cursor[0] & 1;
        std::memcpy(w, cursor + 1, 4);
        std::memset(w + 4, 0, 4);
        context->udp_offset = static_cast<uint32_t>(w - b.data());
        cursor += 5;
        remaining -= 5;
        return w + udp::kHeaderLength;
    }

    static uint8_t* udp_decode_checksum(DecompressorContext* context, uint8_t* w,
                                        const uint8_t*& cursor, const uint8_t* end,
                                        uint32_t& remaining) {
        std::vector<uint8_t>& b = context->buffer();
        if (w < b.data() || static_cast<size_t>(w - b.data()) != context->udp_offset ||
            b.size() - context->udp_offset < udp::kHeaderLength) {
            return nullptr;
        }
        if (context->checksum_used != 0) {
            if (end - cursor < 2 || remaining < 2) return nullptr;
            std::memcpy(w + 6, cursor, 2);
            cursor += 2;
            remaining -= 2;
        } else {
            w[6] = 0;
            w[7] = 0;
        }
        return w + udp::kHeaderLength;
    }
};

}  // namespace rohc
