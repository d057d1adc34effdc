# What the cross toolchains share. The including file sets:
#   MRV_CROSS_TRIPLE   the GNU triple, also the Debian multiarch folder name
#   MRV_CROSS_SYSROOT  where scripts/install-deps unpacked the libraries the build links
#   MRV_CROSS_QEMU     the qemu-user emulator that runs the programs
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${MRV_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${MRV_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MRV_CROSS_TRIPLE}-g++)

# The cross C library lives in /usr/TRIPLE, the other libraries in the sysroot's
# usr/lib/TRIPLE and usr/include, as on a host of that CPU.
set(CMAKE_FIND_ROOT_PATH /usr/${MRV_CROSS_TRIPLE} ${MRV_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The sysroot's headers (crypt.h and the architecture's OpenSSL configuration
# among them) are not on the cross compiler's own search path.
foreach(lang C CXX)
    set(CMAKE_${lang}_STANDARD_INCLUDE_DIRECTORIES
        ${MRV_CROSS_SYSROOT}/usr/include/${MRV_CROSS_TRIPLE} ${MRV_CROSS_SYSROOT}/usr/include)
endforeach()

# Test programs, and their discovery at build time, run through the emulator;
# the script also lets a program that runs itself again come back through it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-run ${MRV_CROSS_QEMU}
    ${MRV_CROSS_TRIPLE} ${MRV_CROSS_SYSROOT})
