// The name tables of the outdoor equipment, modem role, terrestrial interface,
// carrier mode and transmission parameter enumerations. EModulationType,
// ECodeRate and EFecBlockSize name the fields of the timeslot table dumps and
// the transmit console's modulation.
#pragma once

#include "dbenums/db_enum.h"

MRV_DBENUM_DECLARE(EDownlinkBand);
MRV_DBENUM_DECLARE(EAntennaSize);
MRV_DBENUM_DECLARE(EAntennaMount);
MRV_DBENUM_DECLARE(EBucType);
MRV_DBENUM_DECLARE(EModemType);
MRV_DBENUM_DECLARE(ERedundancyRole);
MRV_DBENUM_DECLARE(EMasterSlaveRole);
MRV_DBENUM_DECLARE(ESerialInterfaceType);
MRV_DBENUM_DECLARE(ETxDataSource);
MRV_DBENUM_DECLARE(ELockState);
MRV_DBENUM_DECLARE(ECarrierModeWithDvbs2);
MRV_DBENUM_DECLARE(ECarrierMode);
MRV_DBENUM_DECLARE(ERxClockSource);
MRV_DBENUM_DECLARE(ETxClockSource);
MRV_DBENUM_DECLARE(EModulationType);
MRV_DBENUM_DECLARE(ESpreadingFactor);
MRV_DBENUM_DECLARE(ECodeRate);
MRV_DBENUM_DECLARE(EFecBlockSize);
