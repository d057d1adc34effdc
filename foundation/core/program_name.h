// The application's own name, as other modules print it and build file names
// from it (the heartbeat file, log tags, the service name).
//
// Each program sets its name once at the start of main; a program that sets
// none reads as "XXUnnamedApplicationXX". Used on the main thread only.
#pragma once

// The name of a program that set none.
inline constexpr const char kUnnamedProgramName[] = "XXUnnamedApplicationXX";

// Never null. The text stays valid until the next SetProgramName.
const char* GetProgramName();
// Keeps a private copy; a null or empty name puts the unnamed default back.
void SetProgramName(const char* name);
