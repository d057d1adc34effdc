// Arbitrary sequences of what the stack does to the pull engine: reloads of
// VR groups and engine keys, slots pulled with arbitrary descriptors or none,
// buffers pushed down (outside and inside pulls), traffic per VR above,
// control messages armed, ticks, the time plan's calls and console lines.
//
// Each step is one byte (its low 4 bits choose the operation) and the bytes
// it reads. After every step each layer must sit in the all-list and in
// exactly one of the active and idle lists, and the table must name it; the
// push-down queue stays within its bound. At the end everything is released
// and every buffer must be back in the pool exactly once.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "qos/pull/pull_engine.h"
#include "qos/testing/distributor_support.h"
#include "qos/testing/scripted_requester.h"

namespace {

using namespace Morvane;
using Morvane::Testing::FuzzReader;
using QoS::PullEngine;
using QoS::PullLayer;

// A trap ends the process at the failed condition, with or without NDEBUG, so the fuzzer keeps the
// input that led there.
void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Per VR a queue of buffer sizes; may push down from inside its pull.
class Above : public Protocol {
  public:
    Above() : Protocol(string("fuzz above")) {}
    MssgBuf* PullDown(void* context) override {
        Check(context != nullptr);
        // The VR comes from the engine's copy of the context, which under sharing or tree control
        // can differ from the VR the slot named.
        const uint32_t vr = LoadBe16(static_cast<const uint8_t*>(context) + 3);
        if (m_pushInside && m_engine) {
            // The flag is cleared before the push, so at most one buffer goes down from inside,
            // however many VRs the slot goes on to try.
            m_pushInside = false;
            MssgBuf* inside = Testing::BufferOf(Testing::Bytes(16, 3), 64, "inside");
            // A refused push leaves the buffer here; without this release the count at the end of
            // the run would not balance.
            if (!m_engine->PushDown(inside)) MssgBuf::Release(inside, "fuzz");
        }
        // A lookup with find adds no map entry for a VR that has no queue, unlike the subscript
        // operator.
        auto found = m_queues.find(vr);
        if (found == m_queues.end() || found->second.empty()) return nullptr;
        const uint32_t size = found->second.front();
        found->second.pop_front();
        return Testing::BufferOf(Testing::Bytes(size, 1), 64, "above");
    }
    std::map<uint32_t, std::deque<uint32_t>> m_queues;
    PullEngine* m_engine = nullptr;
    bool m_pushInside = false;
};

// Takes what is pushed down, or refuses every other one.
class Below : public Protocol {
  public:
    Below() : Protocol(string("fuzz below")) {}
    bool PushDown(MssgBuf* buffer) override {
        // A buffer that already went back to the pool must not travel further down.
        Check(buffer->m_free == 0);
        // The count moves only while refusing is on: the first buffer is refused, the second
        // taken, the third refused. A refused one is left alone, since it still belongs to the
        // engine's caller.
        if (m_refuse && (++m_count & 1)) return false;
        MssgBuf::Release(buffer, "fuzz below");
        return true;
    }
    bool m_refuse = false;
    uint32_t m_count = 0;
};

// Walks the all-list and looks each layer up in the table and in both state lists by linear
// search. It reads through the public getters only, so it can run after any step without
// disturbing the engine.
void CheckLists(PullEngine& engine) {
    uint32_t active = 0, idle = 0;
    for (auto* node = engine.GetAllLayers().First(); node;
         node = engine.GetAllLayers().Next(node)) {
        PullLayer* layer = node->m_value;
        Check(engine.FindLayer(layer->GetVr()) == layer);
        const bool in_active = [&] {
            for (auto* n = engine.GetActiveLayers().First(); n;
                 n = engine.GetActiveLayers().Next(n))
                if (n->m_value == layer) return true;
            return false;
        }();
        const bool in_idle = [&] {
            for (auto* n = engine.GetIdleLayers().First(); n; n = engine.GetIdleLayers().Next(n))
                if (n->m_value == layer) return true;
            return false;
        }();
        // Unequal means in exactly one list; a layer found in both or in neither stops the run.
        Check(in_active != in_idle);
        active += in_active;
        idle += in_idle;
    }
    // The walk above stops at the first match and starts from the all-list, so it cannot see a
    // layer listed twice or a node whose layer has left the all-list. Comparing the totals catches
    // both.
    Check(active == engine.GetActiveLayers().Count());
    Check(idle == engine.GetIdleLayers().Count());
    Check(engine.GetPushDownQueue().Count() <= PullEngine::kMaxPushDownDepth);
}

// Builds an options text from input bytes. The values run past the sensible ranges on purpose, so
// that a reload also meets settings it has to correct or reject.
std::string ReloadText(FuzzReader& in) {
    const uint8_t keys = in.Byte();
    std::string text = "[PULL_ENGINE]\n";
    text += "local_qos_control = " + std::to_string(keys & 1) + "\n";
    text += "pushdown_restricted = " + std::to_string((keys >> 1) & 1) + "\n";
    text += "cross_share_enabled = " + std::to_string((keys >> 2) & 1) + "\n";
    // Runs from -8 to 247, so zero and negative try counts occur too.
    text += "max_num_share_try = " + std::to_string(static_cast<int>(in.Byte()) - 8) + "\n";
    text += "demand_request_vrid = " + std::to_string(in.Byte()) + "\n";
    // Factor 0 is included; it would give a timer period of zero if the engine did not hold it to
    // a minimum.
    text += "flush_frame_factor = " + std::to_string(in.Byte() % 8) + "\n";
    const uint8_t groups = in.Byte() % 8;
    for (uint8_t g = 0; g < groups; ++g) {
        // Shape 0xFF leaves the VR key out, which makes the reload fail at this group with the
        // earlier groups already applied. 0xFE gives a VR from 300 to 555, which the 256-entry
        // table cannot hold.
        const uint8_t shape = in.Byte();
        text += "[UPSTREAM_VR_" + std::to_string(g) + "]\n";
        if (shape != 0xFF) {
            // Now and then a VR beyond the table.
            const uint32_t vr = shape == 0xFE ? 300 + in.Byte() : in.Byte();
            text += "virtual_remote_id = " + std::to_string(vr) + "\n";
        }
        // One byte sets three keys and decides which optional ones follow. With 0x1B the layer is
        // mesh, is devoted to inroute 1, takes part in sharing and gets a max_bps read from the
        // next byte.
        const uint8_t flags = in.Byte();
        text += "is_mesh = " + std::to_string(flags & 1) + "\n";
        text += "devoted_inroute_id = " + std::to_string((flags >> 1) & 3) + "\n";
        text += "cross_share_enable = " + std::to_string((flags >> 3) & 1) + "\n";
        // Zero is a possible rate here and means a limit that earns no credit, not the absence of
        // a limit.
        if (flags & 0x10) text += "max_bps = " + std::to_string(in.Byte() * 400) + "\n";
        if (flags & 0x20) text += "cir_bps = " + std::to_string(in.Byte() * 400) + "\n";
        if (flags & 0x40) text += "priority = " + std::to_string(in.Byte() % 4) + "\n";
    }
    return text;
}

void RunConsole(PullEngine& engine, FuzzReader& in) {
    static const char* const kWords[] = {"vr",        "*",      "300",           "0",     "1",
                                         "stats",     "params", "status",        "reset", "opmgr",
                                         "requester", "list",   "trace",         "show",  "gstatus",
                                         "alloc",     "->",     "PullLayer_VR1", "x"};
    constexpr size_t kCount = sizeof kWords / sizeof kWords[0];
    // Between 0 and 4 words, so the empty command line is tried as well; only the first n entries
    // of the array are filled.
    const uint8_t n = in.Byte() % 5;
    const char* words[5];
    for (uint8_t i = 0; i < n; ++i) words[i] = kWords[in.Byte() % kCount];
    Testing::RecordingWritable out;
    engine.Console(&out, n, words);
    // The session leaves every channel it joined when it goes.
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The function runs once per input in the same process, so the trace and pool hooks are
    // installed on the first call only.
    static bool once = [] {
        Testing::SilenceTraces();
        Testing::WatchPoolComplaints();
        return true;
    }();
    (void)once;
    ManualClock clock;
    SetClock(&clock);
    // Counted before the block opens and compared after it closes, so that the destructors of the
    // engine, the manager and the rest have run by then.
    const uint32_t before = Testing::Outstanding();
    {
        // Timers and manager are declared before the engine, which therefore goes first and can
        // still reach both from its destructor.
        Testing::TestTimerManager timers;
        Testing::RecordingManager manager;
        Testing::ScriptedRequester requester("FUZZ", &manager, 0xA0);
        manager.AddRequester(&requester);
        PullEngine engine(&manager);
        Above above;
        Below below;
        above.m_engine = &engine;
        engine.Timer::Periodic::SetManager(&timers);
        engine.SetUpper(&above);
        engine.SetLower(&below);
        engine.SetDefaultVR(0);
        // Options of earlier reloads are kept until the block ends, so any pointer into them stays
        // valid through the steps.
        std::vector<std::unique_ptr<Options>> options;
        FuzzReader in{data, size};
        uint32_t now = 0;
        // The step limit bounds the time one long input can take.
        for (int step = 0; step < 400 && !in.Empty(); ++step) {
            const uint8_t op = in.Byte();
            // The upper four bits are switches whose meaning depends on the operation.
            switch (op & 0x0F) {
                case 0: {
                    options.push_back(Testing::OptionsOf(ReloadText(in)));
                    // The last argument names the group for the engine's own unit. No text built
                    // here has an UPSTREAM_PR_QOS group, so only with bit 0x10 can the engine take
                    // limits, and then it takes those of the first VR group.
                    engine.Reload(options.back().get(), "UPSTREAM_VR",
                                  (op & 0x10) ? "UPSTREAM_VR_0" : "UPSTREAM_PR_QOS");
                    break;
                }
                case 1:
                case 2: {
                    uint8_t descriptor[9];
                    for (uint8_t& b : descriptor) b = in.Byte();
                    // If the slot ends before the layer above is asked, the flag stays set and a
                    // later pull without a descriptor can still use it.
                    above.m_pushInside = (op & 0x10) != 0;
                    MssgBuf* got = engine.PullDown(descriptor);
                    if (got) {
                        // A pulled buffer belongs to the caller, so it must be live and linked in
                        // no queue before it is released.
                        Check(got->m_free == 0 && got->m_queue == nullptr);
                        MssgBuf::Release(got, "fuzz");
                    }
                    break;
                }
                case 3: {
                    MssgBuf* got = engine.PullDown(nullptr);
                    if (got) MssgBuf::Release(got, "fuzz");
                    break;
                }
                case 4: {
                    const uint32_t length = 1 + in.Byte() * 4;
                    MssgBuf* buffer = Testing::BufferOf(Testing::Bytes(length, 2), 64, "pushed");
                    if (op & 0x10) buffer->m_flags |= PullEngine::kFlagForceToGo;
                    // The setting outlasts this step, so a push made inside a later pull can be
                    // refused as well.
                    below.m_refuse = (op & 0x20) != 0;
                    if (!engine.PushDown(buffer)) {
                        // Had the engine kept a link to a refused buffer, the release below would
                        // give back one that is still queued.
                        Check(buffer->m_free == 0 && buffer->m_queue == nullptr);
                        MssgBuf::Release(buffer, "fuzz");
                    }
                    break;
                }
                case 5: {
                    // Traffic, the default VR, the free VR and layer removal all draw from VRs 0
                    // to 11, so they meet often.
                    const uint32_t vr = in.Byte() % 12;
                    const uint32_t count = 1 + (op >> 4);
                    for (uint32_t i = 0; i < count; ++i) {
                        above.m_queues[vr].push_back(1 + in.Byte() * 5);
                    }
                    break;
                }
                case 6: {
                    const uint32_t length = 1 + in.Word() % 2000;
                    requester.Script(length, (op & 0x10) ? Testing::ScriptedRequester::Then::kActive
                                                         : Testing::ScriptedRequester::Then::kStop);
                    if (op & 0x20) {
                        requester.SetOpportunistic();
                    } else {
                        requester.SetActive();
                    }
                    manager.SetLargeMessageSupported((op & 0x40) != 0);
                    break;
                }
                case 7: {
                    // Time grows by 0 to 65535 ms, so ticks can coincide or lie far apart but do
                    // not run backwards.
                    now += in.Word();
                    clock.AdvanceMs(0);
                    engine.OnTimeout(now);
                    break;
                }
                case 8:
                    engine.SetFreeVR(in.Byte() % 12);
                    break;
                case 9:
                    engine.SetDefaultVR(in.Byte() % 12);
                    break;
                case 10:
                    engine.SetShareDisabledByTimeplan((op & 0x10) != 0);
                    // Nothing in this loop turns forced control off again.
                    if (op & 0x20) engine.ForceLocalQosControl();
                    break;
                case 11:
                    // Slot size 0 and frame length 0 are both within range.
                    engine.SetSlotSize(in.Word() % 2000);
                    engine.SetFrameLength(in.Byte());
                    break;
                case 12:
                    engine.ActivateVR(in.Word());
                    break;
                case 13:
                    // For a VR without a layer the lookup gives null, so removal is called with
                    // null too.
                    engine.RemoveLayer(engine.FindLayer(in.Byte() % 12));
                    break;
                case 14:
                    RunConsole(engine, in);
                    break;
                default: {
                    bool feather = false;
                    uint32_t rt = 0;
                    engine.GetDemand(static_cast<uint16_t>(in.Word()), &feather, &rt, nullptr);
                    break;
                }
            }
            // Checking after every step stops the run at the operation that broke the lists, not
            // at some later one.
            CheckLists(engine);
        }
        // What the requester's fill handed the manager waits in its queues.
        while (MssgBuf* got = manager.PullActive()) MssgBuf::Release(got, "fuzz");
        while (MssgBuf* got = manager.PullOpportunistic()) MssgBuf::Release(got, "fuzz");
    }
    Check(Testing::Outstanding() == before);
    // A buffer released twice and another one lost could balance in the count; the pool's own
    // complaints are checked for that reason.
    Check(!Testing::PoolComplained());
    // The tick source still points at the local clock and has to be reset before that goes out of
    // scope.
    ResetTickDefaults();
    return 0;
}
