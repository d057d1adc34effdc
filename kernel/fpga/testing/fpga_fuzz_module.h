// The fpga module of a fuzz target, loaded once. A load makes the whole /proc
// tree (over a thousand entries) and every ring, which would cost each input
// tens of milliseconds; so each input starts instead from what the load left,
// put back: the module's own variables, the register shadows, the backend's
// memory (allocations, bus memory, windows, PCI words), the simulated FPGA's
// registers, an empty log.
// Whatever else the target's inputs change, the target puts back itself.
// Blocks the module freed meanwhile come back, those it made go, once
// nothing shows that it lost one. Where the module's registries no longer
// stand as the load left them (an entry or a line made or given up, a file
// left open, work still pending), the module is loaded again instead, so
// every input starts from the same state either way.
#pragma once

extern "C" {
#include "kernel/fpga/fpga.h"
extern const struct kapi_module kapi_module_fpga;
// Where the fuzz build places the module's variables (fpga_fuzz_sections.h);
// absent elsewhere, where every input then loads the module again.
extern char __start_fpga_module_data[] __attribute__((weak));
extern char __stop_fpga_module_data[] __attribute__((weak));
extern char __start_fpga_module_bss[] __attribute__((weak));
extern char __stop_fpga_module_bss[] __attribute__((weak));
}

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/kapi_user.h"
#include "platform/kernel/pci_fpga_sim.h"

// Present when libFuzzer drives the target, absent in the corpus replay.
extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv,
                                   int (*callback)(const uint8_t* data, size_t size))
    __attribute__((weak));

namespace Morvane::Testing {

// For a target's LLVMFuzzerInitialize: libFuzzer runs an input that made
// more allocations than it freed twice more, for a leak check, and an input
// that makes a block (freed only at the next put-back) or reloads the module
// is such an input. The check finds nothing here, as the backend's
// registries hold every block the module makes; what the module loses, the
// put-back and each unload find.
inline void SkipLeakCheck(int* argc, char*** argv) {
    if (!LLVMFuzzerRunDriver) return;
    static std::vector<char*> args;
    static char flag[] = "-detect_leaks=0";
    args.assign(*argv, *argv + *argc);
    args.push_back(flag);
    args.push_back(nullptr);
    *argv = args.data();
    ++*argc;
}

class FpgaFuzzModule {
  public:
    using Params = std::vector<std::pair<std::string, int>>;

    // With a simulated PCI FPGA plugged in before the load, or without one;
    // after_load runs after every load, before the state is kept, and
    // before_unload undoes it.
    FpgaFuzzModule(Params params, bool with_fpga, std::function<void()> after_load = {},
                   std::function<void()> before_unload = {})
        : params_(std::move(params)),
          after_load_(std::move(after_load)),
          before_unload_(std::move(before_unload)) {
        Kapi::Reset();
        // The list would grow with every load again.
        Kapi::ListCountedCalls(false);
        Kapi::CheckPutBacks(CheckingStarts());
        if (with_fpga) fpga_ = std::make_unique<Kapi::PciFpga>();
        Load();
    }

    Kapi::PciFpga* Fpga() { return fpga_.get(); }
    const Params& LoadedWith() const { return params_; }

    // The module's variables as they stand, and put back: a module loaded in
    // another backend meanwhile used them.
    struct Variables {
        std::vector<char> data;
        std::vector<char> bss;
    };
    static bool HaveVariables() { return kHaveData; }
    static void KeepVariables(Variables* into) {
        into->data = Section(__start_fpga_module_data, __stop_fpga_module_data);
        into->bss = Section(__start_fpga_module_bss, __stop_fpga_module_bss);
    }
    static void PutVariables(const Variables& from) {
        Copy(from.data.data(), __start_fpga_module_data, from.data.size());
        Copy(from.bss.data(), __start_fpga_module_bss, from.bss.size());
    }

    // Before an input whose first bytes choose the load parameters: loaded
    // with other ones, the module is loaded again with these.
    void StartAgain(const Params& params) {
        if (params == params_) {
            StartAgain();
            return;
        }
        params_ = params;
        ++starts_;
        Reload();
    }

    // Before each input.
    void StartAgain() {
        // Now and then the module unloads after an input, which must leave
        // nothing behind.
        if (++starts_ % kStartsPerReload == 0 || !kHaveData || Kapi::UseCount() != use_count_ ||
            Kapi::TaskletsPending() != 0 || Kapi::IrqDepth() != 0 || !NothingLost() ||
            !Kapi::RestoreMemory(*memory_, true)) {
            Reload();
            return;
        }
        PutVariables(loaded_);
        for (const auto& [reg, shadow] : shadows_) reg->shadow = shadow;
        // The interrupt path's counters and 1 ms tick start again; what the
        // load enabled and hooked stays.
        fpga_isr_reset();
        fpga_isr_enabled = isr_enabled_;
        wake_up_time_in_ms = wake_up_time_;
        for (size_t i = 0; i < kHooks.size(); ++i) *kHooks[i] = hooks_[i];
        ms_timer_count = ms_timer_count_;
        ms_timer_tick = ms_timer_tick_;
        if (fpga_) fpga_->Restore(*fpga_saved_);
        Kapi::ClearLog();
        Kapi::ClearPciLog();
    }

    // With MRV_FUZZ_CHECK_START set, after the target's own putting back:
    // every /proc file must read as it did after the load. Too slow for
    // fuzzing; run over a corpus, it shows that nothing an input changes is
    // left for the next one to see.
    void CheckStart() {
        if (!CheckingStarts()) return;
        const std::string now = Texts("fpga");
        if (loaded_texts_.empty()) loaded_texts_ = now;
        if (now != loaded_texts_) {
            size_t at = 0;
            while (at < now.size() && at < loaded_texts_.size() && now[at] == loaded_texts_[at])
                ++at;
            const size_t line = loaded_texts_.rfind('\n', at);
            fprintf(stderr, "fpga fuzz module: differs from the load at: %.200s\n",
                    loaded_texts_.c_str() + (line == std::string::npos ? 0 : line + 1));
            Fail("an input's change was left for the next");
        }
    }

    // Unloads to nothing and loads again: for a step that reloads, and where
    // the state cannot be put back.
    void Reload() {
        if (before_unload_) before_unload_();
        Kapi::Unload(kapi_module_fpga);
        if (!Kapi::Leftovers().empty()) {
            fprintf(stderr, "fpga fuzz module: %s\n", Kapi::Leftovers().front().c_str());
            Fail("left behind at unload");
        }
        const bool with_fpga = fpga_ != nullptr;
        fpga_.reset();
        Kapi::Reset();
        Kapi::ListCountedCalls(false);
        if (with_fpga) fpga_ = std::make_unique<Kapi::PciFpga>();
        Load();
    }

    // Every register behind a field of the module's tables.
    static std::vector<common_reg*> Registers() {
        std::set<common_reg*> regs;
        for (const common_entry* table :
             {bert_table, misc_table, pci_table, atdma_tx_table, pci_brd_ctrl_table,
              dvbs2_rx1_table, scpc_rx1_table, scpc_be_table, scpc_tx_table, hdlc_table}) {
            for (const common_entry* e = table; e->conv.get || e->conv.put; ++e) {
                if (e->conv.get == proc_get_long || e->conv.get == proc_get_word ||
                    e->conv.get == proc_get_ncr_disable || e->conv.put == proc_put_long ||
                    e->conv.put == proc_put_word || e->conv.put == proc_put_ncr_disable)
                    regs.insert(static_cast<common_field*>(e->context)->reg);
            }
        }
        return std::vector<common_reg*>(regs.begin(), regs.end());
    }

  private:
    static bool CheckingStarts() {
        static const bool on = getenv("MRV_FUZZ_CHECK_START") != nullptr;
        return on;
    }

    // The put-back frees what the input made and gives back what it freed,
    // which would hide a block the module lost on the way: one the module's
    // variables no longer reach, which its unload would leave behind.
    static bool NothingLost() {
        if (!Kapi::MemoryChanged()) return true;
        const auto lost = Kapi::Unreachable(
            {{__start_fpga_module_data, size_t(__stop_fpga_module_data - __start_fpga_module_data)},
             {__start_fpga_module_bss, size_t(__stop_fpga_module_bss - __start_fpga_module_bss)}});
        if (lost.empty()) return true;
        fprintf(stderr, "fpga fuzz module: lost %s\n", lost.front().c_str());
        Fail("a block lost by the module");
        return false;
    }

    // Each readable file's path and text, in the tree's order.
    static std::string Texts(const std::string& dir) {
        std::string out;
        std::vector<Kapi::ProcNode> nodes;
        if (!Kapi::ProcList(dir, &nodes)) return out;
        for (const auto& node : nodes) {
            const std::string path = dir + "/" + node.name;
            if (node.directory) {
                out += Texts(path);
            } else if (node.mode & 0444) {
                std::string text;
                Kapi::ProcRead(path, &text);
                out += path + " " + text + "\n";
            }
        }
        return out;
    }

    static void Fail(const char* what) {
        fprintf(stderr, "fpga fuzz module: %s\n", what);
        abort();
    }

    // Word by word, past the sanitizer (the sections hold the redzones
    // between the variables too) and its coverage, which would only count
    // the copy. The sections are whole words.
#if defined(__clang__)
    __attribute__((no_sanitize("address", "coverage")))
#else
    __attribute__((no_sanitize("address")))
#endif
    static void
    Copy(const char* from, char* to, size_t size) {
        const volatile uint64_t* src = reinterpret_cast<const volatile uint64_t*>(from);
        volatile uint64_t* dst = reinterpret_cast<volatile uint64_t*>(to);
        for (size_t i = 0; i < size / 8; ++i) dst[i] = src[i];
    }

    static std::vector<char> Section(char* start, char* stop) {
        if ((stop - start) % 8 != 0) Fail("a section of the module's variables not whole words");
        std::vector<char> out(size_t(stop - start));
        Copy(start, out.data(), out.size());
        return out;
    }

    void Load() {
        if (Kapi::Load(kapi_module_fpga, params_) != 0) Fail("load");
        if (after_load_) after_load_();
        use_count_ = Kapi::UseCount();
        memory_ = Kapi::SaveMemory();
        if (kHaveData) KeepVariables(&loaded_);
        shadows_.clear();
        for (common_reg* reg : Registers()) shadows_.emplace_back(reg, reg->shadow);
        if (fpga_) fpga_saved_ = fpga_->Save();
        isr_enabled_ = fpga_isr_enabled;
        wake_up_time_ = wake_up_time_in_ms;
        for (size_t i = 0; i < kHooks.size(); ++i) hooks_[i] = *kHooks[i];
        ms_timer_count_ = ms_timer_count;
        ms_timer_tick_ = ms_timer_tick;
        Kapi::ClearLog();
        Kapi::ClearPciLog();
        loaded_texts_.clear();
    }

    static constexpr std::array<fpga_isr_hook**, 17> kHooks = {
        &fpga_isr_tx,       &fpga_isr_rx1,        &fpga_isr_rx2,
        &fpga_isr_btp,      &fpga_isr_tx_sof,     &fpga_isr_rx1_sof,
        &fpga_isr_rx2_sof,  &fpga_isr_btp_req,    &fpga_isr_freq_update_done,
        &fpga_isr_pointing, &fpga_isr_ms_timer,   &fpga_isr_btp_rx,
        &fpga_isr_fp_rx,    &fpga_isr_tx_1ms,     &fpga_isr_frame,
        &fpga_isr_btp_done, &fpga_isr_tdma_tx_sof};

    static constexpr uint64_t kStartsPerReload = 10000;
    static inline const bool kHaveData = __start_fpga_module_data && __start_fpga_module_bss;

    Params params_;
    uint64_t starts_ = 0;
    std::function<void()> after_load_;
    std::function<void()> before_unload_;
    std::unique_ptr<Kapi::PciFpga> fpga_;
    u32 isr_enabled_ = 0;
    int wake_up_time_ = 0;
    std::array<fpga_isr_hook*, kHooks.size()> hooks_{};
    u32 ms_timer_count_ = 0;
    u32 ms_timer_tick_ = 0;
    int use_count_ = 0;
    std::shared_ptr<const Kapi::MemoryContents> memory_;
    Variables loaded_;  // the module's variables as the load left them
    std::vector<std::pair<common_reg*, uint32_t>> shadows_;
    std::optional<Kapi::PciFpga::Saved> fpga_saved_;
    std::string loaded_texts_;  // taken at the first check after a load
};

// One module loaded for each choice of load parameters, each in a backend of
// its own, so that an input choosing other parameters than the last needs no
// reload either; the module's variables go with the backend. Where they
// cannot (no sections of their own) or once kCapacity choices are loaded,
// the least recently used module is loaded again with the new ones. Made
// with new and never destroyed: the backends hold the modules' memory to the
// end, where the leak check at exit finds it still reachable.
class FpgaFuzzModules {
  public:
    using Params = FpgaFuzzModule::Params;

    FpgaFuzzModules(bool with_fpga, std::function<void()> after_load = {},
                    std::function<void()> before_unload = {})
        : with_fpga_(with_fpga),
          after_load_(std::move(after_load)),
          before_unload_(std::move(before_unload)) {}

    // Before each input: the module loaded with these, started again.
    FpgaFuzzModule& StartAgain(const Params& params) {
        ++uses_;
        if (current_ && current_->module->LoadedWith() == params) {
            current_->used = uses_;
            current_->module->StartAgain();
            return *current_->module;
        }
        World* world = nullptr;
        for (auto& w : worlds_)
            if (w->module->LoadedWith() == params) world = w.get();
        const size_t capacity = FpgaFuzzModule::HaveVariables() ? kCapacity : 1;
        if (!world && worlds_.size() < capacity) {
            Leave();
            worlds_.push_back(std::make_unique<World>());
            world = worlds_.back().get();
            world->backend = Kapi::NewBackend();
            Kapi::UseBackend(world->backend);
            world->module =
                std::make_unique<FpgaFuzzModule>(params, with_fpga_, after_load_, before_unload_);
            current_ = world;
        } else {
            if (!world) {
                world = worlds_.front().get();
                for (auto& w : worlds_)
                    if (w->used < world->used) world = w.get();
            }
            Enter(world);
        }
        world->used = uses_;
        // Loads again where the parameters differ.
        world->module->StartAgain(params);
        return *world->module;
    }

  private:
    struct World {
        Kapi::Backend* backend = nullptr;
        std::unique_ptr<FpgaFuzzModule> module;
        FpgaFuzzModule::Variables left;  // as the last input left them
        uint64_t used = 0;
    };

    void Leave() {
        if (current_) FpgaFuzzModule::KeepVariables(&current_->left);
    }

    void Enter(World* world) {
        if (world == current_) return;
        Leave();
        Kapi::UseBackend(world->backend);
        FpgaFuzzModule::PutVariables(world->left);
        current_ = world;
    }

    // Room for every choice a target offers (the TDMA transmit target's 136,
    // some 6 MB each), well inside libFuzzer's memory limit.
    static constexpr size_t kCapacity = 144;

    bool with_fpga_;
    std::function<void()> after_load_;
    std::function<void()> before_unload_;
    std::vector<std::unique_ptr<World>> worlds_;
    World* current_ = nullptr;
    uint64_t uses_ = 0;
};

}  // namespace Morvane::Testing
