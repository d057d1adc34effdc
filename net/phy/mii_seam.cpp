/*
 * Gives Link two ways to reach PHY registers: KernelMii sends MII ioctls through a socket, and
 * SimMii passes the same calls to a simulated board. A caller opens a handle, passes it with each
 * request and closes it at the end. Failures come back as false or a negative handle with the
 * cause in errno, which CheckStatus turns into text. DefaultMii chooses between the two by an
 * environment variable.
 */
#include "net/phy/mii_seam.h"

#include <linux/mii.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/core/sys_path.h"
#include "net/phy/sim_mii.h"

namespace Morvane::Ethernet {

namespace {

// The request with the interface name (at most IFNAMSIZ bytes, always ended).
void Prepare(ifreq* request, const char* interface) {
    std::memset(request, 0, sizeof(*request));
    std::strncpy(request->ifr_name, interface, IFNAMSIZ - 1);
}

// The MII fields lie in the request itself, over the storage of ifr_data, so the address of that
// member is cast and not the pointer it holds.
mii_ioctl_data* MiiOf(ifreq* request) {
    return reinterpret_cast<mii_ioctl_data*>(&request->ifr_data);
}

}  // namespace

// The socket carries no traffic; it only gives the ioctls a descriptor. SOCK_CLOEXEC keeps it from
// programs the process starts.
int KernelMii::Open() { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

void KernelMii::Close(int handle) {
    // ConfigurePhy closes its handle even after a failed Open, so a negative one has to be
    // accepted.
    if (handle >= 0) close(handle);
}

bool KernelMii::GetPhy(int handle, const char* interface, int* address) {
    ifreq request;
    Prepare(&request, interface);
    if (ioctl(handle, SIOCGMIIPHY, &request) < 0) return false;
    *address = MiiOf(&request)->phy_id;
    return true;
}

bool KernelMii::ReadRegister(int handle, const char* interface, int address, int reg,
                             uint16_t* value) {
    ifreq request;
    Prepare(&request, interface);
    // Filled in after Prepare, which zeroes the whole request.
    MiiOf(&request)->phy_id = static_cast<uint16_t>(address);
    MiiOf(&request)->reg_num = static_cast<uint16_t>(reg);
    if (ioctl(handle, SIOCGMIIREG, &request) < 0) return false;
    *value = MiiOf(&request)->val_out;
    return true;
}

bool KernelMii::WriteRegister(int handle, const char* interface, int address, int reg,
                              uint16_t value) {
    ifreq request;
    Prepare(&request, interface);
    MiiOf(&request)->phy_id = static_cast<uint16_t>(address);
    MiiOf(&request)->reg_num = static_cast<uint16_t>(reg);
    MiiOf(&request)->val_in = value;
    return ioctl(handle, SIOCSMIIREG, &request) == 0;
}

SimMii::SimMii(Sim::MiiBoard* board) : m_board(board) {}

int SimMii::Open() {
    int error = 0;
    // The board has no descriptor to give, so 0 stands for success; the other methods only test
    // the sign.
    if (m_board->Open(&error)) return 0;
    errno = error;
    return -1;
}

void SimMii::Close(int) {}

bool SimMii::GetPhy(int handle, const char*, int* address) {
    int error = EBADF;  // as the kernel answers for a socket that never opened
    if (handle < 0) {
        errno = error;
        return false;
    }
    if (m_board->GetPhy(address, &error)) return true;
    errno = error;
    return false;
}

bool SimMii::ReadRegister(int handle, const char*, int address, int reg, uint16_t* value) {
    int error = EBADF;
    if (handle < 0) {
        errno = error;
        return false;
    }
    if (m_board->Read(address, reg, value, &error)) return true;
    errno = error;
    return false;
}

bool SimMii::WriteRegister(int handle, const char*, int address, int reg, uint16_t value) {
    int error = EBADF;
    if (handle < 0) {
        errno = error;
        return false;
    }
    if (m_board->Write(address, reg, value, &error)) return true;
    errno = error;
    return false;
}

MiiSeam* DefaultMii() {
    // Never destroyed: a PHY monitor thread of a stack that outlives main's
    // return may still read through them while the process's statics go.
    static KernelMii* const kernel = new KernelMii;
    static SimMii* const simulated = new SimMii(&Sim::MiiBoard::Shared());
    const char* root = std::getenv(kSysRootVariable);
    if (root == nullptr || root[0] == '\0') return kernel;
    // A root's PHYs are read in once; what a test sets afterwards stays.
    static std::string loaded;
    // Loads again only when the root differs from the last one. The result of Load is not looked
    // at, so a root without a PHY file still gets the simulated board.
    if (loaded != root) {
        loaded = root;
        Sim::MiiBoard::Shared().Load(SysPath(Sim::kSimMiiFile).c_str());
    }
    return simulated;
}

}  // namespace Morvane::Ethernet
