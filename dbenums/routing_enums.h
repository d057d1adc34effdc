// The name tables of the routing policy, Ethernet port and VLAN enumerations.
// Several repeat the rows of another table (EIpVersion2, ESubAddressFamily2,
// ECommunityAction2, EVlanMode2 with one row more): each is a type and an
// instance of its own, answering from its own rows.
#pragma once

#include "dbenums/db_enum.h"

MRV_DBENUM_DECLARE(EVlanMode2);
MRV_DBENUM_DECLARE(ELocalRemoteType);
MRV_DBENUM_DECLARE(EIpVersion2);
MRV_DBENUM_DECLARE(ESubAddressFamily2);
MRV_DBENUM_DECLARE(ECommunityAction);
MRV_DBENUM_DECLARE(ECommunityAction2);
MRV_DBENUM_DECLARE(ESetAction);
MRV_DBENUM_DECLARE(EBgpOrigin);
MRV_DBENUM_DECLARE(EMatchAddressType);
MRV_DBENUM_DECLARE(EPermitDenyAction);
MRV_DBENUM_DECLARE(ERouteFilterType);
MRV_DBENUM_DECLARE(ESendReceiveType);
MRV_DBENUM_DECLARE(EDuplexMode);
MRV_DBENUM_DECLARE(ELinkSpeed);
MRV_DBENUM_DECLARE(ETagProtocolId);
MRV_DBENUM_DECLARE(ETagProtocolId2);
