// Morvane::OptionsChecker: compares two option sets while leaving chosen parts
// of them out.
//
// The checker holds exclusion rules of four kinds and applies them to copies
// of both sets before comparing or printing what is left:
//   group rule         NAME           the group NAME
//   key rule           GROUP:KEY      key KEY of group GROUP
//   prefix-group rule  PREFIX         every group PREFIX_..., at any depth, not
//                                     PREFIX itself
//   prefix-key rule    PREFIX:KEYPFX  in every direct sub-group PREFIX_x, the
//                                     keys whose names begin with KEYPFX
//                                     (case-sensitive)
// Group and key names otherwise match ignoring case, as everywhere in the
// option store. A key or prefix-key rule without two non-empty parts around a
// ':' is ignored; rules naming parts that do not exist change nothing.
#pragma once

#include "foundation/core/dlist.h"
#include "foundation/core/string.h"

class Group;
class Options;

namespace Morvane {

class OptionsChecker {
  public:
    OptionsChecker() = default;
    OptionsChecker(const OptionsChecker&) = delete;
    OptionsChecker& operator=(const OptionsChecker&) = delete;
    virtual ~OptionsChecker();

    // Deletes every rule.
    void Clear();
    // Each appends the text to the rules of its kind.
    void AddGroupRule(const char* text);
    void AddKeyRule(const char* text);
    void AddPrefixGroupRule(const char* text);
    void AddPrefixKeyRule(const char* text);

    // Clear, then for each key of the group in name order: a name beginning
    // with "group" adds its value as a group rule, "key" a key rule, "pgroup" a
    // prefix-group rule, "pkeypgroup" a prefix-key rule (case-sensitive, tried
    // in that order); other keys are ignored. A null group only clears.
    void Load(const Group* group);

    // Applies every rule to both sets (either may be null): group rules, key
    // rules, prefix-group rules, prefix-key rules, each list in its order.
    void Apply(Options* a, Options* b) const;
    // Copies both, applies the rules to the copies and compares them.
    bool IsEqual(const Options& a, const Options& b) const;
    // Copies both, applies the rules, and sets out to the text of the first
    // copy followed by that of the second ("\n" line ends).
    void DiffText(string& out, const Options& a, const Options& b) const;

    const Dlist<string>& GroupRules() const { return m_group_rules; }
    const Dlist<string>& KeyRules() const { return m_key_rules; }
    const Dlist<string>& PrefixGroupRules() const { return m_prefix_group_rules; }
    const Dlist<string>& PrefixKeyRules() const { return m_prefix_key_rules; }

  private:
    void ApplyTo(Options& options) const;

    Dlist<string> m_group_rules;
    Dlist<string> m_key_rules;
    Dlist<string> m_prefix_group_rules;
    Dlist<string> m_prefix_key_rules;
};

}  // namespace Morvane
