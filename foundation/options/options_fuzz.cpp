// Parses arbitrary bytes as option text, then checks that the written form of
// what was read reads back to the same set and is written identically.
//
// Input: the first byte's low bit selects strip-inline-comments mode; the rest
// is the text (a NUL ends it early, as it would in a C text).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/options/options.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// A key with an empty name and an empty value is written as "\t = ", which
// reads back as a one-character line and is skipped: the one thing the written
// form cannot carry. Everything else must survive.
void DropUnwritableKeys(Options& options) {
    std::vector<Group*> groups;
    options.GetGroupVector(groups);
    for (Group* group : groups) {
        Key* key = group->FindKey("");
        if (key && key->GetValueLength() == 0) options.RemoveKey(group->GetName(), "");
    }
}

void CheckLookups(Options& options) {
    std::vector<Group*> groups;
    options.GetGroupVector(groups);
    if (groups.empty()) return;
    std::string name = groups[0]->GetName();
    Dlist<Group*> subgroups;
    options.ListSubGroups(name.c_str(), subgroups, true, true);
    Check(subgroups.Count() >= 1);  // the group itself
    options.FindGroupForId(name.c_str(), 1);
    options.FindSubGroupByKey(name.c_str(), "id", 1, false, true);

    Options selected(options);
    selected.SelectIdGroups(1);
    for (Group* group : groups) {
        // Every plain group stays; instance groups are resolved away.
        if (!strchr(group->GetName(), ':')) Check(selected.FindGroup(group->GetName()) != nullptr);
    }
    std::vector<Group*> after;
    selected.GetGroupVector(after);
    for (Group* group : after) Check(strchr(group->GetName(), ':') == nullptr);
    Morvane::string unused = options.GetTextUnused(false);
    Check(unused.Length() <= options.BuildText(false, false).Length());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    bool strip = (data[0] & 1) != 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const char* source = text.c_str();  // ends at the first NUL

    Options options;
    if (!options.Parse(source, strip)) {
        const char* error = options.GetError();
        Check(error != nullptr && strncmp(error, "Line ", 5) == 0);
        Check(options.GroupCount() == 0);
        return 0;
    }
    Check(options.GetError() == nullptr);

    // A copy of a freshly parsed set gives back the source text itself.
    Options copy(options);
    Check(strcmp(copy.GetText(false).c_str(), source) == 0);
    Check(copy == options);

    DropUnwritableKeys(options);
    std::string written = options.GetText(false).c_str();

    Options again;
    Check(again.Parse(written.c_str(), false));
    Check(again == options);
    Check(written == again.GetText(false).c_str());

    // The console form reads back to the same set too.
    Options crlf;
    Check(crlf.Parse(options.BuildText(true, false).c_str(), false));
    Check(crlf == options);

    CheckLookups(options);
    return 0;
}
