/*
 * Checks the coding of six messages against bytes written out by hand, in both directions. Two
 * templates cover the classes that share a shape, one for requests and one for carrier answers, so
 * a class needs only a call with its type id; the pointing answer, which carries a double, has a
 * test of its own. The last two tests hand the seeds built here to shared helpers, which check
 * them against the decoder table and the corpus files.
 */
#include "messages/test_signal/test_signal_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "messages/test_signal/test_signal_decoders.h"
#include "messages/testing/message_test_support.h"

namespace {

using namespace Morvane::Testing;

// The three requests: the header and one signed word.
template <class M>
void CheckRequest(uint8_t type) {
    // A uint8_t would print as a character; the cast makes a failure show a number such as 170.
    SCOPED_TRACE(static_cast<int>(type));
    M defaults;
    EXPECT_EQ(Encoded(defaults), (Bytes{0x00, 0x00, 0x00, type,     // header: version 0
                                        0xFF, 0xFF, 0xFF, 0xFF}));  // command -1, unset
    EXPECT_FALSE(defaults.IsStart());

    M start;
    start.SetCommand(kTestSignalStart);
    const Bytes startBytes = {0x00, 0x00, 0x00, type,   // header: version 0
                              0x00, 0x00, 0x00, 0x00};  // command 0, start
    EXPECT_EQ(Encoded(start), startBytes);
    // The cuts run from 0 to 7 bytes; the one at 4 holds a whole header but no command, and must
    // fail too.
    ExpectEveryCutFails<M>(startBytes);

    struct Case {
        uint8_t word[4];
        int32_t command;
        bool starts;
    };
    // Only 0 starts the signal, so 1 counts as off just like the negative values; the last two
    // rows also show that the word is decoded as signed.
    const Case cases[] = {
        {{0x00, 0x00, 0x00, 0x00}, 0, true},
        {{0x00, 0x00, 0x00, 0x01}, 1, false},
        {{0xFF, 0xFF, 0xFF, 0xFF}, -1, false},
        {{0x80, 0x00, 0x00, 0x00}, INT32_MIN, false},
    };
    for (const Case& c : cases) {
        const uint8_t bytes[] = {0x00,      0x00,      0x00,      type,
                                 c.word[0], c.word[1], c.word[2], c.word[3]};
        M received(bytes, sizeof bytes);
        ASSERT_TRUE(received.IsDecoded());
        EXPECT_EQ(received.GetCommand(), c.command);
        EXPECT_EQ(received.IsStart(), c.starts) << c.command;
    }
}

TEST(TestSignalMessagesTest, RequestsAreTheHeaderAndOneCommandWord) {
    CheckRequest<PointingMsg>(170);
    CheckRequest<ContinuousWaveMsg>(171);
    CheckRequest<ModulateCarrierMsg>(173);

    ModulateCarrierMsg stop(1);
    EXPECT_EQ(Encoded(stop), (Bytes{0x00, 0x00, 0x00, 0xAD,     // header: version 0, type 173
                                    0x00, 0x00, 0x00, 0x01}));  // command 1, stop
}

// The carrier answers: the header and one word 0 or 1.
template <class M>
void CheckAnswer(uint8_t type) {
    SCOPED_TRACE(static_cast<int>(type));
    const Bytes notDone = {0x00, 0x00, 0x00, type, 0x00, 0x00, 0x00, 0x00};
    const Bytes done = {0x00, 0x00, 0x00, type, 0x00, 0x00, 0x00, 0x01};

    M defaults;
    EXPECT_FALSE(defaults.GetDone());
    EXPECT_EQ(Encoded(defaults), notDone);
    M answer(true);
    EXPECT_EQ(Encoded(answer), done);
    // A truth value wider than a byte stays true.
    M wide;
    // The conversion to bool happens at the parameter: 0x100 is nonzero and becomes true, while
    // keeping only its low byte would give 0.
    wide.SetDone(0x100);
    EXPECT_EQ(Encoded(wide), done);

    M received(done.data(), static_cast<uint32_t>(done.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_TRUE(received.GetDone());
    M receivedFalse(notDone.data(), static_cast<uint32_t>(notDone.size()));
    ASSERT_TRUE(receivedFalse.IsDecoded());
    EXPECT_FALSE(receivedFalse.GetDone());
    ExpectEveryCutFails<M>(done);
}

TEST(TestSignalMessagesTest, CarrierAnswersAreTheHeaderAndOneDoneWord) {
    CheckAnswer<ContinuousWaveRspMsg>(172);
    CheckAnswer<ModulateCarrierRspMsg>(174);
}

const Bytes kPointingZero = {
    0x00, 0x00, 0x00, 0xB2,                          // header: version 0, type 178
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0.0
};
// -2.25 is -1.125 * 2^1: the sign bit and the biased exponent 1024 give 0xC00, and the fraction
// 0.125 gives the next digit 2, hence C0 02.
const Bytes kPointingValue = {
    0x00, 0x00, 0x00, 0xB2,                          // header: version 0, type 178
    0xC0, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // -2.25, IEEE 754 big-endian
};

TEST(TestSignalMessagesTest, PointingAnswerGoldenBytes) {
    const Bytes& zero = kPointingZero;
    const Bytes& value = kPointingValue;
    PointingRspMsg defaults;
    EXPECT_EQ(Encoded(defaults), zero);
    PointingRspMsg rsp(-2.25);
    EXPECT_EQ(Encoded(rsp), value);

    PointingRspMsg received(value.data(), static_cast<uint32_t>(value.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetValue(), -2.25);
    ExpectEveryCutFails<PointingRspMsg>(value);
}

// ---------------------------------------------------------------- decoder rows and fuzz seeds

// The header word of version 0 and one word, as the requests and the carrier
// answers are checked above.
Bytes HeaderAndWord(uint8_t type, uint32_t word) {
    Bytes bytes = {0x00, 0x00, 0x00, type};
    PutWord(&bytes, word);
    return bytes;
}

// A seed's name must be unique and, without its "-N" suffix, match a row: "ModulateCarrierMsg-3"
// belongs to ModulateCarrierMsg. A new class needs both a row and at least one seed here, since a
// row without a seed fails the next test.
std::vector<Seed> Seeds() {
    return {
        {"PointingMsg", HeaderAndWord(170, 0)},
        {"PointingMsg-2", HeaderAndWord(170, 0xFFFFFFFF)},
        {"ContinuousWaveMsg", HeaderAndWord(171, 0)},
        {"ContinuousWaveMsg-2", HeaderAndWord(171, 0xFFFFFFFF)},
        {"ContinuousWaveRspMsg", HeaderAndWord(172, 1)},
        {"ContinuousWaveRspMsg-2", HeaderAndWord(172, 0)},
        {"ModulateCarrierMsg", HeaderAndWord(173, 0)},
        {"ModulateCarrierMsg-2", HeaderAndWord(173, 0xFFFFFFFF)},
        {"ModulateCarrierMsg-3", HeaderAndWord(173, 1)},
        {"ModulateCarrierRspMsg", HeaderAndWord(174, 1)},
        {"ModulateCarrierRspMsg-2", HeaderAndWord(174, 0)},
        {"PointingRspMsg", kPointingValue},
        {"PointingRspMsg-2", kPointingZero},
    };
}

TEST(TestSignalDecoders, OneRowPerClassDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(TestSignalMessageDecoders(), Seeds());
}

// Changed seed bytes or a new seed fail here until the corpus file is rewritten. The file's first
// byte depends on the row's place among the catalogue rows of the same type, so reordering such
// rows can also make it differ.
TEST(TestSignalDecoders, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

}  // namespace
