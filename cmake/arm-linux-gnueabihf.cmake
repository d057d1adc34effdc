# Cross build for a 32-bit ARM CPU (armhf), run under qemu-user, so that the
# tests show any dependence on a 64-bit word: pointers, long and size_t of 32
# bits, and the printf formats that go with them.
# scripts/install-deps --arm installs the compilers and emulator and unpacks the
# armhf libraries the build links into their own sysroot.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(MRV_CROSS_TRIPLE arm-linux-gnueabihf)
set(MRV_CROSS_SYSROOT /opt/armhf-sysroot)
set(MRV_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)

# ARM code rather than the compiler's default Thumb-2, as the board runs: a
# Thumb function's address has its low bit set, which UBSan's alignment check
# reports for every reference to a function. The notes about an ABI change of
# GCC 7.1 concern mixing objects of older compilers, which this build never does.
set(CMAKE_C_FLAGS_INIT "-marm -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-marm -Wno-psabi")
