// The header-compression engines of one pseudowire and the profile tree they
// share. Each load rebuilds the tree from the four profile options (the
// Ethernet root, a layer-2 set of IP-family profiles below it and a layer-3
// set reached only through the inner-profile records) and clears every
// context of both engines.
//
// The IP-family profile classes and the extension handlers come from a
// ProfileClasses; the default one makes none, so that the tree is the
// Ethernet root alone.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "pwe/rohc/compressor.h"
#include "pwe/rohc/decompressor.h"
#include "pwe/rohc/ethernet_profile.h"
#include "pwe/rohc/profile.h"
#include "pwe/rohc/rohc_stream.h"

namespace rohc {

// Names the layer-3 family's class-wide data.
template <class B, class C>
class Profile_L3;

template <class B, class C>
using Layer2ClassData = FamilyClassData<Profile_Ethernet<B, C>, ipext_handler>;
template <class B, class C>
using Layer3ClassData = FamilyClassData<Profile_L3<B, C>, ipext_handler>;

enum class ProfileSlot { kIp, kGtp, kUdp, kRtp, kEsp, kUnused };
constexpr int kProfileSlotCount = 6;
enum class ExtensionKind { kGre, kIpIp };

template <class B, class C>
class ProfileClasses {
  public:
    virtual ~ProfileClasses() = default;
    // A new profile of the slot's class for the layer (2 or 3), or null.
    virtual Profile<B, C>* make_profile(int /*layer*/, ProfileSlot /*slot*/) { return nullptr; }
    // A new handler for the layer's (2 or 3) extension table, or null.
    virtual ipext_handler* make_handler(int /*layer*/, ExtensionKind) { return nullptr; }
    // The "IP/L3" record of an IP-class profile, null for others.
    virtual InnerProfileRecord<B, C>* record_of(Profile<B, C>*) { return nullptr; }

    static ProfileClasses& none() {
        static ProfileClasses classes;
        return classes;
    }
};

// Six slots that own their profiles.
template <class B, class C>
struct ProfileSet {
    Profile<B, C>* at(ProfileSlot slot) const { return slots[static_cast<int>(slot)].get(); }
    void clear() {
        for (auto& slot : slots) slot.reset();
    }

    std::array<std::unique_ptr<Profile<B, C>>, kProfileSlotCount> slots;
};

// Empties the record's list and puts `top` in it; the ids of the subtree join
// its map, beside those registered earlier.
template <class B, class C>
void register_subtree(InnerProfileRecord<B, C>& record, Profile<B, C>* top) {
    using ProfileT = Profile<B, C>;
    record.tops.clear();
    record.tops.push_back(top);
    record.by_id[top->id] = top;
    top->depth = 0;
    if (debug_enabled()) {
        global_stream().printf("%s: %s (0x%x) %i\n", record.label, top->name(),
                               static_cast<unsigned>(top->id), top->depth);
    }
    std::vector<ProfileT*> level{top};
    walk_profiles(level, [&record](ProfileT* profile) {
        for (size_t i = 0; i < profile->children.size(); ++i) {
            ProfileT* child = profile->child(i);
            record.by_id[child->id] = child;
            child->depth = profile->depth + 1;
            if (debug_enabled()) {
                global_stream().printf("%s: (0x%x) --> %s (child of %s) %i\n", record.label,
                                       static_cast<unsigned>(child->id), child->name(),
                                       profile->name(), child->depth);
            }
        }
        return WalkAnswer::kContinue;
    });
}

template <class B, class C>
class PwRohcEngines : public noncopyable_::noncopyable {
  public:
    using ProfileT = Profile<B, C>;
    using Root = Profile_Ethernet<B, C>;

    explicit PwRohcEngines(ProfileClasses<B, C>& classes = ProfileClasses<B, C>::none())
        : m_classes(&classes) {}
    // The compressor with its root first, then the decompressor, then the
    // sets: the engines' contexts name the profiles.
    ~PwRohcEngines() {
        if (compressor != nullptr) compressor->reset();
        compressor.reset();
        if (decompressor != nullptr) {
            decompressor->reset();
            decompressor->profiles.clear();
        }
        decompressor.reset();
        layer3.clear();
        layer2.clear();
    }

    // Creates the missing engines and loads both with a tree built from the
    // channel's options as they are now.
    void load(C* rohc_channel) {
        channel = rohc_channel;
        if (compressor == nullptr) compressor = std::make_unique<Compressor<B, C>>(channel);
        if (decompressor == nullptr) decompressor = std::make_unique<Decompressor<B, C>>(channel);
        // No context may outlive the profiles it names.
        compressor->reset();
        decompressor->reset();
        decompressor->profiles.clear();
        build_tree(static_cast<uint32_t>(channel->rohc_profiles_l2()),
                   static_cast<uint32_t>(channel->rohc_options_l2()),
                   static_cast<uint32_t>(channel->rohc_profiles_l3()),
                   static_cast<uint32_t>(channel->rohc_options_l3()));
        compressor->load_root_profile(rohc_root);
        decompressor->_load_root_profile(rohc_root);
    }
    // Drops every context of both engines; the tree stays.
    void reset() {
        if (compressor != nullptr) compressor->reset();
        if (decompressor != nullptr) decompressor->reset();
    }
    bool loaded() const { return compressor != nullptr && decompressor != nullptr; }
    // Compressor contexts holding a CID.
    size_t compressor_contexts() const {
        return compressor == nullptr ? 0
                                     : Compressor<B, C>::kCidCount - compressor->cid_pool.size();
    }
    size_t decompressor_contexts() const {
        return decompressor == nullptr ? 0 : decompressor->contexts.size();
    }

    std::unique_ptr<Compressor<B, C>> compressor;
    std::unique_ptr<Decompressor<B, C>> decompressor;
    C* channel = nullptr;
    Root* rohc_root = nullptr;  // owned by the compressor once loaded
    ProfileSet<B, C> layer2;
    ProfileSet<B, C> layer3;

  private:
    ProfileT* make(int layer, ProfileSet<B, C>& set, ProfileSlot slot) {
        ProfileT* profile = m_classes->make_profile(layer, slot);
        if (profile == nullptr) return nullptr;
        profile->channel = channel;
        profile->depth = -1;
        set.slots[static_cast<int>(slot)].reset(profile);
        return profile;
    }

    void build_tree(uint32_t profiles_l2, uint32_t options_l2, uint32_t profiles_l3,
                    uint32_t options_l3) {
        rohc_root = new Root();
        rohc_root->channel = channel;
        if ((profiles_l2 & 0x01) == 0) {
            layer2.slots[static_cast<int>(ProfileSlot::kIp)].reset();
            return;
        }
        build_set(2, layer2, profiles_l2, options_l2, Layer2ClassData<B, C>::get());
        build_set(3, layer3, profiles_l3, options_l3, Layer3ClassData<B, C>::get());
        if (ProfileT* ip3 = layer3.at(ProfileSlot::kIp)) {
            for (ProfileT* holder : {layer2.at(ProfileSlot::kIp), layer2.at(ProfileSlot::kGtp),
                                     layer3.at(ProfileSlot::kGtp)}) {
                if (holder == nullptr) continue;
                if (InnerProfileRecord<B, C>* record = m_classes->record_of(holder))
                    register_subtree(*record, ip3);
            }
        }
        if (ProfileT* ip2 = layer2.at(ProfileSlot::kIp)) rohc_root->add_child(ip2);
    }

    template <class ClassData>
    void build_set(int layer, ProfileSet<B, C>& set, uint32_t bits, uint32_t options,
                   ClassData& data) {
        set.clear();
        if ((bits & 0x02) == 0) return;
        ProfileT* ip = make(layer, set, ProfileSlot::kIp);
        // Every other profile of the set hangs below IP.
        if (ip == nullptr) return;
        if ((options & 0x10) != 0)
            install_handler(layer, data.extension_handlers[47], ExtensionKind::kGre);
        if ((options & 0x20) != 0) {
            install_handler(layer, data.extension_handlers[4], ExtensionKind::kIpIp);
            install_handler(layer, data.extension_handlers[41], ExtensionKind::kIpIp);
        }
        ProfileT* gtp = nullptr;
        if ((bits & 0x10) != 0) {
            if (ProfileT* udp = make(layer, set, ProfileSlot::kUdp)) {
                ip->add_child(udp);
                if ((bits & 0x20) != 0) {
                    if (ProfileT* rtp = make(layer, set, ProfileSlot::kRtp)) udp->add_child(rtp);
                }
                if ((bits & 0x40) != 0) {
                    gtp = make(layer, set, ProfileSlot::kGtp);
                    if (gtp != nullptr) udp->add_child(gtp);
                }
            }
        }
        if ((bits & 0x08) != 0) {
            if (ProfileT* esp = make(layer, set, ProfileSlot::kEsp)) ip->add_child(esp);
        }
        if (InnerProfileRecord<B, C>* record = m_classes->record_of(ip))
            register_subtree(*record, ip);
        if (gtp != nullptr) {
            if (InnerProfileRecord<B, C>* record = m_classes->record_of(gtp))
                register_subtree(*record, ip);
        }
        data.strict_length = (options & 0x01) != 0;
        data.nested_headers = (options & 0x02) != 0;
    }

    // A handler already in the entry gives way to the new one.
    void install_handler(int layer, ipext_handler*& entry, ExtensionKind kind) {
        ipext_handler* handler = m_classes->make_handler(layer, kind);
        if (handler == nullptr) return;
        delete entry;
        entry = handler;
    }

    ProfileClasses<B, C>* m_classes;
};

}  // namespace rohc
