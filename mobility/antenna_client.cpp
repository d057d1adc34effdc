/*
 * Creates the process's one manager on first use, without a client.
 */
#include "mobility/antenna_client.h"

namespace Morvane {

AntennaClientManager& AntennaClientManager::Instance() {
    static AntennaClientManager manager;
    return manager;
}

}  // namespace Morvane
