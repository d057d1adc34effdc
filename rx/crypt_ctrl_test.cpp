/*
 * Drives CryptDevice by event code and checks the field accesses and the record's reply for each
 * of the three families. A table states what each code should do per family in a small notation;
 * one test turns it into expectations, sends the matching record through Send and compares writes,
 * reads, files and replies. Further tests cover slot and seed limits, refused codes and families,
 * and the TRANSEC options. The last test goes through the whole board on a simulated root and
 * calls the facade instead of sending events itself.
 */
#include "rx/crypt_ctrl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_devices.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"
#include "rx/crypt_config.h"
#include "rx/rx_chain.h"

namespace {

using Morvane::Testing::FieldWrite;
using Morvane::Testing::RecordingFieldPort;
using Writes = std::vector<FieldWrite>;
namespace Args = Morvane::EventArgs;

// Names the record that Send builds for a code. It has to agree with the handler registered for
// that code, since the record travels as a void pointer and a wrong shape would be read with the
// wrong layout.
enum class Shape {
    Flag,
    Ack,
    KeyExport,
    AccKeyExport,
    KeySet,
    IvKeySet,
    KeyGet,
    InPlace,
    Indexed,
    Counter,
    Reset,
    Value,
    Buffer,
    ActiveKey,
    Seed,
    Flagged,
    Byte
};

// What one family does for an event, in a few letters:
//   "r:F"   reads F (scripted 0x1234) and answers it; "t:F" answers its truth, 1
//   "b:F"   answers bit 2 of F (0x1234 has it set)
//   "w:F=V" writes V to F;  "z:F" writes 0 to F, then answers what F reads (0x42)
//   "k:F"   writes the key's bytes raw to F;  "x:F" reads 16 result bytes from F
//   "seed"  the four words of the IV seed;  "=N" answers N and touches nothing
struct Row {
    // Rows give the codes as plain numbers, so a changed value in the event enumeration shows up
    // as a failing row instead of being followed silently.
    uint32_t code;
    Shape shape;
    // Chooses both the device, DEV_TX_CRYPT or DEV_RX1_CRYPT, and the directory in which the
    // fields are expected.
    bool transmit;
    const char* family[3];  // Yltra, Kelvra, Vorna
};

// Read a row as one question to three families. Code 11 marks slot 2 valid: Yltra and Kelvra each
// write 1 to a field of that slot, while Vorna writes 4, which is bit 2 of a register that starts
// at 0. The number of rows has to equal CryptCtrl::kEventCount.
const Row kRows[] = {
    {5, Shape::Flag, false, {"=0", "w:hestral/mcfp-enc/decryption-ready=1", "w:decrypt/enable=1"}},
    {6, Shape::Value, false, {"=0", "z:mcfp-enc/ic-err-count", "z:decrypt/integ-dec-err"}},
    {11,
     Shape::KeySet,
     false,
     {"w:hestral/transec/decrypt/dcc-key2-valid=1", "w:mcfp-enc/dec-key2-valid=1",
      "w:decrypt/valid_flag=4"}},
    {70, Shape::Ack, false, {"w:hestral/transec/decrypt/enable=1", "=1", "=1"}},
    {78,
     Shape::Value,
     false,
     {"r:hestral/transec/decrypt/kat-rdy", "r:mcfp-enc/kat-status", "r:decrypt/key-dec-ready"}},
    {79,
     Shape::Buffer,
     false,
     {"x:hestral/transec/decrypt/kat-plain-txt", "x:mcfp-enc/dec-kat-results",
      "x:kat-decrypt-res"}},
    {80, Shape::Counter, false, {"r:hestral/transec/decrypt/dcc-key-fallow-err-cnt", "=0", "=0"}},
    {81, Shape::Counter, false, {"r:hestral/transec/decrypt/acc-key-fallow-err-cnt", "=0", "=0"}},
    {82,
     Shape::KeyExport,
     false,
     {"k:hestral/transec/decrypt/dcc-key2", "k:mcfp-enc/dec-key2", "k:decrypt/mcast/act-key2"}},
    {83, Shape::AccKeyExport, false, {"k:hestral/transec/decrypt/acc-key2", "=0", "=0"}},
    {84, Shape::AccKeyExport, true, {"k:transec/encrypt/acc-key2", "=0", "=0"}},
    {85, Shape::Value, true, {"r:transec/encrypt/enc-flag", "=0", "=0"}},
    {86,
     Shape::KeyGet,
     false,
     {"r:hestral/transec/decrypt/dcc-key2-valid", "r:mcfp-enc/dec-key2-valid",
      "b:decrypt/valid_flag"}},
    {89, Shape::KeySet, false, {"w:hestral/transec/decrypt/acc-key2-valid=1", "=0", "=0"}},
    {134, Shape::ActiveKey, true, {"w:transec/encrypt/dcc-key-id=5", "=0", "=0"}},
    {135, Shape::ActiveKey, true, {"w:transec/encrypt/dcc-key-valid=1", "=0", "=0"}},
    {136, Shape::ActiveKey, true, {"w:transec/encrypt/acc-key-id=5", "=0", "=0"}},
    {137, Shape::ActiveKey, true, {"w:transec/encrypt/acc-key-valid=1", "=0", "=0"}},
    {138, Shape::Seed, true, {"seed", "=0", "=0"}},
    {139, Shape::Flagged, true, {"r:transec/encrypt/iv-seed-valid", "=0", "=0"}},
    {140, Shape::Flagged, true, {"r:transec/encrypt/dcc-key-id", "=0", "=0"}},
    {141, Shape::Flagged, true, {"r:transec/encrypt/dcc-key-valid", "=0", "=0"}},
    {142, Shape::Flagged, true, {"r:transec/encrypt/acc-key-id", "=0", "=0"}},
    {143, Shape::Flagged, true, {"r:transec/encrypt/acc-key-valid", "=0", "=0"}},
    {144, Shape::Counter, true, {"r:transec/encrypt/acc-pkt-cnt", "=0", "=0"}},
    {145, Shape::Counter, true, {"r:transec/encrypt/dcc-pkt-cnt", "=0", "=0"}},
    {146, Shape::Counter, true, {"r:transec/encrypt/acc-discard-pkt-cnt", "=0", "=0"}},
    {147, Shape::Counter, true, {"r:transec/encrypt/dcc-discard-pkt-cnt", "=0", "=0"}},
    {148, Shape::Buffer, false, {"=0", "x:mcfp-enc/enc-kat-results", "x:kat-encrypt-res"}},
    {149, Shape::Reset, true, {"w:transec/encrypt/acc-pkt-cnt=0", "=0", "=0"}},
    {150, Shape::Reset, true, {"w:transec/encrypt/dcc-pkt-cnt=0", "=0", "=0"}},
    {151, Shape::Reset, true, {"w:transec/encrypt/acc-discard-pkt-cnt=0", "=0", "=0"}},
    {152, Shape::Reset, true, {"w:transec/encrypt/dcc-discard-pkt-cnt=0", "=0", "=0"}},
    {169, Shape::KeyExport, false, {"=0", "k:mcfp-enc/enc-key2", "k:encrypt/unicast/key2"}},
    {170, Shape::IvKeySet, false, {"=0", "w:mcfp-enc/enc-key2-valid=1", "w:encrypt/valid_flags=4"}},
    {171, Shape::Value, false, {"t:hestral/transec/decrypt/enable", "t:mcfp-enc/enable", "=1"}},
    {192, Shape::Buffer, false, {"=0", "x:mcfp-enc/enc-kat-results", "x:kat-encrypt-res"}},
    {193, Shape::Value, false, {"=0", "z:mcfp-enc/fallow-err-count", "z:decrypt/fallow-key-err"}},
    {194, Shape::Value, false, {"=0", "r:mcfp-enc/ic-err-count", "r:decrypt/integ-dec-err"}},
    {195, Shape::Value, false, {"=0", "r:mcfp-enc/fallow-err-count", "r:decrypt/fallow-key-err"}},
    {199, Shape::InPlace, false, {"=0", "r:mcfp-enc/enc-key2-valid", "b:encrypt/valid_flags"}},
    {209, Shape::Value, false, {"=0", "r:hestral/mcfp-enc/decryption-status", "=1"}},
    {210, Shape::Value, false, {"=0", "r:mcfp-enc/last-dec-key-id", "r:decrypt/key-ident"}},
    {211, Shape::Counter, false, {"=1", "=0", "=0"}},
    {212, Shape::Counter, false, {"=1", "=0", "=0"}},
    {213, Shape::Indexed, false, {"r:transec/encrypt/kat-enc-ready", "=0", "=0"}},
    {349, Shape::Indexed, true, {"r:transec/encrypt/kat-enc-ready", "=0", "=0"}},
    {350, Shape::Buffer, true, {"x:transec/encrypt/kat-cipher-txt", "=0", "=0"}},
    {351, Shape::Indexed, false, {"r:hestral/transec/decrypt/acc-key2-valid", "=0", "=0"}},
    {352, Shape::Ack, true, {"w:transec/encrypt/enc-flag=1", "=1", "=1"}},  // the done byte
    {353, Shape::KeyExport, true, {"k:transec/encrypt/dcc-key2", "=0", "=0"}},
    {411, Shape::Flag, true, {"w:transec/encrypt/acc-sync-enable=1", "=0", "=0"}},
    {412, Shape::Byte, true, {"t:transec/encrypt/acc-sync-enable", "=0", "=0"}},
    {447, Shape::Value, false, {"t:mcfp-enc/enable", "t:mcfp-enc/enable", "t:mcfp-enc/enable"}},
    {448, Shape::Ack, false, {"w:mcfp-enc/enable=1", "w:mcfp-enc/enable=1", "w:mcfp-enc/enable=1"}},
    {449,
     Shape::Flag,
     false,
     {"w:hestral/mcfp-enc/decryption-ready=1", "w:hestral/mcfp-enc/decryption-ready=1",
      "w:hestral/mcfp-enc/decryption-ready=1"}},
    {450, Shape::Value, false, {"r:mcfp-enc/ic-data", "r:mcfp-enc/ic-data", "r:mcfp-enc/ic-data"}},
    {451,
     Shape::Value,
     false,
     {"z:mcfp-enc/fallow-err-count", "z:mcfp-enc/fallow-err-count", "z:mcfp-enc/fallow-err-count"}},
    {452,
     Shape::Value,
     false,
     {"z:mcfp-enc/ic-err-count", "z:mcfp-enc/ic-err-count", "z:mcfp-enc/ic-err-count"}},
    {453,
     Shape::Value,
     false,
     {"r:hestral/mcfp-enc/decryption-status", "r:hestral/mcfp-enc/decryption-status",
      "r:hestral/mcfp-enc/decryption-status"}},
    {454,
     Shape::KeyExport,
     false,
     {"k:mcfp-enc/dec-key2", "k:mcfp-enc/dec-key2", "k:mcfp-enc/dec-key2"}},
    {455,
     Shape::KeyExport,
     false,
     {"k:mcfp-enc/enc-key2", "k:mcfp-enc/enc-key2", "k:mcfp-enc/enc-key2"}},
    {456,
     Shape::KeySet,
     false,
     {"w:mcfp-enc/dec-key2-valid=1", "w:mcfp-enc/dec-key2-valid=1", "w:mcfp-enc/dec-key2-valid=1"}},
    {457,
     Shape::IvKeySet,
     false,
     {"w:mcfp-enc/enc-key2-valid=1", "w:mcfp-enc/enc-key2-valid=1", "w:mcfp-enc/enc-key2-valid=1"}},
    {458,
     Shape::InPlace,
     false,
     {"r:mcfp-enc/enc-key2-valid", "r:mcfp-enc/enc-key2-valid", "r:mcfp-enc/enc-key2-valid"}},
    {459,
     Shape::Buffer,
     false,
     {"x:mcfp-enc/dec-kat-results", "x:mcfp-enc/dec-kat-results", "x:mcfp-enc/dec-kat-results"}},
    {460,
     Shape::KeyGet,
     false,
     {"r:mcfp-enc/dec-key2-valid", "r:mcfp-enc/dec-key2-valid", "r:mcfp-enc/dec-key2-valid"}},
    {461,
     Shape::Value,
     false,
     {"r:mcfp-enc/kat-status", "r:mcfp-enc/kat-status", "r:mcfp-enc/kat-status"}},
    {462,
     Shape::Value,
     false,
     {"r:mcfp-enc/last-dec-key-id", "r:mcfp-enc/last-dec-key-id", "r:mcfp-enc/last-dec-key-id"}},
    {463,
     Shape::Value,
     false,
     {"r:mcfp-enc/last-enc-key-id", "r:mcfp-enc/last-enc-key-id", "r:mcfp-enc/last-enc-key-id"}},
    {464,
     Shape::Buffer,
     false,
     {"x:mcfp-enc/enc-kat-results", "x:mcfp-enc/enc-kat-results", "x:mcfp-enc/enc-kat-results"}},
    {465,
     Shape::Value,
     false,
     {"r:mcfp-enc/fallow-err-count", "r:mcfp-enc/fallow-err-count", "r:mcfp-enc/fallow-err-count"}},
    {466,
     Shape::Value,
     false,
     {"r:mcfp-enc/ic-err-count", "r:mcfp-enc/ic-err-count", "r:mcfp-enc/ic-err-count"}},
};

// Eight characters plus the terminator; the records give the length as 8, so the terminating zero
// must not reach the key file.
const char kKey[] = "KEYBYTES";
const uint8_t kSeed[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Twenty characters against a 16-byte buffer, so TAIL shows whether a read respects the capacity.
const char kResult[] = "0123456789abcdefTAIL";

// One event sent with its record's inputs (flag 1, slot 2, value 5, the key,
// a 16-byte buffer, the seed); the reply member and the done byte back.
struct Outcome {
    // What HandleEvent returned: it tells that a handler ran, while the success of the operation
    // itself comes back in reply.
    bool handled;
    // Stays 0 for Shape::Flag, whose record has no reply.
    uint32_t reply;
    int done;  // -1 for a record without one
    char buffer[16];
};

// Builds the record for the shape, sends it and copies the reply out before the record leaves
// scope. Members that hold a reply start at a value that the expected answer would change,
// wherever the table expects something other than 0.
Outcome Send(Morvane::Device& device, uint32_t code, Shape shape) {
    Outcome out{false, 0, -1, {}};
    // A generic lambda, so one body serves all the record types. The address turns into a void
    // pointer in the call, and from there on only the code tells the handler what it points to.
    auto send = [&](auto& record) { out.handled = device.HandleEvent(code, &record); };
    switch (shape) {
        case Shape::Flag: {
            Args::CryptFlag r{1};
            send(r);
            break;
        }
        // The done byte is all that this record gives back, so it serves as the reply as well;
        // that is why rows without a write still expect 1.
        case Shape::Ack: {
            Args::CryptAckFlag r{1, 0};
            send(r);
            out.reply = r.m_done;
            out.done = r.m_done;
            break;
        }
        case Shape::KeyExport: {
            Args::CryptKeyExport r{0, 2, 0, kKey, 8};
            send(r);
            out.reply = r.m_ok;
            break;
        }
        case Shape::AccKeyExport: {
            Args::CryptAccKeyExport r{2, kKey, 8, 0};
            send(r);
            out.reply = r.m_ok;
            break;
        }
        // Here m_ok comes first, then the slot and the validity.
        case Shape::KeySet: {
            Args::CryptKeyValidSet r{0, 2, 1};
            send(r);
            out.reply = r.m_ok;
            break;
        }
        // The order differs from the record above: slot, validity, then m_ok. With the two shapes
        // exchanged, the slot would be taken from the wrong member.
        case Shape::IvKeySet: {
            Args::CryptIvKeyValidSet r{2, 1, 0};
            send(r);
            out.reply = r.m_ok;
            break;
        }
        case Shape::KeyGet: {
            Args::CryptKeyValidGet r{2, 0};
            send(r);
            out.reply = r.m_value;
            break;
        }
        // The slot number 2 is replaced by the answer, so the reply is read from the very member
        // that carried the question.
        case Shape::InPlace: {
            Args::CryptKeyValidInPlace r{2};
            send(r);
            out.reply = r.m_word;
            break;
        }
        case Shape::Indexed: {
            Args::CryptIndexedGet r{0, 2, 0};
            send(r);
            out.reply = r.m_value;
            out.done = r.m_done;
            break;
        }
        case Shape::Counter: {
            Args::CryptCounterGet r;
            send(r);
            out.reply = r.m_value;
            out.done = r.m_done;
            break;
        }
        case Shape::Reset: {
            Args::CryptCounterReset r;
            send(r);
            out.reply = r.m_result;
            out.done = r.m_done;
            break;
        }
        case Shape::Value: {
            Args::CryptValueGet r;
            send(r);
            out.reply = r.m_value;
            break;
        }
        // The count starts at 99, which no row expects, so a handler that left it alone would be
        // noticed. The bytes land straight in out.buffer and survive the record.
        case Shape::Buffer: {
            Args::CryptBufferRead r{out.buffer, sizeof out.buffer, 99};
            send(r);
            // A failed read of -1 would become 0xFFFFFFFF here and so could not pass for the
            // expected 16.
            out.reply = static_cast<uint32_t>(r.m_count);
            break;
        }
        // The value 5 is sent for IDs and flags alike: the ID rows expect 5 in the field, the
        // validity rows expect 1.
        case Shape::ActiveKey: {
            Args::CryptActiveKeySet r{0, 5, 0};
            send(r);
            out.reply = r.m_result;
            out.done = r.m_done;
            break;
        }
        case Shape::Seed: {
            Args::CryptIvSeed r{kSeed, 16, 0};
            send(r);
            out.reply = r.m_result;
            break;
        }
        case Shape::Flagged: {
            Args::CryptFlaggedGet r;
            send(r);
            out.reply = r.m_value;
            out.done = r.m_done;
            break;
        }
        case Shape::Byte: {
            Args::CryptByteGet r;
            send(r);
            out.reply = r.m_value;
            break;
        }
    }
    return out;
}

// Receive fields lie under demod for family 1 and under rx1 for the other two; transmit fields
// share one directory in all families.
std::string DirectoryOf(uint32_t family, bool transmit) {
    if (family == 1) return transmit ? "/proc/fpga/atdma/tx/" : "/proc/fpga/dvbs2/demod/";
    return transmit ? "/proc/fpga/atdma/tx/" : "/proc/fpga/dvbs2/rx1/";
}

// Gives a test two places to look: m_port records reads and writes of numeric fields, and m_root
// holds the files that keys and results pass through as raw bytes. Both outlive the devices, which
// are locals of the test body.
class CryptTest : public ::testing::Test {
  protected:
    // Takes a device through Create, event registration, subscription and Reload, in that order.
    // The device is returned even when Create fails, with the outcome kept in m_created, so that a
    // test can also examine a family without a register table.
    std::unique_ptr<Morvane::CryptDevice> Make(uint32_t id, uint32_t family) {
        auto device = std::make_unique<Morvane::CryptDevice>(nullptr, id, family);
        m_created = device->Create(&m_options);
        device->RegisterEvents();
        device->SubscribeEvents();
        device->Reload(&m_options);
        return device;
    }
    // Key exports fail on a field that does not exist, so the file has to be put in place before
    // the event is sent.
    void Put(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(
            std::filesystem::path(m_root.Dir() + path).parent_path());
        std::ofstream(m_root.Dir() + path, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, so a comparison with expected content also proves
    // that the file is there.
    std::string Slurp(const std::string& path) {
        std::ifstream in(m_root.Dir() + path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    Morvane::Testing::TempSysRoot m_root;
    RecordingFieldPort m_port;
    Options m_options;
    bool m_created = false;
};

// Runs 3 families times 73 codes, each with a device of its own. The first character of the
// notation selects the preparation before the event and the additional checks after it.
TEST_F(CryptTest, EveryCodeOfEveryFamily) {
    // Stops at once if an event was counted in CryptCtrl without getting a row here, or the other
    // way round.
    ASSERT_EQ(std::size(kRows), Morvane::CryptCtrl::kEventCount);
    // The order must match the columns of Row::family, because f indexes both.
    const uint32_t families[] = {1, 4, 6};
    for (int f = 0; f < 3; ++f) {
        for (const Row& row : kRows) {
            const std::string what = row.family[f];
            SCOPED_TRACE(std::to_string(families[f]) + " " + std::to_string(row.code) + " " + what);
            auto device = Make(row.transmit ? DEV_TX_CRYPT : DEV_RX1_CRYPT, families[f]);
            ASSERT_TRUE(m_created);
            const std::string dir = DirectoryOf(families[f], row.transmit);
            // Drops the two-character prefix: "r:mcfp-enc/ic-data" becomes the directory plus
            // "mcfp-enc/ic-data". A two-character entry such as "=0" has no field, and "seed"
            // builds its own path further down, so what this makes of it goes unused.
            const std::string field = what.size() > 2 ? dir + what.substr(2) : "";
            // Clears what earlier rows and the set-up in Make left in the port, so that the
            // comparisons below see this event alone.
            m_port.Take();
            m_port.m_reads.clear();
            // Writes and key exports report success as 1, so those branches leave this default
            // alone.
            uint32_t reply = 1;
            Writes writes;
            if (what[0] == 'r' || what[0] == 'b' || what[0] == 't') {
                m_port.Script(field, {0x1234});
                // 0x1234 ends in binary 0100, so bit 2, the bit of slot 2, is set and a bit read
                // gives 1. A truth read gives 1 because the value is not zero.
                reply = what[0] == 'r' ? 0x1234 : 1;
            } else if (what[0] == 'z') {
                // The script answers 0x42 although 0 has just been written, which proves that the
                // reply comes from a read after the reset and not from the written value.
                m_port.Script(field, {0x42});
                reply = 0x42;
                writes = {{field, 0}};
            } else if (what[0] == 'w') {
                // Splits at the equals sign: "w:decrypt/valid_flag=4" expects the number 4 in the
                // field named before it.
                const size_t equals = field.find('=');
                writes = {{field.substr(0, equals),
                           static_cast<uint32_t>(std::stoul(field.substr(equals + 1)))}};
            } else if (what[0] == 'k') {
                // An empty file is enough, since an export needs an existing field but not any
                // content in it.
                Put(field, "");
            } else if (what[0] == 'x') {
                Put(field, kResult);
                // Sixteen is the capacity of the buffer, not the 20 bytes in the file.
                reply = 16;
            } else if (what == "seed") {
                const std::string seed = dir + "transec/encrypt/iv-seed";
                writes = {
                    {seed, 0x01020304}, {seed, 0x05060708}, {seed, 0x090A0B0C}, {seed, 0x0D0E0F10}};
            } else if (what[0] == '=') {
                reply = static_cast<uint32_t>(std::stoul(what.substr(1)));
            }
            const Outcome out = Send(*device, row.code, row.shape);
            EXPECT_TRUE(out.handled);
            // A Flag record carries no answer, so the default of 1 in reply must not be compared.
            if (row.shape != Shape::Flag) {
                EXPECT_EQ(out.reply, reply);
            }
            if (out.done >= 0) {
                EXPECT_EQ(out.done, 1);
            }
            // Also holds for rows that should not write: there the expected list is empty. Raw key
            // exports go to the file and do not appear in the port's list.
            EXPECT_EQ(m_port.Take(), writes);
            // Checked for fixed answers alone, because other rows may read: Vorna's validity sets,
            // for instance, read the register before writing it.
            if (what[0] == '=') {
                EXPECT_TRUE(m_port.m_reads.empty());
            }
            if (what[0] == 'k') {
                EXPECT_EQ(Slurp(field), "KEYBYTES");
            }
            if (what[0] == 'x') {
                EXPECT_EQ(std::string(out.buffer, 16), "0123456789abcdef");
            }
        }
    }
}

// Reply members start with a value other than the expected one, so a handler that skipped its
// reply would be caught.
TEST_F(CryptTest, TheEdgesOfTheKeySlotsAndTheSeed) {
    auto yltra = Make(DEV_RX1_CRYPT, 1);
    // A slot above the four: the set answers ok 0, the read -1, the export ok 0.
    Args::CryptKeyValidSet set{1, 5, 1};
    // The event counts as handled although the slot is refused; the refusal is found in m_ok.
    EXPECT_TRUE(yltra->HandleEvent(E_Event_SetKeyIdValid, &set));
    EXPECT_EQ(set.m_ok, 0);
    // Slot 4 is the first one past the end. Its answer is the all-ones word, not 0, which would
    // read as an existing slot that is not valid.
    Args::CryptKeyValidGet get{4, 0};
    EXPECT_TRUE(yltra->HandleEvent(E_Event_GetKeyIdValid, &get));
    EXPECT_EQ(get.m_value, 0xFFFFFFFFu);
    Args::CryptKeyExport key{1, 5, 0, kKey, 8};
    EXPECT_TRUE(yltra->HandleEvent(E_Event_SetExportKeyToFw, &key));
    EXPECT_EQ(key.m_ok, 0);
    EXPECT_TRUE(m_port.Take().empty());
    EXPECT_TRUE(m_port.m_reads.empty());

    // A seed of 15 or 17 bytes writes nothing.
    auto tx = Make(DEV_TX_CRYPT, 1);
    // One byte short and one byte long of the required 16. kSeed holds 16 bytes, so a length of 17
    // has to be turned down before the seed is read.
    for (uint32_t length : {15u, 17u}) {
        Args::CryptIvSeed seed{kSeed, length, 7};
        EXPECT_TRUE(tx->HandleEvent(E_Event_SetIVSeed, &seed));
        EXPECT_EQ(seed.m_result, 0u);
    }
    EXPECT_TRUE(m_port.Take().empty());

    // A missing result file reads -1; a missing key file makes the export fail.
    char buffer[16];
    Args::CryptBufferRead read{buffer, sizeof buffer, 0};
    EXPECT_TRUE(yltra->HandleEvent(E_Event_GetKatDecPlainText, &read));
    EXPECT_EQ(read.m_count, -1);
    // Slot 1 is within range, so the failure comes from the field: no file for this key was put
    // under the root.
    Args::CryptKeyExport absent{1, 1, 0, kKey, 8};
    EXPECT_TRUE(yltra->HandleEvent(E_Event_SetExportKeyToFw, &absent));
    EXPECT_EQ(absent.m_ok, 0);
}

// Shows the different grounds for refusing an event, then takes one device through the
// combinations of the two TRANSEC options.
TEST_F(CryptTest, UnknownCodesFamiliesAndTheTransecGroup) {
    auto device = Make(DEV_RX1_CRYPT, 4);
    Args::CryptValueGet value;
    EXPECT_FALSE(device->HandleEvent(E_Event_TxOn, &value));
    EXPECT_FALSE(device->HandleEvent(E_Event_GetIVKeyId, &value));  // the facade's 7: not here
    // No table off the three families: created false, every event refused.
    auto none = Make(DEV_RX1_CRYPT, 2);
    EXPECT_FALSE(m_created);
    // This code is registered even for family 2, so the refusal comes from the missing register
    // table and not from the lookup.
    EXPECT_FALSE(none->HandleEvent(E_Event_GetMcFpEncFlag, &value));
    // Configure needs the options and the control, both of which Create keeps although it answered
    // false.
    EXPECT_TRUE(none->Configure());

    // The TRANSEC flag: missing group 0, enc_flag alone, then the firmware key.
    auto* ctrl = static_cast<Morvane::CryptCtrl*>(device->Control());
    // The options were still empty when Make reloaded them, so there was no group to read.
    EXPECT_EQ(ctrl->TransecEnabled(), 0u);
    m_options.SetValue("TRANSEC", "enc_flag", "1");
    // The firmware key is not set yet and falls back to 1, so enc_flag alone turns the state on.
    EXPECT_TRUE(device->Reload(&m_options));
    EXPECT_EQ(ctrl->TransecEnabled(), 1u);
    m_options.SetValue("TRANSEC", "outroute_firmware_transec", "0");
    EXPECT_TRUE(device->Reload(&m_options));
    EXPECT_EQ(ctrl->TransecEnabled(), 0u);
    // With enc_flag 0 the firmware key is not consulted, so its 1 must not switch the state on
    // again.
    m_options.SetValue("TRANSEC", "enc_flag", "0");
    m_options.SetValue("TRANSEC", "outroute_firmware_transec", "1");
    EXPECT_TRUE(device->Reload(&m_options));
    EXPECT_EQ(ctrl->TransecEnabled(), 0u);
    // Events work whatever the flag.
    EXPECT_TRUE(device->HandleEvent(E_Event_GetMcFpEncFlag, &value));
}

}  // namespace

namespace {

// On a simulated root the board makes each family's cipher devices, and the
// facade's cipher methods reach the root's fields.
TEST(CryptOnBoard, TheFacadeReachesEachFamilysCipherFields) {
    // One model per family. The transmit column tells whether the board is expected to make
    // DEV_TX_CRYPT, which here is the case for family 1 alone.
    struct Case {
        int family;
        int model;
        bool transmit;
    } cases[] = {{1, 104, true}, {4, 133, false}, {6, 160, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Morvane::Testing::TempSysRoot root;
        Morvane::Testing::RecordedWaits waits;
        std::string error;
        ASSERT_TRUE(Morvane::Sim::CreateRoot(root.Dir(), c.model, 0x51234, &error)) << error;
        Morvane::Testing::FixedBoardQueries queries(c.family, c.model);
        // The queries, the device creators and the receive chain are installed before Init,
        // because Init builds the board's devices from them.
        Morvane::SetBoardQueries(&queries);
        Morvane::InstallBoardDevices();
        Morvane::InstallRxChain();
        Options options;
        BoardCtrl* board = BoardCtrl::GetInstance(nullptr);
        ASSERT_TRUE(board->Init(&options));
        for (uint32_t id : {DEV_TX_CRYPT, DEV_RX1_CRYPT}) {
            // DEV_RX1_CRYPT is wanted on all three boards; the transmit block depends on the row.
            const bool wanted = id == DEV_RX1_CRYPT || c.transmit;
            Morvane::Device* device = board->GetDevice(id);
            // The null test guards the typeid, which throws when given a dereferenced null
            // pointer. Comparing with wanted also catches a cipher device that should not be
            // there.
            EXPECT_EQ(device != nullptr && typeid(*device) == typeid(Morvane::CryptDevice), wanted)
                << id;
        }
        auto* facade = static_cast<Morvane::ExtDevice*>(board->GetDevice(DEV_COMMON_EXT))->Facade();
        EXPECT_EQ(facade->GetMcFpKatDecReady(false), 1u);
        // The first byte starts at 1, so the comparison with sixteen zeros shows that the
        // simulated result really overwrote the buffer.
        char result[16] = {1};
        EXPECT_EQ(facade->GetMcFpKatDecPlainText(result, sizeof result, false), 16);
        EXPECT_EQ(std::string(result, 16), std::string(16, '\0'));
        // Slot 3 is the last that exists and has to read back as set; slot 4 is refused on the
        // same path through the facade.
        EXPECT_TRUE(facade->SetMcFpKeyIdValid(3, true, false));
        EXPECT_EQ(facade->GetMcFpKeyIdValid(3, false), 1u);
        EXPECT_FALSE(facade->SetMcFpKeyIdValid(4, true, false));
        const uint8_t key[240] = {0xAB};
        EXPECT_TRUE(facade->SetMcFpExportKeyToFw(1, key, sizeof key, false));
        if (c.transmit) {
            EXPECT_EQ(facade->GetTxKatEncReady(0), 1u);
            // The first 16 bytes of the key array serve as the seed. The facade answers with a
            // number here, hence the comparison with 1u.
            EXPECT_EQ(facade->SetIVSeed(key, 16), 1u);
        }
        // The board is released while its queries still exist. Then the creators are reset so that
        // the next row can install them afresh, and the pointer to the local queries object is
        // cleared before that object goes out of scope.
        board->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
    }
}

}  // namespace
