// The name tables of the carrier, polarization and topology enumerations.
// EBurstType names the upstream mode of each timeslot in the timeslot table
// dumps.
#pragma once

#include "dbenums/db_enum.h"

MRV_DBENUM_DECLARE(ECarrierType);
MRV_DBENUM_DECLARE(EPolarization);
MRV_DBENUM_DECLARE(EMobilityType);
MRV_DBENUM_DECLARE(EPolarizationWithCrossPol);
MRV_DBENUM_DECLARE(EGeoRegion);
MRV_DBENUM_DECLARE(EBurstType);
MRV_DBENUM_DECLARE(ETdmaAcquisitionMode);
MRV_DBENUM_DECLARE(ENetworkTopology);
MRV_DBENUM_DECLARE(ELinkDirection);
MRV_DBENUM_DECLARE(ETpcBlockSize);
MRV_DBENUM_DECLARE(ERateType);
MRV_DBENUM_DECLARE(EStarMeshMode);
MRV_DBENUM_DECLARE(ERoutePreference);
MRV_DBENUM_DECLARE(EDataPath);
