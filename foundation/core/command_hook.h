// How a layer below the console offers a console command: the console's own
// handler signature, and a registration function the stack hands the layer
// (the console's ConsoleAddCommand), so the layer can register when its own
// life calls for it without depending on the console.
#pragma once

#include <cstdint>

class Writable;

// argv[0] is the command word; argc < 0 asks for the help. Returns 0.
using CommandHandler = int (*)(void* context, Writable* out, int argc, const char* const argv[]);

// False when the command could not be registered.
using CommandRegistrar = bool (*)(void* context, const char* path, CommandHandler handler,
                                  const char* help, uint32_t access, bool debug_only);
