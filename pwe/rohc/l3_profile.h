// The base of the layer-3 profile family: packets that start with their IP
// header, as the tunnelled packets of the IP-family profiles do. It adds
// nothing to any chain; no profile of this class alone is ever made.
#pragma once

#include <cstdint>

#include "pwe/rohc/profile.h"
#include "pwe/rohc/workarea.h"

namespace rohc {

template <class B, class C>
class Profile_L3 : public Profile<B, C> {
  public:
    using Base = Profile<B, C>;
    using Replicate = typename Base::ReplicateCompressorContext;

    class CompressorContext : public Base::CompressorContext {
      public:
        void dump(rohc_stream& stream, int level, bool last) const override {
            Base::CompressorContext::dump(stream, level, false);
            if (level == 0) return;
            stream.printf(" :");
            if (last) stream.printf("\n");
        }
    };

    class DecompressorContext : public Base::DecompressorContext {};

    uint32_t encode_static_part(Workarea&, typename Base::CompressorContext*, const Replicate*,
                                uint8_t, const uint8_t*&, const uint8_t*&) override {
        return 0;
    }
    uint8_t* encode_dynamic_part(typename Base::CompressorContext*, uint8_t, uint8_t* output,
                                 const uint8_t*&, const uint8_t*&) override {
        return output;
    }
    uint8_t* encode_irregular_part(typename Base::CompressorContext*, uint8_t&, uint8_t* output,
                                   const uint8_t*&, const uint8_t*&) override {
        return output;
    }
    uint8_t* decode_static_part(typename Base::DecompressorContext*,
                                const typename Base::DecompressorContext*, uint8_t, uint8_t* output,
                                const uint8_t*&, const uint8_t*, uint32_t&) override {
        return output;
    }
    uint8_t* decode_dynamic_part(typename Base::DecompressorContext*, uint8_t* output,
                                 const uint8_t*&, const uint8_t*, uint32_t&) override {
        return output;
    }
    uint8_t* decode_irregular_part(typename Base::DecompressorContext*, uint8_t, uint8_t* output,
                                   const uint8_t*&, const uint8_t*, uint32_t&) override {
        return output;
    }

  protected:
    // The layer-3 ids are the layer-2 ones without bit 7.
    explicit Profile_L3(uint8_t profile_id) : Base(static_cast<uint8_t>(profile_id & 0x7F)) {}
};

}  // namespace rohc
