#include "stack/manager/fpga_stack_mgr.h"

#include "foundation/core/trace.h"
#include "foundation/loop/ms_timer.h"
#include "stack/manager/sat_manager_texts.h"

namespace Morvane {

namespace {

namespace T = FpgaManagerTexts;

// Modem type codes with a transmit path of their own.
constexpr int kTdmaReturn = 2;
constexpr int kScpcMode = 4;
constexpr int kStreamMode = 16;
constexpr int kScpcReturn = 32;

// The high-priority receive queue of the BTP path.
constexpr const char kBtpRxNode[] = "/dev/scpc-btp-rx";

// No satellite transmitter: the boot and hub codes and the unknown one.
bool HasNoTransmitter(int code) { return code == -1 || code == 0 || code == 1 || code == 8; }

// Driver and shim know each other, and the shim holds the driver's control.
void Join(TxFPGADriver* driver, FPGAShim& shim) {
    driver->SetInterface(&shim);
    shim.SetDriver(driver);
    shim.SetTxControl(driver);
}

void Join(RxFPGADriver* driver, FPGAShim& shim) {
    driver->SetInterface(&shim);
    shim.SetDriver(driver);
    shim.SetRxControl(driver);
}

// Whether the driver exists and reloaded from the group (null: its current
// settings).
bool ReloadDriver(FPGADriver* driver, const Options& options, const char* group) {
    return driver != nullptr && driver->Reload(options.FindGroup(group));
}

}  // namespace

FPGATalvorStackMgr::FPGATalvorStackMgr()
    : m_tx_shim("sat0-tx", kShimSize1, kShimSize2),
      m_rx1_shim("sat0-rx1", kShimSize1, kShimSize2),
      m_rx2_shim("sat0-rx2", kShimSize1, kShimSize2),
      m_btp_rx_shim("btp-rx", kShimSize1, kShimSize2) {
    for (FPGAShim* shim :
         {static_cast<FPGAShim*>(&m_tx_shim), &m_rx1_shim, &m_rx2_shim, &m_btp_rx_shim})
        shim->SetManager(&m_int0);
}

FPGATalvorStackMgr::~FPGATalvorStackMgr() { ReleaseDrivers(); }

bool FPGATalvorStackMgr::Init(const Options& options) {
    const int code = GetModemTypeCode();
    if (HasNoTransmitter(code)) return false;

    // A second Init keeps the drivers of the first: the set never changes.
    if (m_tx_driver == nullptr && m_rx1_driver == nullptr) {
        switch (code) {
            case kTdmaReturn:
                m_btp_req_driver = new TxBTPReqDriver();
                m_tx_sof_driver = new TxSOFDriver();
                m_btp_rx_driver = new RxFPGADriver(kBtpRxNode);
                m_tx_driver = new TxFPGADriver(TxFPGADriver::kTdma);
                break;
            case kScpcMode:
                m_tx_driver = new TxFPGADriver(TxFPGADriver::kScpc);
                break;
            case kStreamMode:
                m_tx_driver = new TxFPGADriver(TxFPGADriver::kStream);
                break;
            case kScpcReturn:
                // The SCPC return transmits as the SCPC mode does.
                m_tx_driver = new TxFPGADriver(TxFPGADriver::kScpc);
                m_btp_rx_driver = new RxFPGADriver(kBtpRxNode);
                break;
            default:
                break;
        }
        m_rx1_driver = new RxFPGADriver();
        m_rx2_driver = new RxFPGADriver();
    }

    if (!TalvorStackMgr::Init(options)) return false;

    if (m_tx_driver != nullptr) Join(m_tx_driver, m_tx_shim);
    if (m_rx1_driver != nullptr) Join(m_rx1_driver, m_rx1_shim);
    if (m_rx2_driver != nullptr) Join(m_rx2_driver, m_rx2_shim);
    if (m_btp_rx_driver != nullptr) Join(m_btp_rx_driver, m_btp_rx_shim);
    return true;
}

bool FPGATalvorStackMgr::Reload(const Options& options) {
    if (!TalvorStackMgr::Reload(options)) return false;

    const int code = GetModemTypeCode();
    if (code == kTdmaReturn) {
        if (!ReloadDriver(m_btp_req_driver, options, "BTP_REQ") ||
            !ReloadDriver(m_tx_sof_driver, options, "TX_SOF") ||
            !ReloadDriver(m_btp_rx_driver, options, "BTP_RX")) {
            TraceLevelPrintf(0, "%s", T::kBtpDriversFailed);
            return false;
        }
    }
    if (code == kScpcReturn && !ReloadDriver(m_btp_rx_driver, options, "BTP_RX")) {
        TraceLevelPrintf(0, "%s", T::kBtpRxDriverFailed);
        return false;
    }
    if (!ReloadDriver(m_tx_driver, options, "TX") || !ReloadDriver(m_rx1_driver, options, "RX1")) {
        TraceLevelPrintf(0, "%s", T::kTxRx1Failed);
        return false;
    }
    if (options.FindGroup("RX2") != nullptr && !ReloadDriver(m_rx2_driver, options, "RX2")) {
        TraceLevelPrintf(0, "%s", T::kRx2Failed);
        return false;
    }

    // The BTP receive shim's timer stays off.
    m_tx_shim.Start(kShimPeriodMs);
    m_rx1_shim.Start(kShimPeriodMs);
    m_rx2_shim.Start(kShimPeriodMs);
    return true;
}

bool FPGATalvorStackMgr::SetupRoutes() { return TalvorStackMgr::SetupRoutes(); }

void FPGATalvorStackMgr::Shutdown() {
    TalvorStackMgr::Shutdown();
    ReleaseDrivers();
    MsTimer::Release();
}

void FPGATalvorStackMgr::ReleaseDrivers() {
    if (m_tx_driver != nullptr) {
        m_tx_shim.SetDriver(nullptr);
        m_tx_shim.SetTxControl(nullptr);
        delete m_tx_driver;
        m_tx_driver = nullptr;
    }
    struct Receive {
        RxFPGADriver*& driver;
        FPGAShim& shim;
    };
    for (Receive r : {Receive{m_rx1_driver, m_rx1_shim}, Receive{m_rx2_driver, m_rx2_shim},
                      Receive{m_btp_rx_driver, m_btp_rx_shim}}) {
        if (r.driver == nullptr) continue;
        r.shim.SetDriver(nullptr);
        r.shim.SetRxControl(nullptr);
        delete r.driver;
        r.driver = nullptr;
    }
    delete m_btp_req_driver;
    m_btp_req_driver = nullptr;
    delete m_tx_sof_driver;
    m_tx_sof_driver = nullptr;
}

}  // namespace Morvane
