// The enumeration types of the NMS database that have a name table.
//
// Each is a distinct 32-bit signed type so that DbEnum<E> has one instance per
// enumeration. The values come from the tables (see the *_enums.cpp files);
// a type may carry no named enumerators at all: every int32_t is a valid value,
// including the values a table does not list.
#pragma once

#include <cstdint>

// Carriers, polarization and topology.
enum ECarrierType : int32_t {};
enum EPolarization : int32_t {};
enum EMobilityType : int32_t {};
enum EPolarizationWithCrossPol : int32_t {};
enum EGeoRegion : int32_t {};
enum EBurstType : int32_t {};
enum ETdmaAcquisitionMode : int32_t {};
enum ENetworkTopology : int32_t {};
enum ELinkDirection : int32_t {};
enum ETpcBlockSize : int32_t {};
enum ERateType : int32_t {};
enum EStarMeshMode : int32_t {};
enum ERoutePreference : int32_t {};
enum EDataPath : int32_t {};

// Equipment, carrier modes, modulation and coding.
enum EDownlinkBand : int32_t {};
enum EAntennaSize : int32_t {};
enum EAntennaMount : int32_t {};
enum EBucType : int32_t {};
enum EModemType : int32_t {};
enum ERedundancyRole : int32_t {};
enum EMasterSlaveRole : int32_t {};
enum ESerialInterfaceType : int32_t {};
enum ETxDataSource : int32_t {};
enum ELockState : int32_t {};
enum ECarrierModeWithDvbs2 : int32_t {};
enum ECarrierMode : int32_t {};
enum ERxClockSource : int32_t {};
enum ETxClockSource : int32_t {};
enum EModulationType : int32_t {};
enum ESpreadingFactor : int32_t {};
enum ECodeRate : int32_t {};
enum EFecBlockSize : int32_t {};

// MODCOD, FEC, logging and platform.
enum EDvbs2Modcod : int32_t {};
enum EPskModcod : int32_t {};
enum ECotmSpreadingFactor : int32_t {};
enum EIdrV35Mode : int32_t {};
enum EOnOffState : int32_t {};
enum EInversionMode : int32_t {};
enum EBandSelection : int32_t {};
enum EPolMode : int32_t {};
enum EBurstingState : int32_t {};
enum EFecType : int32_t {};
enum EAvailabilityState : int32_t {};
enum ELogLevel : int32_t {};
enum ELogCategory : int32_t {};
enum EScopeLevel : int32_t {};
enum EPlatformFamily : int32_t {};
enum EMeshMode : int32_t {};
enum EQuadruneVersionType : int32_t {};
enum EModemStackType : int32_t {};

// Hardware, network and routing.
enum EAdcType : int32_t {};
enum EDacType : int32_t {};
enum EFpgaType : int32_t {};
enum EIgcNumber : int32_t {};
enum ENetworkElementType : int32_t {};
enum ERefClockType : int32_t {};
enum EVlanMode : int32_t {};
enum EL2VpnType : int32_t {};
enum ESimpleAdvancedMode : int32_t {};
enum ENetworkLayerMode : int32_t {};
enum ELoginType : int32_t {};
enum ESortOrder : int32_t {};
enum EStartStopAction : int32_t {};
enum EIpVersion : int32_t {};
enum ESubAddressFamily : int32_t {};
enum EBgpAggregateType : int32_t {};
enum EBgpPeerType : int32_t {};
enum EDropWarnAction : int32_t {};

// Routing policy, Ethernet ports and VLANs.
enum EVlanMode2 : int32_t {};
enum ELocalRemoteType : int32_t {};
enum EIpVersion2 : int32_t {};
enum ESubAddressFamily2 : int32_t {};
enum ECommunityAction : int32_t {};
enum ECommunityAction2 : int32_t {};
enum ESetAction : int32_t {};
enum EBgpOrigin : int32_t {};
enum EMatchAddressType : int32_t {};
enum EPermitDenyAction : int32_t {};
enum ERouteFilterType : int32_t {};
enum ESendReceiveType : int32_t {};
enum EDuplexMode : int32_t {};
enum ELinkSpeed : int32_t {};
enum ETagProtocolId : int32_t {};
enum ETagProtocolId2 : int32_t {};
