#include "net/dns/dns_rr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/trace.h"
#include "foundation/testing/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Morvane::ExtractRR;

// A response written out by hand (RFC 1035 4.1): ID 0x1234, QR RD RA,
// one question, two answers.
//   12  question www.example.com. A IN
//   33  answer 1: pointer to 12, CNAME IN, TTL 3600, data web + pointer to 16
//   51  answer 2: pointer to 45 ("web" of answer 1, which goes on to 16),
//       A IN, TTL 30, 192.0.2.1
const Bytes kResponse = {
    0x12, 0x34, 0x81, 0x80, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,  // header
    0x03, 'w',  'w',  'w',  0x07, 'e',  'x',  'a',  'm',  'p',  'l',  'e',
    0x03, 'c',  'o',  'm',  0x00, 0x00, 0x01, 0x00, 0x01,                    // question
    0xC0, 0x0C, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0x0E, 0x10, 0x00, 0x06,  // answer 1
    0x03, 'w',  'e',  'b',  0xC0, 0x10,                                      //
    0xC0, 0x2D, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1E, 0x00, 0x04,  // answer 2
    0xC0, 0x00, 0x02, 0x01,
};

struct Parsed {
    int size = 0;
    std::string name;
    uint16_t rrClass = 0;
    uint16_t rrType = 0;
    uint32_t ttl = 0;
    uint32_t address = 0;
    std::string ptr;
    std::string trace;
};

// Parses the record at `at` of the message, with every output asked for and
// the trace channel watched at level 9.
Parsed Parse(const Bytes& message, size_t at, bool questionOnly, bool wantData = true) {
    MemberSet channel;
    Morvane::Testing::RecordingWritable sink;
    channel.AddMember(9, &sink);
    Parsed out;
    Morvane::string name;
    char ptr[Morvane::kDnsPtrTextSize];
    memset(ptr, 'x', sizeof ptr);
    out.size = ExtractRR(&channel, message.data() + at, static_cast<int>(message.size() - at),
                         message.data(), name, &out.rrClass, &out.rrType, &out.ttl,
                         wantData ? &out.address : nullptr, questionOnly, wantData ? ptr : nullptr);
    out.name = name.c_str();
    if (wantData) out.ptr = ptr;
    out.trace = sink.m_text;
    return out;
}

Bytes Header() { return {0xAB, 0xCD, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}; }

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ExtractRR, ReadsQuestionAndAnswersThroughPointerChains) {
    Parsed q = Parse(kResponse, 12, true);
    EXPECT_EQ(q.size, 21);
    EXPECT_EQ(q.name, "www.example.com.");
    EXPECT_EQ(q.rrType, 1);
    EXPECT_EQ(q.rrClass, 1);
    EXPECT_EQ(q.trace, "");

    // The size stops at the first pointer; the data follows its own pointer.
    Parsed cname = Parse(kResponse, 33, false);
    EXPECT_EQ(cname.size, 18);
    EXPECT_EQ(cname.name, "www.example.com.");
    EXPECT_EQ(cname.rrType, 5);
    EXPECT_EQ(cname.ttl, 3600u);
    EXPECT_EQ(cname.address, 0u);
    EXPECT_EQ(cname.ptr, "");

    // Pointer to a label that itself ends in a pointer: two hops.
    Parsed a = Parse(kResponse, 51, false);
    EXPECT_EQ(a.size, 16);
    EXPECT_EQ(a.name, "web.example.com.");
    EXPECT_EQ(a.rrType, 1);
    EXPECT_EQ(a.ttl, 30u);
    EXPECT_EQ(a.address, 0xC0000201u);
    EXPECT_EQ(51u + a.size, kResponse.size());

    // Without both outputs asked for, the data is skipped, not read.
    Parsed bare = Parse(kResponse, 51, false, false);
    EXPECT_EQ(bare.size, 16);
    EXPECT_EQ(bare.ttl, 30u);
}

TEST(ExtractRR, RootNameAndPtrText) {
    // Question "." type NS, then a PTR answer for 1.2.0.192.in-addr.arpa.
    Bytes message = Cat(Header(), {0x00, 0x00, 0x02, 0x00, 0x01});
    Parsed root = Parse(message, 12, true);
    EXPECT_EQ(root.size, 5);
    EXPECT_EQ(root.name, ".");
    // A pointer to that zero byte names the root too, not an empty text.
    message = Cat(message, {0xC0, 0x0C, 0x00, 0x02, 0x00, 0x01});
    Parsed pointed = Parse(message, 17, true);
    EXPECT_EQ(pointed.size, 6);
    EXPECT_EQ(pointed.name, ".");

    const Bytes ptrRecord = {
        0x01, '1',  0x01, '2',  0x01, '0',  0x03, '1',  '9',  '2', 0x07, 'i',  'n',
        '-',  'a',  'd',  'd',  'r',  0x04, 'a',  'r',  'p',  'a', 0x00, 0x00, 0x0C,
        0x00, 0x01, 0x00, 0x01, 0x51, 0x80, 0x00, 0x12, 0x04, 'h', 'o',  's',  't',
        0x07, 'e',  'x',  'a',  'm',  'p',  'l',  'e',  0x03, 'c', 'o',  'm',  0x00,
    };
    message = Cat(Header(), ptrRecord);
    Parsed ptr = Parse(message, 12, false);
    EXPECT_EQ(ptr.size, static_cast<int>(ptrRecord.size()));
    EXPECT_EQ(ptr.name, "1.2.0.192.in-addr.arpa.");
    EXPECT_EQ(ptr.rrType, 12);
    EXPECT_EQ(ptr.ttl, 86400u);
    // Every byte that is not a letter or digit reads as '.', the length
    // bytes included; the text stops at the data's first zero.
    EXPECT_EQ(ptr.ptr, ".host.example.com");
    EXPECT_EQ(ptr.trace, "Answer on DNS PTR has size of 18\n");
}

// A chain of `pointers` compression pointers in front of the name "a.": the
// record at the end points to 12, where pointers - 1 more lead to the name.
Bytes PointerChain(int pointers) {
    Bytes message = Header();
    const int hops = pointers - 1;
    for (int i = 0; i < hops; ++i) {
        const int next = 12 + 2 * (i + 1);
        message.push_back(static_cast<uint8_t>(0xC0 | next >> 8));
        message.push_back(static_cast<uint8_t>(next));
    }
    message.insert(message.end(), {0x01, 'a', 0x00});
    message.insert(message.end(), {0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01});
    return message;
}

TEST(ExtractRR, FollowsSixtyFourPointersAndRefusesTheSixtyFifth) {
    Bytes ok = PointerChain(64);
    Parsed parsed = Parse(ok, ok.size() - 6, true);
    EXPECT_EQ(parsed.size, 6);
    EXPECT_EQ(parsed.name, "a.");

    Bytes deep = PointerChain(65);
    parsed = Parse(deep, deep.size() - 6, true);
    EXPECT_EQ(parsed.size, -1);
    EXPECT_EQ(parsed.trace, "DNSServer::ExtractRR -- Max nested level reached\n");
}

// Names of 255 characters are the longest taken: 127 labels "a." and one
// label of 0 bytes would be the root; here labels of 1 character, then one of
// `last` characters.
Bytes LongName(int last) {
    Bytes message = Header();
    for (int i = 0; i < 126; ++i) message.insert(message.end(), {0x01, 'a'});
    message.push_back(static_cast<uint8_t>(last));
    for (int i = 0; i < last; ++i) message.push_back('b');
    message.insert(message.end(), {0x00, 0x00, 0x01, 0x00, 0x01});
    return message;
}

TEST(ExtractRR, NameTextOf255CharactersIsTheLongest) {
    Parsed longest = Parse(LongName(2), 12, true);  // 126 * 2 + 3 = 255
    EXPECT_EQ(longest.size, 126 * 2 + 4 + 4);
    EXPECT_EQ(longest.name.size(), 255u);
    Parsed over = Parse(LongName(3), 12, true);
    EXPECT_EQ(over.size, -1);
    EXPECT_EQ(over.trace, "DNSServer::ExtractRR -- Name too long\n");
}

TEST(ExtractRR, RefusesWhatRunsPastTheMessageOrBreaksTheFormat) {
    const Bytes rr = {0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05};  // type, class, TTL
    struct Case {
        const char* what;
        Bytes record;  // behind the 12-byte header
        bool questionOnly;
        const char* trace;
    };
    const Case cases[] = {
        {"pointer into the header",
         {0xC0, 0x0B, 0x00, 0x01, 0x00, 0x01},
         true,
         "DNSServer::ExtractRR -- Pointer inside header\n"},
        {"pointer to itself loops",
         {0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01},
         true,
         "DNSServer::ExtractRR -- Max nested level reached\n"},
        {"pointer behind the end",
         {0xC0, 0x40, 0x00, 0x01, 0x00, 0x01},
         true,
         "DNSServer::ExtractRR -- Format error\n"},
        {"pointer to the very end",
         {0xC0, 0x12, 0x00, 0x01, 0x00, 0x01},
         true,
         "DNSServer::ExtractRR -- Format error\n"},
        {"pointer cut after one byte",
         {0x01, 'a', 0xC0},
         true,
         "DNSServer::ExtractRR -- Label too short\n"},
        {"label bits 01",
         {0x41, 'a', 0x00, 0x00, 0x01, 0x00, 0x01},
         true,
         "DNSServer::ExtractRR -- Reserved format error\n"},
        {"label bits 10",
         {0x81, 'a', 0x00, 0x00, 0x01, 0x00, 0x01},
         true,
         "DNSServer::ExtractRR -- Reserved format error\n"},
        {"label running past the end",
         {0x05, 'a', 'b', 'c'},
         true,
         "DNSServer::ExtractRR -- Len too small\n"},
        {"label without its terminator",
         {0x03, 'a', 'b', 'c'},
         true,
         "DNSServer::ExtractRR -- Len too small\n"},
        {"name without its zero", {0x01, 'a'}, true, "DNSServer::ExtractRR -- Len too small\n"},
        {"label holding a zero byte",
         {0x03, 'a', 0x00, 'b', 0x00, 0x00, 0x01, 0x00, 0x01},
         true,
         "DNSServer::ExtractRR -- Label holds a zero byte\n"},
        {"class cut", {0x00, 0x00, 0x01, 0x00}, true, "DNSServer::ExtractRR -- Record too short\n"},
        {"AXFR",
         {0x00, 0x00, 0xFC, 0x00, 0x01},
         true,
         "DNSServer::ExtractRR -- bad class(1) or type(252)\n"},
        {"class CH",
         {0x00, 0x00, 0x01, 0x00, 0x03},
         true,
         "DNSServer::ExtractRR -- bad class(3) or type(1)\n"},
        {"TTL cut", Cat({0x00}, {0x00, 0x01, 0x00, 0x01, 0x00, 0x00}), false,
         "DNSServer::ExtractRR -- Record too short\n"},
        {"data length cut", Cat({0x00}, Cat(rr, {0x00})), false,
         "DNSServer::ExtractRR -- Record too short\n"},
        {"data past the end", Cat({0x00}, Cat(rr, {0x00, 0x04, 0xC0, 0x00, 0x02})), false,
         "DNSServer::ExtractRR -- Record too short\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed parsed = Parse(Cat(Header(), c.record), 12, c.questionOnly);
        EXPECT_EQ(parsed.size, -1);
        EXPECT_EQ(parsed.trace, c.trace);
    }
}

TEST(ExtractRR, PtrTextOver255CharactersIsRefused) {
    auto ptrAnswer = [](int dataLength) {
        Bytes message = Cat(Header(), {0x00, 0x00, 0x0C, 0x00, 0x01, 0x00, 0x00, 0x00, 0x3C});
        message.push_back(static_cast<uint8_t>(dataLength >> 8));
        message.push_back(static_cast<uint8_t>(dataLength));
        for (int i = 0; i < dataLength; ++i) message.push_back('z');
        return message;
    };
    Parsed fits = Parse(ptrAnswer(255), 12, false);
    EXPECT_EQ(fits.size, 5 + 6 + 255);
    EXPECT_EQ(fits.ptr, std::string(255, 'z'));
    Parsed over = Parse(ptrAnswer(256), 12, false);
    EXPECT_EQ(over.size, -1);
    EXPECT_EQ(over.trace, "DNSServer::ExtractRR -- PTR too long(256)\n");
    // Not asked for the text, the same record is only skipped.
    EXPECT_EQ(Parse(ptrAnswer(256), 12, false, false).size, 5 + 6 + 256);
}

TEST(ExtractRR, RefusesAnEmptyOrMisplacedRange) {
    Morvane::string name;
    const Bytes message = Cat(Header(), {0x00, 0x00, 0x01, 0x00, 0x01});
    EXPECT_EQ(ExtractRR(nullptr, message.data() + 12, 0, message.data(), name, nullptr, nullptr,
                        nullptr, nullptr, true, nullptr),
              -1);
    EXPECT_EQ(ExtractRR(nullptr, message.data(), 5, message.data() + 12, name, nullptr, nullptr,
                        nullptr, nullptr, true, nullptr),
              -1);
    EXPECT_EQ(ExtractRR(nullptr, message.data() + 12, 5, message.data(), name, nullptr, nullptr,
                        nullptr, nullptr, true, nullptr),
              5);
}

}  // namespace
