#include "rx/rx_chain.h"

#include <cstdint>
#include <initializer_list>

#include "board/board_ctrl.h"
#include "board/device_ids.h"
#include "rx/crypt_ctrl.h"
#include "rx/dvbs2/kelvra_rx_ctrl.h"
#include "rx/dvbs2/vorna_rx_ctrl.h"
#include "rx/dvbs2/yltra_rx_ctrl.h"
#include "rx/gd_comp_monitor.h"
#include "rx/hestral_ctrl.h"
#include "rx/max2112_ctrl.h"
#include "rx/rx_device.h"
#include "rx/stb6100_ctrl.h"
#include "rx/stv0900_device.h"
#include "rx/stv6111_ctrl.h"

namespace Morvane {

void InstallRxChain() {
    for (uint32_t id : {DEV_RX1_RXCTRL, DEV_RX2_RXCTRL})
        BoardCtrl::SetDeviceCreator(id, &CreateRxDevice);
    for (uint32_t id : {DEV_RX1_HESTRAL, DEV_RX2_HESTRAL})
        BoardCtrl::SetDeviceCreator(id, &CreateHestralDevice);
    BoardCtrl::SetDeviceCreator(DEV_RX1_SYNTH, &CreateMax2112Device);
    for (uint32_t id : {DEV_TX_CRYPT, DEV_RX1_CRYPT, DEV_RX2_CRYPT})
        BoardCtrl::SetDeviceCreator(id, &CreateCryptDevice);
    BoardCtrl::SetDeviceCreator(DEV_RX1_STB6100, &CreateStb6100Device);
    BoardCtrl::SetDeviceCreator(DEV_RX1_GDC, &CreateGdCompMonitorDevice);
    for (uint32_t id : {DEV_RX1_STV0900, DEV_RX2_STV0900})
        BoardCtrl::SetDeviceCreator(id, &CreateStv0900Device);
    for (uint32_t id : {DEV_RX1_STV6111, DEV_RX2_STV6111})
        BoardCtrl::SetDeviceCreator(id, &CreateStv6111Device);
    RxDevice::SetFamilySlot(1, &CreateYltraRxCtrl, &CreateYltraRxConfig);
    RxDevice::SetFamilySlot(4, &CreateKelvraRxCtrl, &CreateKelvraRxConfig);
    RxDevice::SetFamilySlot(6, &CreateVornaRxCtrl, &CreateVornaRxConfig);
}

}  // namespace Morvane
