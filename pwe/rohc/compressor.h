// The sending half of a pseudowire's header compression. Each outgoing frame
// is matched against a tree of contexts that mirrors the profile tree (the
// Ethernet context of a VLAN above the contexts of the flows behind it), and
// rewritten in place into one packet: an IR that sets a context up, an IR-CR
// that builds it from a similar flow's context, or a compressed packet that
// only names it. Up to 40 contexts hold a CID; when all do, the least
// recently used one gives its CID to the new flow.
//
// Every debug line goes to the process-wide stream, and only while the debug
// flag is on.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pwe/rohc/cid_pool.h"
#include "pwe/rohc/codings.h"
#include "pwe/rohc/profile.h"
#include "pwe/rohc/rohc_stream.h"
#include "pwe/rohc/workarea.h"

namespace rohc {

namespace compressor_detail {
// The process-wide packet clock: advanced once per compress call and once per
// packet-type decision; a packet's time is the clock after the step, halved.
uint64_t& packet_clock();
// The increment comes before the shift: from 0, three steps give times 0, 1 and 1. Packets one
// step apart can thus share a time, and allocate_cid settles such ties by walk order.
inline uint64_t advance_clock() { return ++packet_clock() >> 1; }
// LZ4 block compression: the compressed length, 0 when it failed.
int lz4_compress(const uint8_t* source, uint8_t* destination, uint32_t length, uint32_t capacity);
// The format attribute lets the compiler check the arguments against fmt. Arguments are evaluated
// even while the flag is off, so context dumps sit behind debug_enabled().
void debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
}  // namespace compressor_detail

// One compress call fills a Match by walking the context tree, picks a path from it, and ends in
// build_ir or build_compressed; insert then hangs a new context in the tree. The Match is passed
// by reference and edited on the way. One work area serves all calls, so calls on the same
// instance must not overlap.
template <class B, class C>
class Compressor : public noncopyable_::noncopyable {
  public:
    using ProfileT = Profile<B, C>;
    using Context = typename ProfileT::CompressorContext;
    using Replicate = typename ProfileT::ReplicateCompressorContext;
    static constexpr uint8_t kCidCount = 40;
    static_assert(kCidCount <= CidPool::kCapacity);

    explicit Compressor(C* rohc_channel) : channel(rohc_channel) { reset(); }
    // Contexts are deleted before the profile tree because they hold pointers into it. The channel
    // is borrowed and is not deleted here.
    ~Compressor() {
        reset();
        delete root;
    }

    // True: the buffer holds the packet. False: send the frame uncompressed
    // (the profiles may have trimmed trailing padding from it).
    bool compress(B& packet, C* packet_channel, uint32_t& flags_out);
    // Deletes every context and refills the pool; the counters stay.
    void reset();
    // Takes the tree (deleting the old root) and sets the profiles' depths.
    void load_root_profile(ProfileT* new_root);

    // Packet construction.
    uint8_t choose_packet_type(C* packet_channel, Context* context);
    bool build_ir(uint64_t t, ProfileT* profile, Context* context, const Replicate* reference,
                  B& packet, uint32_t& flags_out);
    bool build_compressed(uint64_t t, ProfileT* profile, Context* context, B& packet,
                          uint32_t& flags_out);
    // Whether this packet's payload should be tried with LZ4.
    static bool payload_decision(Context* context);

    // Owned. While it is null, compress turns frames away before it touches the clock or the
    // contexts.
    ProfileT* root = nullptr;
    std::vector<Context*> roots;  // owned
    // When false, match_walk records no partial matches and replicate drops its reference.
    bool allow_replication = true;
    // Asked only whether payload compression is allowed, and may be null. The refresh settings
    // come from the packet_channel handed to compress instead.
    C* channel;
    Workarea work_area;
    CidPool cid_pool;
    uint64_t counters[kPacketKindCount] = {};

  private:
    // The profile's match updates these figures by reference, so working on a copied Slot lets a
    // failed attempt be dropped without disturbing the exact match's totals.
    struct Slot {
        Context* context = nullptr;
        int32_t hlen = 0;
        int32_t static_total = 0;
        int32_t bytes = 0;
        uint32_t flags = 0;
    };
    // exact is the deepest context that matched in full, partial one that shared only some bytes.
    // chosen is the context a new one may build on; null means there is no reference. allocate_cid
    // may move all three pointers up the tree.
    struct Match {
        Slot exact;
        Slot partial;
        Context* chosen = nullptr;
        uint32_t chosen_flags = 0;
    };

    void match_walk(const std::vector<Context*>& level, int depth, B& packet, Match& m);
    bool exact_path(uint64_t t, B& packet, C* packet_channel, Match& m, uint32_t& flags_out);
    bool inactive_path(uint64_t t, B& packet, C* packet_channel, Match& m, uint32_t& flags_out);
    bool replicate(uint64_t t, B& packet, C* packet_channel, Match& m, bool force_new,
                   uint32_t& flags_out);
    bool from_scratch(uint64_t t, B& packet, Match& m, uint32_t& flags_out);
    ProfileT* profile_search(ProfileT* top, B& packet);
    bool allocate_cid(Match& m, uint8_t& cid, Context*& victim);
    void erase(Context* context, bool return_cid);
    void insert(Context* n, Match& m);
    void make_parent(Context* n, Match& m);
    void link(Context* n, Context* x);
    Context* new_context(ProfileT* profile);
    void dump_debug(const Context* context) const {
        if (debug_enabled()) context->dump(global_stream(), 1, true);
    }
    static Context* first_established(const Context* context);
    static const char* indent(int count);
};

template <class B, class C>
const char* Compressor<B, C>::indent(int count) {
    static const char kDashes[] =
        "----------------------------------------------------------------";
    const int length = static_cast<int>(sizeof kDashes) - 1;
    // The result points into the tail of the static string, so nothing is allocated: a count of 3
    // gives its last 6 dashes, and large counts are capped at the whole string.
    const int n = std::min(2 * count, length);
    return kDashes + (length - n);
}

template <class B, class C>
void Compressor<B, C>::reset() {
    // The pool is refilled as a whole, so the contexts can be deleted without handing back their
    // CIDs one at a time.
    cid_pool.fill(kCidCount);
    for (Context* context : roots) delete context;
    roots.clear();
}

template <class B, class C>
void Compressor<B, C>::load_root_profile(ProfileT* new_root) {
    // This has to precede the deletion of the old root, because live contexts point at its
    // profiles. Passing the current root again keeps the tree but still drops the contexts.
    reset();
    if (root != new_root) delete root;
    root = new_root;
    if (root == nullptr) return;
    root->depth = 0;
    compressor_detail::debug("%s: %s (root) %i\n", "Loading compressor profile", root->name(),
                             root->depth);
    std::vector<ProfileT*> top{root};
    // A child's depth is its parent's plus one, which relies on the parent being visited first:
    // root 0, its children 1, theirs 2. exact_path and insert compare these depths.
    walk_profiles(top, [](ProfileT* profile) {
        for (size_t i = 0; i < profile->children.size(); ++i) {
            ProfileT* child = profile->child(i);
            child->depth = profile->depth + 1;
            compressor_detail::debug("%s: %s (child of %s) %i\n", "Loading compressor profile",
                                     child->name(), profile->name(), child->depth);
        }
        return WalkAnswer::kContinue;
    });
}

template <class B, class C>
bool Compressor<B, C>::compress(B& packet, C* packet_channel, uint32_t& flags_out) {
    flags_out = 0;
    if (root == nullptr) return false;
    const uint64_t t = compressor_detail::advance_clock();
    Match m;
    match_walk(roots, 0, packet, m);
    compressor_detail::debug("===============\n");
    if (m.exact.context == nullptr && m.partial.context == nullptr) {
        return from_scratch(t, packet, m, flags_out);
    }
    bool take_partial = m.exact.context == nullptr;
    if (m.exact.context != nullptr && m.partial.context != nullptr) {
        // With both kinds of match, the partial one wins only if the exact context is a leaf that
        // has not reached state 1 while the partial one has. Otherwise the exact context is kept.
        take_partial = m.exact.context->state != 1 && m.exact.context->profile->children.empty() &&
                       m.partial.context->state == 1;
    }
    const Slot& slot = take_partial ? m.partial : m.exact;
    m.chosen = slot.context;
    m.chosen_flags = slot.flags;
    // An inactive context is only a node that holds the tree together, so it can be neither
    // refreshed nor named as a reference here.
    if (!m.chosen->active) return inactive_path(t, packet, packet_channel, m, flags_out);
    if (take_partial) return replicate(t, packet, packet_channel, m, false, flags_out);
    return exact_path(t, packet, packet_channel, m, flags_out);
}

// Follows one path down the tree: the first exact match at a level becomes m.exact, its children
// are searched next, and its later siblings are not tried. Contexts that match only in part may be
// noted in m.partial on the way.
template <class B, class C>
void Compressor<B, C>::match_walk(const std::vector<Context*>& level, int depth, B& packet,
                                  Match& m) {
    for (Context* c : level) {
        if (debug_enabled()) {
            compressor_detail::debug("%s try-match: [hlen=%i]\n", indent(depth + 1), m.exact.hlen);
            dump_debug(c);
        }
        const char* in = indent(depth + 2);
        // Starting from m.exact hands match the totals reached by the parent level; at the top
        // these are all zero.
        Slot copy = m.exact;
        copy.context = c;
        const bool exact =
            c->profile->match(c, packet, copy.hlen, copy.static_total, copy.bytes, copy.flags);
        const char* activity = c->active ? "" : "in";
        if (exact) {
            m.exact = copy;
            compressor_detail::debug("%s exact match (%i bytes) (flags=0x%x) on %sactive context\n",
                                     in, copy.bytes, copy.flags, activity);
            // m.exact must already hold this level's result here, since the recursive call copies
            // its starting totals from it.
            if (!c->children.empty()) match_walk(c->children, depth + 1, packet, m);
            return;
        }
        if (!allow_replication || copy.bytes == 0) {
            compressor_detail::debug("%s no match\n", in);
            continue;
        }
        compressor_detail::debug(
            "%s partial match (%i bytes vs %i) (flags=0x%x) on %sactive context\n", in, copy.bytes,
            m.exact.bytes, copy.flags, activity);
        // An active candidate is also taken when the exact match so far is inactive, whatever its
        // byte count.
        if (copy.bytes > m.exact.bytes ||
            (c->active && m.exact.context != nullptr && !m.exact.context->active)) {
            m.partial = copy;
            compressor_detail::debug("%s this one is better [1]\n", in);
        } else if (copy.bytes > m.partial.bytes ||
                   (c->active && m.partial.context != nullptr && !m.partial.context->active)) {
            // The flags go with the context: they say what the reference shares.
            m.partial = copy;
            compressor_detail::debug("%s this one is better [2]\n", in);
        } else {
            compressor_detail::debug("%s ignoring, not better than the match we already have\n",
                                     in);
        }
    }
}

// Handles a frame whose exact context is active. It either sends a packet on that context or, if a
// deeper profile fits the frame, sets up a new context with the matched one as its reference. From
// here on, a null m.chosen means that the existing context is used.
template <class B, class C>
bool Compressor<B, C>::exact_path(uint64_t t, B& packet, C* packet_channel, Match& m,
                                  uint32_t& flags_out) {
    Context* e = m.chosen;
    Context* use = e;
    ProfileT* profile = e->profile;
    if (profile->children.empty()) {
        compressor_detail::debug("- have exact match\n");
        m.chosen = nullptr;
    } else {
        compressor_detail::debug("- have exact match (%s) but looking for something better\n",
                                 profile->name());
        ProfileT* found = profile_search(profile->top(), packet);
        compressor_detail::debug("--- returning with %s\n", found ? found->name() : "---");
        // Only a strictly deeper profile justifies a new context. An example is a matched context
        // at depth 1 when the frame also parses as a profile at depth 2.
        if (found != nullptr && found != profile && found->depth > profile->depth) {
            compressor_detail::debug("----- (%s would be better)\n", found->name());
            use = new_context(found);
        } else {
            m.chosen = nullptr;
        }
    }
    const uint8_t type = choose_packet_type(packet_channel, use);
    // A new context has m.chosen set at this point and so goes on to build_ir whatever type was
    // returned, because the far end has no state for it yet.
    if (type != kPacketIr && m.chosen == nullptr) {
        return build_compressed(t, use->profile, use, packet, flags_out);
    }
    if (m.chosen != nullptr) {
        uint8_t cid = 0xFF;
        Context* victim = nullptr;
        if (!allocate_cid(m, cid, victim)) {
            delete use;
            return false;
        }
        if (victim != nullptr) {
            compressor_detail::debug("- freeing context %p with cid %i; parent=%p\n",
                                     static_cast<void*>(victim), victim->cid,
                                     static_cast<void*>(victim->parent));
            // The CID is not returned to the pool because the new context takes it over on the
            // next step.
            erase(victim, false);
        }
        use->cid = cid;
    }
    compressor_detail::debug(
        "creating/refreshing context %2i [profile=%s id=%x fmt=%x rep=%p %i]\n", use->cid,
        use->profile->name(), use->profile->id, type, static_cast<void*>(m.chosen),
        m.chosen != nullptr ? m.chosen->cid : 0xFF);
    Replicate reference{m.chosen, m.chosen_flags};
    // erase clears a context's CID together with its active flag, so an inactive one has no number
    // that an IR-CR could name. A plain IR is sent instead. allocate_cid may also have left
    // m.chosen null.
    const bool referenced = m.chosen != nullptr && m.chosen->active;
    const bool ok =
        build_ir(t, use->profile, use, referenced ? &reference : nullptr, packet, flags_out);
    if (ok) {
        // For a refresh this returns at once, because the context is already m.exact.context.
        insert(use, m);
    } else if (use != e) {
        // Only a context made in this call is undone. The existing one stays in the tree with its
        // CID, even though its refresh failed.
        cid_pool.insert(use->cid);
        delete use;
    }
    return ok;
}

template <class B, class C>
typename Compressor<B, C>::Context* Compressor<B, C>::first_established(const Context* context) {
    // Depth-first search below the given context, which is itself not considered. A child is
    // tested before its own descendants, and null means that no active context in state 1 was
    // found.
    for (Context* child : context->children) {
        if (child->active && child->state == 1) return child;
        if (Context* below = first_established(child)) return below;
    }
    return nullptr;
}

template <class B, class C>
bool Compressor<B, C>::inactive_path(uint64_t t, B& packet, C* packet_channel, Match& m,
                                     uint32_t& flags_out) {
    if (Context* established = first_established(m.chosen)) {
        m.chosen = established;
        // force_new is set because the exact match is an inactive node: the flow gets a context
        // and CID of its own instead of reviving that node.
        return replicate(t, packet, packet_channel, m, true, flags_out);
    }
    // m.exact still names the inactive node, so insert can hang the new context beneath it.
    return from_scratch(t, packet, m, flags_out);
}

// Sends an IR-CR when the reference survives the checks below and a plain IR when it does not. The
// context is new if there was no exact match or force_new is set; otherwise the exact context is
// set up again under its present CID.
template <class B, class C>
bool Compressor<B, C>::replicate(uint64_t t, B& packet, C* packet_channel, Match& m, bool force_new,
                                 uint32_t& flags_out) {
    if (debug_enabled()) {
        compressor_detail::debug("- attempting to replicate from: ");
        dump_debug(m.chosen);
    }
    const bool fresh = m.exact.context == nullptr || force_new;
    uint8_t cid = 0xFF;
    Context* victim = nullptr;
    // The CID is claimed before the reference is examined, since claiming it may pick that very
    // reference as the victim.
    if (fresh && !allocate_cid(m, cid, victim)) return false;
    Context* reference = m.chosen;
    const bool can = reference != nullptr && reference->state == 1;
    if (!allow_replication || !can) {
        compressor_detail::debug("- can't replicate [%p allow=%i can=%i]\n",
                                 static_cast<void*>(reference), allow_replication ? 1 : 0,
                                 can ? 1 : 0);
        reference = nullptr;
    }
    // allocate_cid leaves m.chosen on a victim with two or more children, because erase keeps such
    // a node. It is about to lose its CID, though, so the new packet cannot refer to it.
    if (reference != nullptr && reference == victim) {
        compressor_detail::debug("- can't replicate LRU\n");
        reference = nullptr;
    }
    if (victim != nullptr) {
        compressor_detail::debug("- freeing context %p with cid %i; parent=%p\n",
                                 static_cast<void*>(victim), victim->cid,
                                 static_cast<void*>(victim->parent));
        erase(victim, false);
    }
    m.chosen = reference;
    ProfileT* found = profile_search(root, packet);
    compressor_detail::debug("--- returning with %s\n", found ? found->name() : "---");
    if (found == nullptr) {
        // The victim is already gone by now, so its CID goes into the pool for a later flow.
        if (fresh) cid_pool.insert(cid);
        return false;
    }
    Context* use = nullptr;
    if (fresh) {
        use = new_context(found);
        use->cid = cid;
    } else {
        use = m.exact.context;
        // The answer is dropped, as an IR or IR-CR follows in either case. The call matters for
        // its effects: it steps the clock and may move the context from state 0 to 1.
        choose_packet_type(packet_channel, use);
    }
    Replicate with{reference, m.chosen_flags};
    if (!build_ir(t, found, use, reference != nullptr ? &with : nullptr, packet, flags_out)) {
        if (fresh) {
            cid_pool.insert(use->cid);
            delete use;
        }
        return false;
    }
    insert(use, m);
    if (debug_enabled()) {
        if (reference == nullptr) {
            compressor_detail::debug("created new context ");
            dump_debug(use);
        } else {
            compressor_detail::debug("replicated new context ");
            dump_debug(use);
            compressor_detail::debug("using ");
            dump_debug(reference);
        }
    }
    return true;
}

template <class B, class C>
bool Compressor<B, C>::from_scratch(uint64_t t, B& packet, Match& m, uint32_t& flags_out) {
    compressor_detail::debug("compress t=%llu trying profile %s (%x)\n",
                             static_cast<unsigned long long>(t), root->name(), root->id);
    ProfileT* found = profile_search(root, packet);
    compressor_detail::debug("--- returning with %s\n", found ? found->name() : "---");
    // The search comes before the CID is claimed, so a frame that no profile accepts does not cost
    // another flow its context.
    if (found == nullptr) return false;
    uint8_t cid = 0xFF;
    Context* victim = nullptr;
    if (!allocate_cid(m, cid, victim)) return false;
    if (victim != nullptr) {
        compressor_detail::debug("- freeing context %p with cid %i; parent=%p\n",
                                 static_cast<void*>(victim), victim->cid,
                                 static_cast<void*>(victim->parent));
        erase(victim, false);
    }
    Context* use = new_context(found);
    use->cid = cid;
    if (build_ir(t, found, use, nullptr, packet, flags_out)) {
        insert(use, m);
        if (debug_enabled()) {
            compressor_detail::debug("created new context ");
            dump_debug(use);
        }
        return true;
    }
    compressor_detail::debug("*** %s failed\n", "compress_from_scratch");
    cid_pool.insert(cid);
    delete use;
    return false;
}

// Walks down the profile tree greedily: the first child that accepts the frame is entered, and its
// siblings are not tried again even if nothing below it fits. Null means that the top profile
// itself refused the frame.
template <class B, class C>
typename Compressor<B, C>::ProfileT* Compressor<B, C>::profile_search(ProfileT* top, B& packet) {
    const uint8_t* start = packet.data();
    const uint8_t* end = start + packet.length();
    uint32_t key = 0;
    uint32_t offset = 0;
    compressor_detail::debug("--- trying [%s] (root) %x %i\n", top->name(), key,
                             static_cast<int>(offset));
    uint32_t k = key;
    uint32_t o = offset;
    ProfileT* found = top->parse(start, end, k, o);
    if (found == nullptr) {
        compressor_detail::debug("----- did not match\n");
        return nullptr;
    }
    compressor_detail::debug("----- matched\n");
    key = k;
    offset = o;
    ProfileT* last = top;
    for (;;) {
        bool matched = false;
        for (size_t i = 0; i < last->children.size(); ++i) {
            ProfileT* child = last->child(i);
            compressor_detail::debug("--- trying [%s] %x %i\n", child->name(), key,
                                     static_cast<int>(offset));
            // Each attempt works on copies, so a child that refuses the frame cannot disturb the
            // key and offset its siblings start from.
            k = key;
            o = offset;
            ProfileT* accepted = child->parse(start, end, k, o);
            if (accepted == nullptr) {
                compressor_detail::debug("----- did not match\n");
                continue;
            }
            compressor_detail::debug("----- matched\n");
            found = accepted;
            key = k;
            offset = o;
            // The descent goes on from the child that was tried, while the result is whatever
            // profile its parse returned.
            last = child;
            matched = true;
            break;
        }
        if (!matched) return found;
    }
}

// Takes a CID from the pool or, when that is empty, from the least recently used active context.
// The victim is only reported: the caller has to erase it with return_cid false, or two contexts
// would hold the same CID.
template <class B, class C>
bool Compressor<B, C>::allocate_cid(Match& m, uint8_t& cid, Context*& victim) {
    victim = nullptr;
    if (!cid_pool.empty()) {
        cid = cid_pool.take_lowest();
        compressor_detail::debug("- fetching a new CID from the pool: %i\n", cid);
        return true;
    }
    Context* lru = nullptr;
    int active = 0;
    // Pushing in reverse order makes the stack visit contexts in list order, parents before
    // children.
    std::vector<Context*> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        Context* c = stack.back();
        stack.pop_back();
        if (c->active) {
            ++active;
            // Inactive nodes are skipped because they have no CID to give. The strict comparison
            // leaves a tie with the context met first.
            if (lru == nullptr || c->last_used < lru->last_used) lru = c;
        }
        for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) stack.push_back(*it);
    }
    if (lru == nullptr) {
        // Cannot happen while every CID is held by an active context.
        rohc_stream& stream = global_stream();
        stream.printf("something's wrong %i...\n", active);
        for (const Context* c : roots) c->dump(stream, 1, true);
        return false;
    }
    victim = lru;
    cid = lru->cid;
    compressor_detail::debug("- stealing CID from the lru: %i (lru=%p)\n", cid,
                             static_cast<void*>(lru));
    // Erasing the victim can also delete inactive ancestors that are left childless, so Match
    // pointers to them are moved up beforehand. The walk stops at an active ancestor or at a node
    // with several children, since erase does not remove those.
    for (Context* node = lru;
         node != nullptr && node->children.size() <= 1 && (!node->active || node == lru);
         node = node->parent) {
        if (m.exact.context == node) m.exact.context = node->parent;
        if (m.partial.context == node) m.partial.context = node->parent;
        if (m.chosen == node) m.chosen = node->parent;
    }
    return true;
}

// Takes the context out of use, and deletes it only if it has no children. One that has children
// stays as an inactive node so that the contexts below keep their parent.
template <class B, class C>
void Compressor<B, C>::erase(Context* context, bool return_cid) {
    if (return_cid && context->cid != 0xFF) cid_pool.insert(context->cid);
    context->cid = 0xFF;
    context->active = false;
    // State 5 is neither 0 nor 1, so the context no longer qualifies as a reference, and
    // choose_packet_type would answer IR for it.
    context->state = 5;
    if (!context->children.empty()) return;
    Context* parent = context->parent;
    if (parent == nullptr) {
        const auto it = std::find(roots.begin(), roots.end(), context);
        if (it == roots.end()) {
            global_stream().printf("could not erase root context %p %i!\n",
                                   static_cast<void*>(context), context->cid);
            return;
        }
        roots.erase(it);
        delete context;
        return;
    }
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), context), siblings.end());
    delete context;
    // Inactive parents exist only for their children, so an emptied one goes too. If the last flow
    // under an inactive depth 1 node under an inactive root context is erased, all three are
    // deleted.
    if (!parent->active && parent->children.empty()) erase(parent, true);
}

template <class B, class C>
void Compressor<B, C>::link(Context* n, Context* x) {
    n->parent = x;
    if (std::find(x->children.begin(), x->children.end(), n) != x->children.end()) {
        global_stream().printf("%p already in children\n", static_cast<void*>(n));
        return;
    }
    x->children.push_back(n);
}

// Places a freshly built context in the tree, which takes ownership of it. The exact and partial
// matches show where it belongs, and missing levels are filled in by make_parent, which calls back
// into this method.
template <class B, class C>
void Compressor<B, C>::insert(Context* n, Match& m) {
    // Such a context is already in the tree, as after a refresh.
    if (n == m.chosen || n == m.exact.context || n == m.partial.context) return;
    Context* x = m.exact.context;
    Context* y = m.partial.context;
    Context* a = nullptr;
    if (x != nullptr && y != nullptr) {
        if (x == y) {
            a = x;
        } else {
            // If both matches lie on one branch, the shallower is an ancestor of the deeper, so
            // climbing from the deeper one finds it. On separate branches the climb ends at the
            // top and a stays null.
            Context* deeper = x->profile->depth >= y->profile->depth ? x : y;
            Context* shallower = deeper == x ? y : x;
            for (Context* p = deeper; p != nullptr; p = p->parent) {
                if (p == shallower) {
                    a = shallower;
                    break;
                }
            }
        }
    }
    if (x == nullptr && y == nullptr && m.chosen == nullptr) {
        if (n->profile->depth == 0) {
            roots.push_back(n);
        } else {
            make_parent(n, m);
        }
        return;
    }
    if (n->profile->depth == 0) {
        if (a == nullptr) {
            roots.push_back(n);
            return;
        }
        Context* top = a;
        while (top->parent != nullptr) top = top->parent;
        // The children move to the new root context, and the old list is cleared before top is
        // deleted, so top no longer holds contexts that now belong to n.
        for (Context* child : top->children) child->parent = n;
        n->children.insert(n->children.end(), top->children.begin(), top->children.end());
        top->children.clear();
        roots.push_back(n);
        const auto it = std::find(roots.begin(), roots.end(), top);
        if (it == roots.end()) {
            global_stream().printf("could not erase root context!\n");
            return;
        }
        roots.erase(it);
        if (top->cid != 0xFF) cid_pool.insert(top->cid);
        delete top;
        return;
    }
    if (a == nullptr) {
        // Only an exact match one profile level up can be the parent directly. A partial match
        // differs from this frame somewhere, so it is not used as one here.
        if (x != nullptr && n->profile->parent == x->profile) {
            link(n, x);
        } else {
            make_parent(n, m);
        }
        return;
    }
    // The new context takes the old one's place: it inherits the children, the parent and the
    // position in the list, and the old CID returns to the pool.
    if (a->profile == n->profile) {
        for (Context* child : a->children) child->parent = n;
        n->children.insert(n->children.end(), a->children.begin(), a->children.end());
        a->children.clear();
        n->parent = a->parent;
        std::vector<Context*>& level = a->parent != nullptr ? a->parent->children : roots;
        std::replace(level.begin(), level.end(), a, n);
        if (a->cid != 0xFF) cid_pool.insert(a->cid);
        delete a;
        return;
    }
    if (a->profile != n->profile->parent) {
        make_parent(n, m);
        return;
    }
    link(n, a);
}

// Builds an inactive parent from the child's own data and inserts it with the same Match, climbing
// one level per round. With nothing matched, a context at depth 2 gains nodes at depths 1 and 0,
// and the latter joins roots. With an exact match at depth 0, the depth 1 node is linked under
// that match instead.
template <class B, class C>
void Compressor<B, C>::make_parent(Context* n, Match& m) {
    ProfileT* parent_profile = n->profile->parent;
    if (parent_profile == nullptr) {
        roots.push_back(n);
        return;
    }
    Context* p = new_context(parent_profile);
    p->active = false;
    p->clone_from(*n);
    link(n, p);
    insert(p, m);
}

// The caller owns the result until insert links it. CID 0xFF marks it as having none yet, and
// state 0 makes choose_packet_type ask for IRs at first.
template <class B, class C>
typename Compressor<B, C>::Context* Compressor<B, C>::new_context(ProfileT* profile) {
    Context* context = profile->new_compressor_context();
    context->cid = 0xFF;
    context->state = 0;
    context->msn = 0;
    context->profile = profile;
    context->compressor = this;
    return context;
}

template <class B, class C>
uint8_t Compressor<B, C>::choose_packet_type(C* packet_channel, Context* context) {
    compressor_detail::advance_clock();
    if (context->state == 0) {
        const int64_t n = packet_channel->rohc_compressor_n();
        // With n = 3, a use count of 3 still gives an IR, while a count of 4 moves the context to
        // state 1. Undecided means that the profile picks the compressed type later.
        if (static_cast<int64_t>(context->used) > n) {
            context->state = 1;
            return kPacketUndecided;
        }
        return kPacketIr;
    }
    if (context->state == 1) {
        // A period of 0 or less: no periodic refresh.
        const int64_t t1 = packet_channel->rohc_compressor_t1();
        // With a period of 100, use counts 100, 200 and so on give an IR. Testing t1 first keeps a
        // zero period out of the modulo.
        if (t1 > 0 && context->used % static_cast<uint64_t>(t1) == 0) return kPacketIr;
        return kPacketUndecided;
    }
    return kPacketIr;
}

// Encodes the static and dynamic parts into the work area, then swaps them in for the frame's
// headers. A reference turns the IR into an IR-CR. The use count and time change only on success.
template <class B, class C>
bool Compressor<B, C>::build_ir(uint64_t t, ProfileT* profile, Context* context,
                                const Replicate* reference, B& packet, uint32_t& flags_out) {
    (void)flags_out;  // an IR never compresses its payload
    const uint8_t type = reference != nullptr ? kPacketIrCr : kPacketIr;
    work_area.static_buffer.clear();
    work_area.header_buffer.assign(Workarea::kHeaderRoom, 0xCC);
    const uint8_t* start = packet.data();
    const uint8_t* cursor = start;
    const uint8_t* end = start + packet.length();
    const uint32_t s =
        profile->encode_static_part(work_area, context, reference, type, cursor, end);
    if (s == 0) return false;
    // The profile may pull end in to drop trailing padding; the packet is cut to match before the
    // header is replaced.
    if (end < start + packet.length() && !packet.shorten(static_cast<uint32_t>(end - start))) {
        return false;
    }
    // The dynamic part reads the headers again from the start with its own cursor. The header
    // length is the further of the two: if one stops at 34 and the other at 42, 42 octets are
    // replaced.
    const uint8_t* cursor2 = start;
    uint8_t* const dynamic = work_area.header_buffer.data();
    uint8_t* r = profile->encode_dynamic_part(context, type, dynamic, cursor2, end);
    if (r == nullptr) return false;
    const uint32_t d = static_cast<uint32_t>(r - dynamic);
    const uint32_t h = static_cast<uint32_t>((cursor > cursor2 ? cursor : cursor2) - start);
    // The far end could not rebuild a longer header.
    if (d > Workarea::kHeaderSize || h > packet.length() || h > kWorkingHeaderSize ||
        s > work_area.static_buffer.size()) {
        return false;
    }
    BaseHeader base;
    base.type = type;
    base.cid = context->cid;
    base.profile_id = profile->id;
    // The checksum covers the original header, so it has to be taken while that header is still in
    // the buffer.
    base.crc8 = crc8(0xFF, start, h);
    if (reference != nullptr) base.reference_cid = reference->context->cid;
    uint8_t header[kMaxBaseHeader];
    const uint32_t b = write_base_header(header, base);
    // The removed header counts as room too. With 20 octets of headroom and a 42 octet header, up
    // to 62 octets of new header fit.
    if (b == 0 || packet.headroom() + h < b + s + d) return false;
    ++counters[static_cast<int>(reference != nullptr ? PacketKind::kIrCr : PacketKind::kIr)];
    // The static chain is the last s octets of its buffer, so its start is counted back from the
    // end.
    const uint8_t* chain = work_area.static_buffer.data() + work_area.static_buffer.size() - s;
    if (!packet.remove_front(h) || !packet.prepend(b + s + d)) return false;
    uint8_t* out = packet.data();
    std::memcpy(out, header, b);
    std::memcpy(out + b, chain, s);
    std::memcpy(out + b + s, dynamic, d);
    if (reference != nullptr) context->cloned = true;
    // The use count drives choose_packet_type and the time drives the choice of victim in
    // allocate_cid.
    context->used += 1;
    context->last_used = t;
    return true;
}

// Mode 1 is the trial period; it settles into mode 2, which always tries, or mode 3, which never
// does. Both final modes need more than 100 attempts: an average above 10 leads to 2, a negative
// one to 3.
template <class B, class C>
bool Compressor<B, C>::payload_decision(Context* context) {
    if (context->pc_mode == 3) return false;
    if (context->pc_mode == 2) return true;
    if (context->pc_mode == 0) context->pc_mode = 1;
    const int64_t a = context->pc_average;
    const uint64_t n = context->pc_attempts;
    if (a >= 0) {
        if (n > 100 && a > 10) context->pc_mode = 2;
        return true;
    }
    if (a >= -9) {
        if (n > 100) context->pc_mode = 3;
        return true;
    }
    // With an average below -9, attempts go on until 50 have been made. From 50 to 100 the answer
    // is no while the mode stays 1.
    if (n <= 49) return true;
    if (n <= 100) return false;
    context->pc_mode = 3;
    return false;
}

// Replaces the headers with a base header and the profile's fields, and tries LZ4 on the payload
// if the channel allows it. Everything is prepared in the work area first, because the checksum
// and LZ4 read the original frame in place.
template <class B, class C>
bool Compressor<B, C>::build_compressed(uint64_t t, ProfileT* profile, Context* context, B& packet,
                                        uint32_t& flags_out) {
    uint8_t type = kPacketUndecided;
    const uint8_t* start = packet.data();
    const uint8_t* cursor = start;
    const uint8_t* end = start + packet.length();
    uint8_t* const fields = work_area.header_buffer.data();
    uint8_t* r = profile->encode_irregular_part(context, type, fields, cursor, end);
    if (r == nullptr) return false;
    if (end < start + packet.length() && !packet.shorten(static_cast<uint32_t>(end - start))) {
        return false;
    }
    // The profile has to set the type through the reference it was given; without one there is
    // nothing to send.
    if (type == kPacketUndecided) return false;
    const uint32_t c = static_cast<uint32_t>(r - fields);
    if (c > Workarea::kHeaderSize) return false;
    const uint32_t h = static_cast<uint32_t>(cursor - start);
    if (h > packet.length()) return false;
    const PacketKind kind = packet_kind(type);
    const bool crc7_kind = kind == PacketKind::kPt0Crc7 || kind == PacketKind::kCoCommon ||
                           kind == PacketKind::kPt2SeqId;
    // A CRC-7 needs a first field octet to sit in.
    if (crc7_kind && c == 0) return false;
    switch (kind) {
        case PacketKind::kPt0Crc3:
            // The three checksum bits take the low end of the type octet; the upper five bits
            // stay.
            type = static_cast<uint8_t>((type & ~0x07) | crc3(7, start, h));
            break;
        case PacketKind::kPt1SeqId:
            // Here the checksum sits in bits 2 to 4, so a value of 5 adds 0x14.
            type = static_cast<uint8_t>((type & ~0x1C) | crc3(7, start, h) << 2);
            break;
        case PacketKind::kPt0Crc7:
        case PacketKind::kCoCommon:
        case PacketKind::kPt2SeqId:
            // The top bit of the first field octet belongs to the profile and is kept: 0x80 with a
            // checksum of 0x2A gives 0xAA.
            fields[0] = static_cast<uint8_t>((fields[0] & 0x80) | crc7(0x7F, start, h));
            break;
        default:
            std::printf("what is this packet type %x\n", type);
            break;
    }
    BaseHeader base;
    base.type = type;
    base.cid = context->cid;
    const uint32_t payload = packet.length() - h;
    uint32_t compressed = 0;
    if (channel != nullptr && channel->rohc_allow_payload_compression() != 0 &&
        payload_decision(context)) {
        const int n = compressor_detail::lz4_compress(start + h, work_area.payload(), payload,
                                                      Workarea::kPayloadSize);
        // Two octets are charged on top of the LZ4 output. A payload of 100 that shrinks to 90
        // saves 8, while one that shrinks to 98 saves nothing and is sent as it was.
        const int64_t saving = static_cast<int64_t>(payload) - (n + 2);
        if (n > 0 && saving > 0) {
            compressed = static_cast<uint32_t>(n);
            flags_out |= 1;
            base.has_length = true;
            // The length counts the payload before compression plus the field octets: 100 and 4
            // give 104.
            base.length = payload + c;
        }
        context->pc_attempts += 1;
        context->pc_saving += saving;
        // Halving the old value favours recent packets and lets the figure settle near twice the
        // usual saving. A steady 6 gives 6, 9, 10, 11 and stays there, just above the limit of 10
        // in payload_decision.
        context->pc_average = context->pc_average / 2 + saving;
    }
    uint8_t header[kMaxBaseHeader];
    const uint32_t b = write_base_header(header, base);
    if (b == 0 || packet.headroom() + h < b + c) {
        // The bit may have been set above, but this frame is not going out with a compressed
        // payload.
        flags_out &= ~1u;
        return false;
    }
    switch (kind) {
        case PacketKind::kPt0Crc3:
            ++counters[static_cast<int>(PacketKind::kPt0Crc3)];
            break;
        case PacketKind::kPt1SeqId:
        case PacketKind::kPt0Crc7:
        case PacketKind::kCoCommon:
        case PacketKind::kPt2SeqId:
            ++counters[static_cast<int>(kind)];
            break;
        default:
            break;
    }
    if (!packet.remove_front(h)) return false;
    if (compressed != 0) {
        // With the header removed, the packet holds only the payload, so it is emptied and
        // refilled from the work area. The new header is then put in front.
        if (!packet.shorten(0) || !packet.append(compressed, work_area.payload())) {
            return false;
        }
    }
    if (!packet.prepend(b + c)) return false;
    std::memcpy(packet.data(), header, b);
    std::memcpy(packet.data() + b, fields, c);
    // A failed build returns before this point and so leaves the refresh count and the last-used
    // time as they were.
    context->used += 1;
    context->last_used = t;
    return true;
}

}  // namespace rohc
