// The classifier layer: every packet leaving for the satellite is mapped to
// one of up to 32 service levels, or denied, and the chosen level's
// properties are written into its metadata words (service level, virtual
// remote, star-only, accelerate and wake-up flags, next hop, TOS or traffic
// class mark), so the layers below act without classifying again.
//
// The decision is a DTClassifier's: a rule-set tree over the packet fields
// plus a table of service levels per carrier, built from the options. A
// build is costly and layers may share options, so finished classifiers sit
// in a process-wide pool per mode (layer 3 or layer 2), shared by reference
// count and keyed by the text of every option they depend on. Pools are
// created on first use and never freed; destroying a layer leaves its entry
// in the pool for a later layer with the same options.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/core/protocol.h"
#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "foundation/options/param_set.h"
#include "qos/classify/rule_set_tree.h"

class Group;
class MssgBuf;
class Options;

namespace Morvane {

inline constexpr int kServiceLevelCount = 32;

// Flags word bits the classifier writes.
inline constexpr uint32_t kFlagStarOnly = 0x100;
inline constexpr uint32_t kFlagAccelerate = 0x200;
inline constexpr uint32_t kFlagWakeUp = 0x400;

class ServiceLevel {
  public:
    ServiceLevel() = default;
    virtual ~ServiceLevel() = default;

    bool Reload(Group* group);
    void Apply(MssgBuf* packet) const;
    static void ApplyDefault(MssgBuf* packet);
    string ToString() const;

    string m_name = "Default";
    int32_t m_service_level_id = 0;
    uint16_t m_virtual_remote_id = 0;
    bool m_star_only = false;
    bool m_accelerate = false;
    bool m_trigger_wakeup = false;
    int32_t m_carrier_id = 0;
    uint32_t m_hits = 0;  // every layer sharing the classifier counts here
    bool m_tos_mark_present = false;
    uint8_t m_tos_mark = 0;
    uint16_t m_fast_path_address = 0;  // 0 none, else 0xFFE0..0xFFEF
};

using ServiceLevelTable = std::array<ServiceLevel*, kServiceLevelCount>;
using LocalHits = std::map<int32_t, std::array<uint32_t, kServiceLevelCount>>;

class DTClassifier {
  public:
    explicit DTClassifier(bool l2_mode);
    ~DTClassifier();
    DTClassifier(const DTClassifier&) = delete;
    DTClassifier& operator=(const DTClassifier&) = delete;

    bool Reload(Options* options);
    bool ReloadRules(Options* options, const char* prefix, bool is_filter);
    bool ReloadServiceLevels(Options* options);
    // The record the packet belongs to, or null when it is denied.
    ServiceLevel* Classify(const MssgBuf* packet);
    void ResetHits();
    string ToString(const LocalHits* local) const;
    void Print(Writable* out, const LocalHits* local) const;

    bool IsL2Mode() const { return m_l2_mode; }
    bool GetDefaultAllow() const { return m_default_allow; }
    RuleSetTree& GetTree() { return m_tree; }
    const std::map<int32_t, ServiceLevelTable>& GetCarriers() const { return m_carriers; }

  private:
    void ClearAll();
    ServiceLevel* DefaultLevel() const { return m_star[0]; }

    bool m_l2_mode;
    RuleSetTree m_tree;
    bool m_default_allow = true;
    std::map<int32_t, ServiceLevelTable> m_carriers;  // owns the records
    int32_t m_next_rule_id = 1;
    ServiceLevel** m_star = nullptr;  // carrier 0's table, once it exists
};

// What a layer keeps of its pool entry.
struct ClassifierHolder {
    string m_key;                          // empty when it holds nothing
    DTClassifier* m_classifier = nullptr;  // null when it holds nothing
    int32_t m_count = 0;                   // the entry's count at the last change
};

class ClassifierPool;

class DTClassifierPtr {
  public:
    DTClassifierPtr(DTClassifier* classifier, int32_t count)
        : m_classifier(classifier), m_count(count) {}
    virtual ~DTClassifierPtr() = default;

    // Fills the holder with the pool's classifier for these options, reusing,
    // sharing or building one; false (holder empty) when a build fails.
    static bool GetClassifier(ClassifierPool* pool, ClassifierHolder* holder, Options* options);

    DTClassifier* m_classifier;
    int32_t m_count;
};

class ClassifierPool {
  public:
    // The pool of the mode, created on first use and never freed.
    static ClassifierPool* Get(bool l2_mode);
    // Deletes every entry of the mode's pool, for tests that need a pool
    // without what earlier tests left.
    static void ClearForTest(bool l2_mode);

    explicit ClassifierPool(bool l2_mode) : m_l2_mode(l2_mode) {}

    string BuildKey(Options* options) const;
    void Release(ClassifierHolder* holder);
    int HandleCommand(Writable* session, int argc, const char* const argv[]);

    bool IsL2Mode() const { return m_l2_mode; }
    MemberSet& Trace() { return m_trace; }
    uint32_t Count() const { return static_cast<uint32_t>(m_entries.size()); }
    // The entry of that key, or null.
    DTClassifierPtr* Find(const string& key);

  private:
    friend class DTClassifierPtr;
    struct Entry {
        string key;
        std::unique_ptr<DTClassifierPtr> ptr;
    };
    void PrintEntry(Writable* session, size_t n) const;

    bool m_l2_mode;
    std::vector<Entry> m_entries;  // listing order: order of insertion
    MemberSet m_trace;
};

class Classifier : public Protocol {
  public:
    enum Stat : int { kFilteredPackets = 0 };

    explicit Classifier(bool l2_mode);
    ~Classifier() override;

    bool PushDown(MssgBuf* packet) override;
    virtual bool Reload(Options* options);
    int HandleCommand(Writable* session, int argc, const char* const argv[]);

    ParamSet& Stats() { return m_stats; }
    const ClassifierHolder& GetHolder() const { return m_holder; }
    const LocalHits& GetLocalHits() const { return m_local_hits; }
    uint32_t GetDefaultHits() const { return m_default_hits; }
    bool IsL2Mode() const { return m_l2_mode; }
    MemberSet& Trace() { return m_trace; }

  private:
    void ResetCounters();

    Value m_stat_values[1];
    ParamSet m_stats;
    ClassifierHolder m_holder;
    LocalHits m_local_hits;
    MemberSet m_trace;
    uint32_t m_default_hits = 0;
    bool m_l2_mode;
};

// The console forwarder of "classifier" and "l2_classifier": the layer's
// command with the words after the command's own.
int ClassifierCommand(void* classifier, Writable* session, int argc, const char* const argv[]);

}  // namespace Morvane
