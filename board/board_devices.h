// The device classes board/ builds, entered in the board controller's table
// of creators. Start-up calls InstallBoardDevices before any role is made;
// an id whose class is built elsewhere keeps its placeholder until that area
// enters its own creator.
#pragma once

namespace Morvane {

void InstallBoardDevices();

}  // namespace Morvane
