// The link-encryption layer between a recording layer above and a wire below
// whose size check and acceptance the test sets; a second layer with the
// keys mirrored plays the hub.
#include "link/enc_layer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "crypto/text64.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

using Testing::BufferOf;
using Testing::Bytes;
using Testing::Cat;
using Testing::DataOf;
using Testing::Outstanding;
using Testing::RecordingProtocol;

// Records what is pushed down; CanPushDown answers m_fits and records the
// size it was asked about.
class Wire : public RecordingProtocol {
  public:
    // Stands below the layer under test and keeps the buffers pushed down in m_taken, where a test
    // can pick them up and feed them to the hub.
    Wire() : RecordingProtocol("wire", kDown) {}
    bool CanPushDown(MssgBuf* buffer) override {
        // While the layer is enabled this is the scratch buffer, so the length is the size after
        // encryption and the flags show whether the metadata was copied along.
        m_asked = buffer->m_length;
        m_asked_flags = buffer->m_flags;
        return m_fits;
    }
    // Steers only the size question. The inherited m_refuse makes the push itself fail, so the two
    // refusals can be tested apart.
    bool m_fits = true;
    uint32_t m_asked = 0;
    uint32_t m_asked_flags = 0;
};

// Counts up from 1, so Pattern(3) is 1, 2, 3, and a shifted or cut packet compares unequal. The
// value wraps at a byte: index 255 holds 0.
Bytes Pattern(uint32_t length) {
    Bytes bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    return bytes;
}

// Builds the text form that "enc_key" takes, from a 32-byte key counting up from the seed:
// KeyText(1) holds 1 to 32, KeyText(2) holds 2 to 33. Different seeds give different keys.
std::string KeyText(uint8_t seed) {
    EncryptionKey key;
    EXPECT_TRUE(key.Resize(32));
    for (uint32_t i = 0; i < 32; ++i) key.GetData()[i] = static_cast<uint8_t>(seed + i);
    Morvane::string text;
    EXPECT_TRUE(FormatKeyText(key, &text));
    return text.c_str();
}

// Sets up one layer between two recorders, with both callbacks counted, and checks after each test
// that every buffer went back to the pool. The hub exists only in tests that create it.
class EncLayerTest : public ::testing::Test {
  protected:
    // The pool count is taken before any layer exists, so scratch buffers allocated later must be
    // returned as well.
    EncLayerTest() : m_outstanding(Outstanding()) {
        m_layer = std::make_unique<EncLayer>();
        m_layer->SetUpper(&m_upper);
        m_layer->SetLower(&m_wire);
        m_layer->SetNeedChannelCallback(
            new MemberCallback<EncLayerTest>(this, &EncLayerTest::Need));
        m_layer->SetNoKeyCallback(
            new MemberCallback1<EncLayerTest, KeyrollMgr*>(this, &EncLayerTest::NoKey));
    }
    ~EncLayerTest() override {
        // The layers go first, since each may hold a scratch buffer, then the packets kept by the
        // recorders. Only then can the count equal the one taken at the start.
        m_layer.reset();
        m_hub.reset();
        m_wire.Clear();
        m_upper.Clear();
        EXPECT_EQ(Outstanding(), m_outstanding);
    }

    void Need() { ++m_need; }
    // Keeps the pointer it was given, so a test can check that the layer passed itself as the
    // KeyrollMgr.
    void NoKey(KeyrollMgr* manager) {
        ++m_no_key;
        m_no_key_from = manager;
    }

    bool Reload(EncLayer* layer, const std::string& text) {
        // Each call replaces the previous options, also when the hub is the one reloaded, so no
        // test may hold on to a group from an earlier call.
        m_options = std::make_unique<Options>();
        EXPECT_TRUE(m_options->Parse(text.c_str(), false)) << text;
        return layer->Reload(m_options->FindGroup("ENC"));
    }
    bool Reload(const std::string& text) { return Reload(m_layer.get(), text); }
    uint32_t Stat(int i) { return m_layer->Stats().GetUInt(i); }
    uint32_t StatSum() {
        uint32_t sum = 0;
        // Starts at kEncrypted because the two entries before it are names, not counters.
        for (int i = EncLayer::kEncrypted; i < EncLayer::kStatCount; ++i) sum += Stat(i);
        return sum;
    }

    // A hub with this layer's transmit keys as its receive keys and the
    // other way round.
    void MakeHub(int algorithm) {
        // Needs transmit keys in m_layer already, because they are copied from its roll. A fatal
        // assertion in here leaves only this helper; the calling test runs on.
        m_hub = std::make_unique<EncLayer>();
        ASSERT_TRUE(Reload(m_hub.get(), "[ENC]\nenc_layer_enabled=1\n"));
        ASSERT_TRUE(m_hub->UpdateEncryption(algorithm));
        ASSERT_TRUE(m_hub->GenerateTx());
        KeyRollCommandMssg command;
        Morvane::string error;
        // Carries this layer's transmit keys into the hub's receive roll; the same command object
        // then brings the hub's keys back the other way.
        ASSERT_TRUE(m_layer->GetTxKeyRoll()->FillCommand(&command, 3, &error));
        ASSERT_TRUE(m_hub->ApplyRx(command));
        ASSERT_TRUE(m_hub->GetTxKeyRoll()->FillCommand(&command, 3, &error));
        ASSERT_TRUE(m_layer->ApplyRx(command));
    }
    // The order matters: the layer must be enabled before UpdateEncryption accepts a code, the
    // engine must exist before keys are generated, and the keys before MakeHub mirrors them. It
    // may be called again in one test: another code replaces the engine, and the same code keeps
    // it.
    void Dynamic(int algorithm) {
        ASSERT_TRUE(Reload("[ENC]\nenc_layer_enabled=1\n"));
        ASSERT_TRUE(m_layer->UpdateEncryption(algorithm));
        ASSERT_TRUE(m_layer->GenerateTx());
        MakeHub(algorithm);
    }

    // Set in the constructor's initializer list, before the body creates the layer.
    uint32_t m_outstanding;
    std::unique_ptr<Options> m_options;
    RecordingProtocol m_upper{"upper", RecordingProtocol::kUp};
    Wire m_wire;
    // Declared after the two recorders it points to, so it would also be destroyed before them.
    std::unique_ptr<EncLayer> m_layer;
    std::unique_ptr<EncLayer> m_hub;
    int m_need = 0;
    int m_no_key = 0;
    KeyrollMgr* m_no_key_from = nullptr;
};

TEST_F(EncLayerTest, DisabledPassesEverythingAndCountsNothing) {
    ASSERT_TRUE(Reload("[ENC]\nenc_layer_enabled=0\nenc_algorithm=AES\nenc_algorithm_mode=CBC\n"));
    // The algorithm is named, yet Reload returns before CreateEngine because the layer is
    // disabled.
    EXPECT_EQ(m_layer->GetEngine(), nullptr);
    MssgBuf* down = BufferOf(Pattern(30));
    EXPECT_TRUE(m_layer->CanPushDown(down));
    // The plain size, with no header or padding added: the question goes straight through and the
    // scratch buffer is not involved.
    EXPECT_EQ(m_wire.m_asked, 30u);
    EXPECT_TRUE(m_layer->PushDown(down));
    EXPECT_TRUE(m_layer->PushUp(BufferOf(Pattern(31))));
    EXPECT_EQ(m_wire.Only(), Pattern(30));
    EXPECT_EQ(m_upper.Only(), Pattern(31));
    EXPECT_EQ(StatSum(), 0u);
    EXPECT_EQ(m_need, 0);
}

TEST_F(EncLayerTest, DynamicWithoutEngineAsksForAChannelEveryPacket) {
    ASSERT_TRUE(Reload("[ENC]\nenc_layer_enabled=1\n"));
    EXPECT_EQ(m_layer->GetEngine(), nullptr);
    // Without an engine there is no algorithm code to report.
    EXPECT_EQ(m_layer->GetEncryptionType(), -1);
    for (int i = 0; i < 3; ++i) {
        MssgBuf* buffer = BufferOf(Pattern(20));
        EXPECT_FALSE(m_layer->PushDown(buffer));
        EXPECT_FALSE(m_layer->CanPushDown(buffer));
        EXPECT_FALSE(m_layer->PushUp(buffer));
        // All three refusals leave the packet unchanged and owned by the caller, which is why the
        // test releases it itself.
        EXPECT_EQ(DataOf(buffer), Pattern(20));
        MssgBuf::Release(buffer, "test");
    }
    // One call for each PushDown. CanPushDown and PushUp also fail without an engine but don't ask
    // for a channel.
    EXPECT_EQ(m_need, 3);
    EXPECT_EQ(m_wire.m_offered, 0);
    // An engine without keys asks too.
    ASSERT_TRUE(m_layer->UpdateEncryption(507));
    MssgBuf* buffer = BufferOf(Pattern(20));
    // The engine is there now, but its transmit roll has no active slot, so this packet takes the
    // same path as those above.
    EXPECT_FALSE(m_layer->PushDown(buffer));
    EXPECT_EQ(m_need, 4);
    MssgBuf::Release(buffer, "test");
}

TEST_F(EncLayerTest, UpdateEncryptionKeepsAnEqualEngineAndReplacesAnother) {
    ASSERT_TRUE(Reload("[ENC]\nenc_layer_enabled=1\n"));
    ASSERT_TRUE(m_layer->UpdateEncryption(508));
    VeskoInterface* first = m_layer->GetEngine();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(m_layer->GenerateTx());
    ASSERT_TRUE(m_layer->UpdateEncryption(508));
    // The same pointer and a still active slot 0 show that the repeated request neither rebuilt
    // the engine nor dropped its keys.
    EXPECT_EQ(m_layer->GetEngine(), first);
    EXPECT_EQ(m_layer->GetTxKeyRoll()->m_activeIndex, 0);
    EXPECT_EQ(m_layer->GetEncryptionType(), 508);
    ASSERT_TRUE(m_layer->UpdateEncryption(509));
    EXPECT_EQ(m_layer->GetEncryptionType(), 509);
    EXPECT_EQ(m_layer->GetTxKeyRoll()->m_activeIndex, -1);  // keys lost
    // Moves from AES to 3DES with CBC, so both names in the statistics can be checked after a
    // change of cipher.
    ASSERT_TRUE(m_layer->UpdateEncryption(500));
    EXPECT_STREQ(m_layer->UpdateStats().GetValue(EncLayer::kCurrentEncryptor).AsString(),
                 "3DES_OPENSSL");
    EXPECT_STREQ(m_layer->UpdateStats().GetValue(EncLayer::kCurrentEncryptorMode).AsString(),
                 "CBC");
    // An unknown code names no cipher.
    EXPECT_FALSE(m_layer->UpdateEncryption(1));
    // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
    // engine's own reason open.
    EXPECT_EQ(std::string(m_layer->GetError().c_str())
                  .rfind("EncLayer: Failed to initialize "
                         "algorithm error: ",
                         0),
              0u)
        << m_layer->GetError().c_str();
    // The 3DES engine was dropped before the new one failed, so none is left and the name falls
    // back.
    EXPECT_STREQ(m_layer->UpdateStats().GetValue(EncLayer::kCurrentEncryptor).AsString(), "none");
}

TEST_F(EncLayerTest, UpdateEncryptionRefusals) {
    ASSERT_TRUE(Reload("[ENC]\nenc_layer_enabled=0\n"));
    EXPECT_FALSE(m_layer->UpdateEncryption(507));
    EXPECT_STREQ(m_layer->GetError().c_str(), "not enabled");
    // Turning the layer on with a named algorithm builds the engine from the options, which rules
    // out later updates.
    ASSERT_TRUE(Reload("[ENC]\nenc_layer_enabled=1\nenc_algorithm=AES\nenc_algorithm_mode=CBC\n"));
    EXPECT_FALSE(m_layer->UpdateEncryption(508));
    EXPECT_STREQ(m_layer->GetError().c_str(),
                 "Cannot dynamically update enc layer, its algorithm must be set to dynamic");
    // The refusal comes before the engine is touched: still AES with CBC, not the 508 asked for.
    EXPECT_EQ(m_layer->GetEncryptionType(), 507);
}

TEST_F(EncLayerTest, ReloadErrorTexts) {
    EXPECT_FALSE(Reload("[ENC]\nenc_layer_enabled=1\nenc_algorithm=RC4\nenc_algorithm_mode=CBC\n"));
    EXPECT_EQ(std::string(m_layer->GetError().c_str()),
              "EncLayer: Failed to initialize algorithm RC4: unknown encryption algorithm \"RC4\"");
    // Here the cipher is known and the engine gets made; the mode is what fails, so the engine has
    // to be dropped again.
    EXPECT_FALSE(
        Reload("[ENC]\nenc_layer_enabled=1\nenc_algorithm=3DES\nenc_algorithm_mode=CTR\n"));
    EXPECT_EQ(std::string(m_layer->GetError().c_str())
                  .rfind("EncLayer: Failed to set algorithm mode \"CTR\": ", 0),
              0u);
    EXPECT_EQ(m_layer->GetEngine(), nullptr);
    const std::string bad =
        "[ENC]\nenc_layer_enabled=1\nenc_algorithm=AES\nenc_algorithm_mode=CBC\n"
        "enc_static=1\nenc_key=AAAAsecretAAAA\n";
    // Listens at level 0, the level CreateEngine uses for this message.
    Testing::RecordingWritable trace;
    m_layer->Trace().AddMember(0, &trace);
    EXPECT_FALSE(Reload(bad));
    EXPECT_EQ(
        std::string(m_layer->GetError().c_str()).rfind("EncLayer: Failed to set static key: ", 0),
        0u);
    EXPECT_EQ(m_layer->GetEngine(), nullptr);
    // The key text reaches neither the error nor the trace.
    EXPECT_EQ(std::string(m_layer->GetError().c_str()).find("secret"), std::string::npos);
    EXPECT_TRUE(trace.Has("EncLayer: Failed to set static key"));
    EXPECT_FALSE(trace.Has("secret"));
    // The recorder is local to this test while the layer lives until the fixture is destroyed, so
    // it has to be taken off the trace before it goes out of scope.
    m_layer->Trace().RemoveMember(&trace);
}

TEST_F(EncLayerTest, StaticKeyEndToEndAndReloadedInPlace) {
    // Leaves out "enc_key" and ends with a newline, so each step can append its own key line.
    const std::string base =
        "[ENC]\nenc_layer_enabled=1\nenc_algorithm=AES\nenc_algorithm_mode=CTR\nenc_static=1\n";
    ASSERT_TRUE(Reload(base + "enc_key=" + KeyText(1) + "\n"));
    VeskoInterface* engine = m_layer->GetEngine();
    ASSERT_NE(engine, nullptr);
    m_hub = std::make_unique<EncLayer>();
    // The hub gets the same text, so both ends share the key without any key roll command.
    ASSERT_TRUE(Reload(m_hub.get(), base + "enc_key=" + KeyText(1) + "\n"));
    // Round trip under the static key.
    ASSERT_TRUE(m_layer->PushDown(BufferOf(Pattern(40))));
    ASSERT_EQ(m_wire.m_taken.size(), 1u);
    MssgBuf* sent = m_wire.m_taken[0];
    // Taken off the wire's list because the hub consumes the buffer; left there, it would be
    // released a second time by Clear.
    m_wire.m_taken.clear();
    // 40 bytes of data and a 5-byte header. Counter mode needs no padding.
    EXPECT_EQ(sent->m_length, 45u);
    m_hub->SetUpper(&m_upper);
    EXPECT_TRUE(m_hub->PushUp(sent));
    EXPECT_EQ(m_upper.Only(), Pattern(40));
    m_upper.Clear();

    // Another key only: the same engine takes it.
    ASSERT_TRUE(Reload(base + "enc_key=" + KeyText(2) + "\n"));
    // Only the key differs, so Reload loads it into the existing engine instead of making a new
    // one.
    EXPECT_EQ(m_layer->GetEngine(), engine);
    ASSERT_TRUE(m_layer->PushDown(BufferOf(Pattern(40))));
    sent = m_wire.m_taken[0];
    m_wire.m_taken.clear();
    // The hub's key is the old one: counter mode yields other bytes.
    EXPECT_TRUE(m_hub->PushUp(sent));
    // Decryption under the wrong key still counts as a success and the packet goes up; only its
    // content shows the mismatch.
    EXPECT_NE(m_upper.Only(), Pattern(40));
    m_upper.Clear();
    // With "enc_static" 0 a new key changes nothing.
    ASSERT_TRUE(Reload(m_hub.get(), base + "enc_key=" + KeyText(2) + "\n"));
    ASSERT_TRUE(
        Reload("[ENC]\nenc_layer_enabled=1\nenc_algorithm=AES\nenc_algorithm_mode=CTR\n"
               "enc_static=0\nenc_key=" +
               KeyText(3) + "\n"));
    EXPECT_EQ(m_layer->GetEngine(), engine);
    ASSERT_TRUE(m_layer->PushDown(BufferOf(Pattern(40))));
    sent = m_wire.m_taken[0];
    m_wire.m_taken.clear();
    EXPECT_TRUE(m_hub->PushUp(sent));
    // The hub reads the packet with key 2, so the layer still encrypts with that key although its
    // parameters now name key 3.
    EXPECT_EQ(m_upper.Only(), Pattern(40));
    // "disabled" clears the keys: packets ask for a channel.
    ASSERT_TRUE(Reload(base + "enc_key=disabled\n"));
    // Clearing the keys keeps the engine object; the packet below is refused for want of an active
    // key.
    EXPECT_EQ(m_layer->GetEngine(), engine);
    MssgBuf* buffer = BufferOf(Pattern(4));
    EXPECT_FALSE(m_layer->PushDown(buffer));
    EXPECT_EQ(m_need, 1);
    MssgBuf::Release(buffer, "test");
    // A broken key text in place.
    EXPECT_FALSE(Reload(base + "enc_key=AAAA\n"));
    // This prefix belongs to the in-place path of Reload. A key refused while the engine is being
    // created reads "Failed to set static key" instead.
    EXPECT_EQ(std::string(m_layer->GetError().c_str()).rfind("Failed to SetKeyWithChksum: ", 0),
              0u);
    // Disabling drops the engine.
    ASSERT_TRUE(Reload(base + "enc_layer_enabled=0\n"));
    EXPECT_EQ(m_layer->GetEngine(), nullptr);
}

TEST_F(EncLayerTest, GrowthAndTheLowerLayersRefusals) {
    struct Case {
        int algorithm;
        uint32_t length;
        uint32_t grown;
    } cases[] = {{509, 33, 38}, {508, 33, 35}, {507, 33, 50}, {507, 32, 34}, {500, 33, 42}};
    for (const Case& c : cases) {
        Dynamic(c.algorithm);
        m_wire.m_fits = true;
        MssgBuf* buffer = BufferOf(Pattern(c.length));
        buffer->m_flags = 0x800;
        EXPECT_TRUE(m_layer->CanPushDown(buffer));
        EXPECT_EQ(m_wire.m_asked, c.grown) << c.algorithm;
        // The flag was set on the packet, not on the scratch buffer, so seeing it here proves that
        // the metadata was copied before the question went down.
        EXPECT_EQ(m_wire.m_asked_flags, 0x800u);
        ASSERT_TRUE(m_layer->PushDown(buffer));
        // The size really sent must equal the size asked about, or the check before encryption
        // would mean nothing.
        EXPECT_EQ(m_wire.Last().size(), c.grown) << c.algorithm;
        // The hub reads it back.
        MssgBuf* sent = m_wire.m_taken.back();
        // Removed from the wire's list, since the hub's PushUp takes over the buffer.
        m_wire.m_taken.pop_back();
        m_hub->SetUpper(&m_upper);
        EXPECT_TRUE(m_hub->PushUp(sent));
        EXPECT_EQ(m_upper.Last(), Pattern(c.length)) << c.algorithm;
        m_upper.Clear();
        m_hub.reset();
    }
    // Would not fit below: returned unencrypted.
    const uint32_t refused_before = Stat(EncLayer::kPushThruRefused);
    m_wire.m_fits = false;
    MssgBuf* buffer = BufferOf(Pattern(100));
    // Refused by the size question, before Encrypt runs, so the data can still be compared with
    // the plain pattern.
    EXPECT_FALSE(m_layer->PushDown(buffer));
    EXPECT_EQ(DataOf(buffer), Pattern(100));
    EXPECT_FALSE(m_layer->CanPushDown(buffer));
    // One refusal from PushDown and one from CanPushDown, as both go through FitsBelow.
    EXPECT_EQ(Stat(EncLayer::kPushThruRefused), refused_before + 2);
    // Refused after encryption: released here, true.
    m_wire.m_fits = true;
    // The size question now succeeds and the push fails, which is the case where the packet is
    // already encrypted.
    m_wire.m_refuse = true;
    const uint32_t outstanding = Outstanding();
    EXPECT_TRUE(m_layer->PushDown(buffer));
    // The layer released the buffer, so the pointer is dead from here on and is given a new packet
    // below.
    EXPECT_EQ(Outstanding(), outstanding - 1);
    EXPECT_EQ(Stat(EncLayer::kPushThruFailed), 1u);
    // A packet too large for the area once grown never reaches the wire.
    m_wire.m_refuse = false;
    // The data alone fills all the room behind the scratch buffer's 128 bytes of headroom, so the
    // header is enough to exceed it. The wire would accept the packet, so the refusal comes from
    // the layer's own limit.
    buffer = BufferOf(Pattern(MssgBuf::kDataSize - 128), 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_FALSE(m_layer->PushDown(buffer));
    MssgBuf::Release(buffer, "test");
    EXPECT_EQ(Stat(EncLayer::kFiltered), 0u);
}

TEST_F(EncLayerTest, EmptySlotCallsBackOnceAndKeepsTheBuffer) {
    Dynamic(507);
    // Slot 3 of the receive roll is empty.
    m_layer->GetRxKeyRoll()->m_slots[3].m_valid = false;
    // The top two bits of the header name the slot: 0xC0 is binary 11000000, so slot 3. The body
    // is one full 16-byte block, so its length is no reason to refuse it.
    MssgBuf* buffer = BufferOf(Cat({{0xC0, 0x00}, Bytes(16, 9)}));
    EXPECT_FALSE(m_layer->PushUp(buffer));
    EXPECT_EQ(m_no_key, 1);
    EXPECT_EQ(m_no_key_from, static_cast<KeyrollMgr*>(m_layer.get()));
    // The packet comes back as it was, so the caller could offer it again once the slot has a key.
    EXPECT_EQ(DataOf(buffer), Cat({{0xC0, 0x00}, Bytes(16, 9)}));
    EXPECT_EQ(Stat(EncLayer::kFailedToDecrypt), 1u);
    MssgBuf::Release(buffer, "test");
    // A bad packet is dropped by the layer.
    const uint32_t outstanding = Outstanding();
    // Slot 0 holds a key, but 3 bytes are not a whole block. The layer consumes the packet, so the
    // pool count ends where it stood before the buffer was made.
    EXPECT_TRUE(m_layer->PushUp(BufferOf({0x00, 0x00, 1, 2, 3})));
    EXPECT_EQ(Outstanding(), outstanding);
    EXPECT_EQ(Stat(EncLayer::kFailedToDecrypt), 2u);
    // Still 1: a packet that fails under an existing key doesn't ask for a new one.
    EXPECT_EQ(m_no_key, 1);
    EXPECT_EQ(m_upper.m_offered, 0);
}

TEST_F(EncLayerTest, KeyrollManagerOperationsAndTheirTexts) {
    KeyRollCommandMssg command;
    // One row for each operation, run on a layer without an engine. The getters are turned into
    // "is not null", so each row is expected to answer false.
    struct Case {
        const char* what;
        std::function<bool(EncLayer*)> run;
        // Null where only the false answer is checked and not the text.
        const char* error;
    } without_engine[] = {
        {"GetTxKeyRoll", [&](EncLayer* l) { return l->GetTxKeyRoll() != nullptr; },
         "no encryption mode setup"},
        {"GetRxKeyRoll", [&](EncLayer* l) { return l->GetRxKeyRoll() != nullptr; },
         "no encryption mode setup"},
        {"GetAccKeyRoll", [&](EncLayer* l) { return l->GetAccKeyRoll() != nullptr; },
         "should not reach EncLayer::GetAccKeyRoll"},
        {"ApplyTx", [&](EncLayer* l) { return l->ApplyTx(command); }, "no encryption mode setup"},
        {"ApplyRx", [&](EncLayer* l) { return l->ApplyRx(command); }, "no encryption mode setup"},
        {"ApplyAcc", [&](EncLayer* l) { return l->ApplyAcc(command); },
         "should not reach EncLayer::ApplyAcc"},
        {"ApplyIV", [&](EncLayer* l) { return l->ApplyIV(command); }, nullptr},
        {"GenerateTx", [&](EncLayer* l) { return l->GenerateTx(); }, "no encryption mode setup"},
        {"GenerateRx", [&](EncLayer* l) { return l->GenerateRx(); }, "no encryption mode setup"},
        {"GenerateAcc", [&](EncLayer* l) { return l->GenerateAcc(); },
         "should not reach EncLayer::GenerateAcc"},
        {"RolloverTx", [&](EncLayer* l) { return l->RolloverTx(); }, "no encryption mode setup"},
        {"RolloverRx", [&](EncLayer* l) { return l->RolloverRx(); }, "no encryption mode setup"},
        {"RolloverAcc", [&](EncLayer* l) { return l->RolloverAcc(); },
         "should not reach EncLayer::RolloverAcc"},
    };
    EXPECT_FALSE(m_layer->HasKeyRolls());
    for (const Case& c : without_engine) {
        EXPECT_FALSE(c.run(m_layer.get())) << c.what;
        if (c.error) {
            EXPECT_STREQ(m_layer->GetError().c_str(), c.error) << c.what;
        }
    }
    // These return nothing, so without an engine they simply have no effect.
    m_layer->ClearTx();  // nothing to clear, no crash
    m_layer->ClearRx();
    m_layer->ClearAcc();

    // The algorithm is named, so Reload alone creates the engine and no UpdateEncryption is
    // needed.
    ASSERT_TRUE(Reload("[ENC]\nenc_layer_enabled=1\nenc_algorithm=AES\nenc_algorithm_mode=CFB\n"));
    EXPECT_TRUE(m_layer->HasKeyRolls());
    ASSERT_TRUE(m_layer->GenerateTx());
    ASSERT_TRUE(m_layer->GenerateRx());
    ASSERT_TRUE(m_layer->RolloverTx());
    // The first generated key is active in slot 0; the rollover moves on to slot 1.
    EXPECT_EQ(m_layer->GetTxKeyRoll()->m_activeIndex, 1);
    ASSERT_TRUE(m_layer->RolloverRx());
    EXPECT_EQ(m_layer->GetRxKeyRoll()->m_activeIndex, 1);
    // A command naming slot 7 is refused with the roll's text.
    command.m_activeIndex = 7;
    EXPECT_FALSE(m_layer->ApplyTx(command));
    // The text is the key roll's own, written into the layer's error through the pointer passed to
    // Apply.
    EXPECT_STREQ(m_layer->GetError().c_str(), "key roll command active index out of range");
    m_layer->ClearTx();
    EXPECT_EQ(m_layer->GetTxKeyRoll()->m_activeIndex, -1);
    m_layer->ClearRx();
    // Slot 1 was the active one after the rollover, so clearing must empty the slots as well.
    EXPECT_FALSE(m_layer->GetRxKeyRoll()->m_slots[1].m_valid);
    // Clearing both rolls leaves the engine and its cipher in place, ready for new keys.
    EXPECT_EQ(m_layer->GetEncryptionType(), 508);
}

TEST_F(EncLayerTest, SecretKeyMaskedAndZeroizeWipesEverything) {
    const std::string key = KeyText(5);
    ASSERT_TRUE(
        Reload("[ENC]\nenc_layer_enabled=1\nenc_algorithm=AES\nenc_algorithm_mode=CBC\n"
               "enc_static=1\nenc_key=" +
               key + "\n"));
    Testing::RecordingWritable out;
    const char* show[] = {"show"};
    m_layer->Params().HandleCommand(&out, 1, show);
    // Searches for the whole key text; the next check makes sure the entry is shown masked rather
    // than left out.
    EXPECT_FALSE(out.Has(key)) << out.m_text;
    EXPECT_TRUE(out.Has("enc_key = \"********\"")) << out.m_text;
    // The private copy holds the group as given.
    Options& copy = const_cast<Options&>(m_layer->GetOptionsForTest());
    ASSERT_NE(copy.FindGroup("ENC"), nullptr);
    EXPECT_STREQ(copy.GetValue("ENC", "enc_key"), key.c_str());
    m_layer->ZeroizeAll();
    // The roll pointers are not null, as the engine outlives ZeroizeAll and only its keys are
    // gone.
    EXPECT_EQ(m_layer->GetTxKeyRoll()->m_activeIndex, -1);
    EXPECT_EQ(m_layer->GetRxKeyRoll()->m_activeIndex, -1);
    // A wiped value reads as null, not as its default "disabled".
    EXPECT_EQ(m_layer->Params().GetValue(EncLayer::kEncKey).AsString(), nullptr);
    EXPECT_EQ(copy.FindGroup("ENC"), nullptr);
    // Wiped parameters read as disabled: packets pass.
    EXPECT_TRUE(m_layer->PushDown(BufferOf(Pattern(3))));
    // The three bytes arrive without a header, so the engine that still exists was not used.
    EXPECT_EQ(m_wire.Only(), Pattern(3));
}

}  // namespace
}  // namespace Morvane
