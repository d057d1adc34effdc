// The transmit chain's answers to the facade, and the creators of the
// transmit chain's device classes in the board controller's table. Start-up
// calls InstallTxChain beside InstallBoardDevices.
#pragma once

namespace Morvane {

void InstallTxChain();

}  // namespace Morvane
