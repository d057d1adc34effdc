/*
 * Checks the modem control messages byte for byte: a message is built and encoded to match a
 * hand-written wire image, then that image is decoded and the fields compared. Small messages
 * share tables whose rows hold function pointers made from templates, so one loop covers a whole
 * family. The large records have builder functions that must stay in step: one writes the wire,
 * one fills the message, one checks the fields. Other tests feed cut, oversized or negative
 * lengths and expect the coding to fail. The same wire images are finally gathered as seeds for
 * the decoder table and the fuzz corpus.
 */
#include "messages/modem_control/modem_control_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "messages/modem_control/modem_control_decoders.h"
#include "messages/testing/message_test_support.h"

namespace {

using namespace Morvane::Testing;

// Appends to what is already there, so the order of calls is the order on the wire. Taking an
// initializer list lets a caller write one field per line in hex.
void PutBytes(Bytes* bytes, std::initializer_list<uint8_t> more) {
    bytes->insert(bytes->end(), more.begin(), more.end());
}

// Text, its terminating zero, then 0xFF up to size.
void PutFilledText(Bytes* bytes, const char* text, uint32_t size) {
    // The text must be shorter than size, because the fill count below is unsigned and would wrap.
    // For "1.2.3" in 32 bytes: 5 letters, 1 zero and 32 - 5 - 1 = 26 fill bytes.
    const size_t length = strlen(text);
    bytes->insert(bytes->end(), text, text + length);
    bytes->push_back(0x00);
    bytes->insert(bytes->end(), size - length - 1, 0xFF);
}

// Builds in a message field the same bytes that PutFilledText writes to the wire. The fill has to
// come first: the copy then overwrites its start with the text and the terminating zero. The 0xFF
// tail shows whether the whole field is coded or just the text up to its zero.
void SetFilledText(uint8_t* field, const char* text, uint32_t size) {
    memset(field, 0xFF, size);
    memcpy(field, text, strlen(text) + 1);
}

// ---------------------------------------------------------------------------
// Header-only messages and single-result answers.

struct HeaderOnlyRow {
    // Shown by SCOPED_TRACE when a check in the shared loop fails, and reused as the seed name.
    const char* name;
    // Written out as a number in the table instead of being taken from kType, so changing the
    // constant in the class makes the test fail.
    uint16_t type;
    Bytes (*encode)();  // of a message built as the modem builds it
    // Returns whether the decode succeeded. The type is stored in either case, so it says
    // something only when the result is true.
    bool (*decode)(const Bytes& wire, uint16_t* type);
};

// Needs a default constructor, which the messages that the modem can send have. A class without
// one needs its own specialization, as below.
template <class M>
Bytes EncodeBuilt() {
    M message;
    return Encoded(message);
}

// This class declares just the receiving constructor, so the general template would not compile
// for it. Decoding a header and encoding the result still gives the table a row that works like
// the others.
template <>
Bytes EncodeBuilt<LineCardMerrinConfigMsg>() {
    // Only ever received: code one decoded from its header again.
    const uint8_t wire[] = {0x00, 0x00, 0x05, 0x47};
    // The bytes 0x05 0x47 are the type: 5 * 256 + 71 = 1351.
    LineCardMerrinConfigMsg message(wire, sizeof wire);
    // A failed decode gives empty bytes, which cannot equal the four-byte header word, so the
    // comparison in the test fails instead of passing unnoticed.
    return message.IsDecoded() ? Encoded(message) : Bytes{};
}

// Uses the receiving constructor, which decodes the buffer while the object is being built.
// Success therefore has to be asked for afterwards with IsDecoded.
template <class M>
bool DecodeReceived(const Bytes& wire, uint16_t* type) {
    M message(wire.data(), static_cast<uint32_t>(wire.size()));
    *type = message.GetType();
    return message.IsDecoded();
}

// One row per header-only class. A new class of this kind needs just a row here: the loop in the
// test and the seed list below both read this table.
const HeaderOnlyRow kHeaderOnly[] = {
    {"ModemStatusReqMsg", 2, EncodeBuilt<ModemStatusReqMsg>, DecodeReceived<ModemStatusReqMsg>},
    {"ModemEnableTxMsg", 3, EncodeBuilt<ModemEnableTxMsg>, DecodeReceived<ModemEnableTxMsg>},
    {"ModemDisableTxMsg", 4, EncodeBuilt<ModemDisableTxMsg>, DecodeReceived<ModemDisableTxMsg>},
    {"ModemEnableRxMsg", 5, EncodeBuilt<ModemEnableRxMsg>, DecodeReceived<ModemEnableRxMsg>},
    {"ModemDisableRxMsg", 6, EncodeBuilt<ModemDisableRxMsg>, DecodeReceived<ModemDisableRxMsg>},
    {"ModemResetMsg", 7, EncodeBuilt<ModemResetMsg>, DecodeReceived<ModemResetMsg>},
    {"OptionsUploadReqMsg", 27, EncodeBuilt<OptionsUploadReqMsg>,
     DecodeReceived<OptionsUploadReqMsg>},
    {"ResetEthernetStatsReqMsg", 42, EncodeBuilt<ResetEthernetStatsReqMsg>,
     DecodeReceived<ResetEthernetStatsReqMsg>},
    {"BoardConfigReqMsg", 62, EncodeBuilt<BoardConfigReqMsg>, DecodeReceived<BoardConfigReqMsg>},
    {"IPConfigReqMsg", 60, EncodeBuilt<IPConfigReqMsg>, DecodeReceived<IPConfigReqMsg>},
    {"NMRoutingTableReqMsg", 90, EncodeBuilt<NMRoutingTableReqMsg>,
     DecodeReceived<NMRoutingTableReqMsg>},
    {"VersionReqMsg", 23, EncodeBuilt<VersionReqMsg>, DecodeReceived<VersionReqMsg>},
    {"EthernetStatsReqMsg", 40, EncodeBuilt<EthernetStatsReqMsg>,
     DecodeReceived<EthernetStatsReqMsg>},
    {"SystemTrayReqMsg", 74, EncodeBuilt<SystemTrayReqMsg>, DecodeReceived<SystemTrayReqMsg>},
    {"ResetSystemTrayReqMsg", 76, EncodeBuilt<ResetSystemTrayReqMsg>,
     DecodeReceived<ResetSystemTrayReqMsg>},
    {"ExceptionRecordReqMsg", 77, EncodeBuilt<ExceptionRecordReqMsg>,
     DecodeReceived<ExceptionRecordReqMsg>},
    {"LineCardMerrinConfigMsg", 1351, EncodeBuilt<LineCardMerrinConfigMsg>,
     DecodeReceived<LineCardMerrinConfigMsg>},
};

// The header word alone: version 0 in the high half, the type below.
Bytes HeaderWord(uint16_t type) {
    // The type is split into its high and low byte, most significant first. For 1351 (0x0547) the
    // result is 00 00 05 47; for 62 it is 00 00 00 3E.
    return {0x00, 0x00, static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
}

// Runs each row in both directions. An exact comparison of the encoded bytes also proves that
// nothing follows the header.
TEST(ModemControlHeaderOnlyTest, CodeTheHeaderWordAlone) {
    for (const HeaderOnlyRow& row : kHeaderOnly) {
        SCOPED_TRACE(row.name);
        const Bytes wire = HeaderWord(row.type);
        EXPECT_EQ(row.encode(), wire);
        uint16_t type = 0;
        EXPECT_TRUE(row.decode(wire, &type));
        EXPECT_EQ(type, row.type);
        // Three bytes cannot hold the header word, so the decode has to fail. The type written by
        // this call is not checked, since it has no meaning after a failure.
        const Bytes shorter(wire.begin(), wire.end() - 1);
        EXPECT_FALSE(row.decode(shorter, &type));
    }
}

// Describes one class derived from BoolResultMsg. The wire image is stored for the result true;
// the test derives the image for false from it.
struct ResultRow {
    const char* name;
    Bytes wire;  // with result true
    Bytes (*encode)(bool result);
    bool (*decode)(const Bytes& wire, bool* result);
};

// Relies on the constructor of these classes that takes the result as its one argument.
template <class M>
Bytes EncodeResult(bool result) {
    M message(result);
    return Encoded(message);
}

template <class M>
bool DecodeResult(const Bytes& wire, bool* result) {
    // The pointer and length select the receiving constructor, which starts from the result false.
    // A true read back afterwards must therefore come from the wire.
    M message(wire.data(), static_cast<uint32_t>(wire.size()));
    *result = message.GetResult();
    // Checks the type as well as the success, so a row whose wire image belongs to another class
    // is reported as a failure.
    return message.IsDecoded() && message.GetType() == M::kType;
}

// In this image and the next four the result fills a whole four-byte word, true being 00 00 00 01,
// although the field is a bool. The fourth header byte is the type, here 0x11 = 17.
const uint8_t kGoldenModemEnableRxRspMsg[] = {0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x01};
const uint8_t kGoldenModemDisableRxRspMsg[] = {0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x01};
const uint8_t kGoldenGeoLocationRspMsg[] = {0x00, 0x00, 0x00, 0x44, 0x00, 0x00, 0x00, 0x01};
// The type 177 is 0xB1. It must come out as an unsigned byte value in the low half of the header,
// with no sign bits spreading into the byte before it.
const uint8_t kGoldenOduPowerRspMsg[] = {0x00, 0x00, 0x00, 0xB1, 0x00, 0x00, 0x00, 0x01};
const uint8_t kGoldenOdu10MRspMsg[] = {0x00, 0x00, 0x00, 0xB4, 0x00, 0x00, 0x00, 0x01};

// Needs the arrays above to be declared first. They hold constants, so they are ready before the
// Bytes copies in this table are built at program start.
const ResultRow kResults[] = {
    {"ModemEnableRxRspMsg", B(kGoldenModemEnableRxRspMsg), EncodeResult<ModemEnableRxRspMsg>,
     DecodeResult<ModemEnableRxRspMsg>},
    {"ModemDisableRxRspMsg", B(kGoldenModemDisableRxRspMsg), EncodeResult<ModemDisableRxRspMsg>,
     DecodeResult<ModemDisableRxRspMsg>},
    {"GeoLocationRspMsg", B(kGoldenGeoLocationRspMsg), EncodeResult<GeoLocationRspMsg>,
     DecodeResult<GeoLocationRspMsg>},
    {"OduPowerRspMsg", B(kGoldenOduPowerRspMsg), EncodeResult<OduPowerRspMsg>,
     DecodeResult<OduPowerRspMsg>},
    {"Odu10MRspMsg", B(kGoldenOdu10MRspMsg), EncodeResult<Odu10MRspMsg>,
     DecodeResult<Odu10MRspMsg>},
};

// Covers both results in both directions, then an input that is one byte short.
TEST(ModemControlResultTest, CodeTheResultAfterTheHeader) {
    for (const ResultRow& row : kResults) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.encode(true), row.wire);
        // Copies the row first because the table is constant and shared with the seed list.
        Bytes falseWire = row.wire;
        // The header takes bytes 0 to 3 and the result word bytes 4 to 7, so byte 7 is the low
        // byte, the one that differs between true and false.
        falseWire[7] = 0x00;
        EXPECT_EQ(row.encode(false), falseWire);

        bool result = false;
        EXPECT_TRUE(row.decode(row.wire, &result));
        EXPECT_TRUE(result);
        EXPECT_TRUE(row.decode(falseWire, &result));
        // The variable still holds true from the decode before, so a decoder that left it alone
        // would be caught here.
        EXPECT_FALSE(result);
        // Seven bytes leave the header whole and cut the result word, so this failure comes from
        // the field and not from the header.
        const Bytes shorter(row.wire.begin(), row.wire.end() - 1);
        EXPECT_FALSE(row.decode(shorter, &result));
    }
}

// One class stands for all five here, since the default argument is written alike in each and the
// setter is inherited from BoolResultMsg.
TEST(ModemControlResultTest, ResultDefaultsToFalseAndHasASetter) {
    OduPowerRspMsg answer;
    EXPECT_FALSE(answer.GetResult());
    answer.SetResult(true);
    EXPECT_EQ(Encoded(answer), B(kGoldenOduPowerRspMsg));
}

const uint8_t kGoldenDownloadRspMsg[] = {
    0x00, 0x00, 0x00, 0x15,  // header: type 21
    0xFF, 0xFF, 0xFF, 0xFE,  // status -2
};

// The value is above 2147483647, so its top bit is set. Code that passed it through a signed type
// could come back with a negative number.
const uint8_t kGoldenModemTxFreqMsg[] = {
    0x00, 0x00, 0x00, 0x0B,  // header: type 11
    0x80, 0x26, 0x65, 0x80,  // 2150000000 Hz, above the i32 range
};

// The two values are chosen for their sign: -2 has to keep it as a signed word, and 2150000000
// must not gain one.
TEST(ModemControlResultTest, StatusAndFrequencyWords) {
    DownloadRspMsg status(-2);
    EXPECT_EQ(Encoded(status), B(kGoldenDownloadRspMsg));
    DownloadRspMsg statusIn(kGoldenDownloadRspMsg, sizeof kGoldenDownloadRspMsg);
    ASSERT_TRUE(statusIn.IsDecoded());
    EXPECT_EQ(statusIn.GetStatus(), -2);

    ModemTxFreqMsg frequency(2150000000u);
    EXPECT_EQ(Encoded(frequency), B(kGoldenModemTxFreqMsg));
    ModemTxFreqMsg frequencyIn(kGoldenModemTxFreqMsg, sizeof kGoldenModemTxFreqMsg);
    ASSERT_TRUE(frequencyIn.IsDecoded());
    EXPECT_EQ(frequencyIn.GetFrequency(), 2150000000u);
}

// ---------------------------------------------------------------------------
// Modem parameters.

const uint8_t kGoldenModemParamsMsg[] = {
    0x00, 0x00, 0x00, 0x01,  // header: type 1, version 0
    0x00, 0x00, 0x00, 0x00,  // 1 data port
    0x00, 0x00, 0x00, 0x00,  // 2 loopback
    0x00, 0x00, 0x00, 0x00,  // 3 interface type
    0x00, 0x00, 0x00, 0x00,  // 4 slot id
    0x00, 0x00, 0x00, 0x00,  // 5 demodulator lock state
    0x4E, 0xF9, 0xE5, 0x40,  // 6 receive frequency 1325000000
    0x00, 0x00, 0x00, 0x00,  // 7 receive acquisition range
    0x00, 0xAF, 0x79, 0xE0,  // 8 receive bit rate 11500000
    0x00, 0x00, 0x00, 0x02,  // 9 receive mode 2
    0x00, 0x00, 0x00, 0x01,  // 10 receive modulation type 1
    0x00, 0x00, 0x00, 0x00,  // 11 receive FEC rate
    0x00, 0x00, 0x00, 0x00,  // 12 receive scrambler
    0x00, 0x00, 0x00, 0x00,  // 13 receive differential coding
    0x00, 0x00, 0x00, 0x00,  // 14 receive spectrum inversion
    0x00, 0x00, 0x00, 0x00,  // 15 receive-side spare
    0x4E, 0xF9, 0xE5, 0x40,  // 16 transmit frequency 1325000000
    0xFF, 0xFF, 0xFF, 0x9C,  // 17 transmit power -100, sign-extended
    0x00, 0xAF, 0x79, 0xE0,  // 18 transmit bit rate 11500000
    0x00, 0x00, 0x00, 0x01,  // 19 transmit mode 1
    0x00, 0x00, 0x00, 0x01,  // 20 transmit modulation type 1
    0x00, 0x00, 0x00, 0x00,  // 21 transmit-side byte
    0x00, 0x00, 0x00, 0x00,  // 22 transmit FEC rate
    0x00, 0x00, 0x00, 0x00,  // 23 transmit scrambler
    0x00, 0x00, 0x00, 0x00,  // 24 transmit differential coding
    0x00, 0x00, 0x00, 0x00,  // 25 transmit spectrum inversion
    0x00, 0x00, 0x00, 0x00,  // 26 transmit clock source
    0x00, 0x00, 0x00, 0x00,  // 27 receive clock source
};

// Every field distinct, so a field coded out of place shows.
ModemParamsMsg NumberedParams() {
    // Starts from the defaults and then sets all 27 fields. A field added to the class needs a
    // value here, a word in the second golden array and a check in ExpectNumberedParams.
    ModemParamsMsg params;
    params.m_dataPort = 1;
    params.m_loopback = true;
    params.m_interfaceType = 3;
    // The top bit of the byte is set, so the word shows how it was widened: 00 00 00 F4 when
    // zero-extended, FF FF FF F4 if it were treated as signed.
    params.m_slotId = 0xF4;
    params.m_demodLockState = ModemParamsMsg::kDemodLocked;
    params.m_rxFreq = 1450000000;
    params.m_rxAcqRange = 7;
    params.m_rxBitRate = 8;
    params.m_rxMode = 6;
    params.m_rxModType = 10;
    params.m_rxFecRate = 11;
    params.m_rxScram = 12;
    params.m_rxDiff = 13;
    params.m_rxSpecInv = 14;
    // Negative on purpose. As a signed word it is coded FF FF FF F1.
    params.m_rxSpare = -15;
    params.m_txFreq = 16;
    // The counterpart of the default -100. A value of 255 fits a 16-bit field without a sign, so
    // its upper bytes must stay zero; narrowing it to a signed byte would turn it into -1.
    params.m_txPower = 255;
    params.m_txBitRate = 18;
    // Differs from the default 1, so a decode that skipped this field would leave 1 behind and be
    // noticed.
    params.m_txMode = 0;
    params.m_txModType = 20;
    // Again a byte with its top bit set, to prove that it is widened without a sign.
    params.m_txSpare = 0x81;
    params.m_txFecRate = 22;
    params.m_txScram = 23;
    params.m_txDiff = 24;
    params.m_txSpecInv = 25;
    // The two clock sources are coded as words 26 and 27, after all the other fields, which is why
    // they carry the last two numbers.
    params.m_txClkSource = 26;
    params.m_rxClkSource = 27;
    return params;
}

// The wire image of NumberedParams, one word per field. For most fields the value equals the
// number in the comment beside it, so a shifted word is easy to spot in a failed comparison.
const uint8_t kGoldenModemParamsMsg_2[] = {
    0x00, 0x00, 0x00, 0x01,  // header: type 1, version 0
    0x00, 0x00, 0x00, 0x01,  // 1 data port
    0x00, 0x00, 0x00, 0x01,  // 2 loopback
    0x00, 0x00, 0x00, 0x03,  // 3 interface type
    0x00, 0x00, 0x00, 0xF4,  // 4 slot id, zero-extended
    0x00, 0x00, 0x00, 0x02,  // 5 demodulator locked
    0x56, 0x6D, 0x3E, 0x80,  // 6 receive frequency 1450000000
    0x00, 0x00, 0x00, 0x07,  // 7 receive acquisition range
    0x00, 0x00, 0x00, 0x08,  // 8 receive bit rate
    0x00, 0x00, 0x00, 0x06,  // 9 receive mode
    0x00, 0x00, 0x00, 0x0A,  // 10 receive modulation type
    0x00, 0x00, 0x00, 0x0B,  // 11 receive FEC rate
    0x00, 0x00, 0x00, 0x0C,  // 12 receive scrambler
    0x00, 0x00, 0x00, 0x0D,  // 13 receive differential coding
    0x00, 0x00, 0x00, 0x0E,  // 14 receive spectrum inversion
    0xFF, 0xFF, 0xFF, 0xF1,  // 15 receive-side spare -15
    0x00, 0x00, 0x00, 0x10,  // 16 transmit frequency
    0x00, 0x00, 0x00, 0xFF,  // 17 transmit power +255, no sign bits
    0x00, 0x00, 0x00, 0x12,  // 18 transmit bit rate
    0x00, 0x00, 0x00, 0x00,  // 19 transmit mode
    0x00, 0x00, 0x00, 0x14,  // 20 transmit modulation type
    0x00, 0x00, 0x00, 0x81,  // 21 transmit-side byte
    0x00, 0x00, 0x00, 0x16,  // 22 transmit FEC rate
    0x00, 0x00, 0x00, 0x17,  // 23 transmit scrambler
    0x00, 0x00, 0x00, 0x18,  // 24 transmit differential coding
    0x00, 0x00, 0x00, 0x19,  // 25 transmit spectrum inversion
    0x00, 0x00, 0x00, 0x1A,  // 26 transmit clock source
    0x00, 0x00, 0x00, 0x1B,  // 27 receive clock source
};

// Shared by the decode test and the copy test. Both start from a message with default values, so a
// field that was not carried over shows its default here.
void ExpectNumberedParams(const ModemParamsMsg& params) {
    EXPECT_EQ(params.m_dataPort, 1);
    EXPECT_TRUE(params.m_loopback);
    EXPECT_EQ(params.m_interfaceType, 3);
    EXPECT_EQ(params.m_slotId, 0xF4);
    // Compares with the plain number 2 and not with kDemodLocked, which ties the constant to its
    // value on the wire.
    EXPECT_EQ(params.m_demodLockState, 2);
    EXPECT_EQ(params.m_rxFreq, 1450000000u);
    EXPECT_EQ(params.m_rxAcqRange, 7u);
    EXPECT_EQ(params.m_rxBitRate, 8u);
    EXPECT_EQ(params.m_rxMode, 6);
    EXPECT_EQ(params.m_rxModType, 10);
    EXPECT_EQ(params.m_rxFecRate, 11);
    EXPECT_EQ(params.m_rxScram, 12);
    EXPECT_EQ(params.m_rxDiff, 13);
    EXPECT_EQ(params.m_rxSpecInv, 14);
    EXPECT_EQ(params.m_rxSpare, -15);
    EXPECT_EQ(params.m_txFreq, 16u);
    EXPECT_EQ(params.m_txPower, 255);
    EXPECT_EQ(params.m_txBitRate, 18u);
    EXPECT_EQ(params.m_txMode, 0);
    EXPECT_EQ(params.m_txModType, 20);
    EXPECT_EQ(params.m_txSpare, 0x81);
    EXPECT_EQ(params.m_txFecRate, 22);
    EXPECT_EQ(params.m_txScram, 23);
    EXPECT_EQ(params.m_txDiff, 24);
    EXPECT_EQ(params.m_txSpecInv, 25);
    EXPECT_EQ(params.m_txClkSource, 26);
    EXPECT_EQ(params.m_rxClkSource, 27);
}

// Ties the default values of the class to fixed bytes. Changing a default, for instance the
// 1325000000 Hz frequency, breaks this test and also the system-tray images, which embed the same
// array.
TEST(ModemParamsMsgTest, DefaultsCodeWithTheTransmitPowerSignExtended) {
    // Checked at compile time: the header word and 27 field words make 4 + 27 * 4 = 112 bytes.
    static_assert(sizeof kGoldenModemParamsMsg == ModemParamsMsg::kEncodedSize);
    ModemParamsMsg params;
    EXPECT_EQ(Encoded(params), B(kGoldenModemParamsMsg));

    ModemParamsMsg received(kGoldenModemParamsMsg, sizeof kGoldenModemParamsMsg);
    ASSERT_TRUE(received.IsDecoded());
    // The wire word is FF FF FF 9C. Narrowed back to 16 bits it is 0xFF9C, which is -100.
    EXPECT_EQ(received.m_txPower, -100);
    EXPECT_EQ(received.m_rxFreq, 1325000000u);
    EXPECT_EQ(received.m_rxMode, 2);
    EXPECT_EQ(received.m_txMode, 1);
}

TEST(ModemParamsMsgTest, FieldsCodeInTableOrderWithTheClockSourcesLast) {
    ModemParamsMsg params = NumberedParams();
    EXPECT_EQ(Encoded(params), B(kGoldenModemParamsMsg_2));

    ModemParamsMsg received(kGoldenModemParamsMsg_2, sizeof kGoldenModemParamsMsg_2);
    ASSERT_TRUE(received.IsDecoded());
    ExpectNumberedParams(received);
}

TEST(ModemParamsMsgTest, CopyTakesTheHeaderAndEveryField) {
    ModemParamsMsg source = NumberedParams();
    // A version other than the default 0 is needed here: with equal headers the test could not
    // tell whether Copy carried the header over.
    source.SetVersion(3);
    ModemParamsMsg target;
    ModemParamsMsg& asBase = target;
    asBase.Copy(source);
    // The version sits in the high half of the header word and the type in the low half: version 3
    // and type 1 give 0x00030001.
    EXPECT_EQ(target.GetHeader(), 0x00030001u);
    ExpectNumberedParams(target);
    // Compares the coded form too, which covers the header and all the words at once.
    EXPECT_EQ(Encoded(target), Encoded(source));
}

// ---------------------------------------------------------------------------
// Fixed-layout messages the modem does not handle.

const uint8_t kGoldenOduParamsMsg[] = {
    0x00, 0x00, 0x00, 0x0C,  // header: type 12
    0x00, 0x00, 0x00, 0x01,  // flag 1
    0x00, 0x00, 0x00, 0x00,  // flag 2
    0x00, 0x00, 0x00, 0x00,  // flag 3
    0x00, 0x00, 0x00, 0x01,  // flag 4
};

// The first two values use the top bit, so they also show that the words are treated as unsigned.
const uint8_t kGoldenIPConfigMsg[] = {
    0x00, 0x00, 0x00, 0x3D,  // header: type 61
    0xC0, 0xA8, 0x01, 0x0A,  // value 1
    0xFF, 0xFF, 0xFF, 0x00,  // value 2
    0x00, 0x00, 0x00, 0x03,  // value 3
    0x00, 0x00, 0x00, 0x04,  // value 4
    0x00, 0x00, 0x00, 0x05,  // value 5
    0x00, 0x00, 0x00, 0x06,  // value 6
};

// The 16-byte name runs over two rows: ten bytes on the first and six zeros at the start of the
// second, after which the next u32 begins. Opaque fields have no length word, since their sizes
// are fixed.
const uint8_t kGoldenDownloadReqMsg[] = {
    0x00, 0x00, 0x00, 0x14,  // header: type 20
    0x00, 0x00, 0x00, 0x01,  // u32
    0x00, 0x00, 0x00, 0x02,  // u32
    0xFF, 0xFF, 0xFF, 0xFD,  // i32 -3
    'p',  'k',  'g',  '.',  'b',  'i',  'n',  0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04,  // u32
    0x00, 0x00, 0x00, 0x05,                                      // u32
    0xDE, 0xAD, 0xBE, 0xEF,                                      // opaque[4]
    0x00, 0x00, 0x00, 0x06,                                      // u32
    0x00, 0x00, 0x00, 0x07,                                      // u32
    0x01, 0x02, 0x03, 0x04,                                      // opaque[4]
};

// Both numbers are exact in binary floating point, 51.5 being 0x424E0000 and -0.125 being
// 0xBE000000. The test can therefore compare the decoded values for equality without a tolerance.
const uint8_t kGoldenGeoLocationMsg[] = {
    0x00, 0x00, 0x00, 0x43,  // header: type 67
    0x42, 0x4E, 0x00, 0x00,  // latitude 51.5
    0xBE, 0x00, 0x00, 0x00,  // longitude -0.125
};

const uint8_t kGoldenOduPowerRequestMsg[] = {
    0x00, 0x00, 0x00, 0xB0,  // header: type 176
    0x00, 0x00, 0x00, 0x01,  // selector: transmit outdoor unit
    0x00, 0x00, 0x00, 0x01,  // on
};

// Holds a selector that is neither kReceiveOdu nor kTransmitOdu, to prove that the codec passes
// the value on unchanged.
const uint8_t kGoldenOdu10MRequestMsg[] = {
    0x00, 0x00, 0x00, 0xB3,  // header: type 179
    0x00, 0x00, 0x00, 0x02,  // selector 2: neither unit
    0x00, 0x00, 0x00, 0x01,  // on
};

// Takes six messages with a fixed layout through the same round trip. Their fields differ between
// neighbours, so two fields coded in the wrong order would show.
TEST(ModemControlFixedTest, FlagsValuesAndRequestFields) {
    OduParamsMsg odu;
    // Setting the first and the last flag and leaving the middle ones false checks both ends of
    // the array.
    odu.m_flags[0] = true;
    odu.m_flags[3] = true;
    EXPECT_EQ(Encoded(odu), B(kGoldenOduParamsMsg));
    OduParamsMsg oduIn(kGoldenOduParamsMsg, sizeof kGoldenOduParamsMsg);
    ASSERT_TRUE(oduIn.IsDecoded());
    EXPECT_TRUE(oduIn.m_flags[0]);
    EXPECT_FALSE(oduIn.m_flags[1]);
    EXPECT_FALSE(oduIn.m_flags[2]);
    EXPECT_TRUE(oduIn.m_flags[3]);

    IPConfigMsg ip;
    const uint32_t values[] = {0xC0A8010A, 0xFFFFFF00, 3, 4, 5, 6};
    // The array has to hold exactly kValueCount values, because the copy takes its size from the
    // source.
    memcpy(ip.m_values, values, sizeof values);
    EXPECT_EQ(Encoded(ip), B(kGoldenIPConfigMsg));
    IPConfigMsg ipIn(kGoldenIPConfigMsg, sizeof kGoldenIPConfigMsg);
    ASSERT_TRUE(ipIn.IsDecoded());
    EXPECT_EQ(ipIn.m_values[0], 0xC0A8010Au);
    EXPECT_EQ(ipIn.m_values[5], 6u);

    DownloadReqMsg request;
    request.m_word1 = 1;
    request.m_word2 = 2;
    request.m_kind = -3;
    // Copies the seven letters without a terminator. The rest of the 16-byte field is zero from
    // its initializer, which matches the nine zeros on the wire.
    memcpy(request.m_name, "pkg.bin", 7);
    request.m_word3 = 4;
    request.m_word4 = 5;
    memcpy(request.m_tag1, "\xDE\xAD\xBE\xEF", 4);
    request.m_word5 = 6;
    request.m_word6 = 7;
    memcpy(request.m_tag2, "\x01\x02\x03\x04", 4);
    EXPECT_EQ(Encoded(request), B(kGoldenDownloadReqMsg));
    DownloadReqMsg requestIn(kGoldenDownloadReqMsg, sizeof kGoldenDownloadReqMsg);
    ASSERT_TRUE(requestIn.IsDecoded());
    EXPECT_EQ(requestIn.m_kind, -3);
    // Reading the field as a C string works here because the name is shorter than its 16 bytes. A
    // name that filled the field would have no terminating zero.
    EXPECT_STREQ(reinterpret_cast<const char*>(requestIn.m_name), "pkg.bin");
    EXPECT_EQ(requestIn.m_word4, 5u);
    EXPECT_EQ(requestIn.m_tag1[3], 0xEF);
    EXPECT_EQ(requestIn.m_word6, 7u);
    EXPECT_EQ(requestIn.m_tag2[0], 0x01);

    GeoLocationMsg position(51.5f, -0.125f);
    EXPECT_EQ(Encoded(position), B(kGoldenGeoLocationMsg));
    GeoLocationMsg positionIn(kGoldenGeoLocationMsg, sizeof kGoldenGeoLocationMsg);
    ASSERT_TRUE(positionIn.IsDecoded());
    EXPECT_EQ(positionIn.GetLatitude(), 51.5f);
    EXPECT_EQ(positionIn.GetLongitude(), -0.125f);

    OduPowerRequestMsg power(OduPowerRequestMsg::kTransmitOdu, true);
    EXPECT_EQ(Encoded(power), B(kGoldenOduPowerRequestMsg));
    OduPowerRequestMsg powerIn(kGoldenOduPowerRequestMsg, sizeof kGoldenOduPowerRequestMsg);
    ASSERT_TRUE(powerIn.IsDecoded());
    EXPECT_EQ(powerIn.GetSelector(), 1);
    EXPECT_TRUE(powerIn.IsOn());

    // An unknown selector still decodes: refusing it is the answer's job.
    Odu10MRequestMsg reference(2, true);
    EXPECT_EQ(Encoded(reference), B(kGoldenOdu10MRequestMsg));
    Odu10MRequestMsg referenceIn(kGoldenOdu10MRequestMsg, sizeof kGoldenOdu10MRequestMsg);
    ASSERT_TRUE(referenceIn.IsDecoded());
    EXPECT_EQ(referenceIn.GetSelector(), 2);
    EXPECT_TRUE(referenceIn.IsOn());
}

// Builds the 72 bytes in order: header 4, type name 14, zeros 32, device number 4, zeros 18.
Bytes GoldenBoardConfigRsp() {
    Bytes wire = {0x00, 0x00, 0x00, 0x3F};  // header: type 63
    // exactly 14 bytes, no terminator room
    PutBytes(&wire, {'M', 'o', 'd', 'e', 'm', 'T', 'y', 'p', 'e', 'N', 'a', 'm', 'e', 'X'});
    // Fills from the end of the name at byte 14 up to the device number at byte 46, which makes 32
    // zeros. The offsets count from the start of the block, after the header.
    wire.insert(wire.end(), 46 - 14, 0x00);
    PutBytes(&wire, {'4', '2', '7', 0x00});  // device number 427 at bytes 46-49
    // The device number ends before byte 50, so 18 zeros complete the 68-byte block.
    wire.insert(wire.end(), 68 - 50, 0x00);
    return wire;
}

TEST(ModemControlFixedTest, BoardIdentityIsOneSixtyEightByteBlock) {
    const Bytes wire = GoldenBoardConfigRsp();
    ASSERT_EQ(wire.size(), 4u + BoardConfigRspMsg::kBlockSize);
    BoardConfigRspMsg board;
    // Exactly 14 bytes are copied, so the terminator of the literal stays out. The device number
    // below is copied with 4 bytes, its terminator included.
    memcpy(board.m_block, "ModemTypeNameX", 14);
    memcpy(board.m_block + 46, "427", 4);
    EXPECT_EQ(Encoded(board), wire);

    BoardConfigRspMsg received(wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(memcmp(received.m_block, wire.data() + 4, 68), 0);
    ExpectEveryCutFails<BoardConfigRspMsg>(wire);
}

// ---------------------------------------------------------------------------
// Owned texts.

const uint8_t kGoldenNMRoutingTableMsg[] = {
    0x00, 0x00, 0x00, 0x5B,                          // header: type 91
    0x00, 0x00, 0x00, 0x05,                          // length 5
    'r',  't',  ' ',  '1',  '\n', 0x00, 0x00, 0x00,  // text and padding
};

// Covers the life of the owned text: unset, set, replaced by a longer one, at the limit and one
// byte past it.
TEST(NMRoutingTableMsgTest, TextCodesPaddedAndIsBoundedBothWays) {
    NMRoutingTableMsg table;
    EXPECT_EQ(table.GetTable(), nullptr);
    table.SetTable("rt 1\n");
    EXPECT_EQ(Encoded(table), B(kGoldenNMRoutingTableMsg));

    // The received text is longer than the one already held: the decode must
    // not write into the old, shorter block.
    NMRoutingTableMsg received;
    received.SetTable("x");
    ASSERT_TRUE(received.Decode(kGoldenNMRoutingTableMsg, sizeof kGoldenNMRoutingTableMsg));
    EXPECT_STREQ(received.GetTable(), "rt 1\n");

    // The longest table that may be coded, 8192 bytes without the terminator.
    const std::string longest(NMRoutingTableMsg::kMaxTableLength, 'r');
    NMRoutingTableMsg atBound;
    atBound.SetTable(longest.c_str());
    const Bytes boundWire = Encoded(atBound);
    // Header and length word take 8 bytes. The text needs no padding because 8192 is a multiple of
    // 4.
    ASSERT_EQ(boundWire.size(), 8u + NMRoutingTableMsg::kMaxTableLength);
    NMRoutingTableMsg boundIn(boundWire.data(), static_cast<uint32_t>(boundWire.size()));
    ASSERT_TRUE(boundIn.IsDecoded());
    // Taking strlen of the result also depends on the decoder adding a terminating zero, since the
    // wire does not carry one at this length.
    EXPECT_EQ(strlen(boundIn.GetTable()), NMRoutingTableMsg::kMaxTableLength);

    const std::string tooLong = longest + "r";
    NMRoutingTableMsg overBound;
    // SetTable itself accepts a text above the limit. The limit is applied when the message is
    // coded, so a sender has to look at the result of Encode.
    overBound.SetTable(tooLong.c_str());
    // Larger than the 8 + 8196 bytes that the message would take, so the failure must come from
    // the limit and not from a lack of room.
    std::vector<uint8_t> memory(9000);
    uint32_t length = static_cast<uint32_t>(memory.size());
    EXPECT_FALSE(overBound.Encode(memory.data(), &length));

    Bytes overWire = {0x00, 0x00, 0x00, 0x5B, 0x00, 0x00, 0x20, 0x01};  // length 8193
    // 8193 rounded up to a multiple of 4 is 8196. The announced text is there with its padding,
    // which leaves the length limit as the reason to fail.
    overWire.insert(overWire.end(), 8196, 'r');
    NMRoutingTableMsg overIn(overWire.data(), static_cast<uint32_t>(overWire.size()));
    EXPECT_FALSE(overIn.IsDecoded());
    EXPECT_EQ(overIn.GetTable(), nullptr);
}

const uint8_t kGoldenVersionRspMsg[] = {
    0x00, 0x00, 0x00, 0x18,                                               // header: type 24
    '1',  '.',  '2',  '.',  '3', 0,   0,   0,    0, 0, 0, 0, 0, 0, 0, 0,  // slot 0
    0,    0,    0,    0,    0,   0,   0,   0,    0, 0, 0, 0, 0, 0, 0, 0,  // slot 1
    0,    0,    0,    0,    0,   0,   0,   0,    0, 0, 0, 0, 0, 0, 0, 0,  // slot 2
    0,    0,    0,    0,    0,   0,   0,   0,    0, 0, 0, 0, 0, 0, 0, 0,  // slot 3
    0,    0,    0,    0,    0,   0,   0,   0,    0, 0, 0, 0, 0, 0, 0, 0,  // slot 4
    0,    0,    0,    0,    0,   0,   0,   0,    0, 0, 0, 0, 0, 0, 0, 0,  // slot 5
    0,    0,    0,    0,    0,   0,   0,   0,    0, 0, 0, 0, 0, 0, 0, 0,  // slot 6
    0,    0,    0,    0,    0,   0,   0,   0,    0, 0, 0, 0, 0, 0, 0, 0,  // slot 7
    0,    0,    0,    0,    0,   0,   0,   0,    0, 0, 0, 0, 0, 0, 0, 0,  // slot 8
    0,    0,    0,    0,    0,   0,   0,   0,    0, 0, 0, 0, 0, 0, 0, 0,  // slot 9
    'A',  'B',  'C',  'D',  'E', 'F', 'G', 'H',                           // slot 10: all
    'I',  'J',  'K',  'L',  'M', 'N', 'O', 'P',                           // 16 bytes used
    0x00, 0x00, 0x00, 0x07,                                               // text length 7
    'b',  'u',  'i',  'l',  'd', ' ', '7', 0x00,                          // text and padding
};

// The header and eleven slots of 16 bytes end at 4 + 176 = 180. From this offset on, the input
// holds just the optional text.
constexpr uint32_t kVersionSlotsEnd = 4 + 11 * 16;

TEST(VersionRspMsgTest, SlotsThenText) {
    VersionRspMsg version;
    version.SetSlot(0, "1.2.3");
    // Of the 26 letters A to P are kept. A full slot has no terminating zero on the wire, so the
    // class keeps a 17th byte that lets GetSlot return a proper string.
    version.SetSlot(10, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // cut to 16 bytes
    version.SetText("build 7");
    EXPECT_EQ(Encoded(version), B(kGoldenVersionRspMsg));

    VersionRspMsg received(kGoldenVersionRspMsg, sizeof kGoldenVersionRspMsg);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_STREQ(received.GetSlot(0), "1.2.3");
    EXPECT_STREQ(received.GetSlot(1), "");
    EXPECT_STREQ(received.GetSlot(10), "ABCDEFGHIJKLMNOP");  // the 17th byte stays 0
    // There are 11 slots, 0 to 10. Asking for slot 11 gives an empty string and not a null
    // pointer, so the result can be compared directly.
    EXPECT_STREQ(received.GetSlot(11), "");
    EXPECT_STREQ(received.GetText(), "build 7");
}

// Draws the line between what may be missing and what may not: the decode accepts an absent or
// broken text, but a cut anywhere inside the slots still fails.
TEST(VersionRspMsgTest, OnlyTheTrailingTextMayBeMissingOnDecode) {
    // Ends right after the eleventh slot.
    VersionRspMsg shortForm(kGoldenVersionRspMsg, kVersionSlotsEnd);
    ASSERT_TRUE(shortForm.IsDecoded());
    EXPECT_STREQ(shortForm.GetSlot(10), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(shortForm.GetText(), nullptr);

    // A text length far beyond the bytes that follow: no allocation, no text.
    Bytes overLong(kGoldenVersionRspMsg, kGoldenVersionRspMsg + kVersionSlotsEnd);
    // Announces 0xFFFFFFF0 bytes of text and supplies two. The message still has to decode, just
    // without a text.
    PutBytes(&overLong, {0xFF, 0xFF, 0xFF, 0xF0, 'b', 'u'});
    VersionRspMsg overLongIn(overLong.data(), static_cast<uint32_t>(overLong.size()));
    ASSERT_TRUE(overLongIn.IsDecoded());
    EXPECT_EQ(overLongIn.GetText(), nullptr);

    // A text held from before is dropped, not kept or overrun.
    VersionRspMsg reused;
    reused.SetText("old");
    // The first decode replaces "old" with the longer received text. The second, on an input
    // without text, has to leave null behind, so a caller never takes an earlier text for the
    // current one.
    ASSERT_TRUE(reused.Decode(kGoldenVersionRspMsg, sizeof kGoldenVersionRspMsg));
    EXPECT_STREQ(reused.GetText(), "build 7");
    ASSERT_TRUE(reused.Decode(kGoldenVersionRspMsg, kVersionSlotsEnd));
    EXPECT_EQ(reused.GetText(), nullptr);

    // Passes the bytes only up to the end of the slots. With the text included, cuts behind byte
    // 180 would decode successfully and this check would not hold.
    ExpectEveryCutFails<VersionRspMsg>(
        Bytes(kGoldenVersionRspMsg, kGoldenVersionRspMsg + kVersionSlotsEnd));

    // Encoding has no such leniency.
    VersionRspMsg sent;
    sent.SetText("build 7");
    // Leaves room for the text length word but not for the text: 184 bytes, where "build 7" with
    // its padding would need 8 more.
    std::vector<uint8_t> memory(kVersionSlotsEnd + 4);
    uint32_t length = static_cast<uint32_t>(memory.size());
    EXPECT_FALSE(sent.Encode(memory.data(), &length));
}

// ---------------------------------------------------------------------------
// Package transfer.

const uint8_t kGoldenDownloadDataMsg[] = {
    0x00, 0x00, 0x00, 0x16,                         // header: type 22
    0x00, 0x00, 0x00, 0x07,                         // block 7
    0x00, 0x00, 0x00, 0x05,                         // length 5
    'A',  'B',  'C',  'D',  'E', 0x00, 0x00, 0x00,  // data and padding
};

// Covers the round trip, the refusal by the setter and the bad lengths on decode.
TEST(DownloadDataMsgTest, DataCodesBehindItsLengthWithinTheArea) {
    DownloadDataMsg data;
    data.SetBlock(7);
    ASSERT_TRUE(data.SetData("ABCDE", 5));
    EXPECT_EQ(Encoded(data), B(kGoldenDownloadDataMsg));

    DownloadDataMsg received(kGoldenDownloadDataMsg, sizeof kGoldenDownloadDataMsg);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetBlock(), 7);
    ASSERT_EQ(received.GetLength(), 5);
    EXPECT_EQ(memcmp(received.GetData(), "ABCDE", 5), 0);

    const std::vector<uint8_t> tooMuch(DownloadDataMsg::kDataAreaSize + 1, 0xAB);
    // One byte above the area of 1024. The refusal must leave the five bytes set earlier in place,
    // so the length is still 5 afterwards.
    EXPECT_FALSE(data.SetData(tooMuch.data(), static_cast<uint32_t>(tooMuch.size())));
    EXPECT_EQ(data.GetLength(), 5);

    struct BadLength {
        const char* what;
        uint8_t length[4];
    };
    // The length is a signed word, so it can be wrong in two directions. 0x00000401 is 1025, one
    // too many; the other two are -1 and the smallest 32-bit value, for which a check of the upper
    // limit alone would not be enough.
    const BadLength cases[] = {
        {"one past the area", {0x00, 0x00, 0x04, 0x01}},
        {"negative", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"most negative", {0x80, 0x00, 0x00, 0x00}},
    };
    for (const BadLength& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes wire = {0x00, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00, 0x07};
        wire.insert(wire.end(), c.length, c.length + 4);
        // Supplies 1032 bytes, more than the 1028 that a length of 1025 needs with padding. The
        // input is thus long enough, and the first case can fail only because of the limit.
        wire.insert(wire.end(), 1032, 0x5A);
        DownloadDataMsg bad(wire.data(), static_cast<uint32_t>(wire.size()));
        EXPECT_FALSE(bad.IsDecoded());
        // The rejected length must not be left in the message: a caller that paired it with
        // GetData would read outside the data area.
        EXPECT_EQ(bad.GetLength(), 0);
    }
}

const uint8_t kGoldenDownloadPackageMsg[] = {
    0x00, 0x00, 0x00, 0x1C,  // header: type 28
    0x00, 0x00, 0x00, 0x00,  // length 0: a created, empty segment
};

// Shows the used length, not the capacity: the same bytes come from a segment of 8 bytes and are
// decoded into one of 1024.
const uint8_t kGoldenDownloadPackageMsg_2[] = {
    0x00, 0x00, 0x00, 0x1C,                          // header: type 28
    0x00, 0x00, 0x00, 0x05,                          // used length 5
    0x10, 0x20, 0x30, 0x40, 0x50, 0x00, 0x00, 0x00,  // data and padding
};

// Makes a segment that holds data. The capacity must be at least as large as the data, since the
// bytes are copied straight into the buffer.
std::unique_ptr<Morvane::Segment> SegmentOf(uint32_t capacity, const Bytes& data) {
    auto segment = std::make_unique<Morvane::Segment>(capacity);
    memcpy(segment->GetData(0), data.data(), data.size());
    // The copy above goes past the segment's own bookkeeping, so the used length has to be set by
    // hand. Without it the segment would not count the copied bytes as used.
    segment->SetLength(static_cast<uint32_t>(data.size()));
    return segment;
}

// Shows that encoding can change the message: one without a segment owns an empty segment of the
// default capacity afterwards.
TEST(DownloadPackageMsgTest, WithoutASegmentOneIsCreatedAndCodesEmpty) {
    DownloadPackageMsg empty;
    EXPECT_EQ(empty.GetSegment(), nullptr);
    EXPECT_EQ(Encoded(empty), B(kGoldenDownloadPackageMsg));
    ASSERT_NE(empty.GetSegment(), nullptr);
    EXPECT_EQ(empty.GetSegment()->GetCapacity(), DownloadPackageMsg::kSegmentCapacity);

    DownloadPackageMsg received(kGoldenDownloadPackageMsg_2, sizeof kGoldenDownloadPackageMsg_2);
    ASSERT_TRUE(received.IsDecoded());
    const Morvane::Segment* segment = received.GetSegment();
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->GetCapacity(), 1024u);
    ASSERT_EQ(segment->GetLength(), 5u);
    // GetData(5) is the position just past the fifth byte, so the two pointers bound exactly the
    // used part.
    EXPECT_EQ(Bytes(segment->GetData(0), segment->GetData(5)),
              (Bytes{0x10, 0x20, 0x30, 0x40, 0x50}));
}

TEST(DownloadPackageMsgTest, CodesTheSegmentItCarries) {
    DownloadPackageMsg sent(SegmentOf(8, {0x10, 0x20, 0x30, 0x40, 0x50}));
    EXPECT_EQ(Encoded(sent), B(kGoldenDownloadPackageMsg_2));

    // Hands the segment over to the caller. The message has none afterwards, as the null check
    // below shows, and a later encode would create an empty one.
    std::unique_ptr<Morvane::Segment> taken = sent.TakeSegment();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->GetCapacity(), 8u);
    EXPECT_EQ(sent.GetSegment(), nullptr);
}

// A bad length leaves the segment exactly as it was: same used length, same
// bytes, nothing read past the input.
TEST(DownloadPackageMsgTest, BadLengthsFailBeforeAnythingIsCopied) {
    // The capacity is part of each case because the limit for a length depends on the segment the
    // message already holds, not on a constant.
    struct Case {
        const char* what;
        uint32_t capacity;
        uint8_t length[4];
    };
    // Each row breaks a different rule. 1025 is past a capacity of 1024; 12 is past a capacity of
    // 8, although 16 bytes follow; 64 fits its segment, but just 16 bytes follow.
    const Case cases[] = {
        {"negative", 1024, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"most negative", 1024, {0x80, 0x00, 0x00, 0x00}},
        {"one past a created segment", 1024, {0x00, 0x00, 0x04, 0x01}},
        {"past a small segment", 8, {0x00, 0x00, 0x00, 0x0C}},
        {"past the bytes that follow", 1024, {0x00, 0x00, 0x00, 0x40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes wire = {0x00, 0x00, 0x00, 0x1C};
        wire.insert(wire.end(), c.length, c.length + 4);
        // The filler differs from both the data and the zeros in the segment, so even one byte
        // copied by mistake would be visible in the comparison below.
        wire.insert(wire.end(), 16, 0xEE);

        // Starts with three known bytes, so the test can tell an untouched segment from one that
        // was emptied.
        DownloadPackageMsg message(SegmentOf(c.capacity, {0x01, 0x02, 0x03}));
        EXPECT_FALSE(message.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
        const Morvane::Segment* segment = message.GetSegment();
        ASSERT_NE(segment, nullptr);
        EXPECT_EQ(segment->GetLength(), 3u);
        // Looks at eight bytes and not just the three in use, to catch a copy that left the used
        // length alone. Eight is the smallest capacity among the cases, so the range is valid in
        // all of them.
        EXPECT_EQ(Bytes(segment->GetData(0), segment->GetData(0) + 8),
                  (Bytes{0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}));
    }
}

TEST(DownloadPackageMsgTest, TruncatedSegmentFails) {
    // Header and length word take 8 bytes and the data 5, so the data ends at byte 13 and three
    // bytes of padding follow.
    const uint32_t dataEnd = 8 + 5;
    // Leaves the padding out of the bytes it passes, because an input cut inside the padding still
    // decodes, as the last check of this test shows.
    ExpectEveryCutFails<DownloadPackageMsg>(
        Bytes(kGoldenDownloadPackageMsg_2, kGoldenDownloadPackageMsg_2 + dataEnd));
    // Padding may be left off when the data ends the input.
    DownloadPackageMsg unpadded(kGoldenDownloadPackageMsg_2, dataEnd);
    EXPECT_TRUE(unpadded.IsDecoded());
}

// ---------------------------------------------------------------------------
// Statistics records and the lists.

Bytes GoldenEthernetStatsRsp() {
    Bytes wire = {0x00, 0x00, 0x00, 0x29};                              // header: type 41
    // Each counter carries its own index in the low byte, so a wrong word names the counter it
    // came from.
    for (uint32_t i = 0; i < 36; ++i) PutWord(&wire, 0x45000000u + i);  // counters, no count
    return wire;
}

TEST(EthernetStatsRspMsgTest, ThirtySixCountersWithoutACount) {
    EthernetStatsRspMsg stats;
    for (uint32_t i = 0; i < EthernetStats::kCounterCount; ++i) {
        stats.m_stats.m_counters[i] = 0x45000000u + i;
    }
    const Bytes wire = GoldenEthernetStatsRsp();
    // 36 counters of 4 bytes and the header make 148 bytes, which leaves no room for a count word.
    ASSERT_EQ(wire.size(), 4u + EthernetStats::kEncodedSize);
    EXPECT_EQ(Encoded(stats), wire);

    EthernetStatsRspMsg received(wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(received.IsDecoded());
    // The low byte of the expected value is the index: kRxPackets is 11, so 0x0B, and kTxBytes is
    // 27, so 0x1B. This ties the named constants to their places on the wire.
    EXPECT_EQ(received.m_stats.m_counters[EthernetStats::kRxPackets], 0x4500000Bu);
    EXPECT_EQ(received.m_stats.m_counters[EthernetStats::kTxBytes], 0x4500001Bu);
    EXPECT_EQ(received.m_stats.m_counters[35], 0x45000023u);
    EthernetStatsRspMsg partial(wire.data(), static_cast<uint32_t>(wire.size() - 1));
    EXPECT_FALSE(partial.IsDecoded());
}

const uint8_t kGoldenExceptionRecordRspMsg[] = {
    0x00, 0x00, 0x00, 0x4E,                          // header: type 78
    0xFF, 0xFF, 0xFF, 0xFF,                          // value before the list, -1
    0x00, 0x00, 0x00, 0x02,                          // count 2
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,  // record 1
    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04,  //
    0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // record 2
    0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,  //
};

// The announced count and the number of records written are separate arguments, so a test can make
// them disagree. The record words are numbered from 0 across all the records.
Bytes ExceptionRecordsWire(uint32_t countWord, uint32_t records) {
    Bytes wire = {0x00, 0x00, 0x00, 0x4E, 0x00, 0x00, 0x00, 0x00};
    PutWord(&wire, countWord);
    for (uint32_t i = 0; i < records * 4; ++i) PutWord(&wire, i);
    return wire;
}

TEST(ExceptionRecordRspMsgTest, ListOfFourWordRecords) {
    ExceptionRecordRspMsg sent;
    sent.m_value = -1;
    sent.m_records.resize(2);
    const int32_t first[] = {1, 2, 3, 4};
    // Uses both ends of the signed range to show that the values keep their sign.
    const int32_t second[] = {INT32_MIN, 0, INT32_MAX, -2};
    memcpy(sent.m_records[0].m_values, first, sizeof first);
    memcpy(sent.m_records[1].m_values, second, sizeof second);
    EXPECT_EQ(Encoded(sent), B(kGoldenExceptionRecordRspMsg));

    // Decoding replaces the records held before.
    ExceptionRecordRspMsg received;
    // Holds more records than the wire brings, so a decode that added to the list, or left the
    // extra ones in place, would end with the wrong size.
    received.m_records.resize(5);
    ASSERT_TRUE(received.Decode(kGoldenExceptionRecordRspMsg, sizeof kGoldenExceptionRecordRspMsg));
    EXPECT_EQ(received.m_value, -1);
    ASSERT_EQ(received.m_records.size(), 2u);
    EXPECT_EQ(received.m_records[0].m_values[3], 4);
    EXPECT_EQ(received.m_records[1].m_values[0], INT32_MIN);
    EXPECT_EQ(received.m_records[1].m_values[3], -2);

    ExpectEveryCutFails<ExceptionRecordRspMsg>(B(kGoldenExceptionRecordRspMsg));
}

TEST(ExceptionRecordRspMsgTest, CountIsBoundedToTen) {
    const Bytes ten = ExceptionRecordsWire(10, 10);
    ExceptionRecordRspMsg tenIn(ten.data(), static_cast<uint32_t>(ten.size()));
    ASSERT_TRUE(tenIn.IsDecoded());
    EXPECT_EQ(tenIn.m_records.size(), 10u);
    // Record 9 starts at word 9 * 4 = 36, so its last value is 39. This proves that the tenth
    // record was read whole and in the right place.
    EXPECT_EQ(tenIn.m_records[9].m_values[3], 39);

    struct Case {
        const char* what;
        uint32_t countWord;
        uint32_t records;
    };
    // "eleven" sends all the records it announces, so just the limit can refuse it. "negative" is
    // -1 as a signed word. "ten announced, nine sent" has a valid count, so it has to fail when
    // the input runs out.
    const Case cases[] = {
        {"eleven", 11, 11},
        {"negative", 0xFFFFFFFF, 1},
        {"huge", 0x7FFFFFFF, 2},
        {"ten announced, nine sent", 10, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes wire = ExceptionRecordsWire(c.countWord, c.records);
        ExceptionRecordRspMsg bad(wire.data(), static_cast<uint32_t>(wire.size()));
        EXPECT_FALSE(bad.IsDecoded());
    }

    ExceptionRecordRspMsg tooMany;
    tooMany.m_records.resize(11);
    // Eleven records would need 4 + 4 + 4 + 11 * 16 = 188 bytes, so 1024 leaves room enough and
    // the refusal must come from the count.
    std::vector<uint8_t> memory(1024);
    uint32_t length = static_cast<uint32_t>(memory.size());
    EXPECT_FALSE(tooMany.Encode(memory.data(), &length));
}

// ---------------------------------------------------------------------------
// System-tray status.

constexpr uint32_t kTrayModemParamsOffset = 4 + 116 + 220 + 144;
constexpr uint32_t kTrayIpStatsEnd = kTrayModemParamsOffset + 112 + 68;

// Fields 1-26, common to both versions.
void PutTrayFront(Bytes* wire, uint16_t version) {
    // Writes the header with the given version in the high half. The rest of the front part is the
    // same for both versions, so the two golden images cannot drift apart.
    PutBytes(wire, {static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version), 0x00,
                    0x4B});                    // header: type 75
    PutBytes(wire, {0x00, 0x00, 0x00, 0x01});  // 1 attention
    PutBytes(wire, {0x00, 0x00, 0x04, 0xD2});  // 2 ms since indicator change 1234
    PutBytes(wire, {0x00, 0xAF, 0x79, 0xE0});  // 3 transmit bit rate 11500000
    PutBytes(wire, {0x01, 0xC9, 0xC3, 0x80});  // 4 receive bit rate 30000000
    PutBytes(wire, {0x00, 0x00, 0x01, 0x05});  // 5 packets sent
    PutBytes(wire, {0x00, 0x00, 0x01, 0x06});  // 6 packets received
    PutBytes(wire, {0x00, 0x00, 0x01, 0x07});  // 7 bytes sent
    PutBytes(wire, {0x00, 0x00, 0x01, 0x08});  // 8 bytes received
    PutBytes(wire, {0x41, 0x48, 0x00, 0x00});  // 9 SNR 12.5
    PutBytes(wire, {0x00, 0x00, 0x00, 0x05});  // 10 indicator summary
    PutBytes(wire, {0x00, 0x00, 0x00, 0x03});  // 11 overall status
    PutBytes(wire, {0x00, 0x00, 0x00, 0x07});  // 12 lost TDM count
    PutBytes(wire, {0xC2, 0x72, 0x00, 0x00});  // 13 receive power -60.5
    PutBytes(wire, {0x00, 0x00, 0x00, 0x01});  // 14 board flag
    // False between two flags that are true, so swapping it with a neighbour changes the bytes.
    PutBytes(wire, {0x00, 0x00, 0x00, 0x00});  // 15 synthesizer locked
    PutBytes(wire, {0x00, 0x00, 0x00, 0x01});  // 16 transmit ODU DC on
    PutBytes(wire, {0x42, 0x34, 0x00, 0x00});  // 17 temperature 45.0
    PutBytes(wire, {0x00, 0xA1, 0xB2, 0xC3});  // 18 device id
    PutFilledText(wire, "1.2.3", 32);          // 19 software version
    PutBytes(wire, {0x00, 0x00, 0x00, 0x00});  // 20 spare
    // Close to the top of the unsigned range, so a tick count treated as signed or clipped would
    // not come back unchanged.
    PutBytes(wire, {0xFF, 0xFF, 0xFF, 0xF0});  // 21 tick
    PutBytes(wire, {0xC0, 0x50, 0x00, 0x00});  // 22 transmit power -3.25 dB
    // The three counter blocks start with different high bytes, 0x53, 0x45 and 0x49. A block coded
    // in the place of another is recognised at once, and the low byte gives the index inside it.
    for (uint32_t i = 0; i < 55; ++i) PutWord(wire, 0x53000000u + i);  // 23 SatModemStats
    for (uint32_t i = 0; i < 36; ++i) PutWord(wire, 0x45000000u + i);  // 24 EthernetStats
    // The image of the default parameters, including their header word. FilledTray leaves that
    // member at its defaults, so the two agree.
    wire->insert(wire->end(), kGoldenModemParamsMsg,
                 kGoldenModemParamsMsg + sizeof kGoldenModemParamsMsg);  // 25, own header
    for (uint32_t i = 0; i < 17; ++i) PutWord(wire, 0x49000000u + i);    // 26 IpStats
}

// Fields 32-41, common to both versions.
void PutTrayBack(Bytes* wire) {
    // Field numbers go on from 32 in both versions, although a version 0 message has nothing
    // between 26 and 32.
    PutBytes(wire, {0x80, 0x00, 0x00, 0x01});  // 32 beam-selector status
    PutBytes(wire, {0x00, 0x00, 0x00, 0x01});  // 33 receive ODU DC present
    PutBytes(wire, {0x41, 0x0C, 0x00, 0x00});  // 34 beam value 8.75
    PutBytes(wire, {0x00, 0x00, 0x00, 0x04});  // 35 beam value 1
    PutBytes(wire, {0x00, 0x00, 0x00, 0x09});  // 36 beam value 2
    PutBytes(wire, {0x00, 0x00, 0x00, 0x01});  // 37 more than one beam
    PutBytes(wire, {0x00, 0x00, 0x00, 0x02});  // 38 beam source
    PutBytes(wire, {0x00, 0x01, 0x00, 0x00});  // 39 stack counter
    PutFilledText(wire, "PN-1234-56", 16);     // 40 part number
    PutFilledText(wire, "123456", 12);         // 41 serial number
}

// The size adds up to 744: the front part takes 664 bytes, the five words that exist in version 1
// take 20, and the back part takes 60.
Bytes GoldenSystemTrayV1() {
    Bytes wire;
    PutTrayFront(&wire, 1);
    // The states are coded in the order 4, 2, 0, 1 and not by rising number.
    PutBytes(&wire, {0x00, 0x00, 0x00, 0x01});  // 27 indicator 4 state
    PutBytes(&wire, {0x00, 0x00, 0x00, 0x03});  // 28 indicator 2 state
    PutBytes(&wire, {0x00, 0x00, 0x00, 0x00});  // 29 indicator 0 state
    PutBytes(&wire, {0x00, 0x00, 0x00, 0x01});  // 30 indicator 1 state
    PutBytes(&wire, {0x00, 0x00, 0x00, 0x02});  // 31 operating mode
    PutTrayBack(&wire);
    return wire;
}

// Joins the front and back parts directly, which gives 664 + 60 = 724 bytes.
Bytes GoldenSystemTrayV0() {
    Bytes wire;
    PutTrayFront(&wire, 0);
    PutTrayBack(&wire);
    return wire;
}

// The message side of the golden images. A value changed here has to be changed in PutTrayFront,
// PutTrayBack or GoldenSystemTrayV1 as well.
SystemTrayRspMsg FilledTray() {
    SystemTrayRspMsg tray;
    tray.m_attention = true;
    tray.m_msSinceIndicatorChange = 1234;
    tray.m_txBitRate = 11500000;
    tray.m_rxBitRate = 30000000;
    tray.m_txPackets = 0x105;
    tray.m_rxPackets = 0x106;
    tray.m_txBytes = 0x107;
    tray.m_rxBytes = 0x108;
    tray.m_rxSnr = 12.5f;
    tray.m_indicatorSummary = 5;
    tray.m_overallStatus = 3;
    tray.m_lostTdmCount = 7;
    tray.m_rxPower = -60.5f;
    tray.m_boardFlag = true;
    tray.m_synthLocked = false;
    tray.m_txOduDcOn = true;
    tray.m_temperature = 45.0f;
    tray.m_deviceId = 0x00A1B2C3;
    SetFilledText(tray.m_softwareVersion, "1.2.3", 32);
    tray.m_spare = 0;
    tray.m_tickMs = 0xFFFFFFF0;
    tray.m_txPowerDb = -3.25f;
    for (uint32_t i = 0; i < SatModemStats::kCounterCount; ++i) {
        tray.m_satModemStats.m_counters[i] = 0x53000000u + i;
    }
    for (uint32_t i = 0; i < EthernetStats::kCounterCount; ++i) {
        tray.m_ethernetStats.m_counters[i] = 0x45000000u + i;
    }
    // Lists the members in the order they are expected on the wire, so the loop below can number
    // them like the other counter blocks. The order of this list is the thing under test, so it
    // must not be sorted by name.
    uint32_t* ip[] = {&tray.m_ipStats.m_txUdpBytes,  &tray.m_ipStats.m_txUdpPackets,
                      &tray.m_ipStats.m_txTcpBytes,  &tray.m_ipStats.m_txTcpPackets,
                      &tray.m_ipStats.m_txIcmpBytes, &tray.m_ipStats.m_txIcmpPackets,
                      &tray.m_ipStats.m_rxUdpBytes,  &tray.m_ipStats.m_rxUdpPackets,
                      &tray.m_ipStats.m_rxTcpBytes,  &tray.m_ipStats.m_rxTcpPackets,
                      &tray.m_ipStats.m_rxIcmpBytes, &tray.m_ipStats.m_rxIcmpPackets,
                      &tray.m_ipStats.m_txHttpBytes, &tray.m_ipStats.m_txHttpPackets,
                      &tray.m_ipStats.m_rxHttpBytes, &tray.m_ipStats.m_rxHttpPackets,
                      &tray.m_ipStats.m_reserved};
    for (uint32_t i = 0; i < 17; ++i) *ip[i] = 0x49000000u + i;
    tray.m_indicator4State = 1;
    tray.m_indicator2State = 3;
    tray.m_indicator0State = 0;
    tray.m_indicator1State = 1;
    tray.m_operatingMode = 2;
    tray.m_beamStatus = 0x80000001;
    tray.m_rxOduDcPresent = true;
    tray.m_beamValue = 8.75f;
    tray.m_beamValue1 = 4;
    tray.m_beamValue2 = 9;
    tray.m_multipleBeams = 1;
    tray.m_beamSource = 2;
    tray.m_stackCounter = 0x10000;
    SetFilledText(tray.m_partNumber, "PN-1234-56", 16);
    SetFilledText(tray.m_serialNumber, "123456", 12);
    return tray;
}

// Holds the checks for the fields behind the version-dependent part. If a decoder skipped or read
// the wrong number of words there, these values would be shifted and fail.
void ExpectTrayBack(const SystemTrayRspMsg& tray) {
    EXPECT_EQ(tray.m_beamStatus, 0x80000001u);
    EXPECT_TRUE(tray.m_rxOduDcPresent);
    EXPECT_EQ(tray.m_beamValue, 8.75f);
    EXPECT_EQ(tray.m_beamValue1, 4u);
    EXPECT_EQ(tray.m_beamValue2, 9u);
    EXPECT_EQ(tray.m_multipleBeams, 1u);
    EXPECT_EQ(tray.m_beamSource, 2u);
    EXPECT_EQ(tray.m_stackCounter, 0x10000u);
    EXPECT_STREQ(reinterpret_cast<const char*>(tray.m_partNumber), "PN-1234-56");
    // The text is 10 letters long with its zero at byte 10, so byte 15 belongs to the 0xFF fill.
    // Finding it proves that the field is carried as raw bytes and not cut at the zero.
    EXPECT_EQ(tray.m_partNumber[15], 0xFF);
    EXPECT_STREQ(reinterpret_cast<const char*>(tray.m_serialNumber), "123456");
    EXPECT_EQ(tray.m_serialNumber[11], 0xFF);
}

TEST(SystemTrayRspMsgTest, VersionOneGoldenBytes) {
    const Bytes wire = GoldenSystemTrayV1();
    ASSERT_EQ(wire.size(), SystemTrayRspMsg::kEncodedSizeV1);
    SystemTrayRspMsg tray = FilledTray();
    EXPECT_EQ(tray.GetVersion(), 1);
    EXPECT_EQ(Encoded(tray), wire);

    SystemTrayRspMsg received(wire.data(), static_cast<uint32_t>(wire.size()));
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_TRUE(received.m_attention);
    EXPECT_EQ(received.m_msSinceIndicatorChange, 1234u);
    EXPECT_EQ(received.m_rxBitRate, 30000000u);
    EXPECT_EQ(received.m_rxBytes, 0x108u);
    EXPECT_EQ(received.m_rxSnr, 12.5f);
    EXPECT_EQ(received.m_overallStatus, 3u);
    EXPECT_EQ(received.m_rxPower, -60.5f);
    EXPECT_TRUE(received.m_boardFlag);
    EXPECT_FALSE(received.m_synthLocked);
    EXPECT_TRUE(received.m_txOduDcOn);
    EXPECT_EQ(received.m_temperature, 45.0f);
    EXPECT_EQ(received.m_deviceId, 0x00A1B2C3u);
    EXPECT_STREQ(reinterpret_cast<const char*>(received.m_softwareVersion), "1.2.3");
    EXPECT_EQ(received.m_tickMs, 0xFFFFFFF0u);
    EXPECT_EQ(received.m_txPowerDb, -3.25f);
    EXPECT_EQ(received.m_satModemStats.m_counters[0], 0x53000000u);
    // The last of the 55 counters: index 54 is 0x36. Checking the first and the last shows that
    // the block was read to its end.
    EXPECT_EQ(received.m_satModemStats.m_counters[54], 0x53000036u);
    EXPECT_EQ(received.m_ethernetStats.m_counters[35], 0x45000023u);
    // The embedded parameters keep version 0 in their own header although the surrounding message
    // is at version 1.
    EXPECT_EQ(received.m_modemParams.GetHeader(), 0x00000001u);
    EXPECT_EQ(received.m_modemParams.m_txPower, -100);
    EXPECT_EQ(received.m_ipStats.m_txUdpBytes, 0x49000000u);
    EXPECT_EQ(received.m_ipStats.m_reserved, 0x49000010u);
    EXPECT_EQ(received.m_indicator4State, 1u);
    EXPECT_EQ(received.m_indicator2State, 3u);
    EXPECT_EQ(received.m_indicator0State, 0u);
    EXPECT_EQ(received.m_indicator1State, 1u);
    EXPECT_EQ(received.m_operatingMode, 2);
    ExpectTrayBack(received);
}

TEST(SystemTrayRspMsgTest, EmbedsTheModemParametersWithTheirOwnHeaderWord) {
    const Bytes wire = GoldenSystemTrayV1();
    // The offset is 484: the header 4, fields 1 to 22 with 116 bytes, 55 counters with 220 and 36
    // counters with 144.
    const Bytes embedded(wire.begin() + kTrayModemParamsOffset,
                         wire.begin() + kTrayModemParamsOffset + 4);
    EXPECT_EQ(embedded, (Bytes{0x00, 0x00, 0x00, 0x01}));

    // Whatever the global copy was filled with travels whole.
    SystemTrayRspMsg tray = FilledTray();
    // Replaces the default parameters by the numbered ones. The total size must not change, since
    // the record has a fixed length of 112 bytes.
    tray.m_modemParams.Copy(NumberedParams());
    const Bytes coded = Encoded(tray);
    ASSERT_EQ(coded.size(), wire.size());
    EXPECT_EQ(Bytes(coded.begin() + kTrayModemParamsOffset,
                    coded.begin() + kTrayModemParamsOffset + ModemParamsMsg::kEncodedSize),
              B(kGoldenModemParamsMsg_2));
}

TEST(SystemTrayRspMsgTest, OtherVersionsSkipTheIndicatorStatesAndClearTheMode) {
    const Bytes wire = GoldenSystemTrayV0();
    ASSERT_EQ(wire.size(), SystemTrayRspMsg::kEncodedSizeV0);

    // Starts from a filled message on purpose. In a fresh one the mode would be 0 anyway, and the
    // test could not tell whether the decode had cleared it.
    SystemTrayRspMsg received = FilledTray();
    received.m_indicator2State = 77;
    received.m_operatingMode = 9;
    ASSERT_TRUE(received.Decode(wire.data(), static_cast<uint32_t>(wire.size())));
    EXPECT_EQ(received.GetVersion(), 0);
    EXPECT_EQ(received.m_operatingMode, 0);
    EXPECT_EQ(received.m_indicator2State, 77u);  // only the mode is cleared
    // This is the last word before the skipped part, and ExpectTrayBack checks the words after it,
    // so the two together frame the gap.
    EXPECT_EQ(received.m_ipStats.m_reserved, 0x49000010u);
    ExpectTrayBack(received);

    SystemTrayRspMsg sent = FilledTray();
    sent.SetVersion(0);
    EXPECT_EQ(Encoded(sent), wire);
    // Encoding writes to the message too: the mode was 2 before the call and is 0 afterwards. A
    // sender that needs the mode later has to keep its own copy.
    EXPECT_EQ(sent.m_operatingMode, 0);

    // A version above 1 is treated like 0.
    Bytes v2 = wire;
    // Byte 1 is the low byte of the version, so the header becomes 00 02 00 4B. The remaining
    // bytes keep the version 0 layout, which is what the decoder must expect for version 2.
    v2[1] = 0x02;
    SystemTrayRspMsg later(v2.data(), static_cast<uint32_t>(v2.size()));
    ASSERT_TRUE(later.IsDecoded());
    EXPECT_EQ(later.GetVersion(), 2);
    EXPECT_EQ(later.m_beamStatus, 0x80000001u);
    EXPECT_EQ(later.m_operatingMode, 0);
}

TEST(SystemTrayRspMsgTest, EveryTruncationFails) {
    // Runs both layouts, because the cuts fall on different fields once the version 1 words are
    // left out.
    for (const Bytes& wire : {GoldenSystemTrayV1(), GoldenSystemTrayV0()}) {
        ExpectEveryCutFails<SystemTrayRspMsg>(wire);
    }
    SystemTrayRspMsg sent = FilledTray();
    // One byte less than version 1 needs, 743 in place of 744, so the encode has to fail at the
    // very end of the last field.
    std::vector<uint8_t> memory(SystemTrayRspMsg::kEncodedSizeV1 - 1);
    uint32_t length = static_cast<uint32_t>(memory.size());
    EXPECT_FALSE(sent.Encode(memory.data(), &length));
}

// ---------------------------------------------------------------------------
// The decoder rows and the fuzz seeds.

std::vector<Seed> Seeds() {
    // Two of the loops below reuse the test tables, so a row added there becomes a seed without
    // further work. Messages with their own golden array have to be added by hand. The suffix "-2"
    // marks a second image of the same class.
    std::vector<Seed> seeds;
    for (const HeaderOnlyRow& row : kHeaderOnly) seeds.push_back({row.name, HeaderWord(row.type)});
    for (const ResultRow& row : kResults) seeds.push_back({row.name, row.wire});
    seeds.push_back({"DownloadRspMsg", B(kGoldenDownloadRspMsg)});
    seeds.push_back({"ModemTxFreqMsg", B(kGoldenModemTxFreqMsg)});
    seeds.push_back({"ModemParamsMsg", B(kGoldenModemParamsMsg)});
    seeds.push_back({"ModemParamsMsg-2", B(kGoldenModemParamsMsg_2)});
    seeds.push_back({"OduParamsMsg", B(kGoldenOduParamsMsg)});
    seeds.push_back({"IPConfigMsg", B(kGoldenIPConfigMsg)});
    seeds.push_back({"BoardConfigRspMsg", GoldenBoardConfigRsp()});
    seeds.push_back({"NMRoutingTableMsg", B(kGoldenNMRoutingTableMsg)});
    seeds.push_back({"VersionRspMsg", B(kGoldenVersionRspMsg)});
    seeds.push_back({"DownloadReqMsg", B(kGoldenDownloadReqMsg)});
    seeds.push_back({"DownloadDataMsg", B(kGoldenDownloadDataMsg)});
    seeds.push_back({"DownloadPackageMsg", B(kGoldenDownloadPackageMsg)});
    seeds.push_back({"DownloadPackageMsg-2", B(kGoldenDownloadPackageMsg_2)});
    seeds.push_back({"GeoLocationMsg", B(kGoldenGeoLocationMsg)});
    seeds.push_back({"OduPowerRequestMsg", B(kGoldenOduPowerRequestMsg)});
    seeds.push_back({"Odu10MRequestMsg", B(kGoldenOdu10MRequestMsg)});
    seeds.push_back({"EthernetStatsRspMsg", GoldenEthernetStatsRsp()});
    seeds.push_back({"ExceptionRecordRspMsg", B(kGoldenExceptionRecordRspMsg)});
    seeds.push_back({"SystemTrayRspMsg", GoldenSystemTrayV1()});
    seeds.push_back({"SystemTrayRspMsg-2", GoldenSystemTrayV0()});
    return seeds;
}

// Compares the decoder table with the seeds, so a new message class needs both an entry in that
// table and a seed in the list above.
TEST(ModemControlDecodersTest, OneRowPerClassDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(ModemControlMessageDecoders(), Seeds());
}

// Uses the same list as the test before it, which keeps the stored fuzz inputs tied to the images
// checked in this file: after a change to a golden array the corpus has to be brought in line as
// well.
TEST(ModemControlDecodersTest, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

}  // namespace
