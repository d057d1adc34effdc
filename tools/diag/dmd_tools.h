// dmdread and dmdwrite: single registers of the demodulator and its tuner,
// reached through the chip drivers' /proc files, one decimal number a file.
// Each run builds the register list from the two tables: the tuner's
// entries, then the demodulator's registers (its fields left out), in table
// order, so the tools walk the list as the tables order it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/diag/registers/register_tables.h"

namespace Morvane::Diag {

struct RegAddr {
    const char* m_name;
    uint32_t m_address;
};

// regAddr of the two tables; each ends at its entry without a name.
std::vector<RegAddr> BuildRegAddr(const RegisterEntry* stb6100, const RegisterEntry* stv0900);

// The register's file, by board path.
std::string RegisterFile(const RegAddr& entry);

// The low 8 bits of the file's number; 0xFF, after saying so on err, when the
// file cannot be opened or holds no number (then *ok turns false).
uint32_t dmdreadGet(const char* path, FILE* err, bool* ok);
// Writes the value as decimal text; false, after saying so on err, when the
// file cannot be opened or written.
bool dmdwritePut(const char* path, unsigned long value, FILE* err);

std::string DmdreadUsage(const char* program);
std::string DmdwriteUsage(const char* program);

// The tools after their gate, over a register list; the exit status.
int DmdreadRun(int argc, char** argv, const std::vector<RegAddr>& list, FILE* out, FILE* err);
int DmdwriteRun(int argc, char** argv, const std::vector<RegAddr>& list, FILE* out, FILE* err);

// The programs: the gate on the standard streams, then the run over the built-in tables.
int DmdreadMain(int argc, char** argv);
int DmdwriteMain(int argc, char** argv);

}  // namespace Morvane::Diag
