// The receiving half of a pseudowire's header compression. Each packet from
// the satellite (what followed the pseudowire header) is rebuilt in place
// into the frame it was: IR and IR-CR packets set up the context of their
// CID, the compressed kinds patch the header kept in it. There is no
// feedback: a packet that cannot be rebuilt is dropped by the caller, and the
// next IR for its CID sets the context up again.
//
// Nothing of the packet is changed until its header has been rebuilt and
// checked, so that a failed IR can be retried on a fresh context.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "pwe/rohc/codings.h"
#include "pwe/rohc/profile.h"
#include "pwe/rohc/rohc_stream.h"

namespace rohc {

namespace decompressor_detail {
constexpr uint32_t kPayloadBufferSize = 2048;
// The two process-wide payload buffers: 0 for IR and IR-CR, 1 for the
// compressed kinds.
uint8_t* payload_buffer(int which);
// LZ4 block decompression: the decompressed length, negative on error.
int lz4_decompress(const uint8_t* source, uint8_t* destination, uint32_t source_length,
                   uint32_t capacity);
}  // namespace decompressor_detail

template <class B, class C>
class Decompressor : public noncopyable_::noncopyable {
  public:
    using ProfileT = Profile<B, C>;
    using Context = typename ProfileT::DecompressorContext;

    explicit Decompressor(C* rohc_channel) : channel(rohc_channel) {}
    ~Decompressor() { reset(); }

    // `flags`: the five flag bits of the pseudowire header; bit 0 says the
    // payload is LZ4-compressed. True: the buffer holds the rebuilt frame.
    // False: the packet is of no use (and may have lost its base header).
    bool decompress(B& packet, uint32_t flags);
    // Deletes every context and clears the counters.
    void reset() {
        contexts.clear();
        for (uint64_t& counter : counters) counter = 0;
    }
    // Enters the profile and every profile below it in `profiles`.
    void _load_root_profile(ProfileT* profile);

    std::map<int, ProfileT*> profiles;
    std::map<int, std::unique_ptr<Context>> contexts;
    C* channel;
    uint64_t counters[kPacketKindCount] = {};

  private:
    enum class Applied {
        kDone,
        kHeaderFailed,  // nothing of the packet changed: a fresh context may try
        kDropped,       // the header was rebuilt, but the packet cannot be delivered
    };

    bool handle_ir(B& packet, uint8_t type, uint8_t cid, uint8_t profile_id, uint8_t crc,
                   const Context* reference, uint32_t flags);
    Context* fresh_context(uint8_t cid, uint8_t profile_id);
    Applied apply_ir(B& packet, Context* context, const Context* reference, uint8_t type,
                     uint8_t crc, uint32_t flags);
    bool handle_compressed(B& packet, Context* context, uint8_t type, uint32_t flags);
    // Puts the `length` rebuilt octets in place of the `consumed` packet octets.
    static bool replace_header(B& packet, uint32_t consumed, const uint8_t* header,
                               uint32_t length);
    // Inflates the payload behind the first `header` octets in place.
    static bool inflate_payload(B& packet, uint32_t header, int which);
};

template <class B, class C>
bool Decompressor<B, C>::decompress(B& packet, uint32_t flags) {
    if (packet.length() < 1) return false;
    const uint8_t type = packet.data()[0];
    const PacketKind kind = packet_kind(type);
    ++counters[static_cast<int>(kind)];
    if (kind == PacketKind::kUnknown) {
        global_stream().printf("unknown type %02x\n", type);
        return false;
    }
    if (!packet.remove_front(1) || packet.length() < 1) return false;
    uint32_t cid_octets = 1;
    if ((packet.data()[0] & 0xC0) == 0x80) cid_octets = 2;
    if (packet.length() < cid_octets) return false;
    const uint8_t cid = packet.data()[cid_octets - 1];
    if (!packet.remove_front(cid_octets)) return false;

    if (kind == PacketKind::kIr || kind == PacketKind::kIrCr) {
        const uint32_t fields = kind == PacketKind::kIr ? 2 : 3;
        if (packet.length() < fields) return false;
        const uint8_t profile_id = packet.data()[0];
        const uint8_t crc = packet.data()[1];
        const uint8_t reference_cid = kind == PacketKind::kIrCr ? packet.data()[2] : 0;
        if (!packet.remove_front(fields)) return false;
        if (kind == PacketKind::kIr)
            return handle_ir(packet, type, cid, profile_id, crc, nullptr, flags);
        const auto found = contexts.find(reference_cid);
        if (found == contexts.end()) return false;
        if (reference_cid != cid) {
            return handle_ir(packet, type, cid, profile_id, crc, found->second.get(), flags);
        }
        // The reference is what this CID held: keep it aside while a fresh
        // context is built from it.
        std::unique_ptr<Context> reference = std::move(found->second);
        contexts.erase(found);
        Context* context = fresh_context(cid, profile_id);
        if (context == nullptr) return false;
        const Applied applied = apply_ir(packet, context, reference.get(), type, crc, flags);
        if (applied == Applied::kHeaderFailed) contexts.erase(cid);
        return applied == Applied::kDone;
    }

    const auto found = contexts.find(cid);
    if (found == contexts.end()) return false;
    return handle_compressed(packet, found->second.get(), type, flags);
}

template <class B, class C>
bool Decompressor<B, C>::handle_ir(B& packet, uint8_t type, uint8_t cid, uint8_t profile_id,
                                   uint8_t crc, const Context* reference, uint32_t flags) {
    const auto found = contexts.find(cid);
    if (found != contexts.end()) {
        if (found->second->profile != nullptr && found->second->profile->id == profile_id) {
            const Applied applied =
                apply_ir(packet, found->second.get(), reference, type, crc, flags);
            if (applied != Applied::kHeaderFailed) return applied == Applied::kDone;
        }
        contexts.erase(cid);
    }
    Context* context = fresh_context(cid, profile_id);
    if (context == nullptr) return false;
    const Applied applied = apply_ir(packet, context, reference, type, crc, flags);
    // A header that did not check out leaves no context to patch later
    // packets against.
    if (applied == Applied::kHeaderFailed) contexts.erase(cid);
    return applied == Applied::kDone;
}

template <class B, class C>
typename Decompressor<B, C>::Context* Decompressor<B, C>::fresh_context(uint8_t cid,
                                                                        uint8_t profile_id) {
    const auto profile = profiles.find(profile_id);
    if (profile == profiles.end()) return nullptr;
    std::unique_ptr<Context> context(profile->second->new_decompressor_context());
    context->cid = cid;
    context->decompressor = this;
    context->profile = profile->second;
    Context* raw = context.get();
    contexts[cid] = std::move(context);
    return raw;
}

template <class B, class C>
typename Decompressor<B, C>::Applied Decompressor<B, C>::apply_ir(B& packet, Context* context,
                                                                  const Context* reference,
                                                                  uint8_t type, uint8_t crc,
                                                                  uint32_t flags) {
    context->used += 1;
    if (reference != nullptr) context->cloned = true;
    context->working_header.assign(kWorkingHeaderSize, 0xBB);
    const uint8_t* cursor = packet.data();
    const uint8_t* end = packet.data() + packet.length();
    uint32_t remaining = packet.length();
    if ((flags & 1) != 0 && !sdvl_read(cursor, end, remaining)) return Applied::kHeaderFailed;
    uint8_t* const start = context->working_header.data();
    uint8_t* s = context->profile->decode_static_part(context, reference, type, start, cursor, end,
                                                      remaining);
    if (s == nullptr) return Applied::kHeaderFailed;
    uint8_t* d = context->profile->decode_dynamic_part(context, start, cursor, end, remaining);
    if (d == nullptr) return Applied::kHeaderFailed;
    const uint32_t n = static_cast<uint32_t>((s > d ? s : d) - start);
    const uint8_t computed = crc8(0xFF, start, n);
    if (computed != crc) {
        if (debug_enabled()) {
            global_stream().printf("D: cid %i, crc8: %x %x%s, len %i\n", context->cid, crc,
                                   computed, context->cloned ? " [cloned]" : "",
                                   static_cast<int>(n));
        }
        return Applied::kHeaderFailed;
    }
    const uint32_t consumed = static_cast<uint32_t>(cursor - packet.data());
    if (!replace_header(packet, consumed, start, n)) return Applied::kHeaderFailed;
    if ((flags & 1) != 0 && !inflate_payload(packet, n, 0)) return Applied::kDropped;
    return Applied::kDone;
}

template <class B, class C>
bool Decompressor<B, C>::handle_compressed(B& packet, Context* context, uint8_t type,
                                           uint32_t flags) {
    context->used += 1;
    const uint8_t* cursor = packet.data();
    const uint8_t* end = packet.data() + packet.length();
    uint32_t remaining = packet.length();
    if ((flags & 1) != 0 && !sdvl_read(cursor, end, remaining)) return false;
    const bool has_first = cursor < end;
    const uint8_t first = has_first ? *cursor : 0;
    uint8_t* const start = context->working_header.data();
    if (context->working_header.empty()) return false;
    uint8_t* e =
        context->profile->decode_irregular_part(context, type, start, cursor, end, remaining);
    if (e == nullptr) return false;
    const uint32_t n = static_cast<uint32_t>(e - start);
    switch (packet_kind(type)) {
        case PacketKind::kPt0Crc3:
            if (crc3(7, start, n) != (type & 0x07)) return false;
            break;
        case PacketKind::kPt1SeqId:
            if (crc3(7, start, n) != (type >> 2 & 0x07)) return false;
            break;
        case PacketKind::kCoCommon:
        case PacketKind::kPt0Crc7:
        case PacketKind::kPt2SeqId:
            if (!has_first || crc7(0x7F, start, n) != (first & 0x7F)) return false;
            break;
        default:  // co_repair carries no CRC
            break;
    }
    const uint32_t consumed = static_cast<uint32_t>(cursor - packet.data());
    if (!replace_header(packet, consumed, start, n)) return false;
    if ((flags & 1) != 0 && !inflate_payload(packet, n, 1)) return false;
    return true;
}

template <class B, class C>
bool Decompressor<B, C>::replace_header(B& packet, uint32_t consumed, const uint8_t* header,
                                        uint32_t length) {
    if (packet.headroom() + consumed < length) return false;
    if (!packet.remove_front(consumed) || !packet.prepend(length)) return false;
    std::memcpy(packet.data(), header, length);
    return true;
}

template <class B, class C>
bool Decompressor<B, C>::inflate_payload(B& packet, uint32_t header, int which) {
    uint8_t* buffer = decompressor_detail::payload_buffer(which);
    const int inflated = decompressor_detail::lz4_decompress(
        packet.data() + header, buffer, packet.length() - header,
        decompressor_detail::kPayloadBufferSize);
    if (inflated < 0) return false;
    // What would not fit the buffer is not copied in.
    if (packet.headroom() + header + static_cast<uint32_t>(inflated) > B::capacity()) return false;
    return packet.shorten(header) && packet.append(static_cast<uint32_t>(inflated), buffer);
}

template <class B, class C>
void Decompressor<B, C>::_load_root_profile(ProfileT* profile) {
    profiles[profile->id] = profile;
    if (debug_enabled()) {
        global_stream().printf("%s: adding %x:%s (%p)\n",
                               "void rohc::Decompressor<l2_rohc::buf_t, "
                               "l2_rohc::channel_t>::_load_root_profile(rohc::Profile<l2_rohc::"
                               "buf_t, l2_rohc::channel_t>*)",
                               profile->id, profile->name(), static_cast<void*>(profile));
    }
    for (size_t i = 0; i < profile->children.size(); ++i) _load_root_profile(profile->child(i));
}

}  // namespace rohc
