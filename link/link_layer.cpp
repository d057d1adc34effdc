#include "link/link_layer.h"

#include <cstdlib>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/options/options.h"
#include "link/ll_state.h"

namespace Morvane::Link {

namespace {

const char kReleaser[] = "Link";
constexpr int kDebugOnLevel = 3;

PullRequest InitialPullRecord() {
    PullRequest record;
    record.SetByte0(1);
    return record;
}

// All decimal digits, at least one.
bool IsDecimal(const char* text) {
    if (*text == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

const char* WordAt(int argc, const char* const argv[], int i) {
    return i < argc && argv[i] != nullptr ? argv[i] : "";
}

}  // namespace

Layer::Layer(Timer::Manager* timers)
    : Protocol("Link"), m_pull(InitialPullRecord()), m_session(timers, this) {}

Layer::~Layer() = default;

bool Layer::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return true;
    if (!m_session.GetState()->RxFrame(buffer, m_session.Context()))
        MssgBuf::Release(buffer, kReleaser);
    return true;
}

bool Layer::PushDown(MssgBuf*) { return false; }

MssgBuf* Layer::PullDown(void* request) {
    if (request != nullptr) {
        m_pull.CopyFrom(static_cast<const uint8_t*>(request));
    } else {
        m_pull.SetByte0(1);
        m_pull.SetReliableAllowed(true);
        for (int i = 0; i < 3; ++i) m_pull.SetField(i, 0);
    }
    return m_session.GetState()->TxFrame(m_session.Context());
}

bool Layer::Reload(Group* group) {
    m_session.Reload(group);
    if (!m_pull.SessionUp()) m_session.GetState()->Open(m_session.Context());
    return true;
}

bool Layer::ReloadFromGroup(Options* options) {
    return Reload(options ? options->FindGroup("LL") : nullptr);
}

void Layer::OptionsUpdated(Options* options) { ReloadFromGroup(options); }

void Layer::SessionUp() {
    m_pull.SetSessionUp(true);
    m_pull.SetReliableAllowed(true);
    for (int i = 0; i < kLinkStateCallbacks; ++i) NotifyLinkState(i, true);
}

void Layer::SessionDown() {
    m_pull.SetSessionUp(false);
    m_pull.SetReliableAllowed(false);
    NotifyLinkState(0, false);
    NotifyLinkState(2, false);
    // What the layer above had ready was meant for the session that is gone.
    if (m_upper != nullptr) {
        if (MssgBuf* stale = m_upper->PullDown(m_pull.m_bytes)) MssgBuf::Release(stale, kReleaser);
    }
    m_session.GetState()->Open(m_session.Context());
}

void Layer::SessionNotReady() { NotifyLinkState(2, false); }

void Layer::DeliverUp(MssgBuf* buffer) {
    if (m_upper == nullptr || !m_upper->PushUp(buffer)) MssgBuf::Release(buffer, kReleaser);
}

MssgBuf* Layer::PullReliable() {
    m_pull.SetReliableAllowed(true);
    return m_upper ? m_upper->PullDown(m_pull.m_bytes) : nullptr;
}

MssgBuf* Layer::PullUnreliable() {
    m_pull.SetReliableAllowed(false);
    return m_upper ? m_upper->PullDown(m_pull.m_bytes) : nullptr;
}

void Layer::TransmitHint() {}

void Layer::SetLinkStateCallback(int i, const LinkStateCallback& callback) {
    if (i >= 0 && i < kLinkStateCallbacks) m_link_state[i] = callback;
}

void Layer::NotifyLinkState(int i, bool up) {
    if (m_link_state[i]) m_link_state[i].invoke(up);
}

int Layer::Command(void* context, Writable* session, int argc, const char* const argv[]) {
    auto* layer = static_cast<Layer*>(context);
    if (session == nullptr) return 0;
    if (argv == nullptr) argc = 0;
    const char* word = WordAt(argc, argv, 1);
    if (layer == nullptr) {
        session->Printf("Usage: stats|params|debug|bounce|hdlc [set 0xXXXX]\n");
        return 0;
    }
    LLStateMgr& mgr = layer->GetStateMgr();

    if (std::strcmp(word, "stats") == 0) {
        return mgr.RefreshStats().HandleCommand(session, argc - 2, argv + 2);
    }
    if (std::strcmp(word, "params") == 0) {
        return mgr.Params().HandleCommand(session, argc - 2, argv + 2);
    }
    if (std::strcmp(word, "hdlc") == 0) {
        if (argc == 2) {
            session->Printf("HDLC Address: 0x%04X   (%u)\n", mgr.GetHdlcAddress(),
                            mgr.GetHdlcAddress());
            return 0;
        }
        const char* value = WordAt(argc, argv, 3);
        char* end = nullptr;
        const unsigned long parsed = std::strtoul(value, &end, 0);
        if (argc == 4 && std::strcmp(argv[2], "set") == 0 && *value != '\0' && *end == '\0') {
            const auto address = static_cast<uint16_t>(parsed & 0xFFFF);
            session->Printf("Changing HDLC Address: 0x%04X to 0x%04X\n", mgr.GetHdlcAddress(),
                            address);
            mgr.SetHdlcAddress(address);
            return 0;
        }
        session->Printf(
            "ll hdlc subcommand:\nShow HDLC address:   ll hdlc\nChange HDLC address: ll hdlc set "
            "0x1234\n");
        return 0;
    }
    if (std::strcmp(word, "debug") == 0 && argc == 3) {
        const char* how = WordAt(argc, argv, 2);
        if (std::strcmp(how, "off") == 0) {
            session->Printf("Quenching LL Debug output\n");
            mgr.Trace().RemoveMember(session);
            return 0;
        }
        int level = -1;
        if (std::strcmp(how, "on") == 0) {
            level = kDebugOnLevel;
        } else if (IsDecimal(how)) {
            const unsigned long value = std::strtoul(how, nullptr, 10);
            level = value > 0x7FFFFFFFul ? 0x7FFFFFFF : static_cast<int>(value);
        }
        if (level >= 0) {
            session->Printf("Enabling LL Debug output (DebugLevel:%d)\n", level);
            mgr.Trace().AddMember(level, session);
            return 0;
        }
    }
    if (std::strcmp(word, "bounce") == 0) {
        session->Printf("bouncing the link layer\n");
        mgr.GetState()->Bounce(mgr.Context());
        return 0;
    }
    session->Printf("Usage: stats|params|debug|bounce|hdlc [set 0xXXXX]\n");
    return 0;
}

}  // namespace Morvane::Link
