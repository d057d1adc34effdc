// Arbitrary bytes as an option group name through the SVN parsers, and as a
// buffer through the tag helpers: the first two bytes give the headroom
// (big-endian, up to the whole data area), the next four the SVN word, the rest
// the frame as far as the area holds it. Checks that a parsed SVN prints back
// as the name, that no helper moves the payload outside the area, and that
// stripping undoes an insertion byte for byte.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/test_support.h"
#include "net/vlan/svn.h"
#include "net/vlan/vlan_tag.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Whether the name is the prefix and the value printed in one of its forms.
bool PrintsAs(const char* prefix, uint32_t svn, const char* name) {
    char text[64];
    snprintf(text, sizeof(text), "%s%u", prefix, svn);
    if (strcmp(text, name) == 0) return true;
    snprintf(text, sizeof(text), "%s%u_%u", prefix, svn >> 16, svn & 0xFFFu);
    return strcmp(text, name) == 0;
}

void FuzzName(const char* name) {
    // The long prefixes leave room in the 49-character pattern for two
    // numbers, one and none.
    static const char* const kPrefixes[] = {
        "SVN_",
        "",
        "%n%s",
        "x_",
        "PREFIX_OF_FORTY_FOUR_CHARACTERS_FOR_TWO_SVN_",
        "PREFIX_OF_FORTY_SEVEN_CHARACTERS_FOR_ONE_SVN___",
        "PREFIX_OF_FORTY_EIGHT_CHARACTERS_FOR_NO_SVN_____",
    };
    for (const char* prefix : kPrefixes) {
        uint32_t svn = ParseSvn(prefix, name);
        // 0 is also what a failure answers, so only a non-zero value must print back.
        Check(svn == 0 || PrintsAs(prefix, svn, name));
        Check(strlen(name) < 50 || svn == 0);
    }
    SvnFromGroupName(name);
}

// The payload holds exactly these bytes from offset on (an empty vector has no data).
bool Holds(const MssgBuf* buffer, uint32_t offset, const std::vector<uint8_t>& bytes,
           size_t from = 0) {
    if (bytes.size() <= from) return buffer->m_length == offset;
    return buffer->m_length == offset + bytes.size() - from &&
           memcmp(buffer->Data() + offset, bytes.data() + from, bytes.size() - from) == 0;
}

bool InArea(const MssgBuf* buffer) {
    return buffer->m_headroom <= MssgBuf::kDataSize &&
           buffer->m_length <= MssgBuf::kDataSize - buffer->m_headroom;
}

void FuzzFrame(const uint8_t* data, size_t size) {
    if (size < 6) return;
    static MssgBuf* buffer = MssgBuf::Allocate("vlan_fuzz", 0);
    if (buffer == nullptr) return;
    uint32_t headroom = (static_cast<uint32_t>(data[0]) << 8 | data[1]) % (MssgBuf::kDataSize + 1);
    uint32_t word = static_cast<uint32_t>(data[2]) << 24 | static_cast<uint32_t>(data[3]) << 16 |
                    static_cast<uint32_t>(data[4]) << 8 | data[5];
    size_t length = size - 6;
    if (length > MssgBuf::kDataSize - headroom) length = MssgBuf::kDataSize - headroom;
    buffer->m_headroom = headroom;
    buffer->m_length = 0;
    memcpy(buffer->m_data + headroom, data + 6, length);
    buffer->m_length = static_cast<uint32_t>(length);
    buffer->m_vlan_word = word;

    const uint16_t frame_vlan = GetFrameVlanId(buffer);
    Check(frame_vlan <= 0xFFF);
    Check(GetMssgVlanId(buffer) == (word & 0xFFFu));

    const std::vector<uint8_t> before(buffer->Data(), buffer->Data() + buffer->m_length);
    StripVlanTag(buffer);
    Check(InArea(buffer));
    if (buffer->m_length != before.size()) {
        Check(buffer->m_length + 4 == before.size() && buffer->m_headroom == headroom + 4);
        Check(buffer->m_vlan_word == (frame_vlan | word << 16));
        Check(memcmp(buffer->Data(), before.data(), 12) == 0);
        Check(Holds(buffer, 12, before, 16));
    } else {
        Check(buffer->m_headroom == headroom && buffer->m_vlan_word == word);
        Check(Holds(buffer, 0, before));
    }

    const uint32_t stripped_headroom = buffer->m_headroom;
    const std::vector<uint8_t> untagged(buffer->Data(), buffer->Data() + buffer->m_length);
    const uint32_t stripped_word = buffer->m_vlan_word;
    InsertVlanTag(buffer);
    Check(InArea(buffer));
    if (buffer->m_length == untagged.size()) {
        Check(buffer->m_headroom == stripped_headroom);
        Check(untagged.size() < 14 || stripped_headroom < 4);
        return;
    }
    Check(buffer->m_length == untagged.size() + 4);
    Check(GetFrameVlanId(buffer) == (stripped_word & 0xFFFu));
    StripVlanTag(buffer);
    Check(buffer->m_headroom == stripped_headroom);
    Check(Holds(buffer, 0, untagged));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every name that fails is logged; the log would cost more than the parse.
    static const bool quiet = (Morvane::Testing::SilenceTraces(), true);
    (void)quiet;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    FuzzName(text.data());
    FuzzFrame(data, size);
    return 0;
}
