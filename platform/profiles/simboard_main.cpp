// simboard: creates a simulated board root for `make run` and by hand, of a
// model or of a profile.
#include <cstdio>
#include <string>

#include "platform/profiles/sim_profiles.h"
#include "platform/sim/sim_board.h"

int main(int argc, char** argv) {
    std::string out;
    int code = Morvane::Sim::SimboardMain(argc, argv, out, &Morvane::Sim::CreateProfileRoot);
    std::fputs(out.c_str(), code == 0 ? stdout : stderr);
    return code;
}
