/*
 * Turns a polled GPIO input into carrier mutes and reports the demodulator lock on a second pin.
 * Init picks the pin layout by board family and maps its register page; Reload starts the timer,
 * whose polls do the rest. Without a mapped page the input reads as forbidding, so the first poll
 * mutes the carrier. The muted flag belongs to the process, not the object, so a destructor that
 * left it set would make the next controller skip its first mute.
 */
#include "board/antenna_ctrl.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "board/board_queries.h"
#include "board/ext_intf.h"
#include "foundation/core/sys_path.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"

namespace Morvane {

namespace {

constexpr off_t kGpioPage = 0xC8004000;
constexpr off_t kVornaGpioPage = 0xFFE0F000;
constexpr char kMapFailure[] = "Cannot Map GPIO Regs Tx Handshake will be disabled\n";

bool g_handshake_muted = false;

}  // namespace

// DTR goes low while the pin is still an output, and then the pin is released. Virtual calls in
// this destructor resolve to this class, so Mask is 1 << bit here even for a derived object.
SerialControl::~SerialControl() {
    if (!m_page) return;
    WriteBit(0, m_dtr_bit, false);
    WriteBit(1, m_dtr_bit, true);
    Unmap();
}

bool SerialControl::GetHandshakeInput() { return m_page && ReadBit(2, m_handshake_bit); }

void SerialControl::SetDtr(bool level) {
    if (m_page) WriteBit(0, m_dtr_bit, level);
}

// The page holds 4096 / 4 = 1024 registers, so index 1023 is the last accepted. With bit 2 the
// mask is 0x4, and clearing it turns 0x5A5A5A5E into 0x5A5A5A5A.
void SerialControl::WriteBit(uint32_t index, uint32_t bit, bool value) {
    if (!m_page || index >= kPageSize / 4) return;
    uint32_t word = m_page[index];
    m_page[index] = value ? word | Mask(bit) : word & ~Mask(bit);
}

bool SerialControl::ReadBit(uint32_t index, uint32_t bit) {
    if (!m_page || index >= kPageSize / 4) return false;
    return (m_page[index] & Mask(bit)) != 0;
}

int SerialControl::OpenMemory() {
    Unmap();
    return ::open(SysPath("/dev/mem").c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
}

bool SerialControl::MapPage(int fd, off_t physical) {
    // A plain file (a simulated board's) too short for the page would fault
    // on the first access rather than fail the mapping.
    struct stat status;
    // For the page at 0xC8004000 a plain file must reach 0xC8005000. Device nodes are not regular
    // files and go straight to mmap.
    bool short_file = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                      status.st_size < physical + static_cast<off_t>(kPageSize);
    void* page = short_file
                     ? MAP_FAILED
                     : ::mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, physical);
    ::close(fd);
    if (page == MAP_FAILED) {
        std::fputs(kMapFailure, stderr);
        return false;
    }
    m_page = static_cast<volatile uint32_t*>(page);
    return true;
}

void SerialControl::Unmap() {
    if (m_page) ::munmap(const_cast<uint32_t*>(m_page), kPageSize);
    m_page = nullptr;
}

bool SerialControl::Open() {
    int fd = OpenMemory();
    // The bit numbers are set even when the open failed. Family 4, for example, gets the masks
    // 0x10 for DTR and 0x20 for the handshake.
    if (m_family == 1) {
        m_dtr_bit = 2;
        m_handshake_bit = 3;
    } else if (m_family == 4) {
        m_dtr_bit = 4;
        m_handshake_bit = 5;
    } else {
        m_dtr_bit = 0;
        m_handshake_bit = 1;
    }
    if (fd < 0) return false;
    if (!MapPage(fd, kGpioPage)) return false;
    WriteBit(1, m_dtr_bit, false);  // a clear enable bit makes the pin an output
    WriteBit(0, m_dtr_bit, false);
    return true;
}

// Has to release the pin itself: in the base destructor Mask would be 1 << bit again and address a
// different pin, and the roles of the registers differ too.
VornaSerialControl::~VornaSerialControl() {
    if (!m_page) return;
    WriteBit(0, m_dtr_bit, false);
    SetDtr(false);
    Unmap();  // the base then finds no page
}

void VornaSerialControl::SetDtr(bool level) {
    if (m_page) WriteBit(2, m_dtr_bit, level);
}

bool VornaSerialControl::Open() {
    int fd = OpenMemory();
    if (fd < 0) return false;
    m_dtr_bit = 3;
    m_handshake_bit = 2;
    if (!MapPage(fd, kVornaGpioPage)) return false;
    WriteBit(0, m_dtr_bit, true);  // a set direction bit makes the pin an output
    SetDtr(false);
    return true;
}

AntennaCtrl::AntennaCtrl(ExtIntf* facade)
    : Interface(facade ? facade->Owner() : nullptr, 0),
      Timer::Periodic("antenna-control"),
      m_requester(facade ? facade->MuteRequests()->AllocRequester() : 0),
      m_facade(facade) {}

// Stops the timer before anything is torn down. The unmute must come before FreeRequester, while
// the bit still belongs to this controller.
AntennaCtrl::~AntennaCtrl() {
    Deactivate();
    if (m_facade) {
        if (g_handshake_muted) {
            m_facade->MuteRequests()->Unmute(m_requester);
            m_facade->SetTxMobileMuteEna(0);
        }
        m_facade->MuteRequests()->FreeRequester(m_requester);
    }
    g_handshake_muted = false;
    delete m_serial;
}

bool AntennaCtrl::HandshakeMuted() { return g_handshake_muted; }
void AntennaCtrl::ResetForTest() { g_handshake_muted = false; }

bool AntennaCtrl::Reload(Options* options) {
    int32_t period = kDefaultPollMs;
    if (options)
        GroupGetInt(options->GetGroup("MOBILE", false), "tx_poll_timeout", &period, kDefaultPollMs);
    // A period the timer cannot run takes the default rather than stopping the poll.
    if (period < 1) period = kDefaultPollMs;
    Deactivate();
    Start(static_cast<uint32_t>(period));
    return true;
}

bool AntennaCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

bool AntennaCtrl::Init() {
    BoardQueries* queries = GetBoardQueries();
    uint32_t family = queries ? static_cast<uint32_t>(queries->GetBoardFamily()) : 0;
    // The old control must go before the new one opens: its destructor turns DTR back into an
    // input, which would undo the new Open on the same pin.
    delete m_serial;
    if (family == 6) {
        m_serial = new (std::nothrow) VornaSerialControl(m_owner, family);
    } else {
        m_serial = new (std::nothrow) SerialControl(m_owner, family);
    }
    if (!m_serial) return false;
    // Init succeeds even if this fails: the control is kept without a page.
    m_serial->Open();
    return true;
}

bool AntennaCtrl::GetHandshakeInput() { return m_serial && m_serial->GetHandshakeInput(); }

void AntennaCtrl::SetDtr(bool level) {
    if (m_serial) m_serial->SetDtr(level);
}

void AntennaCtrl::Poll() {
    if (!m_facade) return;
    bool allowed = GetHandshakeInput();
    // Acts on changes only: an input of false, false, true gives a mute on the first poll, nothing
    // on the second and an unmute on the third.
    if (!allowed && !g_handshake_muted) {
        g_handshake_muted = true;
        m_facade->MuteRequests()->Mute(m_requester);
        m_facade->SetTxMobileMuteEna(1);
    } else if (allowed && g_handshake_muted) {
        g_handshake_muted = false;
        m_facade->MuteRequests()->Unmute(m_requester);
        m_facade->SetTxMobileMuteEna(0);
    }
    // DTR is written on each poll, changed or not, so a level altered from outside lasts until the
    // next poll at most.
    if (m_facade->GetDmdLckStatus(false)) {
        m_dtr = true;
        SetDtr(true);
    } else {
        SetDtr(false);
        m_dtr = false;
    }
}

}  // namespace Morvane
