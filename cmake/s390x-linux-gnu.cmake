# Cross build for a big-endian 64-bit CPU (s390x), run under qemu-user, so that
# the tests show any dependence on the host's byte order.
# scripts/install-deps --be installs the compilers and emulator and unpacks the
# s390x libraries the build links into their own sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

set(MRV_S390X_SYSROOT /opt/s390x-sysroot)

# The cross C library lives in /usr/s390x-linux-gnu, the other libraries in the
# sysroot's usr/lib/s390x-linux-gnu and usr/include, as on an s390x host.
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu ${MRV_S390X_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The sysroot's headers (crypt.h and the architecture's OpenSSL configuration
# among them) are not on the cross compiler's own search path.
foreach(lang C CXX)
    set(CMAKE_${lang}_STANDARD_INCLUDE_DIRECTORIES
        ${MRV_S390X_SYSROOT}/usr/include/s390x-linux-gnu ${MRV_S390X_SYSROOT}/usr/include)
endforeach()

# Test programs, and their discovery at build time, run through the emulator;
# the script also lets a program that runs itself again come back through it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-s390x-run ${MRV_S390X_SYSROOT})
