#include "foundation/core/filter.h"

#include <new>

namespace Morvane {

namespace {

bool MatchOperand(const Filter* operand, const void* item) {
    return !operand || operand->Match(item);
}

string OperandText(const Filter* operand) { return operand ? operand->ToString() : string(); }

}  // namespace

bool Filter::Evaluate(Filter* const& tree, const void* item) {
    if (!tree || !item) return true;
    return tree->Match(item);
}

UnitaryFilter::~UnitaryFilter() { delete m_operand; }

BinaryFilter::~BinaryFilter() {
    delete m_left;
    delete m_right;
}

bool NotFilter::Match(const void* item) const { return !MatchOperand(m_operand, item); }

string NotFilter::ToString() const {
    return string::Format("(NOT, %s)", OperandText(m_operand).c_str());
}

bool AndFilter::Match(const void* item) const {
    return MatchOperand(m_left, item) && MatchOperand(m_right, item);
}

string AndFilter::ToString() const {
    return string::Format("(AND, %s, %s)", OperandText(m_left).c_str(),
                          OperandText(m_right).c_str());
}

bool OrFilter::Match(const void* item) const {
    return MatchOperand(m_left, item) || MatchOperand(m_right, item);
}

string OrFilter::ToString() const {
    return string::Format("(OR, %s, %s)", OperandText(m_left).c_str(),
                          OperandText(m_right).c_str());
}

bool CombineFilter(Filter*& tree, int op, Filter* term) {
    // A tree joined with itself would be owned twice.
    if (term && term == tree) return false;
    Filter* node = nullptr;
    switch (op) {
        case kFilterSet:
            if (tree) return false;
            tree = term;
            return term != nullptr;
        case kFilterAnd:
        case kFilterOr:
            if (!tree) {
                tree = term;
                return term != nullptr;
            }
            if (!term) return true;
            if (op == kFilterAnd) {
                node = new (std::nothrow) AndFilter(tree, term);
            } else {
                node = new (std::nothrow) OrFilter(tree, term);
            }
            break;
        case kFilterNot:
            if (term) {
                if (tree) return false;
                node = new (std::nothrow) NotFilter(term);
            } else {
                if (!tree) return false;
                node = new (std::nothrow) NotFilter(tree);
            }
            break;
        default:
            return false;
    }
    if (!node) return false;
    tree = node;
    return true;
}

bool CombineFilterAndRelease(Filter*& tree, int op, Filter*& term) {
    if (!CombineFilter(tree, op, term)) return false;
    term = nullptr;
    return true;
}

}  // namespace Morvane
