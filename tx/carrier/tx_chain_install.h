// The transmit chain's answers to the facade. Start-up calls InstallTxChain
// beside InstallBoardDevices.
#pragma once

namespace Morvane {

void InstallTxChain();

}  // namespace Morvane
