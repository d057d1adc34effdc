// The board-query interface of board control, answered by the board record
// and the capability queries.
//
// Start-up installs it once the board record is loaded and the working options
// are given to HwCapability; board control then reads every family, model and
// capability answer through it.
#pragma once

namespace Morvane {

class BoardQueries;

// The process's answers (static storage).
BoardQueries& StackBoardQueries();
// Installs StackBoardQueries as board control's answers.
void InstallBoardQueries();

}  // namespace Morvane
