// Tunable parameters: table-driven sets of named, typed values.
//
// A module declares a static table of ParamDef (name and typed default) and a
// parallel array of Value (the current values, owned by the module), and binds
// both in a ParamSet. The set resets the values to their defaults, loads them
// from an option group by key name, compares them with a group, and serves the
// console sub-commands "show", "set" and "reset". Modules read values by index,
// so the order of a table is part of its interface.
//
// A ParamSetTable binds several sets to option-group names. The program keeps
// two: the global parameter table (nine sets, console command "params") and
// the statistics table (one set, console command "stats"). Building the
// global table installs the trace filter that honours GLOBAL debug_level.
//
// Everything here runs on the event-loop thread; values are plain memory.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "foundation/core/string.h"

class Group;
class Options;
class Writable;

// A tagged value. Invariant: a string value owns its text (or holds null).
class Value {
  public:
    enum Kind : uint32_t { kInt = 0, kDouble = 1, kString = 2, kUnsigned = 3 };

    // One slot, wide enough for a double.
    union Slot {
        int32_t m_int;
        double m_double;
        char* m_string;
        uint32_t m_uint;
    };

    Value() noexcept;  // int 0
    explicit Value(int32_t value) noexcept;
    explicit Value(uint32_t value) noexcept;
    explicit Value(double value) noexcept;
    // A string value holding a copy of text (null stays null).
    explicit Value(const char* text);
    // Parses text by kind (as SetFromText); an unknown kind becomes int.
    Value(uint32_t kind, const char* text);
    Value(const Value& other);
    Value& operator=(const Value& other);
    ~Value();

    // Parses by the value's kind: int strtol base 0, double strtod, string a
    // copy, unsigned strtoul base 0; an unknown kind becomes int. Numbers
    // convert as on the board, where long is 32 bits (out-of-range texts
    // saturate; "-1" as unsigned wraps). Malformed text is not refused: it
    // yields what the conversion yields (0 without digits). Null gives 0, 0.0
    // or a null string.
    void SetFromText(const char* text);

    // Kinds equal and values equal (strings by strcmp; two nulls are equal).
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    // Numbers to zero; a string is overwritten with zero bytes, freed and
    // nulled; an unknown kind has its kind and first word zeroed.
    void Wipe();

    uint32_t GetKind() const { return m_kind; }
    // Typed reads: the value when it is of that kind, else 0, 0.0 or null.
    int32_t AsInt() const { return m_kind == kInt ? m_value.m_int : 0; }
    uint32_t AsUInt() const { return m_kind == kUnsigned ? m_value.m_uint : 0; }
    double AsDouble() const { return m_kind == kDouble ? m_value.m_double : 0.0; }
    const char* AsString() const { return m_kind == kString ? m_value.m_string : nullptr; }

    // Prints "name = value\n" in the form of the kind.
    void Print(Writable* out, const char* name) const;

    uint32_t m_kind;
    Slot m_value;

  private:
    void FreeString();
};

struct ParamDef {
    const char* m_name;
    Value m_default;
};

class ParamSet {
  public:
    using ResetFn = void (*)(ParamSet* set, void* context);

    ParamSet() noexcept;
    // Stores the arrays (not owned); a null reset means ResetToDefaults. The
    // values are not touched: the owner runs the reset once after building.
    ParamSet(uint32_t count, Value* values, const ParamDef* defs, ResetFn reset = nullptr,
             void* context = nullptr) noexcept;

    // The reset callback that ResetToDefaults the set.
    static void DefaultReset(ParamSet* set, void* context);
    // Runs the reset callback with the context.
    void Reset();

    uint32_t Count() const { return m_count; }
    // "" when i is out of range.
    const char* GetName(int i) const;
    // First index whose name equals (case-sensitive), or -1.
    int FindIndex(const char* name) const;

    // By index. The 32-bit reads take int and unsigned values alike (0 for
    // other kinds and out of range). The setters change nothing and answer
    // false when i is out of range or the value is of another kind; the
    // increments wrap.
    int32_t GetInt(int i) const;
    uint32_t GetUInt(int i) const;
    // The shared empty int value when out of range.
    const Value& GetValue(int i) const;
    bool SetInt(int i, int32_t value);
    bool IncInt(int i, int32_t by = 1);
    bool SetUInt(int i, uint32_t value);
    bool IncUInt(int i, uint32_t by = 1);
    // Any kind.
    bool SetValue(int i, const Value& value);

    // By name. Reads give 0 when the name is missing or of another kind.
    int32_t GetInt(const char* name) const;
    uint32_t GetUInt(const char* name) const;
    bool SetInt(const char* name, int32_t value);
    bool SetUInt(const char* name, uint32_t value);
    bool SetValue(const char* name, const Value& value);
    // The shared empty int value when missing.
    const Value& GetValue(const char* name) const;
    // The slot for changes in place; for a missing name a shared slot that is
    // zeroed on every such call, so stray writes reach nothing.
    Value::Slot* GetSlot(const char* name);
    // The default of definition i; the shared empty int value when out of range.
    const Value& GetDefault(int i) const;

    void ResetToDefaults();
    void Wipe();
    // Each own parameter takes the other's value of the same name, or its own
    // default when the other has no such name.
    void CopyFrom(const ParamSet& other);

    // False when options or name is null or the group is missing (nothing
    // changes); else Load of that group.
    bool LoadGroup(Options* options, const char* group_name);
    // Every parameter whose key the group holds takes its definition's kind and
    // the key's text (the key is marked used); the others keep their values.
    // False for a null group.
    bool Load(Group* group);
    // Whether a reload from group would change value i: the group's text
    // parsed by the value's kind when it holds the key, else other's value of
    // that name when other has one, else the default. False when i is out of
    // range.
    bool Differs(int i, const Group* group, const ParamSet* other = nullptr) const;

    // The console sub-commands over the words after the command: "show"
    // [key], "set" key value, "reset"; no word shows everything and argc < 0
    // prints the usage. Returns 0.
    int HandleCommand(Writable* session, int argc, const char* const argv[]);
    // "show" over the words after it: none shows every value, one that value.
    int HandleShow(Writable* session, int argc, const char* const argv[]);
    // "name = value\n"; nothing when i is out of range.
    void PrintValue(Writable* session, int i) const;

    uint32_t m_count;
    Value* m_values;         // m_count values, owned by the module
    const ParamDef* m_defs;  // m_count definitions
    ResetFn m_reset;
    void* m_context;  // handed to m_reset (a pointer: owners pass themselves)

  private:
    bool InRange(int i) const { return i >= 0 && static_cast<uint32_t>(i) < m_count; }
    void PrintAll(Writable* session) const;
};

// The by-index reads and counts run per packet in many layers, so they are
// inline.
inline int32_t ParamSet::GetInt(int i) const {
    if (!InRange(i)) return 0;
    const Value& value = m_values[i];
    if (value.m_kind == Value::kInt) return value.m_value.m_int;
    if (value.m_kind == Value::kUnsigned) return static_cast<int32_t>(value.m_value.m_uint);
    return 0;
}

inline uint32_t ParamSet::GetUInt(int i) const { return static_cast<uint32_t>(GetInt(i)); }

inline bool ParamSet::SetInt(int i, int32_t value) {
    if (!InRange(i) || m_values[i].m_kind != Value::kInt) return false;
    m_values[i].m_value.m_int = value;
    return true;
}

inline bool ParamSet::IncInt(int i, int32_t by) {
    if (!InRange(i) || m_values[i].m_kind != Value::kInt) return false;
    // Counters wrap instead of overflowing.
    uint32_t sum = static_cast<uint32_t>(m_values[i].m_value.m_int) + static_cast<uint32_t>(by);
    m_values[i].m_value.m_int = static_cast<int32_t>(sum);
    return true;
}

inline bool ParamSet::SetUInt(int i, uint32_t value) {
    if (!InRange(i) || m_values[i].m_kind != Value::kUnsigned) return false;
    m_values[i].m_value.m_uint = value;
    return true;
}

inline bool ParamSet::IncUInt(int i, uint32_t by) {
    if (!InRange(i) || m_values[i].m_kind != Value::kUnsigned) return false;
    m_values[i].m_value.m_uint += by;
    return true;
}

class ParamSetTable {
  public:
    // Told after the table's values may have changed (reset, load, console).
    using ChangedFn = void (*)(ParamSetTable* table);

    ParamSetTable(uint32_t count, ParamSet* sets, const char* const* names) noexcept;

    uint32_t Count() const { return m_count; }
    // "" when i is out of range.
    const char* GetName(int i) const;
    // Index by strcmp, or -1.
    int FindSet(const char* name) const;
    // The set, or a shared empty set when missing.
    ParamSet& GetSet(const char* name);
    ParamSet& GetSet(int i);

    // Each set's reset callback with its context.
    void ResetAll();
    // False for null options; else LoadGroup(options, name i) for every set.
    bool LoadAll(Options* options);
    void WipeAll();

    // The console handler: "show" lists the sets, "reset" resets them all, a
    // group name hands the following words to that set's handler. Returns 0.
    int HandleCommand(Writable* session, int argc, const char* const argv[]);

    uint32_t m_count;
    ParamSet* m_sets;
    const char* const* m_names;
    ChangedFn m_on_change = nullptr;

  private:
    void NoteChange();
};

// Positions in the program's two tables. Other modules read values by these.
namespace Morvane::Params {

enum SetIndex : int {
    kGlobal = 0,
    kSecurity,
    kSpoof,
    kTunnel,
    kLl,
    kPad,
    kMobile,
    kTelnet,
    kSaproxy,
    kSetCount
};

enum GlobalIndex : int {
    kDebugLevel = 0,
    kInitialMssgBufs,
    kMaxMssgBufs,
    kPpId,
    kAppId,
    kBladeId,
    kSigpipeCount,
    kNumOfRmtsReloadPerCall,
    kPpDistributorFlushTimeout,
    kRemoteDistributorFlushTimeout,
    kGlobalCount
};

enum SecurityIndex : int {
    kPassword = 0,
    kAdminPassword,
    kOsPassword,
    kTalvorConsoleFromLocalhostOnly,
    kAllowDefaultPassword,
    kSecurityCount
};

enum SpoofIndex : int {
    kSpoofDebugLevel = 0,
    kSpoofPassthru,
    kSpoofTimeout,
    kSpoofOosBufferSize,
    kSpoofWindowSizeShift,
    kSpoofInactivitySecs,
    kSpoofInactTimeoutAckCount,
    kSpoofCompressionOn,
    kSpoofCompressionThreshold,
    kSpoofMaxCompressionFail,
    kSpoofMaxCompressionSessions,
    kSpoofCount
};

enum TunnelIndex : int {
    kTunnelPort = 0,
    kMaxTunnelsPerHdlcMessage,
    kMaxRmtsPerHdlcMessage,
    kTunnelCount
};

enum LlIndex : int {
    kLlTxWindow = 0,
    kLlRxWindow,
    kLlT1Timeout,
    kLlT2Timeout,
    kLlT3Timeout,
    kLlT4Timeout,
    kLlT1RetryLimit,
    kLlCount
};

enum PadIndex : int { kPadTdmaPayload = 0, kPadCount };
enum MobileIndex : int { kIsMobile = 0, kMobileCount };
enum TelnetIndex : int { kTelnetNegotiationMode = 0, kTelnetCount };

enum SaproxyIndex : int {
    kBsRdNormalAcqSlotAllocRatio = 0,
    kBsAcqSlotsPerCycle,
    kRdAcqSlotsPerCycle,
    kNormalAcqSlotsPerCycle,
    kMaxTtlSecInBsPriorityQueue,
    kMaxTtlSecInRdPriorityQueue,
    kPublishInnetRmtsIntervalSec,
    kInnetRmtStatusTimeoutSec,
    kEnableFastBeamSwitch,
    kEnableStopInnetRmtAcq,
    kEnableRecentDropRmtPriorityAcq,
    kEnableRecentDropRmtPriorityAcqAllBeams,
    kDelInactvInnetRmtsPubFreq,
    kSaproxyCount
};

// The statistics table.
enum StatsSetIndex : int { kPacketSocket = 0, kStatsSetCount };
enum PacketSocketIndex : int { kRxBytes = 0, kTxBytes, kPacketSocketCount };

}  // namespace Morvane::Params

namespace Morvane {

// The program's tables, built before main (their values are zero until the
// first ResetAll). Building the global table reads the default password hash
// (kDefaultPasswordHashPath) and installs the debug-level filter, so hooks
// installed later (syslog mode, the console) sit above it. At exit the string
// values are freed.
ParamSetTable& GetGlobalParamTable();
ParamSetTable& GetStatsParamTable();
// A set of the global table by Params::SetIndex (the shared empty set when out
// of range).
ParamSet& GetGlobalParams(int set);

// The installation setting that supplies the default of the SECURITY password
// hashes: the first line of this board file (through SysPath). Without the
// file the passwords default to a null string.
inline constexpr const char kDefaultPasswordHashPath[] =
    "/etc/morvane/talvor/default_password_hash";
// The first line of the file at path, trailing blanks and line end removed;
// empty when the file cannot be read.
string ReadDefaultPasswordHash(const char* path);

// The levelled-trace filter: a message of level n is dropped when n is above
// GLOBAL debug_level, otherwise written to stderr and flushed.
int DebugLevelFilter(int level, const char* fmt, va_list args)
    __attribute__((format(printf, 2, 0)));
// Installs the filter as the levelled hook of the trace pair and of the
// auxiliary pair; the plain hooks stay as they are.
void InstallDebugLevelFilter();

// Hands the global values that lower layers keep to them (GLOBAL max_mssg_bufs
// to the message-buffer pool). Runs after every reset, load and console change
// made through the global table.
void SyncGlobalParams();

// Reads SAPROXY bs_rd_normal_acq_slot_alloc_ratio (spaces removed in place)
// as "%d:%d:%d" into the three slot counts; a malformed or negative ratio is
// logged and leaves the counts as they are. A null set means the global one.
void ProcessSaproxyParams(ParamSet* saproxy = nullptr);

// The console's gate for critical security parameters; it prints its own
// refusal. Installed by the console; until then every session is admitted.
using CspAccessFn = bool (*)(Writable* session);
void SetParamsAccessCheck(CspAccessFn check);

}  // namespace Morvane

// The console commands "params" (the global table, behind the access check)
// and "stats" (the statistics table). argv[0] is the command word; a non-null
// context is the ParamSetTable to serve instead. Return 0.
int ParamsCommand(void* context, Writable* session, int argc, const char* const argv[]);
int StatsCommand(void* context, Writable* session, int argc, const char* const argv[]);
