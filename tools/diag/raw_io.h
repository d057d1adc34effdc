// Raw memory and port access through /dev/rawio, as peek and poke use it: the
// command line's options and address, and items of 8, 16 or 32 bits read or
// written at the address plus an offset.
//
// Each access is one request on the device with an 8-byte record {address,
// value}, two 32-bit words in big-endian order. The request goes through one
// seam, chosen once at RawIOInit: the device's ioctl on the board, or under a
// simulated root the root's /dev/rawio taken as a memory image, each item's
// bytes at its address, most significant first. A test may put its own in.
#pragma once

#include <cstdint>

namespace Morvane::Diag {

extern uint32_t rawio_port;  // start address; 0 until one is read
extern int rawio_size;       // item size in bytes: 1, 2 or 4
extern int rawio_mode;       // 1: each item at the next address; 0: all at the same port
extern int rawio_text;       // peek: text output in place of binary
extern int rawio_fd;         // the open device, or -1

inline constexpr const char kRawIODevice[] = "/dev/rawio";
inline constexpr unsigned long kRawIORead8 = 0xCC01;
inline constexpr unsigned long kRawIORead16 = 0xCC02;
inline constexpr unsigned long kRawIORead32 = 0xCC04;
inline constexpr unsigned long kRawIOWrite8 = 0xCC81;
inline constexpr unsigned long kRawIOWrite16 = 0xCC82;
inline constexpr unsigned long kRawIOWrite32 = 0xCC84;

// One request; record is {address, value}, big-endian. 0 on success, -1 (errno) when refused.
using RawIORequestFn = int (*)(int fd, unsigned long request, uint8_t* record);
// The device's own ioctl, and the simulated root's memory image.
int RawIODeviceRequest(int fd, unsigned long request, uint8_t* record);
int RawIOImageRequest(int fd, unsigned long request, uint8_t* record);
// Puts a request function in place; null lets the next RawIOInit choose.
void SetRawIORequest(RawIORequestFn request);

// 0 with the whole text read as an unsigned 32-bit number (0x or 0X: base 16,
// another leading 0: base 8, else 10), else -1.
int ParseNumber(uint32_t* out, const char* text);

// Reads the options and the address from the arguments after the program's
// name (the settings start from their defaults): the index after the address,
// or -1.
int RawIOParseParams(int argc, char** argv);

// Opens the device (through SysPath): 0, or -19 when it cannot be opened.
int RawIOInit(int flags);
void RawIOTerm();

uint32_t RawIOGetByte(uint32_t offset);
uint32_t RawIOGetWord(uint32_t offset);
uint32_t RawIOGetLong(uint32_t offset);
// 0, or -1 when the write was refused.
int RawIOPutByte(uint32_t offset, uint32_t value);
int RawIOPutWord(uint32_t offset, uint32_t value);
int RawIOPutLong(uint32_t offset, uint32_t value);

}  // namespace Morvane::Diag
