// The proxy against a real resolver client: dig asks through the kernel of a
// network namespace of the test's own, whose tun device carries the host side
// to the proxy; the upstream server is a socket of the test in the same
// namespace answering from responses written out here. The kernel drops
// datagrams whose sums are wrong, so dig's answers prove them. Nothing leaves
// the namespace.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/event_loop.h"
#include "foundation/options/options.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/dns/dns_mux.h"
#include "net/dns/dns_server.h"
#include "net/host/ktun_if.h"

namespace {

using Morvane::DNSMux;
using Morvane::KTunIf;
using Morvane::Testing::Bytes;
using Morvane::Testing::RunInNetworkNamespace;
using Morvane::Testing::TestTimerManager;

constexpr uint32_t kHostSide = 0x0A4D0001u;  // 10.77.0.1: the tun's address, dig and upstream
constexpr uint32_t kProxy = 0x0A4D0035u;     // 10.77.0.53: VLAN 1's address behind the tun

bool Executable(const char* name) {
    const char* path = std::getenv("PATH");
    std::string all = path != nullptr ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= all.size()) {
        size_t colon = all.find(':', at);
        if (colon == std::string::npos) colon = all.size();
        const std::string candidate = all.substr(at, colon - at) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        at = colon + 1;
    }
    return false;
}

bool CanOpenTun() {
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// In place of the UDP multiplexer: the stack's VLAN 1 prefix on the way to
// the proxy, off again on the way back to the kernel.
class VlanOneLayer : public Protocol {
  public:
    VlanOneLayer(KTunIf* tun, DNSMux* dns) : Protocol("vlan1"), m_tun(tun), m_dns(dns) {}
    bool PushDown(MssgBuf* buffer) override {
        static const uint8_t kPrefix[] = {0x00, 0x01, 0x08, 0x00};
        if (buffer->Prepend(4)) {
            std::memcpy(buffer->Data(), kPrefix, 4);
            if (m_dns->PushDown(buffer)) return true;
        }
        MssgBuf::Release(buffer, "vlan1");
        return true;
    }
    bool PushUp(MssgBuf* buffer) override {
        if (!buffer->StripFront(4)) return false;
        return m_tun->PushUp(buffer);
    }

  private:
    KTunIf* m_tun;
    DNSMux* m_dns;
};

// The question of a query: its bytes (name, type, class) and its name's text.
bool QuestionOf(const uint8_t* message, size_t length, Bytes& question, std::string& name,
                uint16_t& type) {
    size_t at = 12;
    name.clear();
    while (at < length && message[at] != 0) {
        const size_t label = message[at];
        if (label > 63 || at + 1 + label >= length) return false;
        name.append(reinterpret_cast<const char*>(message + at + 1), label);
        name += '.';
        at += 1 + label;
    }
    if (at + 5 > length) return false;
    type = static_cast<uint16_t>(message[at + 1] << 8 | message[at + 2]);
    question.assign(message + 12, message + at + 5);
    return true;
}

// The upstream's answers, by question name and type: RCODE and answer records
// (each behind a pointer to the question's name).
struct Reply {
    uint8_t rcode;
    std::vector<Bytes> records;
};

const std::map<std::pair<std::string, uint16_t>, Reply>& Replies() {
    static const std::map<std::pair<std::string, uint16_t>, Reply> replies = {
        {{"host.test.", 1},
         {0, {{0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x0e, 0x10, 0x00, 0x04, 10, 1, 2, 3}}}},
        {{"host.test.", 28},
         {0, {{0x00, 0x1c, 0x00, 0x01, 0x00, 0x00, 0x0e, 0x10, 0x00, 0x10, 0x20, 0x01, 0x0d,
               0xb8, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    1}}}},
        {{"3.2.1.10.in-addr.arpa.", 12},
         {0, {{0x00, 0x0c, 0x00, 0x01, 0x00, 0x00, 0x0e, 0x10, 0x00, 0x0b, 4,
               'h',  'o',  's',  't',  4,    't',  'e',  's',  't',  0}}}},
        {{"missing.test.", 1}, {3, {}}},
    };
    return replies;
}

// Reads one query on the upstream socket and answers it; the count of
// queries seen goes up.
void Answer(int upstream, int& seen) {
    uint8_t data[1600];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(upstream, data, sizeof data, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 12) return;
    ++seen;
    Bytes question;
    std::string name;
    uint16_t type = 0;
    if (!QuestionOf(data, static_cast<size_t>(n), question, name, type)) return;
    const auto found = Replies().find({name, type});
    if (found == Replies().end()) return;
    const Reply& reply = found->second;
    Bytes answer = {data[0], data[1], 0x81, static_cast<uint8_t>(0x80 | reply.rcode),
                    0,       1,       0,    static_cast<uint8_t>(reply.records.size()),
                    0,       0,       0,    0};
    answer.insert(answer.end(), question.begin(), question.end());
    for (const Bytes& record : reply.records) {
        answer.push_back(0xc0);
        answer.push_back(0x0c);
        answer.insert(answer.end(), record.begin(), record.end());
    }
    sendto(upstream, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
}

struct DigRun {
    int status = -1;
    std::string output;
};

// Runs dig with the words, carrying packets through the tun and answering as
// the upstream until dig ends (killed after ten seconds).
DigRun Dig(const std::vector<std::string>& words, EventLoop& loop, KTunIf& tun, int upstream,
           int& seen) {
    DigRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    std::vector<std::string> all = {"dig", "@10.77.0.53", "+nocookie", "+time=1", "+tries=1"};
    all.insert(all.end(), words.begin(), words.end());
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        std::vector<char*> argv;
        for (std::string& word : all) argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp("dig", argv.data());
        _exit(127);
    }
    close(out[1]);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool open = pid > 0;
    while (open) {
        pollfd fds[3] = {
            {out[0], POLLIN, 0},
            {upstream, POLLIN, 0},
            {tun.Fd(), static_cast<short>(tun.TxQueue().IsEmpty() ? POLLIN : POLLIN | POLLOUT), 0}};
        if (poll(fds, 3, 200) > 0) {
            if (fds[1].revents & POLLIN) Answer(upstream, seen);
            if (fds[2].revents & (POLLIN | POLLOUT)) loop.RunPass();
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                char text[4096];
                const ssize_t n = read(out[0], text, sizeof text);
                if (n <= 0) open = false;
                if (n > 0) run.output.append(text, static_cast<size_t>(n));
            }
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (open && now.tv_sec - start.tv_sec > 10) {
            kill(pid, SIGKILL);
            open = false;
        }
    }
    close(out[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

bool Has(const DigRun& run, const char* text) {
    if (run.output.find(text) != std::string::npos) return true;
    std::fprintf(stderr, "dig (%d) lacks \"%s\":\n%s\n", run.status, text, run.output.c_str());
    return false;
}

TEST(DnsDig, RealQueriesAreAnsweredThroughTheProxyAndRepeatsFromItsCache) {
    if (!Executable("dig")) MRV_SKIP_UNLESS_CI() << "dig (bind9-dnsutils) is not installed";
    if (!CanOpenTun()) MRV_SKIP_UNLESS_CI() << "/dev/net/tun cannot be opened here";
    const int status = RunInNetworkNamespace([] {
        EventLoop loop;
        KTunIf tun;
        tun.SetEventLoop(&loop);
        TestTimerManager timers;
        Morvane::Config::VLANInterface vlans;
        vlans.SetAddress(1, IpAddr(kProxy));
        DNSMux dns(&timers, &vlans);
        VlanOneLayer vlan_one(&tun, &dns);
        tun.SetLower(&vlan_one);
        dns.SetUpper(&vlan_one);

        Options options;
        if (!options.Parse("[SAT0_1]\naddress = 10.77.0.1\nnetmask = 255.255.255.0\n"
                           "[DNS]\ndns_enable = 1\ndns_primary_server_addr = 10.77.0.1\n"
                           "dns_primary_server_name = ns1.test\n",
                           false))
            return 1;
        if (!tun.Reload(options.FindGroup("SAT0_1"))) return 2;
        // The front holds 0.0.0.0:53 in the namespace's stack.
        if (!dns.Reload(options)) return 3;

        // The upstream on the host side's own address, beside the reservation.
        const int upstream = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(upstream, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        at.sin_addr.s_addr = htonl(kHostSide);
        if (bind(upstream, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return 4;
        // Without SO_REUSEADDR the port is taken: the reservation holds it.
        const int other = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(53);
        if (bind(other, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0) return 5;
        close(other);

        int seen = 0;
        DigRun a = Dig({"host.test", "A"}, loop, tun, upstream, seen);
        if (a.status != 0 || !Has(a, "status: NOERROR") || !Has(a, "3600\tIN\tA\t10.1.2.3"))
            return 10;
        if (seen != 1) return 11;
        // Again: from the cache, the upstream asked no more.
        DigRun again = Dig({"host.test", "A"}, loop, tun, upstream, seen);
        if (again.status != 0 || !Has(again, "3600\tIN\tA\t10.1.2.3")) return 12;
        if (seen != 1) return 13;

        DigRun aaaa = Dig({"host.test", "AAAA"}, loop, tun, upstream, seen);
        if (aaaa.status != 0 || !Has(aaaa, "status: NOERROR") ||
            !Has(aaaa, "3600\tIN\tAAAA\t2001:db8::1"))
            return 20;
        DigRun ptr = Dig({"-x", "10.1.2.3"}, loop, tun, upstream, seen);
        if (ptr.status != 0 || !Has(ptr, "3600\tIN\tPTR\thost.test.")) return 30;
        DigRun missing = Dig({"missing.test", "A"}, loop, tun, upstream, seen);
        if (missing.status != 0 || !Has(missing, "status: NXDOMAIN")) return 40;
        if (seen != 4) return 41;

        // Without recursion: the named upstream first, from the proxy itself.
        DigRun norecurse = Dig({"+norecurse", "other.test", "A"}, loop, tun, upstream, seen);
        if (norecurse.status != 0 || !Has(norecurse, "status: NOERROR") ||
            !Has(norecurse, "flags: qr ra;") || !Has(norecurse, "300\tIN\tA\t10.77.0.1") ||
            !Has(norecurse, "ns1.test."))
            return 50;

        Morvane::DNSServer* server = dns.FindServer(1);
        if (server->Stats().GetUInt("cache_hit") != 1) return 60;
        close(upstream);
        return 0;
    });
    if (status == Morvane::Testing::kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace";
    EXPECT_EQ(status, 0) << "the step that failed";
}

}  // namespace
