// Name tables of the carrier, polarization and topology enumerations.
#include "dbenums/carrier_enums.h"

namespace {

const DbEnumEntry kCarrierTypeRows[] = {
    {0, ""},
    {1, "Single Channel SCPC"},
    {2, "Single Channel TDMA"},
    {3, "Multiple Channel SCPC"},
    {4, "Multiple Channel TDMA"},
    {5, "Single Channel TDMA (Adaptive)"},
    {6, "Multiple Wide Channel TDMA"},
    {7, ""},
    {-1, ""},
};

const DbEnumEntry kPolarizationRows[] = {
    {0, "Horizontal"},
    {1, "Vertical"},
    {2, "Right-Hand Circular"},
    {3, "Left-Hand Circular"},
    {4, "Inherit from Spacecraft"},
    {5, "Inherit from Spacecraft (Inverted)"},
    {-1, ""},
};

const DbEnumEntry kMobilityTypeRows[] = {
    {0, "Maritime"}, {1, "Vehicular"}, {2, "Railway"}, {3, "Avionics"}, {-1, ""},
};

const DbEnumEntry kPolarizationWithCrossPolRows[] = {
    {0, "Horizontal"},
    {1, "Vertical"},
    {2, "Right-Hand Circular"},
    {3, "Left-Hand Circular"},
    {4, "Cross-pol"},
    {5, "Inherit from Spacecraft"},
    {6, "Inherit from Spacecraft (Inverted)"},
    {-1, ""},
};

const DbEnumEntry kGeoRegionRows[] = {
    {0, "West"},
    {1, "Europe"},
    {2, "America"},
    {-1, ""},
};

const DbEnumEntry kBurstTypeRows[] = {
    {0, "TDMA"}, {1, "ACQ"}, {2, "SCPC"}, {3, "SUPER_BURST"}, {-1, ""},
};

const DbEnumEntry kTdmaAcquisitionModeRows[] = {
    {0, "TDMA_No_ACQ"}, {1, "TDMA_ACQ"}, {2, "TDMA_Super_Burst"}, {3, "SS_TDMA_ACQ"}, {-1, ""},
};

const DbEnumEntry kNetworkTopologyRows[] = {
    {0, "Star"},
    {1, "Star Mesh"},
    {-1, ""},
};

const DbEnumEntry kLinkDirectionRows[] = {
    {0, "Inroute"},
    {1, "Outroute"},
    {-1, ""},
};

const DbEnumEntry kTpcBlockSizeRows[] = {
    {0, "TPC-512"},
    {1, "TPC-128"},
    {-1, ""},
};

const DbEnumEntry kRateTypeRows[] = {
    {0, "TransmissionBitRate"},
    {1, "InformationBitRate"},
    {2, "SymbolRate"},
    {3, "ChipRate"},
    {-1, ""},
};

const DbEnumEntry kStarMeshModeRows[] = {
    {0, "StarOnly"},
    {1, "StarMesh"},
    {2, "MeshOnly"},
    {-1, ""},
};

const DbEnumEntry kRoutePreferenceRows[] = {
    {0, "Star_only"}, {1, "Mesh_then_Star"}, {2, "Star_then_Mesh"}, {3, "Mesh_only"}, {-1, ""},
};

const DbEnumEntry kDataPathRows[] = {
    {0, "StarData"},
    {1, "MeshData"},
    {-1, ""},
};

}  // namespace

MRV_DBENUM_DEFINE(ECarrierType, kCarrierTypeRows);
MRV_DBENUM_DEFINE(EPolarization, kPolarizationRows);
MRV_DBENUM_DEFINE(EMobilityType, kMobilityTypeRows);
MRV_DBENUM_DEFINE(EPolarizationWithCrossPol, kPolarizationWithCrossPolRows);
MRV_DBENUM_DEFINE(EGeoRegion, kGeoRegionRows);
MRV_DBENUM_DEFINE(EBurstType, kBurstTypeRows);
MRV_DBENUM_DEFINE(ETdmaAcquisitionMode, kTdmaAcquisitionModeRows);
MRV_DBENUM_DEFINE(ENetworkTopology, kNetworkTopologyRows);
MRV_DBENUM_DEFINE(ELinkDirection, kLinkDirectionRows);
MRV_DBENUM_DEFINE(ETpcBlockSize, kTpcBlockSizeRows);
MRV_DBENUM_DEFINE(ERateType, kRateTypeRows);
MRV_DBENUM_DEFINE(EStarMeshMode, kStarMeshModeRows);
MRV_DBENUM_DEFINE(ERoutePreference, kRoutePreferenceRows);
MRV_DBENUM_DEFINE(EDataPath, kDataPathRows);
