// What the user-space backend's socket part (kapi_user_socket.cpp) shares
// with the rest of the backend.
#pragma once

#include <string>
#include <vector>

namespace Morvane::Kapi {

// A call the countdown counts: false when it is the one made to fail.
bool CountedCall(const std::string& label);
// Forgets every socket and setting, as Reset does.
void ResetSockets();
// One line per live socket, as Leftovers lists them.
void ListSockets(std::vector<std::string>* out);

}  // namespace Morvane::Kapi
