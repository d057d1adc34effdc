#include "foundation/options/param_set.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "foundation/options/secret_keys.h"

namespace {

const char kSetUsage[] = "usage:\n show ...\n set ...\n reset ...\n";
const char kTableUsage[] = "usage:\n show\n reset\n [group] ...\n";

// strtol base 0 as on a board with a 32-bit long: out-of-range texts saturate.
int32_t ParseInt32(const char* text) {
    char* end = nullptr;
    long long value = strtoll(text, &end, 0);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// strtoul base 0 with a 32-bit unsigned long: a magnitude beyond 32 bits gives
// the maximum, a leading minus negates in 32 bits.
uint32_t ParseUInt32(const char* text) {
    const char* p = text;
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // strtoull would take a second sign or blanks after the sign; strtoul does not.
    if (*p == '+' || *p == '-' || isspace(static_cast<unsigned char>(*p))) return 0;
    errno = 0;
    char* end = nullptr;
    unsigned long long magnitude = strtoull(p, &end, 0);
    if (end == p) return 0;
    if (errno == ERANGE || magnitude > UINT32_MAX) return UINT32_MAX;
    uint32_t value = static_cast<uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

char* CopyText(const char* text) { return text ? strdup(text) : nullptr; }

const Value& EmptyValue() {
    static const Value empty;
    return empty;
}

const char* Word(const char* const argv[], int i) { return argv && argv[i] ? argv[i] : ""; }

// The session, or a sink that drops everything, so that a command without a
// session still acts.
Writable* Out(Writable* session) {
    static Morvane::TraceWritableNull null_sink;
    return session ? session : &null_sink;
}

}  // namespace

// ---- Value ----

Value::Value() noexcept : m_kind(kInt) {
    m_value.m_double = 0.0;
    m_value.m_int = 0;
}

Value::Value(int32_t value) noexcept : m_kind(kInt) {
    m_value.m_double = 0.0;
    m_value.m_int = value;
}

Value::Value(uint32_t value) noexcept : m_kind(kUnsigned) {
    m_value.m_double = 0.0;
    m_value.m_uint = value;
}

Value::Value(double value) noexcept : m_kind(kDouble) { m_value.m_double = value; }

Value::Value(const char* text) : m_kind(kString) {
    m_value.m_double = 0.0;
    m_value.m_string = CopyText(text);
}

Value::Value(uint32_t kind, const char* text) : m_kind(kind <= kUnsigned ? kind : kInt) {
    m_value.m_double = 0.0;
    if (m_kind == kString) m_value.m_string = nullptr;
    SetFromText(text);
}

Value::Value(const Value& other) : m_kind(other.m_kind), m_value(other.m_value) {
    if (m_kind == kString) m_value.m_string = CopyText(other.m_value.m_string);
}

Value& Value::operator=(const Value& other) {
    if (this == &other) return *this;
    char* copy = other.m_kind == kString ? CopyText(other.m_value.m_string) : nullptr;
    FreeString();
    m_kind = other.m_kind;
    m_value = other.m_value;
    if (m_kind == kString) m_value.m_string = copy;
    return *this;
}

Value::~Value() { FreeString(); }

void Value::FreeString() {
    if (m_kind == kString) {
        free(m_value.m_string);
        m_value.m_string = nullptr;
    }
}

void Value::SetFromText(const char* text) {
    switch (m_kind) {
        case kDouble:
            m_value.m_double = text ? strtod(text, nullptr) : 0.0;
            return;
        case kString: {
            char* copy = CopyText(text);
            free(m_value.m_string);
            m_value.m_string = copy;
            return;
        }
        case kUnsigned:
            m_value.m_double = 0.0;
            m_value.m_uint = text ? ParseUInt32(text) : 0;
            return;
        case kInt:
        default:
            m_kind = kInt;
            m_value.m_double = 0.0;
            m_value.m_int = text ? ParseInt32(text) : 0;
            return;
    }
}

bool Value::operator==(const Value& other) const {
    if (m_kind != other.m_kind) return false;
    switch (m_kind) {
        case kDouble:
            return m_value.m_double == other.m_value.m_double;
        case kString:
            if (!m_value.m_string || !other.m_value.m_string) {
                return m_value.m_string == other.m_value.m_string;
            }
            return strcmp(m_value.m_string, other.m_value.m_string) == 0;
        case kUnsigned:
            return m_value.m_uint == other.m_value.m_uint;
        case kInt:
        default:
            return m_value.m_int == other.m_value.m_int;
    }
}

void Value::Wipe() {
    switch (m_kind) {
        case kInt:
            m_value.m_int = 0;
            return;
        case kUnsigned:
            m_value.m_uint = 0;
            return;
        case kDouble:
            m_value.m_double = 0.0;
            return;
        case kString:
            if (m_value.m_string) {
                // Password hashes live here: clear them before the memory goes back.
                explicit_bzero(m_value.m_string, strlen(m_value.m_string));
                free(m_value.m_string);
                m_value.m_string = nullptr;
            }
            return;
        default:
            m_kind = kInt;
            m_value.m_int = 0;
            return;
    }
}

void Value::Print(Writable* out, const char* name) const {
    if (!out) return;
    if (!name) name = "";
    switch (m_kind) {
        case kInt:
            out->Printf("%s = %d\n", name, m_value.m_int);
            return;
        case kDouble:
            out->Printf("%s = %f\n", name, m_value.m_double);
            return;
        case kString:
            out->Printf("%s = \"%s\"\n", name, m_value.m_string ? m_value.m_string : "(null)");
            return;
        case kUnsigned:
            out->Printf("%s = %u\n", name, m_value.m_uint);
            return;
        default:
            out->Printf("%s = Unknown Type (%d)\n", name, static_cast<int>(m_kind));
            return;
    }
}

// ---- ParamSet ----

ParamSet::ParamSet() noexcept
    : m_count(0),
      m_values(nullptr),
      m_defs(nullptr),
      m_reset(&ParamSet::DefaultReset),
      m_context(nullptr) {}

ParamSet::ParamSet(uint32_t count, Value* values, const ParamDef* defs, ResetFn reset,
                   void* context) noexcept
    : m_count(values && defs ? count : 0),
      m_values(values),
      m_defs(defs),
      m_reset(reset ? reset : &ParamSet::DefaultReset),
      m_context(context) {}

void ParamSet::DefaultReset(ParamSet* set, void*) {
    if (set) set->ResetToDefaults();
}

void ParamSet::Reset() {
    if (m_reset) m_reset(this, m_context);
}

const char* ParamSet::GetName(int i) const {
    if (!InRange(i) || !m_defs[i].m_name) return "";
    return m_defs[i].m_name;
}

int ParamSet::FindIndex(const char* name) const {
    if (!name) return -1;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_defs[i].m_name && strcmp(m_defs[i].m_name, name) == 0) return static_cast<int>(i);
    }
    return -1;
}

const Value& ParamSet::GetValue(int i) const { return InRange(i) ? m_values[i] : EmptyValue(); }

bool ParamSet::SetValue(int i, const Value& value) {
    if (!InRange(i)) return false;
    m_values[i] = value;
    return true;
}

int32_t ParamSet::GetInt(const char* name) const { return GetValue(name).AsInt(); }

uint32_t ParamSet::GetUInt(const char* name) const { return GetValue(name).AsUInt(); }

bool ParamSet::SetInt(const char* name, int32_t value) {
    int i = FindIndex(name);
    return i >= 0 && SetInt(i, value);
}

bool ParamSet::SetUInt(const char* name, uint32_t value) {
    int i = FindIndex(name);
    return i >= 0 && SetUInt(i, value);
}

bool ParamSet::SetValue(const char* name, const Value& value) {
    int i = FindIndex(name);
    return i >= 0 && SetValue(i, value);
}

const Value& ParamSet::GetValue(const char* name) const { return GetValue(FindIndex(name)); }

Value::Slot* ParamSet::GetSlot(const char* name) {
    int i = FindIndex(name);
    if (i >= 0) return &m_values[i].m_value;
    static Value::Slot zero;
    memset(&zero, 0, sizeof zero);
    return &zero;
}

const Value& ParamSet::GetDefault(int i) const {
    return InRange(i) ? m_defs[i].m_default : EmptyValue();
}

void ParamSet::ResetToDefaults() {
    for (uint32_t i = 0; i < m_count; ++i) m_values[i] = m_defs[i].m_default;
}

void ParamSet::Wipe() {
    for (uint32_t i = 0; i < m_count; ++i) m_values[i].Wipe();
}

void ParamSet::CopyFrom(const ParamSet& other) {
    if (&other == this) return;
    for (uint32_t i = 0; i < m_count; ++i) {
        int j = other.FindIndex(m_defs[i].m_name);
        m_values[i] = j >= 0 ? other.m_values[j] : m_defs[i].m_default;
    }
}

bool ParamSet::LoadGroup(Options* options, const char* group_name) {
    if (!options || !group_name) return false;
    Group* group = options->FindGroup(group_name);
    if (!group) return false;
    return Load(group);
}

bool ParamSet::Load(Group* group) {
    if (!group) return false;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (!m_defs[i].m_name) continue;
        const char* text = group->GetValue(m_defs[i].m_name);
        if (!text) continue;
        m_values[i] = Value(m_defs[i].m_default.m_kind, text);
    }
    return true;
}

bool ParamSet::Differs(int i, const Group* group, const ParamSet* other) const {
    if (!InRange(i)) return false;
    const char* name = m_defs[i].m_name;
    const Key* key = group && name ? group->FindKey(name) : nullptr;
    if (key) return Value(m_values[i].m_kind, key->GetValue()) != m_values[i];
    int j = other ? other->FindIndex(name) : -1;
    if (j >= 0) return other->m_values[j] != m_values[i];
    return m_defs[i].m_default != m_values[i];
}

void ParamSet::PrintValue(Writable* session, int i) const {
    if (!InRange(i)) return;
    if (Morvane::IsSecretKey(Morvane::SecretParamGroup(m_defs), GetName(i))) {
        Value(Morvane::kSecretMask).Print(session, GetName(i));
        return;
    }
    m_values[i].Print(session, GetName(i));
}

void ParamSet::PrintAll(Writable* session) const {
    for (uint32_t i = 0; i < m_count; ++i) PrintValue(session, static_cast<int>(i));
}

int ParamSet::HandleShow(Writable* session, int argc, const char* const argv[]) {
    Writable* out = Out(session);
    if (argc <= 0) {
        if (m_count == 0) {
            out->Printf("show: map is empty\n");
        } else {
            PrintAll(out);
        }
    } else if (argc == 1) {
        const char* key = Word(argv, 0);
        int i = FindIndex(key);
        if (i < 0) {
            out->Printf("show: value \"%s\" not found in map\n", key);
        } else {
            PrintValue(out, i);
        }
    } else {
        out->Printf("show: bad args\n");
        out->Printf("usage: show [key]\n");
    }
    return 0;
}

int ParamSet::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    Writable* out = Out(session);
    if (argc < 0) {
        out->Printf("%s", kSetUsage);
        return 0;
    }
    if (argc > 0 && !argv) argc = 0;
    const char* command = argc > 0 ? Word(argv, 0) : "show";
    if (strcmp(command, "show") == 0) {
        return HandleShow(session, argc > 0 ? argc - 1 : 0, argc > 1 ? argv + 1 : nullptr);
    }
    if (strcmp(command, "reset") == 0) {
        Reset();
        if (m_count == 0) out->Printf("reset: map is empty\n");
        PrintAll(out);
        return 0;
    }
    if (strcmp(command, "set") == 0) {
        if (argc != 3) {
            out->Printf("usage: set key value\n");
            return 0;
        }
        const char* key = Word(argv, 1);
        int i = FindIndex(key);
        if (i < 0) {
            out->Printf("set: value \"%s\" not found in map\n", key);
            return 0;
        }
        m_values[i].SetFromText(Word(argv, 2));
        PrintValue(out, i);
        return 0;
    }
    out->Printf("%s: unknown command\n%s", command, kSetUsage);
    return 0;
}

// ---- ParamSetTable ----

ParamSetTable::ParamSetTable(uint32_t count, ParamSet* sets, const char* const* names) noexcept
    : m_count(sets && names ? count : 0), m_sets(sets), m_names(names) {}

const char* ParamSetTable::GetName(int i) const {
    if (i < 0 || static_cast<uint32_t>(i) >= m_count || !m_names[i]) return "";
    return m_names[i];
}

int ParamSetTable::FindSet(const char* name) const {
    if (!name) return -1;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_names[i] && strcmp(m_names[i], name) == 0) return static_cast<int>(i);
    }
    return -1;
}

ParamSet& ParamSetTable::GetSet(int i) {
    if (i < 0 || static_cast<uint32_t>(i) >= m_count) {
        // Shared and empty; reset each time, so a caller's stray change does not stick.
        static ParamSet empty;
        empty = ParamSet();
        return empty;
    }
    return m_sets[i];
}

ParamSet& ParamSetTable::GetSet(const char* name) { return GetSet(FindSet(name)); }

void ParamSetTable::NoteChange() {
    if (m_on_change) m_on_change(this);
}

void ParamSetTable::ResetAll() {
    for (uint32_t i = 0; i < m_count; ++i) m_sets[i].Reset();
    NoteChange();
}

bool ParamSetTable::LoadAll(Options* options) {
    if (!options) return false;
    for (uint32_t i = 0; i < m_count; ++i) m_sets[i].LoadGroup(options, m_names[i]);
    NoteChange();
    return true;
}

void ParamSetTable::WipeAll() {
    for (uint32_t i = 0; i < m_count; ++i) m_sets[i].Wipe();
    NoteChange();
}

int ParamSetTable::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    Writable* out = Out(session);
    if (argc < 0) {
        out->Printf("%s", kTableUsage);
        return 0;
    }
    if (argc > 0 && !argv) argc = 0;
    const char* command = argc > 0 ? Word(argv, 0) : "show";
    if (strcmp(command, "show") == 0) {
        if (argc > 1) {
            out->Printf("show: bad parameters\n");
            out->Printf("usage: show\n");
        } else if (m_count == 0) {
            out->Printf("show: no value categories\n");
        } else {
            for (uint32_t i = 0; i < m_count; ++i) out->Printf("%u. %s\n", i, GetName(i));
        }
        return 0;
    }
    if (strcmp(command, "reset") == 0) {
        if (m_count == 0) {
            out->Printf("reset: no value categories\n");
            return 0;
        }
        for (uint32_t i = 0; i < m_count; ++i) {
            m_sets[i].Reset();
            out->Printf("%u. %s\n", i, GetName(i));
        }
        NoteChange();
        return 0;
    }
    int i = FindSet(command);
    if (i < 0) {
        out->Printf("show: category \"%s\" not found\n%s", command, kTableUsage);
        return 0;
    }
    m_sets[i].HandleCommand(session, argc - 1, argv + 1);
    NoteChange();
    return 0;
}

// ---- the program's tables ----

namespace {

using namespace Morvane::Params;

const char* const kGlobalSetNames[kSetCount] = {"GLOBAL", "SECURITY", "SPOOF",  "TUNNEL", "LL",
                                                "PAD",    "MOBILE",   "TELNET", "SAPROXY"};
const char* const kStatsSetNames[kStatsSetCount] = {"PACKET_SOCKET"};

// 0 before the global table is built, 1 while it lives, 2 after exit began.
int g_global_state = 0;

Morvane::CspAccessFn g_access_check = nullptr;

struct GlobalStorage {
    GlobalStorage()
        : password_hash(Morvane::ReadDefaultPasswordHash(
              Morvane::SysPath(Morvane::kDefaultPasswordHashPath).c_str())),
          security_defs{
              {"password", Value(DefaultHash())},
              {"admin_password", Value(DefaultHash())},
              {"os_password", Value(DefaultHash())},
              {"talvor_console_from_localhost_only", Value(0)},
              {"allow_default_password", Value(0)},
          },
          sets{
              ParamSet(kGlobalCount, global_values, global_defs),
              ParamSet(kSecurityCount, security_values, security_defs),
              ParamSet(kSpoofCount, spoof_values, spoof_defs),
              ParamSet(kTunnelCount, tunnel_values, tunnel_defs),
              ParamSet(kLlCount, ll_values, ll_defs),
              ParamSet(kPadCount, pad_values, pad_defs),
              ParamSet(kMobileCount, mobile_values, mobile_defs),
              ParamSet(kTelnetCount, telnet_values, telnet_defs),
              ParamSet(kSaproxyCount, saproxy_values, saproxy_defs),
          },
          table(kSetCount, sets, kGlobalSetNames) {
        table.m_on_change = [](ParamSetTable*) { Morvane::SyncGlobalParams(); };
        g_global_state = 1;
    }
    ~GlobalStorage() { g_global_state = 2; }

    // Null when the installation supplies no hash.
    const char* DefaultHash() const {
        return password_hash.IsEmpty() ? nullptr : password_hash.c_str();
    }

    Morvane::string password_hash;
    const ParamDef global_defs[kGlobalCount] = {
        {"debug_level", Value(3)},
        {"initial_mssg_bufs", Value(30000)},
        {"max_mssg_bufs", Value(300000)},
        {"pp_id", Value(0)},
        {"app_id", Value(0)},
        {"blade_id", Value(0)},
        {"SIGPIPE_count", Value(0)},
        {"num_of_rmts_reload_per_call", Value(1)},
        {"pp_distributor_flush_timeout", Value(0)},
        {"remote_distributor_flush_timeout", Value(0)},
    };
    const ParamDef security_defs[kSecurityCount];
    const ParamDef spoof_defs[kSpoofCount] = {
        {"spoof_debug_level", Value(0)},
        {"spoof_passthru", Value(0)},
        {"spoof_timeout", Value(5)},
        {"spoof_oos_buffer_size", Value(32240)},
        {"spoof_window_size_shift", Value(4)},
        {"spoof_inactivity_secs", Value(300)},
        {"spoof_inact_timeout_ack_count", Value(100)},
        {"spoof_compression_on", Value(1)},
        {"spoof_compression_threshold", Value(6000)},
        {"spoof_max_compression_fail", Value(5)},
        {"spoof_max_compression_sessions", Value(5)},
    };
    const ParamDef tunnel_defs[kTunnelCount] = {
        {"tunnel_port", Value(1301)},
        {"max_tunnels_per_hdlc_message", Value(10)},
        {"max_rmts_per_hdlc_message", Value(100)},
    };
    const ParamDef ll_defs[kLlCount] = {
        {"ll_tx_window", Value(1024)},   {"ll_rx_window", Value(1024)},
        {"ll_t1_timeout", Value(4000)},  {"ll_t2_timeout", Value(1000)},
        {"ll_t3_timeout", Value(5000)},  {"ll_t4_timeout", Value(1500)},
        {"ll_t1_retry_limit", Value(5)},
    };
    const ParamDef pad_defs[kPadCount] = {{"pad_tdma_payload", Value(402)}};
    const ParamDef mobile_defs[kMobileCount] = {{"is_mobile", Value(0)}};
    const ParamDef telnet_defs[kTelnetCount] = {{"telnet_negotiation_mode", Value(0)}};
    const ParamDef saproxy_defs[kSaproxyCount] = {
        {"bs_rd_normal_acq_slot_alloc_ratio", Value("5:3:2")},
        {"bs_acq_slots_per_cycle", Value(5)},
        {"rd_acq_slots_per_cycle", Value(3)},
        {"normal_acq_slots_per_cycle", Value(2)},
        {"max_ttl_sec_in_bs_priority_queue", Value(40)},
        {"max_ttl_sec_in_rd_priority_queue", Value(300)},
        {"publish_innet_rmts_interval_sec", Value(20)},
        {"innet_rmt_status_timeout_sec", Value(25)},
        {"enable_fast_beam_switch", Value(1)},
        {"enable_stop_innet_rmt_acq", Value(1)},
        {"enable_recent_drop_rmt_priority_acq", Value(1)},
        {"enable_recent_drop_rmt_priority_acq_all_beams", Value(1)},
        {"del_inactv_innet_rmts_pub_freq", Value(10)},
    };

    // Zero (int 0) until the first reset.
    Value global_values[kGlobalCount];
    Value security_values[kSecurityCount];
    Value spoof_values[kSpoofCount];
    Value tunnel_values[kTunnelCount];
    Value ll_values[kLlCount];
    Value pad_values[kPadCount];
    Value mobile_values[kMobileCount];
    Value telnet_values[kTelnetCount];
    Value saproxy_values[kSaproxyCount];

    ParamSet sets[kSetCount];
    ParamSetTable table;
};

GlobalStorage& Global() {
    static GlobalStorage storage;
    return storage;
}

struct StatsStorage {
    const ParamDef packet_socket_defs[kPacketSocketCount] = {
        {"rx_bytes", Value(0)},
        {"tx_bytes", Value(0)},
    };
    Value packet_socket_values[kPacketSocketCount];
    ParamSet sets[kStatsSetCount] = {
        ParamSet(kPacketSocketCount, packet_socket_values, packet_socket_defs),
    };
    ParamSetTable table{kStatsSetCount, sets, kStatsSetNames};
};

// The words after the command word.
int Forward(ParamSetTable* table, Writable* session, int argc, const char* const argv[]) {
    if (argc < 0) return table->HandleCommand(session, argc, argv);
    if (argc == 0 || !argv) return table->HandleCommand(session, 0, nullptr);
    return table->HandleCommand(session, argc - 1, argv + 1);
}

// Parses one "%d" conversion: leading blanks, a sign, decimal digits; a value
// outside 32 bits is refused rather than taken as whatever the C library gives.
bool ParseDecimal(const char*& p, int32_t* out) {
    char* end = nullptr;
    errno = 0;
    long long value = strtoll(p, &end, 10);
    if (end == p || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
    *out = static_cast<int32_t>(value);
    p = end;
    return true;
}

}  // namespace

namespace Morvane {

ParamSetTable& GetGlobalParamTable() {
    GlobalStorage& storage = Global();
    static const bool installed = (InstallDebugLevelFilter(), true);
    (void)installed;
    return storage.table;
}

ParamSetTable& GetStatsParamTable() {
    static StatsStorage storage;
    return storage.table;
}

// The tables are built before main, as the global event loop is, so that the
// filter sits below the hooks that start-up installs later (syslog mode, the
// console) and those chain to it.
[[maybe_unused]] const bool g_built_before_main =
    (GetGlobalParamTable(), GetStatsParamTable(), true);

ParamSet& GetGlobalParams(int set) { return GetGlobalParamTable().GetSet(set); }

string ReadDefaultPasswordHash(const char* path) {
    if (!path) return string();
    FILE* file = fopen(path, "re");
    if (!file) return string();
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = getline(&line, &capacity, file);
    fclose(file);
    string result;
    if (length > 0) {
        while (length > 0 && isspace(static_cast<unsigned char>(line[length - 1]))) --length;
        result = string(line, static_cast<uint32_t>(length));
    }
    free(line);
    return result;
}

int DebugLevelFilter(int level, const char* fmt, va_list args) {
    // Before the table exists its values would read as zero; once it is gone
    // at exit, the default level applies. Neither case builds the table, so a
    // hook chained above this one is never replaced from inside a trace.
    int32_t debug_level = g_global_state == 0 ? 0 : 3;
    if (g_global_state == 1) debug_level = Global().sets[kGlobal].GetInt(kDebugLevel);
    if (level > debug_level) return 0;
    int written = vfprintf(stderr, fmt, args);
    fflush(stderr);
    return written;
}

void InstallDebugLevelFilter() {
    PrintfHook plain = nullptr;
    GetTraceHooks(&plain, nullptr);
    SetTraceHooks(plain, &DebugLevelFilter);
    GetAuxHooks(&plain, nullptr);
    SetAuxHooks(plain, &DebugLevelFilter);
}

void SyncGlobalParams() {
    if (g_global_state != 1) return;
    const Value& max_bufs = Global().sets[kGlobal].GetValue(kMaxMssgBufs);
    // Zero values before the first reset would stop the pool from growing.
    if (max_bufs.GetKind() == Value::kInt && max_bufs.AsInt() > 0) {
        SetMaxMssgBufs(static_cast<uint32_t>(max_bufs.AsInt()));
    }
}

void ProcessSaproxyParams(ParamSet* saproxy) {
    ParamSet& set = saproxy ? *saproxy : GetGlobalParams(kSaproxy);
    int ratio_index = set.FindIndex("bs_rd_normal_acq_slot_alloc_ratio");
    char* text = nullptr;
    if (ratio_index >= 0 && set.m_values[ratio_index].GetKind() == Value::kString) {
        text = set.m_values[ratio_index].m_value.m_string;
    }
    if (text) {
        char* to = text;
        for (const char* from = text; *from; ++from) {
            if (*from != ' ') *to++ = *from;
        }
        *to = '\0';
    }
    int32_t counts[3] = {0, 0, 0};
    bool good = text != nullptr;
    const char* p = text;
    for (int i = 0; good && i < 3; ++i) {
        if (i > 0 && *p++ != ':') good = false;
        if (good && !ParseDecimal(p, &counts[i])) good = false;
        if (good && counts[i] < 0) good = false;
    }
    if (!good) {
        TracePrintf(
            "ERROR %s: WRONG FORMAT bs_rd_normal_acq_slot_alloc_ratio (%s), Using default "
            "allocation ratio 5:3:2 \n",
            "ProcessSaproxyParams", text ? text : "(null)");
        return;
    }
    set.SetInt("bs_acq_slots_per_cycle", counts[0]);
    set.SetInt("rd_acq_slots_per_cycle", counts[1]);
    set.SetInt("normal_acq_slots_per_cycle", counts[2]);
}

void SetParamsAccessCheck(CspAccessFn check) { g_access_check = check; }

}  // namespace Morvane

int ParamsCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    if (g_access_check && !g_access_check(session)) return 0;
    ParamSetTable* table =
        context ? static_cast<ParamSetTable*>(context) : &Morvane::GetGlobalParamTable();
    return Forward(table, session, argc, argv);
}

int StatsCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    ParamSetTable* table =
        context ? static_cast<ParamSetTable*>(context) : &Morvane::GetStatsParamTable();
    return Forward(table, session, argc, argv);
}
