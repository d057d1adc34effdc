#include "tools/diag/raw_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/testing/run_program.h"

namespace Morvane::Diag {
namespace {

using Testing::Bytes;

struct Request {
    unsigned long m_request;
    Bytes m_record;
};

std::vector<Request>* g_requests = nullptr;
Bytes g_answer;  // the value word a read puts in, as the driver would
int g_result = 0;

int RecordRequest(int fd, unsigned long request, uint8_t* record) {
    EXPECT_EQ(fd, rawio_fd);
    g_requests->push_back({request, Bytes(record, record + 8)});
    if (!(request & 0x80) && !g_answer.empty())
        std::copy(g_answer.begin(), g_answer.end(), record + 4);
    return g_result;
}

class RawIORequests : public ::testing::Test {
  protected:
    void SetUp() override {
        g_requests = &m_requests;
        g_answer.clear();
        g_result = 0;
        SetRawIORequest(&RecordRequest);
        rawio_fd = 5;
        rawio_port = 0x12345600;
    }
    void TearDown() override {
        SetRawIORequest(nullptr);
        rawio_fd = -1;
        g_requests = nullptr;
    }
    std::vector<Request> m_requests;
};

TEST_F(RawIORequests, SixRequestsWithTheirBigEndianRecord) {
    EXPECT_EQ(RawIOPutByte(0x10, 0xABCDEF12), 0);
    EXPECT_EQ(RawIOPutWord(0x20, 0xABCDEF12), 0);
    EXPECT_EQ(RawIOPutLong(0x30, 0xABCDEF12), 0);
    g_answer = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(RawIOGetByte(1), 0x44u);
    EXPECT_EQ(RawIOGetWord(2), 0x3344u);
    EXPECT_EQ(RawIOGetLong(4), 0x11223344u);
    ASSERT_EQ(m_requests.size(), 6u);
    const std::vector<Request> expected = {
        {0xCC81, {0x12, 0x34, 0x56, 0x10, 0x00, 0x00, 0x00, 0x12}},
        {0xCC82, {0x12, 0x34, 0x56, 0x20, 0x00, 0x00, 0xEF, 0x12}},
        {0xCC84, {0x12, 0x34, 0x56, 0x30, 0xAB, 0xCD, 0xEF, 0x12}},
        // Before a read the value word is all ones.
        {0xCC01, {0x12, 0x34, 0x56, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0xCC02, {0x12, 0x34, 0x56, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0xCC04, {0x12, 0x34, 0x56, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m_requests[i].m_request, expected[i].m_request) << i;
        EXPECT_EQ(m_requests[i].m_record, expected[i].m_record) << i;
    }
}

TEST_F(RawIORequests, RefusedRequests) {
    g_result = -1;
    EXPECT_EQ(RawIOPutLong(0, 1), -1);
    // A refused read leaves the ones it was given.
    EXPECT_EQ(RawIOGetByte(0), 0xFFu);
    EXPECT_EQ(RawIOGetWord(0), 0xFFFFu);
    EXPECT_EQ(RawIOGetLong(0), 0xFFFFFFFFu);
}

TEST(RawIOImage, ItemsLieAtTheirAddressMostSignificantFirst) {
    Testing::TempFolder folder;
    const std::string image = folder / "rawio";
    Testing::WriteBytes(image, {});
    rawio_fd = open(image.c_str(), O_RDWR);
    ASSERT_GE(rawio_fd, 0);
    SetRawIORequest(&RawIOImageRequest);
    rawio_port = 0x10;
    EXPECT_EQ(RawIOPutLong(0, 0x11223344), 0);
    EXPECT_EQ(RawIOPutWord(4, 0xAABB), 0);
    EXPECT_EQ(RawIOPutByte(7, 0x1CC), 0);
    EXPECT_EQ(RawIOGetLong(0), 0x11223344u);
    EXPECT_EQ(RawIOGetWord(2), 0x3344u);
    EXPECT_EQ(RawIOGetByte(5), 0xBBu);
    // Past the end: zeros.
    EXPECT_EQ(RawIOGetLong(0x100), 0u);
    close(rawio_fd);
    rawio_fd = -1;
    SetRawIORequest(nullptr);
    Bytes expected(0x10, 0);
    expected.insert(expected.end(), {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0x00, 0xCC});
    EXPECT_EQ(Testing::ReadBytes(image), expected);
}

TEST(RawIONumbers, ParseNumberTakesTheWholeTextInItsBase) {
    struct Case {
        const char* m_text;
        int m_result;
        uint32_t m_value;
    };
    const Case cases[] = {
        {"0", 0, 0},       {"4096", 0, 4096},      {"0x4000", 0, 0x4000},
        {"0XfF", 0, 0xFF}, {"010", 0, 8},          {"0xFFFFFFFF", 0, 0xFFFFFFFF},
        {"08", -1, 0},     {"0x", -1, 0},          {"12a", -1, 0},
        {"", -1, 0},       {"-1", -1, 0},          {" 1", -1, 0},
        {"+1", -1, 0},     {"0x100000000", -1, 0}, {"4294967296", -1, 0},
    };
    for (const Case& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(ParseNumber(&value, c.m_text), c.m_result) << c.m_text;
        if (c.m_result == 0) {
            EXPECT_EQ(value, c.m_value) << c.m_text;
        }
    }
}

TEST(RawIONumbers, ParamsReadOptionsThenTheAddress) {
    struct Case {
        std::vector<std::string> m_args;
        int m_next;
        uint32_t m_port;
        int m_size;
        int m_mode;
        int m_text;
    };
    const Case cases[] = {
        {{"0x4000"}, 1, 0x4000, 1, 1, 0},
        {{"-t", "-l", "0x4000", "8"}, 3, 0x4000, 4, 1, 1},
        {{"-PW", "16", "1", "2"}, 2, 16, 2, 0, 0},
        {{"-p", "-a", "-lb", "-T", "1"}, 5, 1, 1, 1, 1},
        {{"-x", "1"}, -1, 0, 0, 0, 0},
        {{"-", "1"}, -1, 0, 0, 0, 0},
        {{"-t"}, -1, 0, 0, 0, 0},
        {{"0"}, -1, 0, 0, 0, 0},
        {{"zz"}, -1, 0, 0, 0, 0},
        {{}, -1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.m_args;
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int next = RawIOParseParams(static_cast<int>(args.size()), argv.data());
        EXPECT_EQ(next, c.m_next) << testing::PrintToString(c.m_args);
        if (next < 0) continue;
        EXPECT_EQ(rawio_port, c.m_port);
        EXPECT_EQ(rawio_size, c.m_size);
        EXPECT_EQ(rawio_mode, c.m_mode);
        EXPECT_EQ(rawio_text, c.m_text);
    }
}

}  // namespace
}  // namespace Morvane::Diag
