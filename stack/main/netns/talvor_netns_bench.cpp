// What the modem costs on the road from a LAN host to the hub's network: TCP
// goodput from the LAN host's namespace to the hub's, as a share of the
// inbound capacity the simulated hub grants (traffic timeslots x burst
// payload per frame) and of the part of it that a TCP transfer's payload can
// fill, and the round-trip time of a ping, through the normal profile's
// remote run by scripts/run-talvor with NETNS=1; beside them the same two
// measures between two namespaces joined by a plain veth pair. Each
// benchmark runs once: a run takes its 10 s of traffic.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "dbenums/db_enum.h"
#include "platform/hub/sim_hub.h"
#include "platform/profiles/sim_profiles.h"
#include "rx/inroute_burst_params.h"
#include "stack/main/netns/netns_run.h"

namespace {

using Morvane::Testing::NetnsRun;
using Morvane::Testing::Shell;
using Morvane::Testing::ShellResult;

constexpr int kBoundMs = 20000;
constexpr int kSeconds = 10;
// The LAN host's full-sized segment: a 1500-byte packet carrying 1448 bytes,
// past 20 bytes of IP header, 20 of TCP header and 12 of its timestamp option.
constexpr double kLanPacket = 1500;
constexpr double kLanSegmentPayload = 1448;

// The share of a burst's payload bytes that a stream of full-sized packets can
// fill with TCP payload. Of each burst, the demand word (the burst's payload
// less the pull engine's frame) and the link and OOB headers
// (DistributorPayloadOf) carry none; the chopper spends a 2-byte header on
// every slot a packet fills and a 4-byte one on the piece that shares a slot
// with the next packet; the packet itself spends its IP and TCP headers.
double PayloadShareOfBurst(int burst_payload) {
    const double slot = Morvane::DistributorPayloadOf(static_cast<uint32_t>(
        Morvane::InrouteBurstPayloadOf(static_cast<uint32_t>(burst_payload), false).m_fp));
    if (slot <= 0 || burst_payload <= 0) return 0;
    const double chopped = kLanPacket + 2 * (kLanPacket / slot) + 4;
    return slot / burst_payload * (kLanSegmentPayload / chopped);
}

// Why this machine cannot run the namespaces, or "".
std::string Missing() {
    if (getuid() != 0) return "needs root for ip netns";
    for (const char* program : {"ip", "socat", "udhcpc", "iperf3", "dnsmasq", "ping", "ethtool"})
        if (Shell(std::string("command -v ") + program + " >/dev/null", kBoundMs).m_code != 0)
            return std::string(program) + " is missing (scripts/install-deps --bench)";
    return "";
}

// The number after key in iperf3's JSON summary of what the server received.
double ReceivedBitsPerSecond(const std::string& json) {
    const size_t sum = json.find("\"sum_received\"");
    if (sum == std::string::npos) return 0;
    const size_t key = json.find("\"bits_per_second\":", sum);
    return key == std::string::npos ? 0 : std::atof(json.c_str() + key + 18);
}

// The average of ping's "rtt min/avg/max/mdev = a/b/c/d ms" in ms, or 0.
double AverageRtt(const std::string& shown) {
    const size_t at = shown.find(" = ");
    const size_t slash = shown.find('/', at == std::string::npos ? 0 : at);
    return at == std::string::npos || slash == std::string::npos
               ? 0
               : std::atof(shown.c_str() + slash + 1);
}

void Report(benchmark::State& state, double bits, double rtt_ms) {
    state.counters["goodput_bytes_per_s"] = bits / 8;
    state.counters["rtt_ms"] = rtt_ms;
}

// Through the remote: the run's LAN host leased, the hub network's iperf3
// server on its accelerated port (5201, spoofed) or its unaccelerated one,
// full-sized segments. meets_target is 1 when the goodput reaches the share
// of what the grant's payload can carry that the case aims at (0.95 spoofed,
// 0.9 plain); load_1min is the machine's load as the transfer ended.
void BM_LanToHubThroughTheModem(benchmark::State& state, int port, double target) {
    const std::string missing = Missing();
    if (!missing.empty()) {
        state.SkipWithError(missing.c_str());
        return;
    }
    for (auto _ : state) {
        NetnsRun run;
        std::string error;
        if (!run.Start("normal", &error) ||
            !run.Script().WaitFor("In network state change \n", 60000)) {
            state.SkipWithError(("the run did not start: " + error).c_str());
            return;
        }
        if (Shell(run.LeaseCommand(), kBoundMs).m_code != 0) {
            state.SkipWithError("no lease");
            return;
        }
        // The link session opens some seconds after the entry: until a
        // ping is answered, each waiting its own bounded second.
        for (int tries = 0; tries < 20; ++tries)
            if (Shell(run.LanPrefix() + "ping -n -c 1 -W 1 10.78.0.1", kBoundMs).m_code == 0) break;
        Morvane::Sim::HubSettings hub;
        if (!Morvane::Sim::LoadHubSettings(run.Root() + Morvane::Sim::kSimHubFile, &hub, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const int payload = GetFecPayloadBytes(static_cast<EFecBlockSize>(hub.m_block_size));
        const double grant = double(hub.m_traffic_slots) * payload * 1000.0 / hub.m_frame_ms;
        const double ceiling = grant * PayloadShareOfBurst(payload);
        const ShellResult iperf =
            Shell(run.LanPrefix() + "iperf3 -J -c 10.78.0.1 -p " + std::to_string(port) + " -t " +
                      std::to_string(kSeconds),
                  (kSeconds + 30) * 1000);
        double load[1] = {0};
        getloadavg(load, 1);
        const ShellResult ping =
            Shell(run.LanPrefix() + "ping -n -q -c 20 -i 0.2 10.78.0.1", kBoundMs * 2);
        const double bits = ReceivedBitsPerSecond(iperf.m_output);
        Report(state, bits, AverageRtt(ping.m_output));
        state.counters["grant_bytes_per_s"] = grant;
        state.counters["goodput_of_grant"] = bits / 8 / grant;
        state.counters["ceiling_of_grant"] = ceiling / grant;
        state.counters["goodput_of_ceiling"] = bits / 8 / ceiling;
        state.counters["target_of_ceiling"] = target;
        state.counters["meets_target"] = bits / 8 / ceiling >= target ? 1 : 0;
        state.counters["frame_ms"] = hub.m_frame_ms;
        state.counters["load_1min"] = load[0];
        if (bits == 0) state.SkipWithError(("iperf3 gave no figure: " + iperf.m_output).c_str());
        run.Stop();
    }
}
// Of the grant, Release build (machine load): in segments of one burst, 0.844
// spoofed (3.9) and 0.327 plain (3.1); full-sized, before the spoofer's
// goodput mends and with the unaccelerated level's default queue, 0.902-0.915
// spoofed (3.3-5.4) and 0.643-0.769 plain (4.1-5.3); full-sized now, its
// queue sized to the grant, 0.929 spoofed (5.0, 5.5, 9.3) and 0.894-0.897
// plain (5.1, 5.5), 0.774-0.898 on a busier machine (8.8-9.0). The ceiling is
// 0.936 of the grant (docs/performance.md).
BENCHMARK_CAPTURE(BM_LanToHubThroughTheModem, accelerated, 5201, 0.95)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LanToHubThroughTheModem, unaccelerated, Morvane::Sim::kSimUnacceleratedPort,
                  0.9)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Two namespaces of this process's own joined by a veth pair, the same
// clients on them.
void BM_LanToHubOverAPlainVeth(benchmark::State& state) {
    const std::string missing = Missing();
    if (!missing.empty()) {
        state.SkipWithError(missing.c_str());
        return;
    }
    const std::string a = "mrvb" + std::to_string(getpid()) + "-lan";
    const std::string b = "mrvb" + std::to_string(getpid()) + "-hub";
    const std::string make = "set -e; ip netns add " + a + "; ip netns add " + b + "; ip -n " + a +
                             " link add lan0 type veth peer name hub0 netns " + b + "; ip -n " + a +
                             " addr add 10.78.0.2/24 dev lan0; ip -n " + b +
                             " addr add 10.78.0.1/24 dev hub0; ip -n " + a +
                             " link set lan0 up; ip -n " + b + " link set hub0 up; ip -n " + a +
                             " link set lo up; ip -n " + b + " link set lo up";
    const std::string remove =
        "ip netns del " + a + " 2>/dev/null; ip netns del " + b + " 2>/dev/null; true";
    for (auto _ : state) {
        if (Shell(make, kBoundMs).m_code != 0) {
            Shell(remove, kBoundMs);
            state.SkipWithError("cannot make the two namespaces");
            return;
        }
        Morvane::Testing::ChildProcess server;
        server.Start({"ip", "netns", "exec", b, "iperf3", "-s", "-1", "-B", "10.78.0.1"});
        server.WaitFor("Server listening", kBoundMs);
        const ShellResult iperf =
            Shell("ip netns exec " + a + " iperf3 -J -c 10.78.0.1 -t " + std::to_string(kSeconds),
                  (kSeconds + 30) * 1000);
        const ShellResult ping =
            Shell("ip netns exec " + a + " ping -n -q -c 20 -i 0.2 10.78.0.1", kBoundMs * 2);
        server.ReadToEnd(kBoundMs);
        server.Wait(kBoundMs);
        Report(state, ReceivedBitsPerSecond(iperf.m_output), AverageRtt(ping.m_output));
        Shell(remove, kBoundMs);
    }
}
BENCHMARK(BM_LanToHubOverAPlainVeth)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
