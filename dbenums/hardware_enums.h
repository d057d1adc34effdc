// The name tables of the hardware, network and routing enumerations: the
// board's converters and FPGAs, network elements, layer-2 settings, logins and
// the IP and BGP routing settings. They exist so that a value can be shown or
// parsed by its database name.
#pragma once

#include "dbenums/db_enum.h"

MRV_DBENUM_DECLARE(EAdcType);
MRV_DBENUM_DECLARE(EDacType);
MRV_DBENUM_DECLARE(EFpgaType);
MRV_DBENUM_DECLARE(EIgcNumber);
MRV_DBENUM_DECLARE(ENetworkElementType);
MRV_DBENUM_DECLARE(ERefClockType);
MRV_DBENUM_DECLARE(EVlanMode);
MRV_DBENUM_DECLARE(EL2VpnType);
MRV_DBENUM_DECLARE(ESimpleAdvancedMode);
MRV_DBENUM_DECLARE(ENetworkLayerMode);
MRV_DBENUM_DECLARE(ELoginType);
MRV_DBENUM_DECLARE(ESortOrder);
MRV_DBENUM_DECLARE(EStartStopAction);
MRV_DBENUM_DECLARE(EIpVersion);
MRV_DBENUM_DECLARE(ESubAddressFamily);
MRV_DBENUM_DECLARE(EBgpAggregateType);
MRV_DBENUM_DECLARE(EBgpPeerType);
MRV_DBENUM_DECLARE(EDropWarnAction);
