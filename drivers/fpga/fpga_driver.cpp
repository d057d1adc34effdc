#include "drivers/fpga/fpga_driver.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/core/trace.h"
#include "foundation/options/group.h"

namespace Morvane {

namespace {

constexpr const char kHandlerName[] = "fpga-driver";

const ParamDef kFpgaDriverParams[FPGADriver::kParamCount] = {
    {"device_path", Value("/dev")},
    {"device_mode", Value("fpga")},
    {"device_name", Value("nx")},
    {"mtu", Value(int32_t{1560})},
};

bool IsWord(const char* text, const char* word) {
    return text != nullptr && std::strcmp(text, word) == 0;
}

}  // namespace

FPGADriver::FPGADriver(FpgaNodeSeam* nodes)
    : FileDescriptorHandler(Morvane::string(kHandlerName), -1, nullptr, kReadInterest),
      m_nodes(nodes),
      m_params(kParamCount, m_param_values, kFpgaDriverParams) {
    m_params.ResetToDefaults();
}

FPGADriver::FPGADriver(const char* fixed_path, FpgaNodeSeam* nodes) : FPGADriver(nodes) {
    SetNodePath("%s", fixed_path != nullptr ? fixed_path : "");
}

FPGADriver::~FPGADriver() { FPGADriver::CloseNode(); }

bool FPGADriver::Reload(Group* group) {
    if (IsOpen()) {
        for (int i : {kDevicePath, kDeviceMode, kDeviceName}) {
            if (m_params.Differs(i, group)) {
                CloseNode();
                break;
            }
        }
    }
    m_params.ResetToDefaults();
    if (group != nullptr) m_params.Load(group);
    if (IsOpen()) return true;
    return Open();
}

void FPGADriver::PrintStatistics(Writable*) {}

void FPGADriver::StatisticsCommand(Writable* out, int, const char* const[], bool) {
    PrintStatistics(out);
}

ParamSet* FPGADriver::GetParams() { return &m_params; }

ParamSet* FPGADriver::GetStats() { return &m_stats; }

bool FPGADriver::Open() {
    m_name.Append(": ");
    m_name.Append(NodeName());
    if (m_fd >= 0 && fcntl(m_fd, F_SETFL, O_NONBLOCK) != 0) {
        TraceLevelPrintf(0, FpgaTexts::kNonBlockingFailed, m_node_path);
        CloseNode();
        return false;
    }
    if (m_event_loop == nullptr || !m_event_loop->AddHandler(this)) {
        TraceLevelPrintf(0, FpgaTexts::kAddHandlerFailed);
        CloseNode();
        return false;
    }
    return true;
}

const char* FPGADriver::NodeName() {
    if (!IsWord(ParamText(kDeviceName), "nx")) {
        SetNodePath("%s/%s-%s", ParamText(kDevicePath), ParamText(kDeviceMode),
                    ParamText(kDeviceName));
    }
    return m_node_path;
}

void FPGADriver::OnReadable() {}

void FPGADriver::DisableTx() { SetEvents(kReadInterest); }

void FPGADriver::CloseNode() {
    if (m_fd < 0) return;
    if (m_event_loop != nullptr && EventLoop::IsRegistered(m_event_loop)) {
        m_event_loop->RemoveHandler(this);
    }
    m_nodes->Close(m_fd);
    m_fd = -1;
}

int FPGADriver::OpenNode(int flags) {
    const char* path = NodeName();
    int fd = -1;
    if (m_node_path_cut) {
        errno = ENAMETOOLONG;
    } else {
        fd = m_nodes->Open(path, flags);
    }
    if (fd < 0) {
        const int error = errno;
        TraceLevelPrintf(0, FpgaTexts::kOpenFailed, path, error, strerror(error));
        return -1;
    }
    m_fd = fd;
    return fd;
}

void FPGADriver::ResetHandlerName() { m_name = Morvane::string(kHandlerName); }

bool FPGADriver::SetNodePath(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(m_node_path, sizeof(m_node_path), format, args);
    va_end(args);
    m_node_path_cut = n < 0 || static_cast<size_t>(n) >= sizeof(m_node_path);
    return !m_node_path_cut;
}

const char* FPGADriver::ParamText(int i) const {
    const char* text = m_params.GetValue(i).AsString();
    return text != nullptr ? text : "";
}

int FpgaDriverCommand(void* context, Writable* out, int argc, const char* const argv[]) {
    auto* driver = static_cast<FPGADriver*>(context);
    if (driver == nullptr) {
        out->Printf("%s", FpgaTexts::kInvalidDriver);
        return 0;
    }
    // The words after the command's own.
    const int n = argc > 1 && argv != nullptr ? argc - 1 : 0;
    const char* const* words = argv != nullptr ? argv + 1 : nullptr;
    if (n == 0 || (!IsWord(words[0], "stats") && !IsWord(words[0], "params"))) {
        out->Printf("%s", FpgaTexts::kUsage);
        return 0;
    }
    if (IsWord(words[0], "stats")) {
        driver->GetStats()->HandleCommand(out, n - 1, words + 1);
        return 0;
    }
    ParamSet& base = driver->BaseParams();
    ParamSet* own = driver->GetParams();
    if (n == 1 || (n == 2 && IsWord(words[1], "show")) || IsWord(words[1], "reset")) {
        base.HandleCommand(out, n - 1, words + 1);
        own->HandleCommand(out, n - 1, words + 1);
        return 0;
    }
    // With a fourth word the third is the key: a base key goes to the base set.
    if (n >= 4 && base.FindIndex(words[2]) >= 0) {
        base.HandleCommand(out, n - 1, words + 1);
        return 0;
    }
    own->HandleCommand(out, n - 1, words + 1);
    return 0;
}

}  // namespace Morvane
