/*
 * Holds one transmitter request bit from Init until destruction and checks on Reload that the
 * options still make the remote mobile. Both delay computations answer kNotAvailable whatever the
 * position.
 */
#include "mobility/mobile_remote.h"

#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"

namespace Morvane {

bool MobileRemote::IsMobile(Options* options) {
    int32_t mobile = 0;
    // Null options, or options without the MOBILE group, leave the value at 0, which means not
    // mobile.
    GroupGetInt(options ? options->GetGroup("MOBILE", false) : nullptr, "is_mobile", &mobile, 0);
    return mobile != 0;
}

MobileRemote::MobileRemote(const TxRequests& requests) : m_requests(requests) {}

MobileRemote::~MobileRemote() {
    if (m_tx_request != 0 && m_requests.m_free) m_requests.m_free(m_tx_request);
}

bool MobileRemote::Init() {
    // A bit already held is kept, so a repeated Init takes no second one.
    if (m_tx_request == 0 && m_requests.m_alloc) {
        m_tx_request = m_requests.m_alloc(kTxRequestName);
        if (m_tx_request == 0) {
            TraceLevelPrintf(0, "MobileRemote Init: no transmitter request bit left\n");
            return false;
        }
    }
    TraceLevelPrintf(0,
                     "MobileRemote Init: no look-angle projection, so a position gives no "
                     "timing offset\n");
    return true;
}

bool MobileRemote::Reload(Options* options) {
    // Null options are refused here too, so options can be dereferenced below.
    if (!IsMobile(options)) {
        TraceLevelPrintf(0, "MobileRemote Reload: MOBILE is_mobile is not set\n");
        return false;
    }
    int32_t type = 0;
    // A missing type reads as 0 and is no error; the value is just traced.
    GroupGetInt(options->GetGroup("OPTIONS_FILE", false), "mobile_remote_type", &type, 0);
    TraceLevelPrintf(0, "MobileRemote Reload: mobile remote type %d\n", static_cast<int>(type));
    return true;
}

double MobileRemote::ComputeProjection(const float[3]) const { return kNotAvailable; }

double MobileRemote::ComputeFrameDelay(const float[3]) const { return kNotAvailable; }

}  // namespace Morvane
