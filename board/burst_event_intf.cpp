/*
 * Keeps one creator pointer for the whole process; the latest set call wins.
 */
#include "board/burst_event_intf.h"

namespace Morvane {

namespace {
BurstEventCreator g_creator = nullptr;
}  // namespace

void SetBurstEventCreator(BurstEventCreator creator) { g_creator = creator; }
BurstEventCreator GetBurstEventCreator() { return g_creator; }

}  // namespace Morvane
