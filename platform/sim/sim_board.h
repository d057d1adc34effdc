// The simulated board: a directory that stands in for the board's file tree.
//
// A root holds the board record under /proc/board_info, the register fields
// with their reset values, the device nodes that serve as plain files (the
// millisecond counter's, whose requests sim_ms_timer.h answers), links to the
// host's own /proc counters, the default option file and stub programs for
// the system commands, each of which logs its board path and quoted arguments
// as one line in the root and exits 0 (or with the code a test leaves for it).
// Point MORVANE_SYSROOT at the root and every SysPath lands in it. Stands on
// foundation alone, so any area's tests may build roots with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Morvane::Sim {

struct BoardModel {
    int m_number;
    const char* m_name;  // the family's name
    int m_family;        // 1 Yltra, 4 Kelvra, 6 Vorna
};

// The models a root can be made for: one per family with a modem controller.
const std::vector<BoardModel>& Models();
// Null for a model not in the table.
const BoardModel* FindModel(int number);

// One file of a root: the models that have it (empty: all), its board path
// and its contents at reset. Each device area adds its fields here.
struct SimFile {
    std::vector<int> m_models;
    std::string m_path;
    std::string m_value;
};
// The model whose board layout the fpga module has (the Kelvra board's): its
// root's /proc/fpga is the module's own tree (sim_fpga_tree.h) and nothing
// else, with the values the device areas give. The Yltra and Vorna boards'
// FPGA trees are their own, which no module here makes: their roots' files
// there are written out by each device area.
inline constexpr int kModuleBoardModel = 133;

// The files of one model, serial number filled in.
std::vector<SimFile> FilesOf(int model, uint32_t serial);
// The model's /proc/fpga paths that are no file of the module: none on the
// module's board, the whole tree on the others.
std::vector<std::string> BoardOwnFpgaFiles(int model);

// The stub programs, by board path.
const std::vector<std::string>& StubPrograms();
// The log of stub calls inside a root, by board path.
inline constexpr const char kStubLog[] = "/var/log/simboard/calls.log";
// A file holding a decimal exit code for the stub `name` (its base name).
std::string StubExitCodePath(const std::string& name);
// The file where the descriptor-listing stub `name` (its base name) writes the
// descriptors it was started with, as "ls -ln /proc/self/fd" shows them.
std::string StubDescriptorsPath(const std::string& name);

// A root's own corporate certificate (PEM), by board path: under a simulated
// root it takes the place of the built-in one in the start-up self-test.
inline constexpr const char kSimCorporateCertPath[] = "/var/lib/simboard/corporate_cert.pem";

// The receive soft processor's programming device (a plain file: what the
// image decompressor writes lands in it) and the folder of the outbound
// switches: rx1 and rx2 each read 1 while that path's outbound carries traffic.
inline constexpr const char kSimNiosProg[] = "/dev/nios_prog";
inline constexpr const char kSimOutboundDir[] = "/var/lib/simboard/outbound/";

// Host files the root links to, by board path.
const std::vector<std::string>& HostLinks();

// Writes into the root (an absolute directory made by CreateRoot) the stub of
// the board path, as CreateRoot writes those of StubPrograms.
bool AddStubProgram(const std::string& root, const std::string& board_path, std::string* error);
// The same stub, which also lists the descriptors it was started with into
// StubDescriptorsPath of its base name (replaced on each call): a test sees
// what the program lets a child inherit.
bool AddDescriptorListingStub(const std::string& root, const std::string& board_path,
                              std::string* error);

// Adds /dev/mem to the root (an absolute directory made by CreateRoot) as a
// sparse file of 4 GiB, all zeros, nothing written: the program maps its
// pages at their physical addresses as on the board, and a test sets the
// bits of a register in the file. Kept out of the default roots.
inline constexpr uint64_t kSimPhysicalMemorySize = 1ull << 32;
bool AddPhysicalMemory(const std::string& root, std::string* error);

// Creates (or replaces) the root for the model. False with a reason for a
// model that is not a remote model here, a directory that cannot be made, or
// a directory name a stub could not quote safely.
bool CreateRoot(const std::string& directory, int model, uint32_t serial, std::string* error);

}  // namespace Morvane::Sim

namespace Morvane::Sim {

// Makes the root of a named profile in directory: false with a reason. The
// profiles (their keys, signed packages and passwords) stand above this
// library, so the tool's program passes them in.
// netns: the root of a run whose LAN port is a real interface in a network
// namespace (--netns).
using ProfileMaker = bool (*)(const std::string& directory, const std::string& profile,
                              int console_port, int tls_port, int udp_port, uint32_t serial,
                              std::string* error, bool netns);
// The console port a profile's root listens on unless told otherwise.
inline constexpr int kDefaultConsolePort = 2323;
// The port of the NMS link's TLS server on a root whose role serves one.
inline constexpr int kDefaultTlsPort = 2494;
// The port of the UDP query responder on a root whose role opens one.
inline constexpr int kDefaultUdpPort = 1492;

// The simboard tool: "create --model N [--serial S] DIR" or, with a profile
// maker, "create --profile P [--serial S] [--console-port N] [--tls-port N]
// [--udp-port N] [--netns] DIR". Writes what it has to say to out and returns the exit code.
int SimboardMain(int argc, const char* const argv[], std::string& out,
                 ProfileMaker profiles = nullptr);

}  // namespace Morvane::Sim
