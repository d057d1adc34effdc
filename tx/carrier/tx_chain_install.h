// The transmit chain's answers to the facade, the creators of the transmit
// chain's device classes in the board controller's table, and the modem
// controller's creator of the burst-event controller. Start-up calls
// InstallTxChain beside InstallBoardDevices.
#pragma once

namespace Morvane {

void InstallTxChain();

}  // namespace Morvane
