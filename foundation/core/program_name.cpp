#include "foundation/core/program_name.h"

#include "foundation/core/string.h"

namespace {

// Built on first use so that a name set during static initialisation of
// another unit is not overwritten.
Morvane::string& Name() {
    static Morvane::string name;
    return name;
}

}  // namespace

const char* GetProgramName() {
    const Morvane::string& name = Name();
    return name.IsEmpty() ? kUnnamedProgramName : name.c_str();
}

void SetProgramName(const char* name) {
    if (!name || !*name) {
        Name().Release();
        return;
    }
    Name() = Morvane::string(name);
}
