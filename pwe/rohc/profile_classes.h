// The IP-family profile classes a pseudowire's profile tree is built from:
// each slot's class over the Ethernet root for layer 2 and over the layer-3
// root for layer 3.
#pragma once

#include "pwe/rohc/esp_profile.h"
#include "pwe/rohc/ethernet_profile.h"
#include "pwe/rohc/gtp_profile.h"
#include "pwe/rohc/ip_profile.h"
#include "pwe/rohc/ip_tunnels.h"
#include "pwe/rohc/l3_profile.h"
#include "pwe/rohc/profile.h"
#include "pwe/rohc/profile_loading.h"
#include "pwe/rohc/rtp_profile.h"
#include "pwe/rohc/udp_profile.h"

namespace rohc {

// Turns a layer number and a slot or extension kind into a concrete object for the loader. The
// layer picks the base class F, Ethernet for 2 and layer-3 for any other number, and the slot or
// kind then picks the template built over it. The class holds no state, so one instance serves
// every engine.
template <class B, class C>
class IpProfileClasses : public ProfileClasses<B, C> {
  public:
    Profile<B, C>* make_profile(int layer, ProfileSlot slot) override {
        return layer == 2 ? make<Profile_Ethernet<B, C>>(slot) : make<Profile_L3<B, C>>(slot);
    }
    ipext_handler* make_handler(int layer, ExtensionKind kind) override {
        return layer == 2 ? handler<Profile_Ethernet<B, C>>(kind) : handler<Profile_L3<B, C>>(kind);
    }
    // The cast tests the run-time type: a profile without IpInnerRecords among its bases gives
    // null, and the loader registers no subtree for it.
    InnerProfileRecord<B, C>* record_of(Profile<B, C>* profile) override {
        auto* records = dynamic_cast<IpInnerRecords<B, C>*>(profile);
        return records != nullptr ? &records->inner_l3 : nullptr;
    }

    static IpProfileClasses& instance() {
        static IpProfileClasses classes;
        return classes;
    }

  private:
    template <class F>
    static ipext_handler* handler(ExtensionKind kind) {
        // Each call allocates: the loader deletes table entries singly, so protocols 4 and 41 must
        // not share a handler.
        if (kind == ExtensionKind::kGre) return new ipext_gre<B, C, F>();
        return new ipext_ipip<B, C, F>();
    }
    template <class F>
    static Profile<B, C>* make(ProfileSlot slot) {
        switch (slot) {
            case ProfileSlot::kIp:
                return new Profile_IP<B, C, F>();
            case ProfileSlot::kUdp:
                return new Profile_UDP<B, C, F>();
            case ProfileSlot::kRtp:
                return new Profile_RTP<B, C, F>();
            case ProfileSlot::kEsp:
                return new Profile_ESP<B, C, F>();
            case ProfileSlot::kGtp:
                return new Profile_GTP<B, C, F>();
            // kUnused lands here; the loader leaves that slot empty on null.
            default:
                return nullptr;
        }
    }
};

}  // namespace rohc
