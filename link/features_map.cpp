/*
 * FeaturesMap keeps the entries and the sequence number, TreeNode keeps parent and child links in
 * step, and FeaturesMapNode joins the two so that maps form a tree. An addition climbs to the
 * root, is stored there and is then inserted down through the children, after which OnChanged
 * raises the sequence numbers along the same way. Reading goes upwards instead: a node's GetState
 * asks its ancestors before it trusts its own entry. The base class calls Insert, OnChanged and
 * GetState virtually, and that is how the plain map code comes to act on the whole tree.
 */
#include "link/features_map.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/random.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/trace.h"

namespace Morvane {

namespace {

// Every label is padded to nine characters so that the text after it lines up in Dump.
const char* StateLabel(uint8_t state) {
    switch (state) {
        case kFeatureEnabled:
            return "ENABLED  ";
        case kFeatureOff:
            return "OFF      ";
        case kFeatureDisabled:
            return "DISABLED ";
        default:
            return "-----    ";
    }
}

uint32_t RandomWord() {
    uint8_t bytes[4] = {};
    if (!RandomBytes(bytes, sizeof bytes)) return 0;
    return LoadBe32(bytes);
}

// The tokens of "a,b,c" (empty ones skipped).
std::vector<std::string> SplitComma(const char* text) {
    std::vector<std::string> tokens;
    std::string current;
    for (const char* p = text;; ++p) {
        // The end of the string is treated like a comma, so the last token is stored too. "1,,2"
        // gives two tokens, because the empty one between the commas is dropped.
        if (*p == ',' || *p == '\0') {
            if (!current.empty()) tokens.push_back(current);
            current.clear();
            if (*p == '\0') break;
        } else {
            current += *p;
        }
    }
    return tokens;
}

}  // namespace

FeaturesMap::FeaturesMap() : m_sequence(RandomWord()) {}

void FeaturesMap::Clear() {
    m_features.clear();
    OnChanged();
}

bool FeaturesMap::Add(const Feature& feature) {
    const int r = Insert(feature);
    // A feature stored as DISABLED gives 0 and leaves the sequence alone: an absent key already
    // reads as DISABLED, so nothing changes for a reader of GetState.
    if (r >= 1) OnChanged();
    return r != -1;
}

bool FeaturesMap::Remove(const FeatureKey& key) {
    const int r = Erase(key);
    if (r >= 1) OnChanged();
    return r != -1;
}

uint8_t FeaturesMap::GetState(const FeatureKey& key) {
    auto it = m_features.find(key);
    return it == m_features.end() ? kFeatureDisabled : it->second.m_state;
}

void FeaturesMap::Dump(Writable* out) {
    if (out == nullptr) return;
    int i = 0;
    for (const auto& entry : m_features) {
        const FeatureKey& key = entry.first;
        out->Printf("%4d  <cat=%-3d,mod=%-4d,ver=%-4d>  ", i++, key.m_category, key.m_module,
                    key.m_version);
        // Asks the virtual GetState rather than printing the stored state, so a node's listing
        // shows the state after its ancestors have had their say.
        out->Printf("%s", StateLabel(GetState(key)));
        out->Printf("%s\n", entry.second.m_text.c_str());
    }
}

// The result tells whether the words were understood, not whether the change was made: an unknown
// key or too few tokens still give true. False is left for an unknown word or a missing argument.
bool FeaturesMap::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    static const char kUsage[] = "Usage: <enable|disalbe> <category,module,ver> | dump\n";
    if (argc >= 1 && std::strcmp(argv[0], "dump") == 0) {
        Dump(session);
        return true;
    }
    const bool enable = argc >= 2 && std::strcmp(argv[0], "enable") == 0;
    const bool disable = argc >= 2 && std::strcmp(argv[0], "disable") == 0;
    if (enable || disable) {
        const std::vector<std::string> tokens = SplitComma(argv[1]);
        if (tokens.size() < 3) {
            if (session != nullptr) session->Printf("%s\n", kUsage);
            return true;
        }
        // Numbers are cut to the width of their field, so "257,1,1" names category 1. Tokens after
        // the third are ignored, and one that is not a number counts as 0.
        const FeatureKey key(
            static_cast<uint8_t>(std::strtoul(tokens[0].c_str(), nullptr, 10) & 0xFF),
            static_cast<uint16_t>(std::strtoul(tokens[1].c_str(), nullptr, 10) & 0xFFFF),
            static_cast<uint16_t>(std::strtoul(tokens[2].c_str(), nullptr, 10) & 0xFFFF));
        // This map's own entry, not its ancestors'.
        const int r = enable ? Enable(key) : Disable(key);
        if (r < 0 && session != nullptr) session->Printf("Features not in the features map\n");
        return true;
    }
    if (session != nullptr) session->Printf("%s\n", kUsage);
    return false;
}

void FeaturesMap::OnChanged() { ++m_sequence; }

int FeaturesMap::Insert(const Feature& feature) {
    const FeatureKey key(feature.m_category, feature.m_module, feature.m_version);
    // Hinted at the end: a map filled in key order takes each without a search.
    const size_t before = m_features.size();
    // The hinted try_emplace returns only an iterator, so the size before and after tells whether
    // the key was new. A present key keeps its old state and text.
    m_features.try_emplace(m_features.end(), key, feature.m_state, feature.m_text);
    if (m_features.size() == before) return -1;
    return feature.m_state != kFeatureDisabled ? 1 : 0;
}

int FeaturesMap::Erase(const FeatureKey& key) {
    auto it = m_features.find(key);
    if (it == m_features.end()) return -1;
    const bool counted = it->second.m_state != kFeatureDisabled;
    m_features.erase(it);
    return counted ? 1 : 0;
}

int FeaturesMap::Enable(const FeatureKey& key) {
    auto it = m_features.find(key);
    if (it == m_features.end()) return -1;
    // Only DISABLED is changed. An entry that is OFF stays OFF and gives 0, the same answer as for
    // one already enabled.
    if (it->second.m_state != kFeatureDisabled) return 0;
    OnChanged();
    it->second.m_state = kFeatureEnabled;
    return 1;
}

int FeaturesMap::Disable(const FeatureKey& key) {
    auto it = m_features.find(key);
    if (it == m_features.end()) return -1;
    if (it->second.m_state == kFeatureDisabled) return 0;
    // Virtual: on a tree node this raises the sequence of every descendant map node as well,
    // though only this map's entry changes.
    OnChanged();
    it->second.m_state = kFeatureDisabled;
    return 1;
}

bool FeaturesMap::AddFeature(uint8_t category, uint16_t module, uint16_t version, uint8_t state,
                             const Morvane::string& text) {
    return Add(Feature(category, module, version, state, text));
}

bool FeaturesMap::RemoveFeature(uint8_t category, uint16_t module, uint16_t version) {
    return Remove(FeatureKey(category, module, version));
}

uint8_t FeaturesMap::GetFeatureState(uint8_t category, uint16_t module, uint16_t version) {
    return GetState(FeatureKey(category, module, version));
}

int FeaturesMap::EnableFeature(uint8_t category, uint16_t module, uint16_t version) {
    return Enable(FeatureKey(category, module, version));
}

int FeaturesMap::DisableFeature(uint8_t category, uint16_t module, uint16_t version) {
    return Disable(FeatureKey(category, module, version));
}

// The pointer stays valid while other keys come and go, as std::map does not move its elements; it
// ends when this entry is erased or the map is cleared.
FeatureData* FeaturesMap::FindOwn(const FeatureKey& key) {
    auto it = m_features.find(key);
    return it == m_features.end() ? nullptr : &it->second;
}

// ---- TreeNode

TreeNode::TreeNode(TreeNode* parent) { TreeNode::SetParent(parent); }

TreeNode::~TreeNode() { TreeNode::Detach(); }

// Each RemoveChild shortens the set, so the loop takes the first element anew each time instead of
// holding an iterator. The children live on without a parent.
void TreeNode::Detach() {
    while (!m_children.empty()) RemoveChild(*m_children.begin());
    SetParent(nullptr);
}

bool TreeNode::SetParent(TreeNode* parent) {
    if (parent == m_parent) return false;
    if (m_parent != nullptr) {
        TreeNode* old = m_parent;
        // Cleared before the old parent is told, because RemoveChild calls SetParent(nullptr) on
        // this node again. That inner call then finds nothing to change and returns false, which
        // ends the exchange.
        m_parent = nullptr;
        old->RemoveChild(this);
    }
    if (parent == nullptr) return true;
    // Set before AddChild for the same reason: AddChild calls back with this same parent and is
    // turned away by the first test.
    m_parent = parent;
    parent->AddChild(this);
    return true;
}

bool TreeNode::AddChild(TreeNode* child) {
    // A failed insert means the child is already listed, and this is what stops the mutual calls
    // when SetParent comes back here. A child that belongs to another node is moved, since
    // SetParent takes it off the old parent's list.
    if (child == nullptr || !m_children.insert(child).second) return false;
    child->SetParent(this);
    return true;
}

bool TreeNode::RemoveChild(TreeNode* child) {
    if (child == nullptr || m_children.erase(child) == 0) return false;
    child->SetParent(nullptr);
    return true;
}

// ---- FeaturesMapNode

FeaturesMapNode::FeaturesMapNode(const Morvane::string& name, FeaturesMapNode* parent)
    : TreeNode(parent), m_name(name) {
    // The base constructor has already linked this node to the parent; what is left is to fill the
    // map. Entries start as ENABLED whatever the parent holds, because GetState applies the
    // parent's state on each reading: a parent's OFF reads as OFF here, and turns to ENABLED once
    // the parent's does.
    if (parent == nullptr) return;
    // In the parent's order: each entry goes at the end without a search.
    for (const auto& entry : parent->GetFeatures())
        m_features.emplace_hint(m_features.end(), entry.first,
                                FeatureData(kFeatureEnabled, entry.second.m_text));
}

FeaturesMapNode::~FeaturesMapNode() {
    // Without the map's Clear: only the tree's links go.
    TreeNode::Detach();
}

FeaturesMapNode* FeaturesMapNode::ParentNode() const {
    return dynamic_cast<FeaturesMapNode*>(m_parent);
}

// Clearing comes first, while the children are still linked, so they see that change as well. A
// direct child's sequence rises by 2: once for the clear and once when it loses its parent. The
// child keeps its own entries.
void FeaturesMapNode::Detach() {
    FeaturesMap::Clear();
    TreeNode::Detach();
}

bool FeaturesMapNode::SetParent(TreeNode* parent) {
    if (!TreeNode::SetParent(parent)) return false;
    // A new parent can change every effective state below this node, so the move counts as a
    // change even though no entry was touched.
    OnChanged();
    return true;
}

bool FeaturesMapNode::AddFeature(const Feature& feature) {
    if (FeaturesMapNode* parent = ParentNode()) return parent->AddFeature(feature);
    return FeaturesMap::Add(feature);
}

// Erases at the root only; copies in the descendants stay stored. They still read as DISABLED,
// because GetState finds the key absent at the root and that answer overrides theirs.
bool FeaturesMapNode::RemoveFeature(const FeatureKey& key) {
    if (FeaturesMapNode* parent = ParentNode()) return parent->RemoveFeature(key);
    return FeaturesMap::Remove(key);
}

uint8_t FeaturesMapNode::GetState(const FeatureKey& key) {
    const uint8_t own = FeaturesMap::GetState(key);
    FeaturesMapNode* parent = ParentNode();
    if (parent == nullptr) return own;
    const uint8_t above = parent->GetState(key);
    // The highest ancestor that is not ENABLED decides: with OFF at the root and DISABLED in the
    // parent the answer is OFF. The own state counts only when all ancestors say ENABLED.
    return above != kFeatureEnabled ? above : own;
}

// Does nothing to this node itself; it only passes the call on, so a subclass has to override it
// for any effect of its own.
void FeaturesMapNode::Bounce() {
    // A copy: a child's bounce may change the tree.
    const std::set<TreeNode*> children = m_children;
    // An earlier child's bounce may have removed a later one. Membership is tested by address
    // before the pointer is used, so a child that is gone is skipped.
    for (TreeNode* child : children)
        if (m_children.count(child) != 0)
            if (auto* node = dynamic_cast<FeaturesMapNode*>(child)) node->Bounce();
}

bool FeaturesMapNode::HandleCommand(Writable* session, int argc, const char* const argv[]) {
    if (argc >= 1 && std::strcmp(argv[0], "features") == 0)
        return FeaturesMap::HandleCommand(session, argc - 1, argv + 1);
    if (argc >= 1 && std::strcmp(argv[0], "bounce_all") == 0) {
        Bounce();
        return true;
    }
    if (session != nullptr) session->Printf("%s\n", "Usage: features|bounce_all\n");
    return false;
}

void FeaturesMapNode::OnChanged() {
    FeaturesMap::OnChanged();
    for (TreeNode* child : m_children)
        if (auto* node = dynamic_cast<FeaturesMapNode*>(child)) node->OnChanged();
}

// Stops where the key is already present, so the subtree below such a node is not visited.
// Children store the state given here, unlike the copies made by the constructor, and their
// results are ignored: the answer is about this map alone.
int FeaturesMapNode::Insert(const Feature& feature) {
    const int r = FeaturesMap::Insert(feature);
    if (r == -1) return -1;
    for (TreeNode* child : m_children)
        if (auto* node = dynamic_cast<FeaturesMapNode*>(child)) node->Insert(feature);
    return r;
}

// Goes on only below nodes that held the key; a node without it ends the walk for its whole
// subtree. It does not call OnChanged, so sequence numbers stay as they are.
int FeaturesMapNode::EraseInTree(const FeatureKey& key) {
    const int r = FeaturesMap::Erase(key);
    if (r == -1) return -1;
    for (TreeNode* child : m_children)
        if (auto* node = dynamic_cast<FeaturesMapNode*>(child)) node->EraseInTree(key);
    return r;
}

void FeaturesMapNode::Dump(Writable* out) {
    if (out == nullptr) return;
    out->Printf("this:    %s\n", m_name.c_str());
    out->Printf("Parent:");
    if (FeaturesMapNode* parent = ParentNode()) out->Printf("  %s", parent->GetName().c_str());
    out->Printf("\n");
    out->Printf("Children:");
    for (TreeNode* child : m_children)
        if (auto* node = dynamic_cast<FeaturesMapNode*>(child))
            out->Printf("  %s", node->GetName().c_str());
    out->Printf("\n");
    // Printed ahead of the entries, so a dump can be matched to the map's state at that sequence
    // number.
    out->Printf("SN:  %u\n\n", m_sequence);
    FeaturesMap::Dump(out);
}

}  // namespace Morvane
