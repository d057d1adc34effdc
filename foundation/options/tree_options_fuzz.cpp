// Arbitrary bytes as an XML document, parsed whole and through the 1000-byte
// stream reads; whatever tree comes of it is written out, and that text must
// parse again into a tree of the same shape.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/options/tree_options.h"

namespace {

using Morvane::SAXReaderIf;
using Morvane::TreeOptions;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The tags of our own output, values left out: values never hold '<' or '>'
// once written, so this is the tree's shape in name order.
Morvane::string Tags(const Morvane::string& xml) {
    Morvane::string tags;
    bool inside = false;
    for (const char* p = xml.c_str(); *p; ++p) {
        if (*p == '<') inside = true;
        if (inside) tags.AppendChar(*p);
        if (*p == '>') inside = false;
    }
    return tags;
}

void WriteAndReparse(const TreeOptions& tree) {
    // Without a root element the tree has no name to write.
    if (tree.GetName().IsEmpty()) return;
    Morvane::string xml = tree.ToXml(0);
    TreeOptions again;
    Morvane::string error;
    Check(SAXReaderIf::ParseString(&again, xml.c_str(), error));
    Morvane::string second = again.ToXml(0);
    Check(strcmp(Tags(xml).c_str(), Tags(second).c_str()) == 0);
    // Values may lose blanks once, beside references; after that the text is
    // a fixed point.
    TreeOptions third;
    Check(SAXReaderIf::ParseString(&third, second.c_str(), error));
    Check(strcmp(third.ToXml(0).c_str(), second.c_str()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    bool has_nul = memchr(data, 0, size) != nullptr;

    TreeOptions whole;
    Morvane::string error;
    bool whole_ok = SAXReaderIf::ParseString(&whole, text.data(), error);
    Check(whole_ok || !error.IsEmpty());
    WriteAndReparse(whole);

    if (size == 0) return 0;
    FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!stream) return 0;
    TreeOptions streamed;
    Morvane::string stream_error;
    bool stream_ok = SAXReaderIf::ParseStream(&streamed, stream, stream_error);
    fclose(stream);
    Check(stream_ok || !stream_error.IsEmpty());
    // Where both readings see the same bytes, buffer borders change values only.
    if (!has_nul) {
        Check(stream_ok == whole_ok);
        if (whole_ok)
            Check(strcmp(Tags(whole.ToXml(0)).c_str(), Tags(streamed.ToXml(0)).c_str()) == 0);
    }
    WriteAndReparse(streamed);
    return 0;
}
