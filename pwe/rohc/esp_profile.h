// The ESP profile: the SPI and sequence number above an IP header, over
// either root. The low half of the sequence number is the flow's MSN (coded
// with a reorder ratio of one quarter); the high half travels in the dynamic
// chain and in the co_common packet sent when it changes. Chains, after the
// IP part:
//   static    SPI
//   dynamic   sequence number bits 31-16
//   irregular [sequence number bits 31-16, co_common only]
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "pwe/rohc/ip_profile.h"

namespace rohc {

namespace esp {
constexpr uint8_t kProfileId = 0xF2;
// The two ids differ only in bit 0x80. name() reads that bit as an Ethernet root, and owns_flow()
// masks it off so that either id passes.
constexpr uint8_t kEspId = 0x72;
// Four octets of SPI, then four of sequence number.
constexpr uint32_t kHeaderLength = 8;
}  // namespace esp

// Adds one header to the IP profile. Each encode and decode method runs the IP part for the octets
// in front and then handles the eight ESP octets behind it. On the compressor side the static part
// must have run before the other two, because it records where the ESP header lies.
template <class B, class C, class F>
class Profile_ESP : public Profile_IP<B, C, F> {
  public:
    using IP = Profile_IP<B, C, F>;
    using Base = Profile<B, C>;
    using BaseCContext = typename Base::CompressorContext;
    using BaseDContext = typename Base::DecompressorContext;
    using Replicate = typename Base::ReplicateCompressorContext;

    class CompressorContext : public IP::CompressorContext {
      public:
        CompressorContext() { this->reorder_ratio = 1; }
        void dump(rohc_stream& stream, int level, bool last) const override {
            // The IP part is told it is not last, so the line stays open for the SPI.
            IP::CompressorContext::dump(stream, level, false);
            if (level == 0) return;
            stream.printf(": esp %02x%02x%02x%02x", spi[0], spi[1], spi[2], spi[3]);
            if (last) stream.printf("\n");
        }

        // Distance from the cursor at entry to encode_static_part to the ESP header. esp_at() adds
        // it to the cursor of later calls, which must therefore start at the same header.
        uint32_t esp_offset = 0;
        uint8_t spi[4] = {};
        uint32_t esp_sequence = 0;
        // The sequence number less its MSN, that is the high half in place: 0x00010000 for
        // 0x00012345. It holds the value last sent, and a different one forces a co_common packet.
        uint32_t esp_seq_offset = 0;
    };

    class DecompressorContext : public IP::DecompressorContext {
      public:
        uint32_t esp_sequence = 0;
        // Counterpart of the compressor's offset. It is added to the MSN when a packet does not
        // carry the high half, so both sides must hold the same value.
        uint32_t esp_seq_offset = 0;
    };

    Profile_ESP() : IP(esp::kProfileId) {}

    const char* name() const override {
        return (this->id & 0x80) != 0 ? "ESP/IP/Ethernet" : "ESP/IP";
    }
    BaseCContext* new_compressor_context() override { return new CompressorContext(); }
    BaseDContext* new_decompressor_context() override { return new DecompressorContext(); }

    Base* parse(const uint8_t* start, const uint8_t* end, uint32_t& key,
                uint32_t& offset) override {
        // Protocol 50 is ESP. The length test comes before start + offset is formed, so that
        // pointer stays within the frame.
        if (key != 50 || end - start < static_cast<ptrdiff_t>(offset)) return nullptr;
        if (end - (start + offset) < static_cast<ptrdiff_t>(esp::kHeaderLength)) return nullptr;
        return this;
    }

    // The SPI alone decides the match here, since the sequence number changes within a flow. The 4
    // added to static_total is the SPI's share of the static chain.
    bool match(BaseCContext* base_context, B& packet, int32_t& hlen, int32_t& static_total,
               int32_t&, uint32_t&) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        const uint8_t* start = packet.data();
        const uint8_t* end = start + packet.length();
        if (hlen < 0 || end - start < hlen) return false;
        const uint8_t* h = start + hlen;
        if (end - h < static_cast<ptrdiff_t>(esp::kHeaderLength)) return false;
        hlen += esp::kHeaderLength;
        static_total += 4;
        return std::memcmp(h, context->spi, 4) == 0;
    }

    uint32_t encode_static_part(Workarea& work, BaseCContext* base_context,
                                const Replicate* reference, uint8_t type, const uint8_t*& cursor,
                                const uint8_t*& end) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        const uint8_t* const start = cursor;
        const size_t first = work.static_buffer.size();
        // The IP part moves the cursor to the ESP header and appends its own octets first. Zero
        // means failure, which cannot be mistaken for a chain because the SPI makes a valid one at
        // least four octets long.
        if (IP::encode_static_part(work, context, reference, type, cursor, end) == 0) return 0;
        const uint8_t* h = cursor;
        if (end - h < static_cast<ptrdiff_t>(esp::kHeaderLength)) return 0;
        std::memcpy(context->spi, h, 4);
        context->msn = static_cast<uint16_t>(ip::get32(h + 4));
        work.static_buffer.insert(work.static_buffer.end(), h, h + 4);
        context->esp_offset = static_cast<uint32_t>(h - start);
        cursor = h + esp::kHeaderLength;
        return static_cast<uint32_t>(work.static_buffer.size() - first);
    }

    uint8_t* encode_dynamic_part(BaseCContext* base_context, uint8_t type, uint8_t* output,
                                 const uint8_t*& cursor, const uint8_t*& end) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        // The IP part below needs the MSN, which is in the header behind it, so the ESP header is
        // located through the stored offset before the cursor gets there.
        const uint8_t* h = esp_at(context, cursor, end);
        if (h == nullptr) return nullptr;
        const uint32_t sequence = ip::get32(h + 4);
        context->msn = static_cast<uint16_t>(sequence);
        uint8_t* w = IP::encode_dynamic_part(context, type, output, cursor, end);
        // The cursor must stop exactly at the header the MSN was read from. Otherwise the IP part
        // and the stored offset disagree about the layout, and the part fails.
        if (w == nullptr || cursor != h) return nullptr;
        ip::put16(w, static_cast<uint16_t>(sequence >> 16));
        w += 2;
        context->esp_sequence = sequence;
        context->esp_seq_offset = sequence - context->msn;
        cursor = h + esp::kHeaderLength;
        return w;
    }

    uint8_t* encode_irregular_part(BaseCContext* base_context, uint8_t& type, uint8_t* output,
                                   const uint8_t*& cursor, const uint8_t*& end) override {
        auto* context = static_cast<CompressorContext*>(base_context);
        const uint8_t* h = esp_at(context, cursor, end);
        if (h == nullptr) return nullptr;
        const uint32_t sequence = ip::get32(h + 4);
        context->msn = static_cast<uint16_t>(sequence);
        // Settled before the IP part runs, so that it writes the co_common form. Going from
        // 0x0002FFFF to 0x00030000, the offset changes from 0x00020000 to 0x00030000, which the
        // MSN alone cannot convey.
        if (sequence - context->msn != context->esp_seq_offset) type = kPacketCoCommon;
        uint8_t* w = IP::encode_irregular_part(context, type, output, cursor, end);
        if (w == nullptr || cursor != h) return nullptr;
        // The IP part takes the type by reference, so the test is made on the value it leaves.
        // Each co_common packet carries the high half, even an unchanged one, because the decoder
        // reads two octets for that type.
        if (type == kPacketCoCommon) {
            ip::put16(w, static_cast<uint16_t>(sequence >> 16));
            w += 2;
            context->esp_sequence = sequence;
            context->esp_seq_offset = sequence - context->msn;
        }
        cursor = h + esp::kHeaderLength;
        return w;
    }

    uint8_t* decode_static_part(BaseDContext* base_context, const BaseDContext* reference,
                                uint8_t type, uint8_t* output, const uint8_t*& cursor,
                                const uint8_t* end, uint32_t& remaining) override {
        auto* context = static_cast<DecompressorContext*>(base_context);
        uint8_t* w =
            IP::decode_static_part(context, reference, type, output, cursor, end, remaining);
        if (w == nullptr) return nullptr;
        std::vector<uint8_t>& b = context->buffer();
        if (b.data() + b.size() - w < static_cast<ptrdiff_t>(esp::kHeaderLength) ||
            end - cursor < 4 || remaining < 4) {
            return nullptr;
        }
        std::memcpy(w, cursor, 4);
        // The static chain has no sequence number, so the field is zeroed until the dynamic part
        // fills it in.
        std::memset(w + 4, 0, 4);
        cursor += 4;
        remaining -= 4;
        return w + esp::kHeaderLength;
    }

    uint8_t* decode_dynamic_part(BaseDContext* base_context, uint8_t* output,
                                 const uint8_t*& cursor, const uint8_t* end,
                                 uint32_t& remaining) override {
        auto* context = static_cast<DecompressorContext*>(base_context);
        uint8_t* w = IP::decode_dynamic_part(context, output, cursor, end, remaining);
        uint8_t* h = esp_header_at(context, w);
        if (h == nullptr || end - cursor < 2 || remaining < 2) return nullptr;
        // Read after the IP part, whose dynamic chain brings the MSN. Octets 00 01 with MSN 0x2345
        // give 0x00012345.
        const uint32_t sequence = static_cast<uint32_t>(ip::get16(cursor)) << 16 | context->msn;
        cursor += 2;
        remaining -= 2;
        ip::put32(h + 4, sequence);
        context->esp_sequence = sequence;
        context->esp_seq_offset = sequence - context->msn;
        // With the high half consumed, what remains is the payload length, so the IP lengths can
        // be set only at this point.
        if (owns_flow() && !set_esp_lengths(context, remaining)) return nullptr;
        return h + esp::kHeaderLength;
    }

    uint8_t* decode_irregular_part(BaseDContext* base_context, uint8_t type, uint8_t* output,
                                   const uint8_t*& cursor, const uint8_t* end,
                                   uint32_t& remaining) override {
        auto* context = static_cast<DecompressorContext*>(base_context);
        uint8_t* w = IP::decode_irregular_part(context, type, output, cursor, end, remaining);
        uint8_t* h = esp_header_at(context, w);
        if (h == nullptr) return nullptr;
        // Without a transmitted high half the last one is reused: offset 0x00010000 and MSN 0x2350
        // give 0x00012350.
        uint32_t sequence = context->esp_seq_offset + context->msn;
        if (type == kPacketCoCommon) {
            if (end - cursor < 2 || remaining < 2) return nullptr;
            sequence = static_cast<uint32_t>(ip::get16(cursor)) << 16 | context->msn;
            cursor += 2;
            remaining -= 2;
            context->esp_seq_offset = sequence - context->msn;
        }
        context->esp_sequence = sequence;
        ip::put32(h + 4, sequence);
        if (owns_flow() && !set_esp_lengths(context, remaining)) return nullptr;
        return h + esp::kHeaderLength;
    }

  private:
    // True when the id is ESP's own, with or without the Ethernet bit. Under another id this class
    // leaves the IP lengths alone.
    bool owns_flow() const { return (this->id & 0x7F) == esp::kEspId; }

    static const uint8_t* esp_at(const CompressorContext* context, const uint8_t* start,
                                 const uint8_t* end) {
        if (end - start < static_cast<ptrdiff_t>(context->esp_offset + esp::kHeaderLength)) {
            return nullptr;
        }
        return start + context->esp_offset;
    }

    // The ESP header behind the IP header the IP part rebuilt.
    static uint8_t* esp_header_at(DecompressorContext* context, uint8_t* w) {
        std::vector<uint8_t>& b = context->buffer();
        // A null from the IP part is caught here too, so callers can pass its result on unchecked.
        if (w == nullptr || w < b.data() ||
            b.data() + b.size() - w < static_cast<ptrdiff_t>(esp::kHeaderLength)) {
            return nullptr;
        }
        return w;
    }

    // The IP lengths cover the ESP header as well as what follows it.
    static bool set_esp_lengths(DecompressorContext* context, uint32_t payload) {
        uint8_t* ip_header = context->header();
        // The largest payload is 65527 octets, which keeps the sum with the ESP header within 16
        // bits.
        if (ip_header == nullptr || payload > 0xFFFFu - esp::kHeaderLength) return false;
        return IP::set_ip_lengths(context, ip_header, payload + esp::kHeaderLength);
    }
};

}  // namespace rohc
