// Morvane::CommandLine: a program's arguments with one consumed flag each, so
// that options are found in any order and what is left over can be told.
#pragma once

#include <memory>

namespace Morvane {

class CommandLine {
  public:
    CommandLine() = default;
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;
    virtual ~CommandLine() = default;

    // Takes the arguments after the program name (argv[0]); false when the
    // flags cannot be had.
    virtual bool Init(int argc, char** argv);
    virtual int CountUnused() const;
    // Consumes the first unconsumed argument that begins with prefix and
    // returns the rest of it (possibly empty); null when none does.
    virtual const char* FindFlag(const char* prefix);
    // Consumes and returns the first unconsumed argument, or null.
    virtual const char* NextUnused();
    // As FindFlag, but an option with nothing after the prefix takes the next
    // argument as its value (consumed too), or "" when it is the last.
    virtual const char* FindValue(const char* prefix);

  private:
    int Find(const char* prefix) const;

    int m_count = 0;
    char** m_args = nullptr;
    std::unique_ptr<bool[]> m_used;
};

}  // namespace Morvane
