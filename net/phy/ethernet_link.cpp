/*
 * Polls PHY registers through a MiiSeam and keeps the decoded results in a table for other threads
 * to read. CheckStatus makes one pass: it copies the configuration under m_lock, reads registers
 * with the lock released, then publishes port by port. Start puts Run on a thread that repeats
 * such passes and sleeps on m_stop_wake in between; the destructor sets m_stop and joins it. The
 * setters only change what the next pass picks up. A failure before the port loop is recorded for
 * every port the pass covers.
 */
#include "net/phy/ethernet_link.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/core/trace.h"
#include "net/phy/ethernet_link_texts.h"

namespace Morvane::Ethernet {

namespace {

// The attribute stands on a separate declaration because GCC does not take it after the declarator
// of a definition.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    // Longer results are cut to 511 characters plus the terminator.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    return text;
}

}  // namespace

// The seam is borrowed: the destructor does not delete it, so it has to outlive the Link.
Link::Link(MiiSeam* mii)
    : m_mii(mii != nullptr ? mii : DefaultMii()), m_lock("Ethernet::Link", 1) {}

Link::~Link() {
    if (m_running) {
        {
            // Setting the flag under the mutex keeps the notify from falling between Run's test of
            // m_stop and its sleep, which would leave the join waiting out the whole pause.
            std::lock_guard<std::mutex> hold(m_stop_mutex);
            m_stop = true;
        }
        m_stop_wake.notify_all();
        pthread_join(m_thread, nullptr);
    }
}

void Link::SetInterface(const char* name) {
    if (name == nullptr) return;
    m_lock.Lock();
    // CheckStatus tests the flag, not the string, to tell whether a name was given.
    if (!m_has_interface || m_interface != name) {
        m_interface = name;
        m_has_interface = true;
    }
    m_lock.Unlock();
}

void Link::SetPhyCount(int count) {
    m_lock.Lock();
    // Stored as given; CheckStatus does the capping. Lowering the count from 3 to 1 leaves ports 1
    // and 2 with their last results, since later passes no longer touch them.
    m_phy_count = count;
    m_lock.Unlock();
}

int Link::GetPhyCount() {
    m_lock.Lock();
    const int count = m_phy_count;
    m_lock.Unlock();
    return count;
}

void Link::Start() {
    if (m_running) return;
    if (pthread_create(&m_thread, nullptr, &Link::RunThread, this) != 0) {
        TracePrintf("%s", kTextStartFailed);
        return;
    }
    // Set only after pthread_create succeeded, so the destructor never joins a thread that does
    // not exist.
    m_running = true;
    TracePrintf("%s", kTextStarted);
}

void* Link::RunThread(void* self) {
    static_cast<Link*>(self)->Run();
    return nullptr;
}

void Link::Run() {
    for (;;) {
        CheckStatus();
        if (m_pass_hook) m_pass_hook();
        std::unique_lock<std::mutex> hold(m_stop_mutex);
        // True means m_stop was seen, false means the pause ran out. The predicate is tested even
        // with a pause of 0. Stop is looked at only here, so a started thread completes at least
        // one pass.
        if (m_stop_wake.wait_for(hold, m_pause, [this] { return m_stop; })) return;
    }
}

Link::PortState Link::Read(int port, bool* valid) {
    *valid = false;
    if (port < 0 || port >= kMaxPorts) return PortState();
    m_lock.Lock();
    // State and valid flag are copied under one hold of the lock and so belong together. Two
    // getter calls take the lock twice and may see different passes.
    const PortState state = m_results[port];
    *valid = m_valid[port];
    m_lock.Unlock();
    return state;
}

uint32_t Link::GetSpeed(int port) {
    bool valid;
    return Read(port, &valid).m_speed;
}

bool Link::IsFullDuplex(int port) {
    bool valid;
    return Read(port, &valid).m_full_duplex;
}

bool Link::CanAutoNegotiate(int port) {
    bool valid;
    return Read(port, &valid).m_auto_neg_enabled;
}

bool Link::IsAutoNegotiated(int port) {
    bool valid;
    return Read(port, &valid).m_auto_neg_complete;
}

bool Link::IsLinkUp(int port) {
    bool valid;
    return Read(port, &valid).m_link_up;
}

bool Link::IsValid(int port) {
    bool valid;
    Read(port, &valid);
    return valid;
}

std::unique_ptr<char[]> Link::GetMessage(int port) {
    if (port < 0 || port >= kMaxPorts) return nullptr;
    std::unique_ptr<char[]> copy;
    m_lock.Lock();
    // The caller owns the copy, so a later pass can replace the stored string without affecting
    // it.
    if (m_has_message[port]) {
        copy.reset(new char[m_messages[port].size() + 1]);
        std::memcpy(copy.get(), m_messages[port].c_str(), m_messages[port].size() + 1);
    }
    m_lock.Unlock();
    return copy;
}

uint16_t Link::GetRegister(int n) {
    if (n < 0 || n >= kRegisters) {
        TraceLevelPrintf(1, kTextRegisterRange, kRegisters - 1);
        return 0;
    }
    m_lock.Lock();
    const uint16_t value = m_snapshot[n];
    m_lock.Unlock();
    return value;
}

void Link::Fail(int port, const std::string& message) { Store(port, PortState(), message); }

// Marks the port invalid whatever state it is given, so it serves Fail only; CheckStatus publishes
// good results itself. The port is not range-checked here: callers pass an index below the capped
// count.
void Link::Store(int port, const PortState& state, const std::string& message) {
    m_lock.Lock();
    m_results[port] = state;
    m_messages[port] = message;
    m_has_message[port] = true;
    m_valid[port] = false;
    m_lock.Unlock();
}

void Link::CheckStatus() {
    m_lock.Lock();
    // Cleared at the start of each pass, so GetRegister answers 0 until this pass finds a PHY that
    // is up.
    std::memset(m_snapshot, 0, sizeof(m_snapshot));
    const bool has_name = m_has_interface;
    const std::string name = m_interface;
    const int count = m_phy_count < kMaxPorts ? m_phy_count : kMaxPorts;
    m_lock.Unlock();

    if (!has_name) {
        for (int i = 0; i < count; ++i) Fail(i, Format(kTextNoName, i));
        return;
    }
    const int handle = m_mii->Open();
    if (handle < 0) {
        for (int i = 0; i < count; ++i) Fail(i, Format(kTextNoSocket, name.c_str(), i));
        return;
    }
    int reported = 0;
    if (!m_mii->GetPhy(handle, name.c_str(), &reported)) {
        char text[128];  // strerror_r: the event loop may call strerror meanwhile
        // The error text is built before Close, which may overwrite errno.
        const std::string error = strerror_r(errno, text, sizeof(text));
        m_mii->Close(handle);
        for (int i = 0; i < count; ++i) {
            Fail(i, Format(kTextGetPhyFailed, name.c_str(), i, error.c_str()));
        }
        return;
    }

    bool snapshot_taken = false;
    for (int i = 0; i < count; ++i) {
        // A single port uses the address GetPhy reported; with several, port i is PHY address i
        // and the reported one is ignored.
        const int address = count == 1 ? reported : i;
        m_lock.Lock();
        m_valid[i] = true;
        m_lock.Unlock();

        uint16_t regs[kRegisters] = {};
        // Decoding needs registers 0, 1, 4 and 5 only. All 32 are read just while the snapshot is
        // still open, because this PHY may be the one to fill it.
        const int wanted = snapshot_taken ? 8 : kRegisters;
        bool read = true;
        for (int r = 0; r < wanted && read; ++r) {
            read = m_mii->ReadRegister(handle, name.c_str(), address, r, &regs[r]);
        }
        if (!read) {
            Fail(i, Format(kTextReadFailed, name.c_str(), address));
            continue;
        }
        if (regs[0] == 0xFFFF || regs[1] == 0) {
            Fail(i, Format(kTextNoTransceiver, name.c_str(), address));
            continue;
        }
        PortState state;
        if (regs[5] & 0x4000) {
            const uint16_t common = regs[4] & regs[5];
            if ((common & 0x03E0) == 0) {
                Fail(i, Format(kTextNoCommonMedia, name.c_str(), address));
                continue;
            }
            // Registers 4 and 5 of 0x0101 and 0x4101 share 0x0101, which meets 0x0380, so 100;
            // 0x0021 and 0x4021 share 0x0021, which does not, so 10.
            state.m_speed = (common & 0x0380) ? 100 : 10;
            state.m_full_duplex = (common & 0x0140) != 0;
        } else if ((regs[0] & 0x1000) == 0) {
            state.m_speed = (regs[0] & 0x2000) ? 100 : 10;
            state.m_full_duplex = (regs[0] & 0x0100) != 0;
        } else {
            // (ours) Negotiation still running: nothing agreed yet.
            state.m_speed = 0;
            state.m_full_duplex = false;
        }
        state.m_link_up = (regs[1] & 0x0004) != 0;
        state.m_auto_neg_enabled = (regs[1] & 0x0008) != 0;
        state.m_auto_neg_complete = (regs[1] & 0x0020) != 0;
        const std::string message = Format(
            kTextResult, name.c_str(), address, state.m_link_up ? "UP" : "DOWN",
            state.m_full_duplex ? "FULL" : "HALF", state.m_auto_neg_enabled ? "YES" : "NO",
            state.m_auto_neg_complete ? "FINISHED" : "NOT YET", static_cast<int>(state.m_speed));
        m_lock.Lock();
        m_results[i] = state;
        m_messages[i] = message;
        m_has_message[i] = true;
        m_valid[i] = true;
        // Copied under the same hold as the results. snapshot_taken still being false also means
        // that all 32 registers of regs were read.
        if (state.m_link_up && !snapshot_taken) std::memcpy(m_snapshot, regs, sizeof(m_snapshot));
        m_lock.Unlock();
        if (state.m_link_up) snapshot_taken = true;
    }
    m_mii->Close(handle);
}

void Link::ConfigurePhy() {
    m_lock.Lock();
    const std::string name = m_interface;
    m_lock.Unlock();
    const int handle = m_mii->Open();
    // A failed Open is only traced. GetPhy then gets the negative handle and reports failure, so a
    // second trace follows and nothing is written.
    if (handle < 0) TraceLevelPrintf(0, "%s", kTextConfigureNoSocket);
    int address = 0;
    if (!m_mii->GetPhy(handle, name.c_str(), &address)) {
        TraceLevelPrintf(0, kTextConfigureGetPhyFailed, name.c_str());
    } else if (!m_mii->WriteRegister(handle, name.c_str(), address, 26, 0x0800)) {
        TraceLevelPrintf(0, kTextConfigureWriteFailed, name.c_str(), 26);
    }
    m_mii->Close(handle);
}

bool Link::SetPortStateForTest(int port, const PortState& state, bool valid) {
    if (port < 0 || port >= kMaxPorts) return false;
    m_lock.Lock();
    // Message and snapshot stay as they were.
    m_results[port] = valid ? state : PortState();
    m_valid[port] = valid;
    m_lock.Unlock();
    return true;
}

}  // namespace Morvane::Ethernet
