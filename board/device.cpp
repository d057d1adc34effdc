/*
 * Gives each register table its own terminated copy of its directory, /proc/fpga/ at first; null
 * stores an empty string.
 */
#include "board/device.h"

#include <cstring>

namespace Morvane {

ProcIntf::ProcIntf(uint32_t id) : m_id(id) { SetProcDir("/proc/fpga/"); }

void ProcIntf::SetProcDir(const char* directory) {
    size_t length = directory ? strnlen(directory, kDirSize - 1) : 0;
    if (length) std::memcpy(m_proc_dir, directory, length);
    m_proc_dir[length] = '\0';
}

}  // namespace Morvane
