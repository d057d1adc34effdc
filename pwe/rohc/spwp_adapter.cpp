#include "pwe/rohc/spwp_adapter.h"

namespace l2_rohc {

const char* rohc_option_name(RohcOption option) {
    static const char* const kNames[kRohcOptionCount] = {
        "rohc_compressor_n",    "rohc_compressor_t1",
        "rohc_compressor_t2",   "rohc_compressor_t3",
        "rohc_co_common_chain", "rohc_profiles_l2",
        "rohc_profiles_l3",     "rohc_options_l2",
        "rohc_options_l3",      "rohc_allow_payload_compression",
    };
    const int index = static_cast<int>(option);
    return index >= 0 && index < kRohcOptionCount ? kNames[index] : "";
}

}  // namespace l2_rohc
