#include "board/board_devices.h"

#include "board/board_ctrl.h"
#include "board/device_ids.h"
#include "board/ext_intf.h"

namespace Morvane {

void InstallBoardDevices() { BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &CreateExtDevice); }

}  // namespace Morvane
