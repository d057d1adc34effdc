// The receive chain's device classes, entered in the board controller's table
// of creators. Start-up calls InstallRxChain beside InstallBoardDevices.
#pragma once

namespace Morvane {

void InstallRxChain();

}  // namespace Morvane
