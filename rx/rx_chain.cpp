#include "rx/rx_chain.h"

#include <cstdint>
#include <initializer_list>

#include "board/board_ctrl.h"
#include "board/device_ids.h"
#include "rx/gd_comp_monitor.h"
#include "rx/hestral_ctrl.h"
#include "rx/rx_device.h"
#include "rx/stb6100_ctrl.h"

namespace Morvane {

void InstallRxChain() {
    for (uint32_t id : {DEV_RX1_RXCTRL, DEV_RX2_RXCTRL})
        BoardCtrl::SetDeviceCreator(id, &CreateRxDevice);
    for (uint32_t id : {DEV_RX1_HESTRAL, DEV_RX2_HESTRAL})
        BoardCtrl::SetDeviceCreator(id, &CreateHestralDevice);
    BoardCtrl::SetDeviceCreator(DEV_RX1_STB6100, &CreateStb6100Device);
    BoardCtrl::SetDeviceCreator(DEV_RX1_GDC, &CreateGdCompMonitorDevice);
}

}  // namespace Morvane
