// The user-space backend's kernel packet sockets: recording sockets that
// keep what was sent and answer what the test set.
#include "platform/kernel/kapi_user_socket.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/kernel/kapi_user.h"

// Emulates the kernel's packet-socket calls in user space. One process-wide list owns the sockets:
// creation adds to it, release removes from it, and the bind, send and statistics calls work on
// the record inside the handle they are given. Tests reach that same record through Socket and
// steer sends through the shared settings. A handle is a plain pointer, good until its release or
// ResetSockets.
struct kapi_socket {
    Morvane::Kapi::PacketSocket record;
};

namespace Morvane::Kapi {
namespace {

struct Sockets {
    // Held by pointer so that handles and records keep their address when the vector grows or
    // closes a gap.
    std::vector<std::unique_ptr<kapi_socket>> live;
    int send_answer = kSendsGoOut;
    bool record = true;
};

Sockets& S() {
    static Sockets sockets;
    return sockets;
}

std::string Label(const PacketSocket& s) {
    return std::to_string(s.family) + " " + std::to_string(s.type) + " " +
           std::to_string(s.protocol);
}

}  // namespace

void ResetSockets() { S() = Sockets(); }

void ListSockets(std::vector<std::string>* out) {
    for (const auto& s : S().live) out->push_back("socket " + Label(s->record));
}

// Counts in creation order, and a release moves later sockets down: once socket 0 of two is gone,
// the former Socket(1) is Socket(0).
PacketSocket* Socket(size_t n) { return n < S().live.size() ? &S().live[n]->record : nullptr; }
size_t SocketsLive() { return S().live.size(); }
void SocketSendsAnswer(int answer) { S().send_answer = answer; }
void RecordSocketSends(bool on) { S().record = on; }

}  // namespace Morvane::Kapi

using namespace Morvane::Kapi;

extern "C" {

int kapi_sock_create(int family, int type, int protocol, struct kapi_socket** out) {
    auto sock = std::make_unique<kapi_socket>();
    sock->record.family = family;
    sock->record.type = type;
    sock->record.protocol = protocol;
    // Counted before the family check, so an unsupported request is counted too. Either refusal
    // frees the new socket and leaves *out untouched.
    if (!CountedCall("sock_create " + Label(sock->record))) return -ENOMEM;
    // What this backend models is the board's packet socket and nothing else.
    if (family != KAPI_AF_PACKET || type != KAPI_SOCK_RAW) return -EAFNOSUPPORT;
    *out = sock.get();
    S().live.push_back(std::move(sock));
    return 0;
}

void kapi_sock_set_atomic(struct kapi_socket* sock) { sock->record.atomic = true; }

void kapi_sock_release(struct kapi_socket* sock) {
    auto& live = S().live;
    // Compares addresses without dereferencing sock, so a pointer not in the list reaches the
    // abort below.
    auto it =
        std::find_if(live.begin(), live.end(), [&](const auto& s) { return s.get() == sock; });
    if (it == live.end()) {
        fprintf(stderr, "kapi: release of a socket that is not live\n");
        abort();
    }
    live.erase(it);
}

int kapi_sock_bind_ll(struct kapi_socket* sock, const struct kapi_sockaddr_ll* address) {
    PacketSocket& s = sock->record;
    if (s.bind_answer) return s.bind_answer;
    if (address->family != KAPI_AF_PACKET) return -EINVAL;
    s.address = *address;
    s.bound = true;
    return 0;
}

int kapi_sock_send2(struct kapi_socket* sock, const void* head, size_t head_length,
                    const void* body, size_t body_length) {
    PacketSocket& s = sock->record;
    // Counted ahead of the checks, so send_calls includes refused sends while sends does not.
    ++s.send_calls;
    if (s.lost_network_half) return -ECONNRESET;
    if (S().send_answer != kSendsGoOut) return S().send_answer;
    // An unbound packet socket has no interface to send on.
    if (!s.bound) return -ENXIO;
    if (S().record) {
        SocketSend send;
        const auto* h = static_cast<const uint8_t*>(head);
        const auto* b = static_cast<const uint8_t*>(body);
        send.pieces.emplace_back(h, h + head_length);
        send.pieces.emplace_back(b, b + body_length);
        // The bytes were copied above; these are the caller's own addresses, kept to show which
        // buffers were passed.
        send.where = {head, body};
        s.sends.push_back(std::move(send));
    }
    return static_cast<int>(head_length + body_length);
}

int kapi_sock_set_sndbuf(struct kapi_socket* sock, int size) {
    // The socket layer's floor, as Linux keeps it.
    const int64_t doubled = int64_t(size) * 2;
    // 100 doubles to 200 and is raised to 4608; 50000 gives 100000. Doubling in 64 bits lets a
    // huge size stop at INT32_MAX instead of overflowing.
    sock->record.send_buffer = int(std::clamp<int64_t>(doubled, 4608, INT32_MAX));
    return 0;
}

void kapi_sock_buffer_sizes(struct kapi_socket* sock, int* receive, int* send) {
    *receive = sock->record.receive_buffer;
    *send = sock->record.send_buffer;
}

int kapi_sock_packet_stats(struct kapi_socket* sock, u32* packets, u32* drops) {
    PacketSocket& s = sock->record;
    if (s.stats_answer) return s.stats_answer;
    *packets = s.packets;
    *drops = s.drops;
    // Reading clears both counters, so each successful call reports only what came since the last.
    s.packets = s.drops = 0;
    return 0;
}

}  // extern "C"
