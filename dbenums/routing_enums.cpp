// Name tables of the routing policy, Ethernet port and VLAN enumerations.
#include "dbenums/routing_enums.h"

namespace {

// One row per line, as the database lists them.
// clang-format off
const DbEnumEntry kVlanMode2Rows[] = {
    {0, "VLAN"},
    {1, "QinQ"},
    {2, "Access"},
    {3, "CE-TT"},
    {-1, ""},
};

const DbEnumEntry kLocalRemoteTypeRows[] = {
    {0, "None"},
    {1, "Local"},
    {2, "Remote"},
    {-1, ""},
};

const DbEnumEntry kIpVersion2Rows[] = {
    {0, "IPV4"},
    {1, "IPV6"},
    {-1, ""},
};

const DbEnumEntry kSubAddressFamily2Rows[] = {
    {0, "Both"},
    {1, "VPN"},
    {2, "Multicast"},
    {3, "Unicast"},
    {-1, ""},
};

const DbEnumEntry kCommunityActionRows[] = {
    {0, "Do Nothing"},
    {1, "Remove All"},
    {2, "Remove Matched Se_Community"},
    {3, "Append Matched Se_Community"},
    {4, "Completely Replace With Matched Se_Community"},
    {-1, ""},
};

const DbEnumEntry kCommunityAction2Rows[] = {
    {0, "Do Nothing"},
    {1, "Remove All"},
    {2, "Remove Matched Se_Community"},
    {3, "Append Matched Se_Community"},
    {4, "Completely Replace With Matched Se_Community"},
    {-1, ""},
};

const DbEnumEntry kSetActionRows[] = {
    {0, "Ignore"},
    {1, "SET"},
    {2, "REM_MATCH"},
    {3, "REM_MATCH_AND_SET"},
    {-1, ""},
};

const DbEnumEntry kBgpOriginRows[] = {
    {0, "IBGP"},
    {1, "EBGP"},
    {2, "Incomplete"},
    {-1, ""},
};

const DbEnumEntry kMatchAddressTypeRows[] = {
    {1, "Match NLRI Address"},
    {2, "Match Source Address"},
    {3, "Match Next Hop Address"},
    {-1, ""},
};

const DbEnumEntry kPermitDenyActionRows[] = {
    {0, "Deny"},
    {1, "Permit"},
    {-1, ""},
};

const DbEnumEntry kRouteFilterTypeRows[] = {
    {1, "Community-Based"},
    {2, "ExtendedCommunity-Based"},
    {3, "Prefix-Based"},
    {-1, ""},
};

const DbEnumEntry kSendReceiveTypeRows[] = {
    {1, "Receive"},
    {2, "Send"},
    {3, "Both"},
    {-1, ""},
};

const DbEnumEntry kDuplexModeRows[] = {
    {0, "Full"},
    {1, "Half"},
    {2, "Auto"},
    {-1, ""},
};

const DbEnumEntry kLinkSpeedRows[] = {
    {1, "10 Mbps"},
    {2, "100 Mbps"},
    {3, "1000 Mbps"},
    {4, "Auto"},
    {-1, ""},
};

const DbEnumEntry kTagProtocolIdRows[] = {
    {0, "n/a"},
    {1, "0x8100"},
    {2, "0x88A8"},
    {3, "0x9100"},
    {-1, ""},
};

const DbEnumEntry kTagProtocolId2Rows[] = {
    {0, "n/a"},
    {1, "0x8100"},
    {-1, ""},
};
// clang-format on

}  // namespace

MRV_DBENUM_DEFINE(EVlanMode2, kVlanMode2Rows);
MRV_DBENUM_DEFINE(ELocalRemoteType, kLocalRemoteTypeRows);
MRV_DBENUM_DEFINE(EIpVersion2, kIpVersion2Rows);
MRV_DBENUM_DEFINE(ESubAddressFamily2, kSubAddressFamily2Rows);
MRV_DBENUM_DEFINE(ECommunityAction, kCommunityActionRows);
MRV_DBENUM_DEFINE(ECommunityAction2, kCommunityAction2Rows);
MRV_DBENUM_DEFINE(ESetAction, kSetActionRows);
MRV_DBENUM_DEFINE(EBgpOrigin, kBgpOriginRows);
MRV_DBENUM_DEFINE(EMatchAddressType, kMatchAddressTypeRows);
MRV_DBENUM_DEFINE(EPermitDenyAction, kPermitDenyActionRows);
MRV_DBENUM_DEFINE(ERouteFilterType, kRouteFilterTypeRows);
MRV_DBENUM_DEFINE(ESendReceiveType, kSendReceiveTypeRows);
MRV_DBENUM_DEFINE(EDuplexMode, kDuplexModeRows);
MRV_DBENUM_DEFINE(ELinkSpeed, kLinkSpeedRows);
MRV_DBENUM_DEFINE(ETagProtocolId, kTagProtocolIdRows);
MRV_DBENUM_DEFINE(ETagProtocolId2, kTagProtocolId2Rows);
