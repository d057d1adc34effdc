// Filter expressions: a small boolean tree over items of any kind.
//
// Leaf filters, written by their users, answer whether one item matches;
// AndFilter, OrFilter and NotFilter combine them. A tree is owned through its
// root: deleting the root deletes every node below it. Trees are built one
// term at a time with CombineFilter, as a command line is read, and shown in
// prefix form, e.g. "(AND, (OR, a, b), c)".
#pragma once

#include "foundation/core/string.h"

namespace Morvane {

class Filter {
  public:
    virtual bool Match(const void* item) const = 0;
    virtual string ToString() const = 0;
    virtual ~Filter() = default;

    // No filter lets everything through, and so does a null item.
    static bool Evaluate(Filter* const& tree, const void* item);
};

// Owns its operand; a null operand matches everything and reads as "".
class UnitaryFilter : public Filter {
  public:
    explicit UnitaryFilter(Filter* operand) : m_operand(operand) {}
    UnitaryFilter(const UnitaryFilter&) = delete;
    UnitaryFilter& operator=(const UnitaryFilter&) = delete;
    ~UnitaryFilter() override;

  protected:
    Filter* m_operand;
};

// Owns both operands; a null operand matches everything and reads as "".
class BinaryFilter : public Filter {
  public:
    BinaryFilter(Filter* left, Filter* right) : m_left(left), m_right(right) {}
    BinaryFilter(const BinaryFilter&) = delete;
    BinaryFilter& operator=(const BinaryFilter&) = delete;
    ~BinaryFilter() override;

  protected:
    Filter* m_left;
    Filter* m_right;
};

class NotFilter : public UnitaryFilter {
  public:
    using UnitaryFilter::UnitaryFilter;
    bool Match(const void* item) const override;
    string ToString() const override;
};

// The right operand is asked only when the left one matches.
class AndFilter : public BinaryFilter {
  public:
    using BinaryFilter::BinaryFilter;
    bool Match(const void* item) const override;
    string ToString() const override;
};

// The right operand is asked only when the left one does not match.
class OrFilter : public BinaryFilter {
  public:
    using BinaryFilter::BinaryFilter;
    bool Match(const void* item) const override;
    string ToString() const override;
};

// Operation codes of CombineFilter.
inline constexpr int kFilterSet = 0;
inline constexpr int kFilterAnd = 1;
inline constexpr int kFilterOr = 2;
inline constexpr int kFilterNot = 3;

// Adds a term to a tree:
//   set: an empty tree becomes the term; fails on a non-empty tree.
//   AND, OR: an empty tree becomes the term; a null term leaves the tree and
//     succeeds; otherwise the tree becomes (op, tree, term), so terms group
//     to the left.
//   NOT with a term: an empty tree becomes (NOT, term); fails otherwise.
//   NOT without a term: the whole tree becomes (NOT, tree); fails when empty.
// On success the tree owns the term; on failure nothing changed and the
// caller still owns it.
bool CombineFilter(Filter*& tree, int op, Filter* term);

// CombineFilter that also clears the caller's term pointer on success.
bool CombineFilterAndRelease(Filter*& tree, int op, Filter*& term);

}  // namespace Morvane
