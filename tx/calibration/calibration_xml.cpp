/*
 * Reads calibration XML into a TreeOptions tree and converts its text values to numbers. The text,
 * file and descriptor entry points each run a RawTreeReader through the SAX parser; callers then
 * fetch a value with Child and Text and pass it to one of the readers. The readers report no
 * errors, so a missing element has to be caught at Child, before its text is read.
 */
#include "tx/calibration/calibration_xml.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/core/sys_path.h"

namespace Morvane {

namespace {

// Builds the tree itself rather than through TreeOptions' own reader, which
// trims each chunk of text: here " 0x1234" must stay a decimal text.
class RawTreeReader : public SAXReaderIf {
  public:
    explicit RawTreeReader(TreeOptions& root) : m_root(root) {}

    void StartElement(ParseControlContext*, const char* name, const char**) override {
        // An empty stack means the document element, which reuses the caller's root. Its old
        // children go first, so a second parse into one tree does not mix the two.
        if (m_stack.empty()) {
            m_root.RemoveChildren();
            m_root.SetName(name);
            m_root.SetValue("");
            m_stack.push_back(&m_root);
        } else {
            m_stack.push_back(m_stack.back()->AddChild(name));
        }
        // One text buffer for each open element: m_stack and m_text must grow and shrink together,
        // as EndElement pops both.
        m_text.emplace_back();
    }
    void EndElement(ParseControlContext*, const char*) override {
        if (m_stack.empty()) return;
        // Set at the close, since the characters can arrive in several pieces.
        m_stack.back()->SetValue(m_text.back().c_str());
        m_stack.pop_back();
        m_text.pop_back();
    }
    void CharacterData(ParseControlContext*, const char* text, int length) override {
        if (length > 0 && !m_text.empty())
            m_text.back().Append(string(text, static_cast<uint32_t>(length)));
    }

  private:
    TreeOptions& m_root;
    std::vector<TreeOptions*> m_stack;
    std::vector<string> m_text;
};

// The readers of sscanf: white space, then a sign or digit must follow.
bool StartsNumber(const char* text) {
    while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
    // Tests only that something is left after white space and one sign, so xyz passes here and
    // gets its 0 from the strto call.
    if (*text == '+' || *text == '-') ++text;
    return *text != 0;
}

}  // namespace

bool ParseCalibrationText(const char* text, TreeOptions& root, string& error) {
    RawTreeReader reader(root);
    return SAXReaderIf::ParseString(&reader, text ? text : "", error);
}

bool ParseCalibrationFile(const char* board_path, TreeOptions& root, string& error) {
    RawTreeReader reader(root);
    return SAXReaderIf::ParseFile(&reader, SysPath(board_path).c_str(), error);
}

bool ParseCalibrationDescriptor(int fd, TreeOptions& root, string& error) {
    // fclose also closes the descriptor under the stream, so the stream gets a duplicate. The two
    // share one file offset, so reading moves the caller's position too.
    int copy = ::dup(fd);
    FILE* stream = copy >= 0 ? ::fdopen(copy, "r") : nullptr;
    if (!stream) {
        // fdopen takes over the descriptor only when it succeeds.
        if (copy >= 0) ::close(copy);
        error = string("cannot read the calibration file");
        return false;
    }
    RawTreeReader reader(root);
    bool ok = SAXReaderIf::ParseStream(&reader, stream, error);
    std::fclose(stream);
    return ok;
}

namespace CalXml {

const TreeOptions* Child(const TreeOptions& node, const char* name, uint32_t n) {
    return node.FindChildNConst(name, n);
}

const char* Text(const TreeOptions& node) { return node.GetValue().c_str(); }

int64_t AnyBase(const char* text) { return std::strtoll(text, nullptr, 0); }

uint64_t AnyBaseU(const char* text) { return std::strtoull(text, nullptr, 0); }

int64_t Decimal(const char* text) { return std::strtoll(text, nullptr, 10); }

int64_t ScanLong(const char* text) {
    if (!StartsNumber(text)) return 0;
    return std::strtoll(text, nullptr, 10);
}

int32_t ScanLongTimes(const char* text, int32_t factor) {
    int64_t value = ScanLong(text);
    constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
    // Compares before multiplying: with factor 100 the limit is 21474836, so 21474837 saturates.
    // The factor must be positive, as 0 would divide by zero.
    if (value > kLimit / factor) return std::numeric_limits<int32_t>::max();
    if (value < -kLimit / factor) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value * factor);
}

double ScanDouble(const char* text) {
    if (!StartsNumber(text)) return 0.0;
    return std::strtod(text, nullptr);
}

float ScanFloat(const char* text) {
    if (!StartsNumber(text)) return 0.0f;
    return std::strtof(text, nullptr);
}

float ToFloat(double value) {
    // Narrowing a double outside the float range is undefined, hence the tests first; NaN fails
    // both and passes through the cast.
    if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

uint32_t HexOrDecimal(const char* text) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return HexPrefixOptional(text);
    return static_cast<uint32_t>(ScanLong(text));
}

uint32_t HexPrefixOptional(const char* text) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    if (!StartsNumber(text)) return 0;
    // Parses 64 bits and keeps the low 32, so the text 100000001 gives 1.
    return static_cast<uint32_t>(std::strtoull(text, nullptr, 16));
}

int32_t Trunc32(double value) {
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

}  // namespace CalXml

}  // namespace Morvane
