// Nested contexts: the context of a packet carried inside another (behind a
// GTP-U header or an IP tunnel), found among the layer-3 profiles of an
// inner-profile record and owned by the outer context. Its chains follow the
// outer context's own within the same packet, and the far end rebuilds its
// headers in the outer context's working header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pwe/rohc/profile.h"
#include "pwe/rohc/rohc_stream.h"

namespace rohc {

namespace ip {
// Contexts nested in contexts nested in ... at most this deep.
constexpr int32_t kMaxNesting = 16;
}  // namespace ip

// Where a nested decompressor context rebuilds its headers: in the working
// header of the context it is nested in, behind the outer headers.
class NestedWorkingHeader {
  public:
    virtual ~NestedWorkingHeader() = default;
    std::vector<uint8_t>* outer_buffer = nullptr;
};

// A new context for the packet at `start` (key 0x0800 or 0x86DD) from the
// deepest profile of the record that takes it, one nesting level below
// `outer`; null when none takes it.
template <class B, class C>
typename Profile<B, C>::CompressorContext* build_nested_context(
    InnerProfileRecord<B, C>& record, typename Profile<B, C>::CompressorContext* outer,
    const uint8_t* start, const uint8_t* end, uint32_t key) {
    using P = Profile<B, C>;
    P* candidate = nullptr;
    uint32_t offset = 0;
    walk_profiles(record.tops, [&](P* profile) {
        uint32_t k = key;
        uint32_t o = offset;
        if (profile->parse(start, end, k, o) == nullptr) return WalkAnswer::kSkip;
        candidate = profile;
        key = k;
        offset = o;
        return WalkAnswer::kDescendAndStop;
    });
    if (debug_enabled()) {
        global_stream().printf("--- 2/returning with %s\n",
                               candidate != nullptr ? candidate->name() : "---");
    }
    if (candidate == nullptr) return nullptr;
    typename P::CompressorContext* context = candidate->new_compressor_context();
    context->cid = 0;
    context->state = 0;
    context->profile = candidate;
    context->compressor = outer->compressor;
    context->nesting_depth = outer->nesting_depth + 1;
    if (debug_enabled()) {
        global_stream().printf(
            "creating new %s compressor context %p depth=%i, parent %p (%i) %x depth=%i\n",
            record.label, static_cast<void*>(context), context->nesting_depth,
            static_cast<void*>(outer), outer->cid,
            outer->profile != nullptr ? outer->profile->id : 0, outer->nesting_depth);
    }
    return context;
}

// Matches the packet at `hlen` against a nested context: its profile and
// that profile's ancestors, the outermost first, one nesting level deeper.
// The IP level and nesting count of the flags come from the nested match.
template <class B, class C>
bool match_nested(typename Profile<B, C>::CompressorContext* inner, B& packet, int32_t& hlen,
                  int32_t& static_total, int32_t& bytes, uint32_t& flags) {
    using P = Profile<B, C>;
    P* chain[ip::kMaxNesting];
    int count = 0;
    for (P* p = inner->profile; p != nullptr && count < ip::kMaxNesting; p = p->parent) {
        chain[count++] = p;
    }
    const uint32_t nesting = std::min<uint32_t>((flags >> 12 & 7) + 1, 7);
    uint32_t nested = (flags & ~0x7700u) | nesting << 12;
    int32_t nested_bytes = 0;
    for (int i = count - 1; i >= 0; --i) {
        if (!chain[i]->match(inner, packet, hlen, static_total, nested_bytes, nested)) return false;
    }
    flags = (flags & ~0x7700u) | (nested & 0x7700u);
    bytes += nested_bytes;
    return true;
}

// A new nested decompressor context of `profile`, rebuilding into `buffer`.
template <class B, class C>
typename Profile<B, C>::DecompressorContext* new_nested_decompressor_context(
    Profile<B, C>* profile, const typename Profile<B, C>::DecompressorContext* outer,
    std::vector<uint8_t>& buffer) {
    typename Profile<B, C>::DecompressorContext* context = profile->new_decompressor_context();
    auto* nested = dynamic_cast<NestedWorkingHeader*>(context);
    if (nested == nullptr) {
        delete context;
        return nullptr;
    }
    nested->outer_buffer = &buffer;
    context->cid = 0;
    context->profile = profile;
    context->decompressor = outer->decompressor;
    return context;
}

// A new nested decompressor context of the profile the record knows by `id`,
// rebuilding into `buffer`; null, with `outer` dumped to the debug stream,
// for an id the record does not know.
template <class B, class C>
typename Profile<B, C>::DecompressorContext* new_nested_decompressor_context(
    const InnerProfileRecord<B, C>& record, uint8_t id,
    const typename Profile<B, C>::DecompressorContext* outer, std::vector<uint8_t>& buffer) {
    const auto found = record.by_id.find(id);
    if (found == record.by_id.end()) {
        outer->dump(global_stream(), 10, true);
        return nullptr;
    }
    return new_nested_decompressor_context<B, C>(found->second, outer, buffer);
}

}  // namespace rohc
