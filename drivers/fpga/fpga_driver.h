// FPGADriver: the base of every driver of an fpga module node (receive,
// transmit, and the interrupt and request drivers).
//
// It is at once the device half of a packet path and the loop's handler of
// the node's descriptor. It builds the node's path from three parameters
// ("device_path", "device_mode", "device_name"; "nx" names none, which keeps a
// fixed path given at construction), reopens the node when a reload changes
// one of them, and registers the open descriptor with the loop, non-blocking,
// for reading; write interest comes and goes with EnableTx and DisableTx.
// Every node call goes through the node seam taken at construction.
//
// FpgaDriverCommand is the console command of every such driver ("stats" and
// "params" over the driver's sets).
#pragma once

#include <cstddef>
#include <cstdint>

#include "drivers/fpga/fpga_node_seam.h"
#include "foundation/loop/event_loop.h"
#include "foundation/options/param_set.h"
#include "net/framework/devices.h"

class Group;
class Writable;

namespace Morvane {

class FPGADriver : public Devices::Driver, public FileDescriptorHandler {
  public:
    // Positions in the base parameter set.
    enum ParamIndex : int { kDevicePath = 0, kDeviceMode, kDeviceName, kMtu, kParamCount };

    static constexpr size_t kNodePathSize = 36;
    // The handler's read-only interest; with kEventWrite added while sending.
    static constexpr uint8_t kReadInterest = kEventRead | kEventException;
    static constexpr uint8_t kReadWriteInterest = kReadInterest | kEventWrite;

    // The node from the parameters.
    explicit FPGADriver(FpgaNodeSeam* nodes = DefaultFpgaNodes());
    // A fixed node path, kept while "device_name" stays "nx".
    explicit FPGADriver(const char* fixed_path, FpgaNodeSeam* nodes = DefaultFpgaNodes());
    ~FPGADriver() override;

    // Closes the node when a name parameter of the group differs from the
    // current one, loads the parameters (a missing key is its default) and
    // opens the node when it is closed. A null group stands for the defaults.
    virtual bool Reload(Group* group);
    // The hardware counters; nothing in the base.
    virtual void PrintStatistics(Writable* out);
    // The statistics console operation of "dma/stats": the command's words
    // and the manager's TDMA-upstream flag, which selects a transmit
    // driver's burst-time-plan counters. The base prints PrintStatistics.
    virtual void StatisticsCommand(Writable* out, int argc, const char* const argv[],
                                   bool tdma_upstream);
    // The set that "params" addresses besides the base set; the base set here.
    virtual ParamSet* GetParams();
    virtual ParamSet* GetStats();
    // The set-up after a subclass opened the node: non-blocking mode and loop
    // registration. False leaves the node closed.
    virtual bool Open();
    // "%s/%s-%s" of the three name parameters unless "device_name" is "nx".
    virtual const char* NodeName();
    virtual void OnReadable();
    // The node is writable: read interest only, in the base.
    virtual void DisableTx();

    // The loop's callbacks. What the node's readiness reported is spent once
    // the callback has served it.
    void read() override {
        OnReadable();
        m_nodes->Served(m_fd);
    }
    void write() override {
        DisableTx();
        m_nodes->Served(m_fd);
    }

    ParamSet& BaseParams() { return m_params; }
    bool IsOpen() const { return m_fd >= 0; }
    const char* NodePath() const { return m_node_path; }
    FpgaNodeSeam* Nodes() const { return m_nodes; }
    // Leaves the loop and closes the node; nothing when it is closed.
    virtual void CloseNode();

  protected:
    // Opens NodeName with the flags; on failure logs the open error and
    // answers -1. A path longer than the buffer fails the same way.
    int OpenNode(int flags);
    // The handler's name as constructed, before Open appends to it.
    void ResetHandlerName();
    // Writes a path into the node-path buffer; false (path cut, and refused
    // by OpenNode) when it does not fit.
    bool SetNodePath(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* ParamText(int i) const;

    FpgaNodeSeam* m_nodes;
    Value m_param_values[kParamCount];
    ParamSet m_params;
    ParamSet m_stats;
    char m_node_path[kNodePathSize] = {};
    bool m_node_path_cut = false;
};

// The console command of an fpga driver; the context is the FPGADriver.
int FpgaDriverCommand(void* context, Writable* out, int argc, const char* const argv[]);
inline constexpr const char* kFpgaTxCommandHelp = "FPGA Tx Driver";
inline constexpr const char* kFpgaRx1CommandHelp = "FPGA Rx1 Driver";
inline constexpr const char* kFpgaRx2CommandHelp = "FPGA Rx2 Driver";

// The "fpga" driver texts, in one place.
namespace FpgaTexts {
inline constexpr const char kOpenFailed[] = "Fatal Error - Could not open device \"%s\": %d %s\n";
inline constexpr const char kNonBlockingFailed[] =
    "Fatal Error - Could not set device to non-blocking mode: %s\n";
inline constexpr const char kAddHandlerFailed[] = "PS failed to add self to event loop\n";
inline constexpr const char kInvalidDriver[] = "Invalid FPGA control object\n";
inline constexpr const char kUsage[] = "Usage: stats|params\r\n";
}  // namespace FpgaTexts

}  // namespace Morvane
