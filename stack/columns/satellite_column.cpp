/*
 * Wires the satellite chain, reloads its members from one options store and manages the
 * distributor cores of the virtual remotes. Reload takes the members in a fixed order through Step
 * and passes on to ReloadQos, which ends by rebuilding the extra cores. The two distributor MUX
 * tables are the only record of those cores, so a core must be entered in both and taken out of
 * both. In the other direction, the cores call back into the column, which resumes the spoofers,
 * and the IP spoofer asks it about queued data.
 */
#include "stack/columns/satellite_column.h"

#include <cstring>

#include "foundation/core/dlist.h"
#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/event_loop.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"

namespace Morvane::Column {

namespace {

constexpr uint32_t kIpProtocolIgmp = 2;
constexpr char kVrPrefix[] = "UPSTREAM_VR";

// A missing store and a missing group look the same to the caller: both give null.
Group* FindGroup(const Options* options, const char* name) {
    return options ? options->FindGroup(name) : nullptr;
}

// UPSTREAM_VR_<suffix> with no further '_' in the suffix; the store has
// already matched the prefix and the '_' behind it.
bool IsVrGroupName(const char* name) {
    // The array size is 12, the 11 characters of the prefix plus its terminator, which is just
    // enough to step over the '_' as well. "UPSTREAM_VR_5" leaves "5" and is taken;
    // "UPSTREAM_VR_5_X" leaves "5_X" and is refused. A name shorter than 12 characters must not
    // get here.
    return std::strchr(name + sizeof(kVrPrefix), '_') == nullptr;
}

}  // namespace

// Members are initialised in the header's declaration order, whatever the order written here. The
// two mode members come after all the layers, so the kind of m_distributor is worked out from the
// arguments; DistributorKind() would read the members before they are set.
Satellite::Satellite(VLAN::Interface* vlans, const char* name, uint8_t first_mode,
                     uint8_t second_mode)
    : Base(name),
      m_igmp(vlans),
      m_nat(vlans, &m_nat_interface, &m_nat_rules),
      m_classifier(false),
      m_spoof(0),
      m_l2_spoof(1),
      // The packet-id manager is built just after the core, which only keeps
      // its address until a reload.
      m_distributor(&m_packet_id_mgr,
                    first_mode && second_mode ? QoS::Distributor::REMOTE_DISTRIBUTOR
                                              : QoS::Distributor::GENERIC_DISTRIBUTOR,
                    0, 0),
      m_ll(this),
      m_spwp(true, false, &GlobalEventLoop(), 0),
      m_l2_classifier(true),
      m_first_mode(first_mode),
      m_second_mode(second_mode) {
    m_mux_ip.SetLower(&m_nat);
    m_mux_ip.Register(kIpProtocolIgmp, &m_igmp);

    m_igmp.SetUpper(&m_mux_ip);
    m_igmp.SetLower(&m_nat);
    m_igmp.SetManager(this);

    m_nat.SetUpper(&m_mux_ip);
    m_nat.SetLower(&m_gre);
    m_nat.SetManager(this);

    m_classifier.SetUpper(&m_gre);
    m_classifier.SetLower(&m_jitter_mgmt);

    m_power_mgmt.SetUpper(&m_jitter_mgmt);
    m_power_mgmt.SetLower(&m_upper_stats);
    m_power_mgmt.SetManager(this);

    m_jitter_mgmt.SetUpper(&m_classifier);
    m_jitter_mgmt.SetLower(&m_power_mgmt);

    m_upper_stats.SetUpper(&m_power_mgmt);
    m_upper_stats.SetLower(&m_ipv4);

    m_gre.SetUpper(&m_nat);
    m_gre.SetLower(&m_classifier);

    // The handlers first: SetUpper and SetLower hand the neighbours on to them.
    m_ipv4.SetTcpHandler(&m_spoof);
    m_ipv4.SetUdpHandler(&m_udp);
    m_ipv4.SetIcmpHandler(&m_icmp);
    m_ipv4.SetL2tpHandler(&m_l2tp);
    m_ipv4.SetUpper(&m_upper_stats);
    m_ipv4.SetLower(&m_vlan);

    m_icmp.SetMtuExceededHandler(
        new MemberCallback1<SpoofMgr, ICMP_mtu_exceeded*>(&m_spoof, &SpoofMgr::OnIcmpMtuExceeded));

    m_udp.SetManager(this);

    m_spoof.SetTimerManager(this);
    m_spoof.SetSlChangeCheck(new MemberCallback3<Satellite, int, unsigned int, bool&>(
        this, &Satellite::QueryServiceLevelBacklog));

    m_l2_spoof.SetTimerManager(this);

    m_vlan.SetUpper(&m_ipv4);
    m_vlan.SetLower(&m_mux_distributor_down);

    m_mux_distributor_down.SetUpper(&m_vlan);
    m_mux_distributor_down.SetLower(&m_distributor);
    // Key 0 is entered on both MUXes, like the extra cores, but its core is a member, so the
    // removal walk must pass over it.
    m_mux_distributor_down.Register(kDefaultVrKey, &m_distributor);

    AttachCore(&m_distributor);

    m_mux_distributor_up.SetUpper(&m_distributor);
    m_mux_distributor_up.SetLower(&m_lower_stats);
    m_mux_distributor_up.Register(kDefaultVrKey, &m_distributor);

    m_lower_stats.SetUpper(&m_mux_distributor_up);
    m_lower_stats.SetLower(&m_ll);

    m_ll.SetUpper(&m_lower_stats);
    m_ll.SetLower(&m_shim);
    m_ll.SetLinkStateCallback(0, new MemberCallback1<SPWP, bool>(&m_spwp, &SPWP::SetLinkState));

    m_shim.SetUpper(&m_ll);
}

// The extra cores go first, while the packet-id manager they were built with and both MUXes still
// exist. The loop reads First() afresh each time and relies on RemoveServiceLevel taking that node
// off the list; otherwise it would not end.
Satellite::~Satellite() {
    RemoveVirtualRemoteDistributors();
    // The default core's choppers give their packet ids back to the id
    // manager, which is destroyed before the core: empty it while both live.
    while (auto* node = m_distributor.GetServiceLevelList().First()) {
        m_distributor.RemoveServiceLevel(node->m_value);
    }
}

// The downward MUX becomes the core's upper and the upward MUX its lower. The qualified calls name
// the base class to use, so an override in Core would not run. Reloading a core that already
// exists repeats this wiring.
void Satellite::AttachCore(QoS::Distributor::Core* core) {
    core->Protocol::SetUpper(&m_mux_distributor_down);
    core->Protocol::SetLower(&m_mux_distributor_up);
    core->SetResumeCallback(
        new MemberCallback2<Satellite, unsigned, bool&>(this, &Satellite::OnServiceLevelResumed));
    core->Timer::Periodic::SetManager(this);
}

// The member's Reload is an argument of this call, so it has already run when a forced failure
// turns the result to false.
bool Satellite::Step(const char* member, bool result, const char* text) {
    if (m_fail_for_test != nullptr && std::strcmp(m_fail_for_test, member) == 0) result = false;
    if (!result) TracePrintf("%s", text);
    return result;
}

// There is no rollback: if m_gre fails, m_nat and m_power_mgmt keep what they have just loaded.
bool Satellite::Reload(const Options* options) {
    // The members read through the store's lookups, which mark what they use.
    Options* opts = const_cast<Options*>(options);

    // The NAT layer was built with pointers to these two parsers, so they are filled before its
    // own reload below.
    m_nat_interface.Parse(GetName(), opts);
    m_nat_rules.Reset();
    m_nat_rules.Parse("RULE", opts);

    if (!Step("m_nat", m_nat.Reload(opts), "Satellite::Reload m_nat.Reload(options) failed\n")) {
        return false;
    }
    if (!Step("m_power_mgmt", m_power_mgmt.Reload(opts),
              "Satellite::Reload m_power_mgmt.Reload(options) failed\n")) {
        return false;
    }
    if (!Step("m_gre", m_gre.Reload(opts), "Satellite::Reload m_gre.Reload(options) failed\n")) {
        return false;
    }
    if (!Step("m_ipv4", m_ipv4.Reload(opts), "Satellite::Reload m_ipv4.Reload(options) failed\n")) {
        return false;
    }
    if (!Step("m_l2tp", m_l2tp.Reload(opts), "Satellite::Reload m_l2tp.Reload(options) failed\n")) {
        return false;
    }
    if (!Step("m_icmp", m_icmp.Reload(FindGroup(options, "ICMP")),
              "Satellite::Reload m_icmp.Reload(icmp_group) failed\n")) {
        return false;
    }
    if (!Step("m_udp", m_udp.Reload(opts), "Satellite::Reload m_udp.Reload(options) failed\n")) {
        return false;
    }
    if (!Step("m_spoof", m_spoof.Reload(FindGroup(options, "SPOOF")),
              "Satellite::Reload m_spoof.Reload(options) failed\n")) {
        return false;
    }
    // Both spoofers read the same SPOOF group; what tells them apart is the constructor argument,
    // 0 for m_spoof and 1 here.
    if (!Step("m_l2_spoof", m_l2_spoof.Reload(FindGroup(options, "SPOOF")),
              "Satellite::Reload m_l2_spoof.Reload(options) failed\n")) {
        return false;
    }
    if (!Step("m_vlan", m_vlan.Reload(FindGroup(options, "VLAN")),
              "Satellite::Reload m_vlan.Reload(options) failed\n")) {
        return false;
    }
    if (!Step("m_ll", m_ll.ReloadFromGroup(opts),
              "Satellite::Reload m_ll.Reload(options) failed\n")) {
        return false;
    }
    if (!Step("m_spwp", m_spwp.Reload(opts), "Satellite::Reload m_spwp.Reload(options) failed\n")) {
        return false;
    }
    return ReloadQos(options);
}

// Null options cannot succeed: the && skips the classifier's reload and hands Step a false. A full
// Reload without options therefore ends here at the latest, after earlier members have been
// reloaded with null.
bool Satellite::ReloadQos(const Options* options) {
    Options* opts = const_cast<Options*>(options);

    // The classifiers build their rules from the store itself and cannot
    // read a missing one.
    if (!Step("m_classifier", options != nullptr && m_classifier.Reload(opts),
              "Satellite::Reload m_classifier.Reload(options) failed\n")) {
        return false;
    }
    if (!Step("m_l2_oam", m_l2_oam.Reload(FindGroup(options, "L2OAM")),
              "Satellite::Reload m_l2_oam.Reload failed\n")) {
        return false;
    }
    if (!Step("m_l2_classifier", options != nullptr && m_l2_classifier.Reload(opts),
              "Satellite::Reload m_l2_classifier.Reload(options) failed\n")) {
        return false;
    }
    if (!Step("m_distributor", m_distributor.Reload(opts, 0),
              "Satellite::Reload m_distributor.Reload(options) failed\n")) {
        return false;
    }
    if (!Step("m_jitter_mgmt", m_jitter_mgmt.Reload(opts),
              "Satellite::Reload m_jitter_mgmt.Reload(options) failed\n")) {
        return false;
    }
    // Without the first mode flag no extra core is ever created, so there is nothing to rebuild or
    // remove.
    if (m_first_mode && !ReloadVirtualRemotes(opts)) return false;
    return true;
}

// Extra cores are dropped and built anew each time, so a group that has left the options loses its
// core. If a later group fails, the cores already registered stay, and the next rebuild or the
// destructor deletes them.
bool Satellite::ReloadVirtualRemotes(Options* options) {
    RemoveVirtualRemoteDistributors();

    Dlist<::Group*> groups;
    if (options) options->ListSubGroups(kVrPrefix, groups, false, false);
    for (auto* node = groups.First(); node; node = groups.Next(node)) {
        ::Group* group = node->m_value;
        if (!IsVrGroupName(group->GetName())) continue;

        int32_t id = 0;
        // An id that cannot be read ends the reload, whereas is_mesh is optional and its result is
        // ignored.
        if (!GroupGetInt(group, "virtual_remote_id", &id, 0)) return false;
        int32_t is_mesh = 0;
        GroupGetInt(group, "is_mesh", &is_mesh, 0);
        // An id out of range skips only its own group: -1, 0 and 256 are passed over, 1 and 255
        // get a core.
        if (id <= static_cast<int32_t>(kDefaultVrKey) || id > static_cast<int32_t>(kMaxVrId)) {
            continue;
        }
        const uint32_t key = static_cast<uint32_t>(id);

        // The tables were emptied above, so a core is found only when an earlier group in this
        // loop had the same id. If two groups both give 7, the second reloads the first one's core
        // and its own is_mesh has no effect.
        QoS::Distributor::Core* core = FindDistributor(key);
        const bool created = core == nullptr;
        if (created) {
            core = new QoS::Distributor::Core(&m_packet_id_mgr, DistributorKind(), key,
                                              is_mesh != 0 ? 1 : 0);
        }
        AttachCore(core);
        if (!core->Reload(options, 0)) {
            TracePrintf("Distributor for vrid %d failed to reload\n", id);
            // A core met in an earlier group stays registered under its id.
            if (created) delete core;
            return false;
        }
        // Registration waits for a successful reload, so a new core that fails can be deleted with
        // neither MUX pointing to it.
        m_mux_distributor_down.Register(key, core);
        m_mux_distributor_up.Register(key, core);
    }
    // The cores are new and have not seen a rate stored by an earlier SetChannelRate, so it is
    // applied again here.
    ApplyChannelRate();
    return true;
}

void Satellite::SetChannelRate(uint32_t bps) {
    m_channel_rate = bps;
    ApplyChannelRate();
}

// Keys without a core are skipped. With cores 3 and 9 the rate goes to 3, then 9, then
// m_distributor.
void Satellite::ApplyChannelRate() {
    for (uint32_t key = kDefaultVrKey; key <= kLastVrKey; ++key) {
        if (key == kDefaultVrKey) continue;
        if (QoS::Distributor::Core* core = FindDistributor(key)) core->SetRate(m_channel_rate);
    }
    m_distributor.SetRate(m_channel_rate);
}

void Satellite::OnServiceLevelResumed(unsigned service_level, bool& l2_first) {
    if (l2_first) {
        m_l2_spoof.ResumeServiceLevel(service_level);
        m_spoof.ResumeServiceLevel(service_level);
    } else {
        m_spoof.ResumeServiceLevel(service_level);
        m_l2_spoof.ResumeServiceLevel(service_level);
    }
}

// The callback passes the id first, while HasQueuedPackets takes the service level first. The
// virtual-remote cores are not asked.
void Satellite::QueryServiceLevelBacklog(int id, unsigned service_level, bool& answer) {
    answer = m_distributor.HasQueuedPackets(service_level, static_cast<uint32_t>(id));
}

// The pointer is fetched before the tables are cleared, since they are the only way to find it,
// and both entries are cleared before the delete so that neither MUX is left with a dangling core.
void Satellite::RemoveVirtualRemoteDistributors() {
    for (uint32_t key = kDefaultVrKey; key <= kLastVrKey; ++key) {
        if (key == kDefaultVrKey) continue;
        QoS::Distributor::Core* core = FindDistributor(key);
        if (core == nullptr) continue;
        m_mux_distributor_down.Register(key, nullptr);
        m_mux_distributor_up.Register(key, nullptr);
        delete core;
    }
}

// The cast makes no check at run time, so registering another kind of layer on this MUX would
// break the rate, reload and removal code. Null passes through as null.
QoS::Distributor::Core* Satellite::FindDistributor(uint32_t key) const {
    // Only cores are ever registered on the downward distributor MUX.
    return static_cast<QoS::Distributor::Core*>(m_mux_distributor_down.Lookup(key));
}

// The constructor applies the same rule to m_distributor; change both together, or the default
// core and the extra ones will differ in kind.
uint32_t Satellite::DistributorKind() const {
    return m_first_mode && m_second_mode ? QoS::Distributor::REMOTE_DISTRIBUTOR
                                         : QoS::Distributor::GENERIC_DISTRIBUTOR;
}

std::vector<Protocol*> Satellite::Layers() {
    return {&m_mux_ip,      &m_igmp,
            &m_nat,         &m_classifier,
            &m_power_mgmt,  &m_jitter_mgmt,
            &m_upper_stats, &m_gre,
            &m_ipv4,        &m_icmp,
            &m_l2tp,        &m_udp,
            &m_spoof,       &m_l2_spoof,
            &m_vlan,        &m_mux_distributor_down,
            &m_distributor, &m_mux_distributor_up,
            &m_lower_stats, &m_ll,
            &m_ll_mesh,     &m_mux_pwsat,
            &m_spwp,        &m_l2_classifier,
            &m_l2_oam,      &m_shim};
}

}  // namespace Morvane::Column
