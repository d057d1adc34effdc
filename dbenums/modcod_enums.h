// The name tables of the MODCOD, FEC, logging and platform enumerations, and
// the board model names.
//
// Outside this module: EDvbs2Modcod labels the receive MODCOD displays,
// ECotmSpreadingFactor the timeslot table dumps, EFecType the transmit FEC
// help; EQuadruneVersionType gives device ids their model names and turns the
// configured "modem_hardware" name back into a model number.
#pragma once

#include "dbenums/db_enum.h"

MRV_DBENUM_DECLARE(EDvbs2Modcod);
MRV_DBENUM_DECLARE(EPskModcod);
MRV_DBENUM_DECLARE(ECotmSpreadingFactor);
MRV_DBENUM_DECLARE(EIdrV35Mode);
MRV_DBENUM_DECLARE(EOnOffState);
MRV_DBENUM_DECLARE(EInversionMode);
MRV_DBENUM_DECLARE(EBandSelection);
MRV_DBENUM_DECLARE(EPolMode);
MRV_DBENUM_DECLARE(EBurstingState);
MRV_DBENUM_DECLARE(EFecType);
MRV_DBENUM_DECLARE(EAvailabilityState);
MRV_DBENUM_DECLARE(ELogLevel);
MRV_DBENUM_DECLARE(ELogCategory);
MRV_DBENUM_DECLARE(EScopeLevel);
MRV_DBENUM_DECLARE(EPlatformFamily);
MRV_DBENUM_DECLARE(EMeshMode);
MRV_DBENUM_DECLARE(EQuadruneVersionType);
MRV_DBENUM_DECLARE(EModemStackType);
