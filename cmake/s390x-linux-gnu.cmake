# Cross build for a big-endian 64-bit CPU (s390x), run under qemu-user, so that
# the tests show any dependence on the host's byte order.
# scripts/install-deps --be installs the compilers and emulator and unpacks the
# s390x libraries the build links into their own sysroot.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(MRV_CROSS_TRIPLE s390x-linux-gnu)
set(MRV_CROSS_SYSROOT /opt/s390x-sysroot)
set(MRV_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
