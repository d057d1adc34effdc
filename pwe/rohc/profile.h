// The profile interface of the header-compression engine. The engine knows
// nothing of Ethernet, IP or UDP: it drives a tree of profiles, each handling
// one header level, through the virtual operations below, and keeps one
// context per flow and level. Every template here is over the buffer type and
// the channel type (spwp_adapter.h); the profiles' own context classes derive
// from the two nested base contexts, so one context object holds the fields of
// every level of its flow.
#pragma once

#include <array>
#include <cinttypes>
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/core/string.h"
#include "pwe/rohc/codings.h"
#include "pwe/rohc/rohc_stream.h"

namespace rohc {

namespace noncopyable_ {
class noncopyable {
  public:
    noncopyable(const noncopyable&) = delete;
    noncopyable& operator=(const noncopyable&) = delete;

  protected:
    noncopyable() = default;
    ~noncopyable() = default;
};
}  // namespace noncopyable_

// The header a decompressor context rebuilds, at most.
constexpr uint32_t kWorkingHeaderSize = 256;

template <class B, class C>
class Compressor;
template <class B, class C>
class Decompressor;
struct Workarea;

class GenericProfile : public noncopyable_::noncopyable {
  public:
    virtual ~GenericProfile() = default;
    virtual const char* name() const = 0;

    uint8_t id;
    std::vector<GenericProfile*> children;  // not owned; walked in this order

  protected:
    explicit GenericProfile(uint8_t profile_id) : id(profile_id) {}
};

// What a tree walk's visitor answers for each profile.
enum class WalkAnswer {
    kContinue,        // its children, then its later siblings
    kDescendAndStop,  // its children, not its later siblings
    kSkip,            // not its children; its later siblings
    kStop,            // nothing more of this level
};

template <class B, class C>
class Profile : public GenericProfile {
  public:
    class CompressorContext;
    class DecompressorContext;

    // A reference for replication: the context and the match flags it was
    // found with.
    struct ReplicateCompressorContext {
        CompressorContext* context = nullptr;
        uint32_t flags = 0;
    };

    // The base operations refuse everything; each profile overrides what it
    // handles.
    virtual CompressorContext* new_compressor_context() { return new CompressorContext(); }
    virtual DecompressorContext* new_decompressor_context() { return new DecompressorContext(); }
    // This profile's header at `offset`, given the previous level's `key`:
    // the profile to use (moving `offset` behind it and setting `key` for
    // the next level), or null.
    virtual Profile* parse(const uint8_t*, const uint8_t*, uint32_t&, uint32_t&) { return nullptr; }
    // True for an exact match with the context; either way it may add to
    // `bytes`, `static_total` and `hlen` and set its bits of `flags`.
    virtual bool match(CompressorContext*, B&, int32_t&, int32_t&, int32_t&, uint32_t&) {
        return false;
    }
    // Each encode and decode operation returns 0 (null) on failure. Encoders
    // move `cursor` over the header octets they consumed and may move `end`
    // back over trailing octets that are no part of the frame.
    virtual uint32_t encode_static_part(Workarea&, CompressorContext*,
                                        const ReplicateCompressorContext*, uint8_t, const uint8_t*&,
                                        const uint8_t*&) {
        return 0;
    }
    virtual uint8_t* encode_dynamic_part(CompressorContext*, uint8_t, uint8_t*, const uint8_t*&,
                                         const uint8_t*&) {
        return nullptr;
    }
    // Sets the packet type.
    virtual uint8_t* encode_irregular_part(CompressorContext*, uint8_t&, uint8_t*, const uint8_t*&,
                                           const uint8_t*&) {
        return nullptr;
    }
    // Decoders read from `cursor` (never past `end`), write into the
    // context's working header from `output` (never past its end) and return
    // the position behind what they wrote.
    // `remaining` is the packet's length behind the base header (or the
    // length field's value); each decoder counts off what it consumed.
    virtual uint8_t* decode_static_part(DecompressorContext*, const DecompressorContext*, uint8_t,
                                        uint8_t*, const uint8_t*&, const uint8_t*, uint32_t&) {
        return nullptr;
    }
    virtual uint8_t* decode_dynamic_part(DecompressorContext*, uint8_t*, const uint8_t*&,
                                         const uint8_t*, uint32_t&) {
        return nullptr;
    }
    virtual uint8_t* decode_irregular_part(DecompressorContext*, uint8_t, uint8_t*, const uint8_t*&,
                                           const uint8_t*, uint32_t&) {
        return nullptr;
    }

    // Links `child` below this profile (not owned).
    void add_child(Profile* child) {
        child->parent = this;
        children.push_back(child);
    }
    Profile* child(size_t index) const { return static_cast<Profile*>(children[index]); }
    Profile* top() {
        Profile* profile = this;
        while (profile->parent != nullptr) profile = profile->parent;
        return profile;
    }

    Profile* parent = nullptr;
    int32_t depth = -1;  // -1 until loaded; 0 at the top of a tree
    C* channel = nullptr;

  protected:
    explicit Profile(uint8_t profile_id) : GenericProfile(profile_id) {}
};

template <class B, class C>
class Profile<B, C>::CompressorContext : public noncopyable_::noncopyable {
  public:
    CompressorContext() = default;
    // Owns its children.
    virtual ~CompressorContext() {
        for (CompressorContext* child : children) delete child;
    }
    // Copies the reference's static and dynamic fields of every level (not
    // its children) and clears the payload-compression record of the copy.
    virtual void clone_from(const CompressorContext&) {
        pc_mode = 0;
        pc_attempts = 0;
        pc_saving = 0;
        pc_average = 0;
    }
    virtual Morvane::string profile_name() const {
        return Morvane::string(profile != nullptr ? profile->name() : "");
    }
    // Each level's dump calls its base's with `last` false and ends the line
    // itself when `last` is true.
    virtual void dump(rohc_stream& stream, int level, bool /*last*/) const {
        const Morvane::string name = profile_name();
        if (active) {
            stream.printf("[%2i] [%s]", cid, name.c_str());
        } else {
            stream.printf("[--] [%s]", name.c_str());
        }
        if (cloned) stream.printf(" [cloned]");
        if (!active) stream.printf(" [inactive]");
        if (!children.empty()) {
            stream.printf(" [%i child%s]", static_cast<int>(children.size()),
                          children.size() > 1 ? "ren" : "");
        }
        if (active) stream.printf(" [used: %llu]", static_cast<unsigned long long>(used));
        if (pc_mode != 0 && pc_attempts != 0) {
            stream.printf(" [pc:%+.1f]",
                          static_cast<double>(pc_saving) / static_cast<double>(pc_attempts));
        }
        stream.printf("\n");
        if (level > 10) {
            stream.printf("- last_used = %llu\n", static_cast<unsigned long long>(last_used));
            stream.printf("- msn = %x\n", static_cast<unsigned>(msn));
        }
    }

    uint32_t state = 5;  // 0 new or refreshed, 1 established, 5 erased
    uint8_t cid = 0xFF;  // 0xFF: none
    uint16_t msn = 0;
    Profile* profile = nullptr;
    Compressor<B, C>* compressor = nullptr;
    bool active = true;
    CompressorContext* parent = nullptr;
    std::vector<CompressorContext*> children;
    int32_t nesting_depth = 0;
    uint32_t pc_mode = 0;  // 0 new, 1 probing, 2 on, 3 off
    uint64_t pc_attempts = 0;
    int64_t pc_saving = 0;
    int64_t pc_average = 0;
    bool cloned = false;
    uint64_t last_used = 0;  // packet-clock time
    uint64_t used = 0;
};

template <class B, class C>
class Profile<B, C>::DecompressorContext : public noncopyable_::noncopyable {
  public:
    DecompressorContext() = default;
    virtual ~DecompressorContext() = default;
    virtual Morvane::string profile_name() const {
        return Morvane::string(profile != nullptr ? profile->name() : "");
    }
    virtual void dump(rohc_stream& stream, int level, bool /*last*/) const {
        const Morvane::string name = profile_name();
        stream.printf("[%2i] [%s]", cid, name.c_str());
        if (cloned) stream.printf(" [cloned]");
        stream.printf(" [used: %llu]\n", static_cast<unsigned long long>(used));
        if (level > 50) {
            stream.printf("- working_header:\n");
            hex_dump(stream, working_header.data(), working_header.data() + working_header.size(),
                     working_header.size());
            stream.printf("- msn = %x\n", static_cast<unsigned>(msn));
        }
    }

    uint8_t cid = 0xFF;
    uint16_t msn = 0;
    Profile* profile = nullptr;
    std::vector<uint8_t> working_header;  // the rebuilt header, kept between packets
    Decompressor<B, C>* decompressor = nullptr;
    bool cloned = false;
    uint64_t used = 0;
};

namespace walk_detail {
template <class P, class Visitor>
void walk_children(P* parent, Visitor& visit);

// False when the rest of the level is not to be walked.
template <class P, class Visitor>
bool visit_one(P* profile, Visitor& visit) {
    const WalkAnswer answer = visit(profile);
    if (answer == WalkAnswer::kStop) return false;
    if (answer == WalkAnswer::kContinue || answer == WalkAnswer::kDescendAndStop) {
        walk_children(profile, visit);
    }
    return answer != WalkAnswer::kDescendAndStop;
}

template <class P, class Visitor>
void walk_children(P* parent, Visitor& visit) {
    for (GenericProfile* child : parent->children) {
        if (!visit_one(static_cast<P*>(child), visit)) return;
    }
}
}  // namespace walk_detail

// Visits each profile of `level`, then, as the visitor answers, its children;
// allocates nothing.
template <class P, class Visitor>
void walk_profiles(const std::vector<P*>& level, Visitor&& visit) {
    for (P* profile : level) {
        if (!walk_detail::visit_one(profile, visit)) return;
    }
}

// A handler of one IP extension header, kept by protocol number.
class ipext_handler {
  public:
    virtual ~ipext_handler() = default;
};

// One per base family (the Ethernet root or the layer-3 root), shared by all
// pseudowires: the IP profile's extension handlers by protocol number and its
// two flags, set by the profile loading.
template <class Family, class Handler>
struct FamilyClassData {
    std::array<Handler*, 256> extension_handlers{};
    bool strict_length = false;
    bool nested_headers = false;

    static FamilyClassData& get() {
        static FamilyClassData data;
        return data;
    }
};

// The top profiles an IP-class profile looks into for tunnelled packets, with
// an index by profile id.
template <class B, class C>
struct InnerProfileRecord {
    explicit InnerProfileRecord(const char* record_label) : label(record_label) {}

    const char* label;  // "IP/L3" or "IP/L2"
    std::vector<Profile<B, C>*> tops;
    std::map<int, Profile<B, C>*> by_id;
};

}  // namespace rohc
