#include "stack/manager/talvor_stack_mgr.h"

#include "foundation/core/report_event.h"

namespace Morvane {

TalvorStackMgr::TalvorStackMgr() : Timer::Manager("root", 0) {}

TalvorStackMgr::~TalvorStackMgr() = default;

bool TalvorStackMgr::OnNextChanged() { return true; }

bool TalvorStackMgr::Init(const Options& options) {
    m_options = options;
    return true;
}

bool TalvorStackMgr::InitRecovery(const Options&, bool) { return true; }
void TalvorStackMgr::EraseConfiguration() {}
void TalvorStackMgr::Shutdown() {}
bool TalvorStackMgr::ChangeStack() { return true; }

bool TalvorStackMgr::ApplyOptions(const Options& options, const Options& full) {
    m_options = options;
    m_full_options = full;
    return ChangeStack();
}

bool TalvorStackMgr::RegisterMncHandlers(MnC_Handler_API*) { return true; }
TalvorNmsTlsStreamServer* TalvorStackMgr::GetMncServer() const { return m_mnc_server; }
void TalvorStackMgr::SetMncServer(TalvorNmsTlsStreamServer* server) { m_mnc_server = server; }
bool TalvorStackMgr::InitTransec(std::string*) { return true; }
void TalvorStackMgr::ReservedHookOne() {}
void TalvorStackMgr::ReservedHookTwo() {}
bool TalvorStackMgr::OnScpcReturnMode() { return true; }
int TalvorStackMgr::GetModemTypeCode() const { return -1; }
void* TalvorStackMgr::GetLinkStateMgr() { return nullptr; }
bool TalvorStackMgr::Reload(const Options&) { return true; }
bool TalvorStackMgr::SetupRoutes() { return true; }
bool TalvorStackMgr::TeardownRoutes() { return true; }
bool TalvorStackMgr::InitFpgas() { return true; }
bool TalvorStackMgr::LoadFpgas() { return true; }
void* TalvorStackMgr::GetDiagnosticCenter() { return nullptr; }
void TalvorStackMgr::Start() {}
void TalvorStackMgr::LogEvent(const char* text) { ReportEvent(0, 11, "%s", text); }
int TalvorStackMgr::SetMeshDebug(uint32_t, bool, uint32_t*) { return -2; }
bool TalvorStackMgr::ReservedQuery() { return true; }

const Options& TalvorStackMgr::GetOptions(bool full) const {
    return full ? m_full_options : m_options;
}
uint32_t TalvorStackMgr::LastTimestamp() const { return 0; }
bool TalvorStackMgr::UsesSecondEthernetDevice() const { return false; }
bool TalvorStackMgr::AddIfRoutes(uint16_t) { return true; }
bool TalvorStackMgr::UpdateVlanRoutes(uint16_t, bool) { return true; }
bool TalvorStackMgr::AddHostRouteInt0(uint16_t, IpAddr) { return true; }
bool TalvorStackMgr::RemoveHostRouteInt0(uint16_t, IpAddr) { return true; }
void TalvorStackMgr::RemoveStaticMcastGroups() {}
void TalvorStackMgr::RequestOsReboot() { OSLevelReset(false); }
void TalvorStackMgr::OnRxOptionsPackage(const Options&, bool& ok) { ok = false; }

DgramPackageReceiver* TalvorStackMgr::PackageReceiver() { return nullptr; }
const char* TalvorStackMgr::BspVersion() const { return m_bsp_version.c_str(); }
const TreeOptions& TalvorStackMgr::FpgaVersions() const { return m_fpga_versions; }
Protocol* TalvorStackMgr::FindLayer(uintptr_t) { return nullptr; }
MUX::Base* TalvorStackMgr::FindMux(uintptr_t) { return nullptr; }

}  // namespace Morvane
