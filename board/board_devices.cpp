/*
 * Fills the static creator table of BoardCtrl with one function per device id and makes no device
 * itself. Where several ids share a creator, the id passed to it tells the devices apart.
 * DEV_RX2_AGCFE gets no entry here and so keeps what the table already holds.
 */
#include "board/board_devices.h"

#include "board/agc_ctrl.h"
#include "board/antenna_pointer.h"
#include "board/board_ctrl.h"
#include "board/device_ids.h"
#include "board/diag_ctrl.h"
#include "board/ext_intf.h"
#include "board/fan_ctrl.h"
#include "board/hdlc_ctrl.h"
#include "board/odu_ctrl.h"

namespace Morvane {

void InstallBoardDevices() {
    BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &CreateExtDevice);
    BoardCtrl::SetDeviceCreator(DEV_COMMON_HDLC, &CreateHdlcDevice);
    for (uint32_t id : {DEV_RX1_AGC, DEV_RX1_AGCFE, DEV_RX2_AGC})
        BoardCtrl::SetDeviceCreator(id, &CreateAgcDevice);
    BoardCtrl::SetDeviceCreator(DEV_COMMON_ANTENNA, &CreateAntennaPointerDevice);
    for (uint32_t id : {DEV_TX_ODU, DEV_RX1_ODU, DEV_RX2_ODU})
        BoardCtrl::SetDeviceCreator(id, &CreateOduDevice);
    BoardCtrl::SetDeviceCreator(DEV_RX1_DIAG, &CreateDiagDevice);
    BoardCtrl::SetDeviceCreator(DEV_COMMON_FAN, &CreateFanDevice);
}

}  // namespace Morvane
