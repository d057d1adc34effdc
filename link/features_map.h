// The features map: optional capabilities of the modem software, each named
// by (category, module, version) with a state, kept in key order with a
// sequence number that grows on every counted change; and the tree of map
// nodes through which the process-wide map feeds the controllers' maps.
//
// A node's Add and Remove always act at the root; the root's Insert and
// OnChanged run down the whole tree, so every descendant gets a feature added
// at the root and its sequence number moves with the root's. A node's
// effective state is only as enabled as every ancestor allows. The map view
// of a node forwards Clear, Add, Remove, GetState, Dump, HandleCommand,
// OnChanged and Insert to the node; its Erase acts on the node's own map only
// (the node's EraseInTree runs down the tree). Nodes never own their parent
// or children. Event-loop thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "foundation/core/string.h"

class Writable;

namespace Morvane {

inline constexpr uint8_t kFeatureEnabled = 0;
inline constexpr uint8_t kFeatureOff = 1;
inline constexpr uint8_t kFeatureDisabled = 2;

class FeatureKey {
  public:
    FeatureKey() = default;
    FeatureKey(uint8_t category, uint16_t module, uint16_t version)
        : m_category(category), m_module(module), m_version(version) {}
    virtual ~FeatureKey() = default;
    FeatureKey(const FeatureKey&) = default;
    FeatureKey& operator=(const FeatureKey&) = default;

    bool operator<(const FeatureKey& other) const {
        if (m_category != other.m_category) return m_category < other.m_category;
        if (m_module != other.m_module) return m_module < other.m_module;
        return m_version < other.m_version;
    }
    bool operator==(const FeatureKey& other) const {
        return m_category == other.m_category && m_module == other.m_module &&
               m_version == other.m_version;
    }

    uint8_t m_category = 0;
    uint16_t m_module = 0;
    uint16_t m_version = 0;
};

class FeatureData {
  public:
    FeatureData() = default;
    FeatureData(uint8_t state, const Morvane::string& text) : m_state(state), m_text(text) {}
    virtual ~FeatureData() = default;
    FeatureData(const FeatureData&) = default;
    FeatureData& operator=(const FeatureData&) = default;

    uint8_t m_state = kFeatureDisabled;
    Morvane::string m_text;
};

class Feature : public FeatureKey, public FeatureData {
  public:
    Feature() = default;
    Feature(const FeatureKey& key, const FeatureData& data) : FeatureKey(key), FeatureData(data) {}
    Feature(uint8_t category, uint16_t module, uint16_t version, uint8_t state,
            const Morvane::string& text)
        : FeatureKey(category, module, version), FeatureData(state, text) {}
};

class FeaturesMap {
  public:
    using Entries = std::map<FeatureKey, FeatureData>;

    // The sequence number from four random bytes (0 when none can be had).
    FeaturesMap();
    virtual ~FeaturesMap() = default;
    FeaturesMap(const FeaturesMap&) = delete;
    FeaturesMap& operator=(const FeaturesMap&) = delete;

    // Erases every feature, then OnChanged once (also for an empty map).
    virtual void Clear();
    // Insert; OnChanged when it counted (>= 1). False only for a present key.
    virtual bool Add(const Feature& feature);
    // Erase; OnChanged when it counted. False only for an absent key.
    virtual bool Remove(const FeatureKey& key);
    // The stored state, kFeatureDisabled when absent.
    virtual uint8_t GetState(const FeatureKey& key);
    virtual void Dump(Writable* out);
    virtual bool HandleCommand(Writable* session, int argc, const char* const argv[]);
    // Sequence number + 1.
    virtual void OnChanged();
    // -1 when present (nothing changes); else stored, 1 for a state other
    // than DISABLED, 0 for DISABLED (not counted).
    virtual int Insert(const Feature& feature);
    // -1 when absent; else removed, 1 when its state was not DISABLED, else 0.
    virtual int Erase(const FeatureKey& key);

    // -1 absent; DISABLED becomes ENABLED after OnChanged (1); else 0.
    int Enable(const FeatureKey& key);
    // -1 absent; DISABLED stays (0); else OnChanged, then DISABLED (1).
    int Disable(const FeatureKey& key);

    bool AddFeature(uint8_t category, uint16_t module, uint16_t version, uint8_t state,
                    const Morvane::string& text);
    bool RemoveFeature(uint8_t category, uint16_t module, uint16_t version);
    uint8_t GetFeatureState(uint8_t category, uint16_t module, uint16_t version);
    int EnableFeature(uint8_t category, uint16_t module, uint16_t version);
    int DisableFeature(uint8_t category, uint16_t module, uint16_t version);

    uint32_t GetSequenceNumber() const { return m_sequence; }
    void SetSequenceNumber(uint32_t sequence) { m_sequence = sequence; }
    const Entries& GetFeatures() const { return m_features; }
    // The own map's stored entry, written in place (no change is counted).
    FeatureData* FindOwn(const FeatureKey& key);
    uint32_t Size() const { return static_cast<uint32_t>(m_features.size()); }

  protected:
    Entries m_features;
    uint32_t m_sequence = 0;
};

class TreeNode {
  public:
    explicit TreeNode(TreeNode* parent);
    // Detach.
    virtual ~TreeNode();
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;

    // Removes the first child until none is left, then SetParent(none).
    virtual void Detach();
    // False when p is already the parent.
    virtual bool SetParent(TreeNode* parent);
    bool AddChild(TreeNode* child);
    bool RemoveChild(TreeNode* child);

    TreeNode* GetParent() const { return m_parent; }
    const std::set<TreeNode*>& GetChildren() const { return m_children; }

  protected:
    TreeNode* m_parent = nullptr;
    std::set<TreeNode*> m_children;
};

class FeaturesMapNode : public TreeNode, public FeaturesMap {
  public:
    // With a parent the map starts as a copy of the parent's, every state 0.
    FeaturesMapNode(const Morvane::string& name, FeaturesMapNode* parent);
    ~FeaturesMapNode() override;

    // The own map's Clear, then the tree's Detach.
    void Detach() override;
    bool SetParent(TreeNode* parent) override;
    virtual bool AddFeature(const Feature& feature);
    virtual bool RemoveFeature(const FeatureKey& key);
    uint8_t GetState(const FeatureKey& key) override;
    virtual void Bounce();
    bool HandleCommand(Writable* session, int argc, const char* const argv[]) override;
    void OnChanged() override;
    int Insert(const Feature& feature) override;
    // The own map's Erase, then every child's, unless it answered -1.
    virtual int EraseInTree(const FeatureKey& key);
    void Dump(Writable* out) override;

    // The map view's forwarding.
    void Clear() override { Detach(); }
    bool Add(const Feature& feature) override { return AddFeature(feature); }
    bool Remove(const FeatureKey& key) override { return RemoveFeature(key); }
    using FeaturesMap::AddFeature;
    using FeaturesMap::RemoveFeature;

    const Morvane::string& GetName() const { return m_name; }
    FeaturesMapNode* ParentNode() const;

  protected:
    Morvane::string m_name;
};

}  // namespace Morvane
