#include <cstring>
#include <vector>

#include "accel/spoof/spoof_filter.h"
#include "accel/spoof/spoof_mgr.h"

namespace Morvane {

namespace {

const char kFilterUsage[] =
    "Usage: filter reset or help or print\n\t -r and|or|not \n\t -b   block per session "
    "trace\n\t -a   append to existing filter\n\t --sport sourceport or\n\t --saddr source "
    "address or\n\t --dport dest port] or\n\t --daddr dest addr\n\t --txcid tx session id\n\t "
    "--rxcid rx session id";

// The filter type a term's word names; 0 for a word that is no term.
int TermType(const char* word) {
    static const struct {
        const char* word;
        int type;
    } kTerms[] = {
        {"-b", kSpoofFilterNone},          {"--txcid", kSpoofFilterTxCid},
        {"--rxcid", kSpoofFilterRxCid},    {"--sport", kSpoofFilterSrcPort},
        {"--dport", kSpoofFilterDestPort}, {"--saddr", kSpoofFilterSrcAddr},
        {"--daddr", kSpoofFilterDestAddr},
    };
    for (const auto& term : kTerms)
        if (strcmp(word, term.word) == 0) return term.type;
    return 0;
}

void SyntaxError(Writable& out, const string& error) {
    out.Printf("Syntax Error: %s\n", error.c_str());
    out.Printf("%s\n", kFilterUsage);
}

}  // namespace

void SpoofMgr::FilterCommand(Writable& out, int argc, const char* const* argv) {
    if (argc <= 0) {
        if (m_filter != nullptr)
            out.Printf("%s\n", m_filter->ToString().c_str());
        else
            out.Printf("filter set is empty\n\n%s\n", kFilterUsage);
        return;
    }
    if (argc == 1 && strcmp(argv[0], "reset") == 0) {
        SetFilter(nullptr);
        return;
    }
    if (argc == 1 && strcmp(argv[0], "help") == 0) {
        out.Printf("%s\n", kFilterUsage);
        return;
    }
    if (argc == 1 && strcmp(argv[0], "print") == 0) {
        if (m_filter != nullptr)
            out.Printf("%s\n", m_filter->ToString().c_str());
        else
            out.Printf("filter set is empty\n");
        return;
    }

    // First pass: how the new terms combine.
    bool append = false;
    bool have_op = false;
    int op = kFilterAnd;
    for (int i = 0; i < argc; ++i) {
        const char* word = argv[i];
        if (strcmp(word, "-a") == 0) {
            if (have_op && op == kFilterNot) {
                SyntaxError(out, string("conflicting option: -a and -r not "));
                return;
            }
            append = true;
        } else if (strcmp(word, "-r") == 0) {
            if (have_op || i + 1 >= argc) {
                SyntaxError(out, string());
                return;
            }
            const char* how = argv[++i];
            if (strcmp(how, "and") == 0) {
                op = kFilterAnd;
            } else if (strcmp(how, "or") == 0) {
                op = kFilterOr;
            } else if (strcmp(how, "not") == 0) {
                op = kFilterNot;
            } else {
                SyntaxError(out, string());
                return;
            }
            have_op = true;
            if (op == kFilterNot && append) {
                SyntaxError(out, string("conflicting option: '-a' and '-r not' "));
                return;
            }
        } else if (TermType(word) > kSpoofFilterNone) {
            ++i;  // its value
        }
    }

    // Second pass: the terms.
    std::vector<Filter*> terms;
    auto drop_terms = [&terms] {
        for (Filter* term : terms) delete term;
        terms.clear();
    };
    for (int i = 0; i < argc; ++i) {
        const char* word = argv[i];
        if (strcmp(word, "-a") == 0) continue;
        if (strcmp(word, "-r") == 0) {
            ++i;
            continue;
        }
        const int type = TermType(word);
        const char* value = "";
        if (type > kSpoofFilterNone) {
            value = i + 1 < argc ? argv[++i] : nullptr;
        }
        string error;
        Filter* term =
            type == 0 || value == nullptr ? nullptr : CreateSpoofSessionFilter(&error, type, value);
        if (term == nullptr || (op == kFilterNot && !terms.empty())) {
            delete term;
            drop_terms();
            SyntaxError(out, error);
            return;
        }
        terms.push_back(term);
    }

    const bool negate_tree = op == kFilterNot && terms.empty();
    if (!append && !negate_tree) SetFilter(nullptr);
    bool ok = !(terms.empty() && m_filter == nullptr);
    if (op == kFilterNot) {
        Filter* term = terms.empty() ? nullptr : terms[0];
        ok = ok && CombineFilter(m_filter, kFilterNot, term);
        if (!ok) delete term;
        terms.clear();
    } else {
        for (size_t i = 0; i < terms.size(); ++i) {
            if (!CombineFilter(m_filter, op, terms[i])) {
                for (size_t j = i; j < terms.size(); ++j) delete terms[j];
                ok = false;
                break;
            }
        }
        terms.clear();
    }
    if (!ok) {
        out.Printf("Failed to create filter\n");
        return;
    }
    out.Printf("%s\n", m_filter->ToString().c_str());
}

}  // namespace Morvane
