/*
 * Tests the manager against fake controllers that record their calls, a temporary system root for
 * the checkpoint and a fake console transport. The fixture gives each test an initialised manager,
 * and Attach connects new controllers, so a test can call it again to start from empty records.
 * Rolls are filled directly by SetRoll or through a hub command built by Command, and the outcome
 * is read back as short strings from Written and Calls. Many message texts are compared in full,
 * so rewording one in the manager fails a test here.
 */
#include "stack/services/keyroll_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "crypto/fips/fips_mode.h"
#include "crypto/transec_ctrl_fake.h"
#include "foundation/options/param_set.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "mgmt/console_test_support.h"

namespace {

using Console::Mode;
using Console::Session;
using Console::Testing::FakeTransport;
using Morvane::TalvorKeyrollMgr;
using Morvane::Testing::RecordingTransecRx;
using Morvane::Testing::RecordingTransecTx;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::Slurp;
using Morvane::Testing::TempSysRoot;
using Morvane::Testing::TraceCapture;
using Kind = TalvorKeyrollMgr::Kind;

// The console prompt prints the id in decimal, so the key entry test looks for "device 4660".
constexpr uint32_t kDid = 0x1234;  // 4660
// Repeats the path from the manager's header; changing one without the other fails the file checks
// below.
constexpr char kCheckpoint[] = "/etc/morvane/certs_sha512/keyroll_checkpoint";

// Slot i's key: 32 bytes of 0xA0 + i.
std::vector<uint8_t> KeyOf(int slot) { return std::vector<uint8_t>(32, 0xA0 + slot); }

// Writes straight into the roll without the checks a hub command passes through, so a test can
// also set an active index that is out of range. The valid slots must lie between 0 and 3.
void SetRoll(KeyRoll* roll, int active, std::initializer_list<int> valid) {
    roll->Clear();
    for (int slot : valid) {
        roll->m_slots[slot].m_valid = true;
        // A failed ASSERT leaves just this helper, not the calling test, and the active index then
        // stays as Clear left it.
        ASSERT_TRUE(roll->m_slots[slot].m_key.SetBytes(KeyOf(slot).data(), 32));
    }
    roll->m_activeIndex = active;
}

// A hub's command: the given slots valid with their keys, the others invalid.
KeyRollCommandMssg Command(int active, std::initializer_list<int> valid) {
    KeyRollCommandMssg command;
    // The command marks "no active key" with its own constant, so a negative index is translated
    // here.
    command.m_activeIndex = active < 0 ? KeyRollCommandMssg::kNoActive : active;
    command.m_count = 4;
    // All four slots are listed in the command, including those without a key.
    for (uint8_t i = 0; i < 4; ++i) command.m_entries[i].m_index = i;
    for (int slot : valid) {
        command.m_entries[slot].m_valid = true;
        // EXPECT rather than ASSERT, because the ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(command.m_entries[slot].m_key.SetBytes(KeyOf(slot).data(), 32));
    }
    return command;
}

// Which slots hold which key: "3 0" for slots 3 and 0 holding their own keys.
std::string Written(const std::vector<uint8_t>* slots) {
    // Expects a pointer to the first of four slots. An empty slot is left out and one with a
    // foreign key shows as "?". The slots are walked by index, so keys written to 3 and then 0
    // read "0 3".
    std::string out;
    for (int i = 0; i < 4; ++i) {
        if (slots[i].empty()) continue;
        out += out.empty() ? "" : " ";
        out += slots[i] == KeyOf(i) ? std::to_string(i) : "?";
    }
    return out;
}

// Joins the calls in the order made, each closed by a semicolon, so one comparison covers order,
// arguments and number: "SetKey 3;SetKey 0;".
std::string Calls(const std::vector<std::string>& calls) {
    std::string out;
    for (const std::string& call : calls) out += call + ";";
    return out;
}

// Public: the tables' arrange steps reach the fakes through the fixture.
class KeyrollMgrTest : public ::testing::Test {
  public:
    void SetUp() override {
        Console::Testing::AcceptEveryLogin();
        // The command tree is shared by the whole process, so entries from elsewhere are dropped
        // before Init registers its own.
        ConsoleClearCommands();
        m_mgr = std::make_unique<TalvorKeyrollMgr>();
        ASSERT_TRUE(m_mgr->Init("keyroll_mgr", kDid));
        // Receives what the manager sends through m_trace. Output of TracePrintf and
        // TraceLevelPrintf is read from m_capture instead, so which of the two a test looks in
        // depends on the call the manager uses.
        m_mgr->m_trace.AddMember(9, &m_log);
    }
    void TearDown() override {
        // Sessions go while the manager still exists, because they can be members of its trace and
        // can hold it as the context of an input handler.
        m_sessions.clear();
        m_mgr.reset();
        ConsoleClearCommands();
        // The password check, FIPS defaults and parameters are process-wide too and would
        // otherwise carry over into the next test.
        Console::SetPasswordCheck(nullptr);
        ResetFipsDefaults();
        Morvane::GetGlobalParamTable().ResetAll();
    }

    // Replaces the fakes, which drops recorded calls, stored keys and planned failures. The
    // manager's rolls are left as they are, so a test can push the same roll into new controllers.
    // Passing false stands for a board without a second receiver.
    void Attach(bool rx2 = true) {
        m_tx = RecordingTransecTx();
        m_rx1 = RecordingTransecRx();
        m_rx2 = RecordingTransecRx();
        m_mgr->m_tx_ctrl = &m_tx;
        m_mgr->m_rx1_ctrl = &m_rx1;
        m_mgr->m_rx2_ctrl = rx2 ? &m_rx2 : nullptr;
    }
    // Maps a path as the board sees it to the real file under the temporary root.
    std::string Path(const char* path) const { return m_root.Dir() + path; }

    Session& LogIn(FakeTransport& transport, Mode mode = Mode::kPlain) {
        m_sessions.push_back(
            std::make_unique<Session>(nullptr, &transport, mode, true, "admin", &m_loop));
        Session& session = *m_sessions.back();
        session.Start();
        Type(session, "admin\nx\n");
        // Discards the login output, so the next Take returns just what the test's own input
        // produced.
        transport.Take();
        return session;
    }
    static void Type(Session& session, const std::string& text) {
        Console::Testing::Type(session, text);
    }
    static std::string Run(Session& session, FakeTransport& transport, const std::string& line) {
        return Console::Testing::RunLine(session, transport, line);
    }

    TempSysRoot m_root;
    TraceCapture m_capture;
    EventLoop m_loop;
    // The manager points at these three without owning them; they are declared before m_mgr and so
    // outlive it.
    RecordingTransecTx m_tx;
    RecordingTransecRx m_rx1;
    RecordingTransecRx m_rx2;
    std::unique_ptr<TalvorKeyrollMgr> m_mgr;
    RecordingWritable m_log;  // the manager's channel at every level
    std::vector<std::unique_ptr<Session>> m_sessions;
};

// ---- Roll writes ----

TEST_F(KeyrollMgrTest, EachKindWritesTheActiveSlotAndTheNextIntoItsController) {
    // Each row runs for all four kinds. Acc has its own expected columns because it accepts an
    // invalid following slot, where the other kinds write the active key and then fail.
    struct Case {
        const char* what;
        int active;
        std::initializer_list<int> valid;
        bool acc_ok;     // the Acc kind's result
        bool others_ok;  // Tx, Rx 1 and Rx 2
        const char* error;
        // What is in place after the call, even a failed one: in the row with an invalid second
        // slot, key 1 has been written by the time key 2 is refused.
        const char* acc_written;
        const char* others_written;
    };
    const Case cases[] = {
        {"no active key", -1, {0, 1}, true, true, "", "", ""},
        {"active 3 wraps to 0", 3, {3, 0}, true, true, "", "3 0", "3 0"},
        {"the third slot is never written", 0, {0, 1, 2, 3}, true, true, "", "0 1", "0 1"},
        {"an invalid second slot", 1, {1}, true, false, "key 2 is invalid", "1", "1"},
        {"an invalid active slot", 2, {3}, false, false, "active key is invalid", "", ""},
        {"an active index out of range",
         5,
         {0},
         false,
         false,
         "Invalid active key index 5",
         "",
         ""},
    };
    // Rx 2 is paired with the transmit roll, because that is where the manager takes its keys
    // from.
    const struct {
        Kind kind;
        KeyRoll* (TalvorKeyrollMgr::*roll)();
    } kinds[] = {{Kind::kTx, &TalvorKeyrollMgr::GetTxKeyRoll},
                 {Kind::kRx1, &TalvorKeyrollMgr::GetRxKeyRoll},
                 {Kind::kRx2, &TalvorKeyrollMgr::GetTxKeyRoll},
                 {Kind::kAcc, &TalvorKeyrollMgr::GetAccKeyRoll}};
    for (const Case& c : cases) {
        for (const auto& k : kinds) {
            const char* name = TalvorKeyrollMgr::KindName(k.kind);
            SCOPED_TRACE(std::string(c.what) + ", " + name);
            // New controllers and an empty log for each combination, so nothing written for the
            // previous kind can satisfy a check.
            Attach();
            m_log.Clear();
            SetRoll(((*m_mgr).*k.roll)(), c.active, c.valid);
            Morvane::string error;
            const bool acc = k.kind == Kind::kAcc;
            EXPECT_EQ(m_mgr->WriteRollToTransec(k.kind, &error), acc ? c.acc_ok : c.others_ok);
            if (acc ? !c.acc_ok : !c.others_ok) {
                EXPECT_STREQ(error.c_str(), c.error);
            }
            // In the order written; the slots hold them in index order.
            const std::string order = acc ? c.acc_written : c.others_written;
            std::string written = order;
            // Turns "3 0" into "0 3"; a single digit or an empty string needs no change.
            if (written.size() == 3 && written[0] > written[2]) std::swap(written[0], written[2]);
            switch (k.kind) {
                case Kind::kTx:
                    EXPECT_EQ(Written(m_tx.m_keys), written);
                    break;
                case Kind::kRx1:
                    EXPECT_EQ(Written(m_rx1.m_keys), written);
                    break;
                case Kind::kRx2:
                    EXPECT_EQ(Written(m_rx2.m_keys), written);
                    // The keys come from the transmit roll, but the transmit controller itself
                    // must stay untouched.
                    EXPECT_EQ(Written(m_tx.m_keys), "");
                    break;
                case Kind::kAcc:
                    EXPECT_EQ(Written(m_rx1.m_acc_keys), written);
                    EXPECT_EQ(Written(m_tx.m_acc_keys), written);
                    // ACC keys have slots of their own and must not land among the receiver's
                    // ordinary keys.
                    EXPECT_EQ(Written(m_rx1.m_keys), "");
                    break;
            }
            std::string traced;
            // The digits sit at every second character, so "3 0" yields a line for key 3 and then
            // one for key 0. The log must hold nothing else: a failure is handed back in the error
            // text and is not traced by this method.
            for (size_t at = 0; at < order.size(); at += 2)
                traced += std::string(name) + " key index " + order[at] + "\n";
            EXPECT_EQ(m_log.m_text, traced);
        }
    }
}

TEST_F(KeyrollMgrTest, FailedWritesNameTheKindTheSlotAndTheController) {
    struct Case {
        const char* what;
        Kind kind;
        void (*arrange)(KeyrollMgrTest&);
        const char* error;
    };
    // A planned failure can name a call with or without its arguments. "SetKey 1" lets slot 0
    // through and refuses slot 1, while a bare "SetAccKey" already stops the first slot. The RX
    // ACC and TX ACC prefixes tell which of the two ACC writes was refused.
    const Case cases[] = {
        {"no second receive controller", Kind::kRx2,
         [](KeyrollMgrTest& t) { t.m_mgr->m_rx2_ctrl = nullptr; }, "No transec_ctrl for RX2"},
        {"no transmit controller", Kind::kTx,
         [](KeyrollMgrTest& t) { t.m_mgr->m_tx_ctrl = nullptr; },
         "Fail to write Tx key 0 to firmware: transec_ctrl is null"},
        {"the second slot refused", Kind::kRx1,
         [](KeyrollMgrTest& t) { t.m_rx1.m_fail = {"SetKey 1"}; },
         "Fail to write Rx 1 key 1 to firmware: register write failed"},
        {"receive ACC refused", Kind::kAcc,
         [](KeyrollMgrTest& t) { t.m_rx1.m_fail = {"SetAccKey"}; },
         "Fail to write Acc key 0 to firmware: RX ACC: register write failed"},
        {"transmit ACC refused", Kind::kAcc,
         [](KeyrollMgrTest& t) { t.m_tx.m_fail = {"SetAccKey"}; },
         "Fail to write Acc key 0 to firmware: TX ACC: register write failed"},
        {"no receive controller for ACC", Kind::kAcc,
         [](KeyrollMgrTest& t) { t.m_mgr->m_rx1_ctrl = nullptr; },
         "Fail to write Acc key 0 to firmware: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Attach();
        // All rolls start complete, with 0 active and slots 0 and 1 valid, so an error can come
        // only from what arrange changes.
        for (KeyRoll* roll : {m_mgr->GetTxKeyRoll(), m_mgr->GetRxKeyRoll(), m_mgr->GetAccKeyRoll()})
            SetRoll(roll, 0, {0, 1});
        // Has to follow Attach, which would undo the change.
        c.arrange(*this);
        Morvane::string error;
        EXPECT_FALSE(m_mgr->WriteRollToTransec(c.kind, &error));
        EXPECT_STREQ(error.c_str(), c.error);
    }

    TalvorKeyrollMgr bare;  // never initialised: no rolls
    Morvane::string error;
    // The missing roll is reported before any controller is looked at; none is attached here
    // either.
    EXPECT_FALSE(bare.WriteRollToTransec(Kind::kTx, &error));
    EXPECT_STREQ(error.c_str(), "KeyRoll is NULL");
}

// ---- Updates ----

TEST_F(KeyrollMgrTest, UpdateTxKeyMarksTheActiveKeyAndFeedsTheSecondReceiver) {
    Attach();
    // Without an active key no key is written and no id is set; the controller just hears that its
    // active key is invalid.
    SetRoll(m_mgr->GetTxKeyRoll(), -1, {});
    EXPECT_TRUE(m_mgr->UpdateTxKey());
    EXPECT_EQ(Calls(m_tx.m_calls), "SetActiveKeyValid 0;");
    EXPECT_FALSE(m_tx.m_active_key_valid);

    Attach();
    // The active slot is the last one, so the following key wraps to slot 0. The second receiver
    // must get the same two keys.
    SetRoll(m_mgr->GetTxKeyRoll(), 3, {3, 0});
    EXPECT_TRUE(m_mgr->UpdateTxKey());
    // The order is the point: both keys, then the id, then the valid flag.
    EXPECT_EQ(Calls(m_tx.m_calls), "SetKey 3;SetKey 0;SetActiveKeyId 3;SetActiveKeyValid 1;");
    EXPECT_EQ(Calls(m_rx2.m_calls),
              "SetKey 3;SetKey 0;SetKeyIdValid 0 1;SetKeyIdValid 1 0;SetKeyIdValid 2 0;"
              "SetKeyIdValid 3 1;");
    EXPECT_EQ(Written(m_rx2.m_keys), "0 3");
    // This success message is a TraceLevelPrintf, so it is looked up in the capture; those of the
    // other updates appear in m_log.
    EXPECT_EQ(m_capture.texts(4).back(), "TalvorKeyrollMgr::UpdateTxKey -- update succeed\n");

    struct Case {
        const char* what;
        void (*arrange)(KeyrollMgrTest&);
        const char* log;
        // Shows the state in which the transmit controller was left. After a failed write or a
        // refused id it has been told that its key is invalid.
        const char* last_tx_call;
    };
    // The last two rows end with "SetActiveKeyValid 1" for different reasons: in one that call is
    // itself refused, in the other the transmit side was finished before the second receiver
    // failed.
    const Case failures[] = {
        {"the write", [](KeyrollMgrTest& t) { t.m_tx.m_fail = {"SetKey 0"}; },
         "TalvorKeyrollMgr::UpdateTxKey -- Fail to set Tx key: Fail to write Tx key 0 to "
         "firmware: register write failed\n",
         "SetActiveKeyValid 0"},
        {"the key id", [](KeyrollMgrTest& t) { t.m_tx.m_fail = {"SetActiveKeyId"}; },
         "TalvorKeyrollMgr::UpdateTxKey -- Fail to set Tx key id 3\n", "SetActiveKeyValid 0"},
        {"the valid flag", [](KeyrollMgrTest& t) { t.m_tx.m_fail = {"SetActiveKeyValid"}; },
         "TalvorKeyrollMgr::UpdateTxKey -- Fail to set Tx key valid\n", "SetActiveKeyValid 1"},
        {"the second receiver", [](KeyrollMgrTest& t) { t.m_rx2.m_fail = {"SetKey"}; },
         "TalvorKeyrollMgr::UpdateTxKey -- Fail to apply Rx2 key: Fail to write Rx 2 key 3 to "
         "firmware: register write failed\n",
         "SetActiveKeyValid 1"},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.what);
        // Only the controllers are renewed. The transmit roll still has 3 active with slots 3 and
        // 0 valid, which explains the key numbers in the messages.
        Attach();
        m_log.Clear();
        c.arrange(*this);
        EXPECT_FALSE(m_mgr->UpdateTxKey());
        EXPECT_TRUE(m_log.Has(c.log)) << m_log.m_text;
        EXPECT_EQ(m_tx.m_calls.back(), c.last_tx_call);
    }
}

TEST_F(KeyrollMgrTest, UpdateRxAndIVKeysPassEverySlotsValidFlag) {
    Attach();
    SetRoll(m_mgr->GetRxKeyRoll(), 1, {1, 2});
    // Slot 3 lies outside the pair that is written. Keys 0 and 1 are loaded, yet the flags cover
    // the whole roll and read 1, 1, 0, 1.
    SetRoll(m_mgr->GetTxKeyRoll(), 0, {0, 1, 3});
    EXPECT_TRUE(m_mgr->UpdateRxKey());
    EXPECT_EQ(Calls(m_rx1.m_calls),
              "SetKey 1;SetKey 2;SetKeyIdValid 0 0;SetKeyIdValid 1 1;SetKeyIdValid 2 1;"
              "SetKeyIdValid 3 0;");
    // The transmit firmware refuses every IV flag; the update goes on.
    EXPECT_TRUE(m_mgr->UpdateIVKey());
    // There is no SetActiveKeyId among the calls, as an IV update leaves the active key alone.
    EXPECT_EQ(Calls(m_tx.m_calls),
              "SetKey 0;SetKey 1;SetIVKeyIdValid 0 1;SetIVKeyIdValid 1 1;SetIVKeyIdValid 2 0;"
              "SetIVKeyIdValid 3 1;");
    EXPECT_TRUE(m_log.Has("TalvorKeyrollMgr::UpdateRxKey -- update succeed\n"));
    EXPECT_TRUE(m_log.Has("TalvorKeyrollMgr::UpdateIVKey -- update succeed\n"));

    // Now just the active slots are valid, so both updates stop at the following one: 2 after 1 in
    // the receive roll, and 0 after 3 in the transmit roll.
    SetRoll(m_mgr->GetRxKeyRoll(), 1, {1});
    SetRoll(m_mgr->GetTxKeyRoll(), 3, {3});
    EXPECT_FALSE(m_mgr->UpdateRxKey());
    EXPECT_FALSE(m_mgr->UpdateIVKey());
    EXPECT_TRUE(
        m_log.Has("TalvorKeyrollMgr::UpdateRxKey -- Fail to apply Rx1 key: key 2 is "
                  "invalid\n"));
    EXPECT_TRUE(
        m_log.Has("TalvorKeyrollMgr::UpdateIVKey -- Fail to set IV key: key 0 is invalid\n"));
}

TEST_F(KeyrollMgrTest, UpdateAccKeyNeedsBothControllersAndMarksTheActiveAccKey) {
    // A single valid slot is enough for an ACC roll, so the refusals that follow are due to the
    // controllers alone.
    SetRoll(m_mgr->GetAccKeyRoll(), 1, {1});
    EXPECT_FALSE(m_mgr->UpdateAccKey());  // none attached
    Attach();
    m_mgr->m_rx1_ctrl = nullptr;
    EXPECT_FALSE(m_mgr->UpdateAccKey());
    EXPECT_EQ(Morvane::Testing::CountOf(m_capture.text(), "transec control is not ready\n"), 2u);
    // The transmit controller was attached for the second attempt, but the manager gave up before
    // calling it.
    EXPECT_TRUE(m_tx.m_calls.empty());

    Attach();
    // Refuses one flag out of four. The refusal is traced, the flag for slot 3 is still sent and
    // the update succeeds.
    m_rx1.m_fail = {"SetAccKeyIdValid 2 0"};
    EXPECT_TRUE(m_mgr->UpdateAccKey());
    EXPECT_EQ(Calls(m_tx.m_calls), "SetAccKey 1;SetActiveAccKeyId 1;SetActiveAccKeyValid 1;");
    EXPECT_EQ(Calls(m_rx1.m_calls),
              "SetAccKey 1;SetAccKeyIdValid 0 0;SetAccKeyIdValid 1 1;SetAccKeyIdValid 2 0;"
              "SetAccKeyIdValid 3 0;");
    EXPECT_TRUE(m_rx1.m_acc_key_valid[1]);
    EXPECT_TRUE(m_capture.text().find("Failed to rx1->SetAccKeyIdValid(2, Invalid)\n") !=
                std::string::npos);
    EXPECT_TRUE(m_log.Has("TalvorKeyrollMgr::UpdateAccKey - update succeed\n"));

    Attach();
    m_tx.m_fail = {"SetAccKey"};
    EXPECT_FALSE(m_mgr->UpdateAccKey());
    // Receive 1 has taken key 1 by then, so the message names the transmit side as the one that
    // refused. It goes out at level 0.
    EXPECT_EQ(m_capture.texts(0).back(),
              "TalvorKeyrollMgr::UpdateAccKey - Fail to apply ACC key: Fail to write Acc key 1 to "
              "firmware: TX ACC: register write failed\n");
    EXPECT_FALSE(m_tx.m_active_acc_key_valid);

    Attach();
    m_tx.m_fail = {"SetActiveAccKeyId"};
    EXPECT_FALSE(m_mgr->UpdateAccKey());
    EXPECT_TRUE(m_log.Has("TalvorKeyrollMgr::UpdateAccKey - Fail to set Acc key id 1\n"));
    EXPECT_EQ(m_tx.m_calls.back(), "SetActiveAccKeyValid 0");

    Attach();
    // Slot 2 is valid but nothing is active. No key is written, yet the receiver still gets a set
    // flag for slot 2, because the flags follow each slot's validity and not the active index.
    SetRoll(m_mgr->GetAccKeyRoll(), -1, {2});
    EXPECT_TRUE(m_mgr->UpdateAccKey());
    EXPECT_EQ(Calls(m_tx.m_calls), "SetActiveAccKeyValid 0;");
    EXPECT_TRUE(m_rx1.m_acc_key_valid[2]);
}

// ---- What the hub sends ----

TEST_F(KeyrollMgrTest, ApplyOperationsPutTheCommandIntoItsRollAndPushIt) {
    // Without the second receiver, ApplyTx has just the transmit controller to serve.
    Attach(false);
    EXPECT_TRUE(m_mgr->ApplyTx(Command(2, {2, 3})));
    EXPECT_EQ(Written(m_tx.m_keys), "2 3");
    EXPECT_EQ(m_tx.m_active_key_id, 2);
    EXPECT_TRUE(m_mgr->ApplyRx(Command(0, {0, 1})));
    EXPECT_EQ(Written(m_rx1.m_keys), "0 1");
    // The IV command lands in the transmit roll, whose active index becomes 3, while the last
    // controller call is an IV flag.
    EXPECT_TRUE(m_mgr->ApplyIV(Command(3, {3, 0})));
    EXPECT_EQ(m_mgr->GetTxKeyRoll()->m_activeIndex, 3);
    EXPECT_EQ(m_tx.m_calls.back(), "SetIVKeyIdValid 3 1");

    // Not ready: nothing is stored, the keys still reach the controllers.
    EXPECT_TRUE(m_mgr->ApplyAcc(Command(1, {1})));
    EXPECT_EQ(Written(m_tx.m_acc_keys), "1");
    EXPECT_FALSE(std::filesystem::exists(Path(kCheckpoint)));
    // With this set, ApplyAcc writes the checkpoint before it pushes the keys.
    m_mgr->m_transec_ready = true;
    EXPECT_TRUE(m_mgr->ApplyAcc(Command(0, {0})));
    EXPECT_TRUE(std::filesystem::exists(Path(kCheckpoint)));
    EXPECT_EQ(m_log.Count("ACC KEY Dumped\n"), 2u);

    KeyRollCommandMssg wrong = Command(0, {0});
    // Five bytes, where the rolls were set up for 32. The base class refuses such a command, so
    // all four Apply methods must return before they reach a controller.
    ASSERT_TRUE(wrong.m_entries[0].m_key.SetBytes("short", 5));
    // Cleared so that the emptiness check below covers the refused commands alone.
    m_tx.m_calls.clear();
    EXPECT_FALSE(m_mgr->ApplyTx(wrong));
    EXPECT_FALSE(m_mgr->ApplyRx(wrong));
    EXPECT_FALSE(m_mgr->ApplyIV(wrong));
    EXPECT_FALSE(m_mgr->ApplyAcc(wrong));
    EXPECT_TRUE(m_tx.m_calls.empty());
    const std::vector<std::string> one = m_capture.texts(1);
    for (const char* text :
         {"TalvorKeyrollMgr::ApplyTx - Fail to apply Tx command msg to keyroll\n",
          "TalvorKeyrollMgr::ApplyRx - Fail to apply Rx command msg to keyroll\n",
          "TalvorKeyrollMgr::ApplyIV - Fail to apply Tx command msg to keyroll\n"})
        EXPECT_NE(std::find(one.begin(), one.end(), text), one.end()) << text;
    // The ACC refusal is traced at level 0, the other three at level 1.
    EXPECT_EQ(m_capture.texts(0).back(),
              "TalvorKeyrollMgr::ApplyAcc - Fail to apply Acc command msg to keyroll\n");
}

// ---- The checkpoint and zeroize ----

TEST_F(KeyrollMgrTest, TheCheckpointCarriesTheAccRollToAFreshManager) {
    Attach();
    // ApplyAcc saves the roll only when this is set.
    m_mgr->m_transec_ready = true;
    ASSERT_TRUE(m_mgr->ApplyAcc(Command(1, {1, 2})));
    const std::string sealed = Slurp(Path(kCheckpoint));
    ASSERT_FALSE(sealed.empty());
    // Neither slot's 32 key bytes may appear as they are in the file.
    for (int slot : {1, 2}) {
        const std::vector<uint8_t> key = KeyOf(slot);
        EXPECT_EQ(sealed.find(std::string(key.begin(), key.end())), std::string::npos);
    }

    RecordingTransecTx tx;
    RecordingTransecRx rx;
    // A second manager with the same device id under the same root derives the same key, as after
    // a restart, and so can open the file.
    TalvorKeyrollMgr fresh;
    ASSERT_TRUE(fresh.Init("keyroll_mgr", kDid));
    fresh.m_tx_ctrl = &tx;
    fresh.m_rx1_ctrl = &rx;
    Morvane::string error;
    EXPECT_TRUE(fresh.LoadAccKey(nullptr, &error)) << error.c_str();
    // The whole roll comes back: the active index and both keys.
    EXPECT_TRUE(*fresh.GetAccKeyRoll() == *m_mgr->GetAccKeyRoll());
    // Loading also pushes the keys, the active one and the one after it, as a hub command would.
    EXPECT_EQ(Written(rx.m_acc_keys), "1 2");
    EXPECT_EQ(tx.m_active_acc_key_id, 1);

    // Given a path, the same file through the board's root.
    TalvorKeyrollMgr unattached;
    // The file opens here, since the error speaks of applying. The failure comes from
    // UpdateAccKey, which finds no controllers.
    ASSERT_TRUE(unattached.Init("keyroll_mgr", kDid));
    EXPECT_FALSE(unattached.LoadAccKey(kCheckpoint, &error));
    EXPECT_STREQ(error.c_str(), "ACC key loaded but failed to apply\n");

    std::string damaged = sealed;
    // Flips a single bit in the middle of the file, which is enough for the load to be refused.
    damaged[damaged.size() / 2] ^= 0x20;
    Morvane::Testing::Put(Path(kCheckpoint), damaged);
    EXPECT_FALSE(fresh.LoadAccKey(nullptr, &error));
    // Checks that the text starts with the prefix and leaves the rest open.
    EXPECT_EQ(std::string(error.c_str()).rfind("Load ACC Key failed: ", 0), 0u) << error.c_str();

    std::filesystem::remove(Path(kCheckpoint));
    // A missing file returns true where the damaged one returned false, and both leave a text in
    // error.
    EXPECT_TRUE(fresh.LoadAccKey(nullptr, &error));
    EXPECT_STREQ(error.c_str(), "Load ACC Key failed: file does not exist");

    // Without Init there is neither a roll nor a storage object, so loading and dumping end at the
    // same check.
    TalvorKeyrollMgr bare;
    EXPECT_FALSE(bare.LoadAccKey(nullptr, &error));
    EXPECT_STREQ(error.c_str(), "ACC keyroll is not ready");
    EXPECT_FALSE(bare.DumpAccKey(&error));
    EXPECT_STREQ(error.c_str(), "ACC keyroll is not ready");
}

// The checkpoint's key is the device secret's: the device id, which "sn"
// shows, does not open it on its own.
TEST_F(KeyrollMgrTest, TheCheckpointOpensOnlyWithThisDevicesSecret) {
    Attach();
    m_mgr->m_transec_ready = true;
    ASSERT_TRUE(m_mgr->ApplyAcc(Command(0, {0})));
    std::filesystem::remove(Path(kDeviceSecretPath));  // another board, the same id

    TalvorKeyrollMgr other;
    // Init still succeeds with the secret file gone, but the key it derives is another one,
    // although the id is the same.
    ASSERT_TRUE(other.Init("keyroll_mgr", kDid));
    other.m_tx_ctrl = &m_tx;
    other.m_rx1_ctrl = &m_rx1;
    Morvane::string error;
    EXPECT_FALSE(other.LoadAccKey(kCheckpoint, &error));
    EXPECT_STREQ(error.c_str(), "Load ACC Key failed: the file fails its check");
    // A file that fails its check never gets as far as ApplyAcc, so the roll stays empty.
    EXPECT_EQ(other.GetAccKeyRoll()->m_activeIndex, -1);
}

TEST_F(KeyrollMgrTest, AFailedSaveIsTracedAndReportedButTheKeysStillReachTheControllers) {
    Attach();
    m_mgr->m_transec_ready = true;
    std::filesystem::create_directories(Path(kCheckpoint));  // nothing can replace it
    // The result is that of the push. The failed save shows only in the level 0 trace and in the
    // absent "Dumped" line.
    EXPECT_TRUE(m_mgr->ApplyAcc(Command(0, {0})));
    EXPECT_EQ(Written(m_tx.m_acc_keys), "0");
    EXPECT_EQ(m_capture.texts(0).back().rfind("Failed to store acc key on flash: ", 0), 0u);
    EXPECT_FALSE(m_log.Has("ACC KEY Dumped\n"));

    FakeTransport transport;
    Session& session = LogIn(transport);
    // Here the same failure reaches the user, because the console word calls DumpAccKey itself and
    // prints its error.
    EXPECT_EQ(Run(session, transport, "keyroll_mgr dumpACCKey").rfind("Dump ACC Key failed: ", 0),
              0u);
}

TEST_F(KeyrollMgrTest, ZeroizeClearsControllersRollsAndTheCheckpoint) {
    Attach();
    // Makes sure that there is a checkpoint file for Zeroize to remove.
    m_mgr->m_transec_ready = true;
    ASSERT_TRUE(m_mgr->ApplyAcc(Command(0, {0})));
    ASSERT_TRUE(m_mgr->ApplyTx(Command(0, {0, 1})));
    ASSERT_TRUE(m_mgr->ApplyRx(Command(0, {0, 1})));
    ASSERT_TRUE(std::filesystem::exists(Path(kCheckpoint)));

    ZeroizeAll(nullptr);  // the process-wide registry runs the manager's entry
    // The two receivers share a type and can be checked in a loop; the transmit fake has another
    // type and is checked after it.
    for (auto* ctrl :
         std::initializer_list<Morvane::Testing::RecordingTransecCtrl<Morvane::TransecCtrlRx>*>{
             &m_rx1, &m_rx2}) {
        EXPECT_EQ(ctrl->m_zeroizes, 1);
        EXPECT_EQ(Written(ctrl->m_keys), "");
        EXPECT_EQ(Written(ctrl->m_acc_keys), "");
    }
    EXPECT_EQ(m_tx.m_zeroizes, 1);
    EXPECT_EQ(Written(m_tx.m_keys), "");
    for (KeyRoll* roll : {m_mgr->GetTxKeyRoll(), m_mgr->GetRxKeyRoll(), m_mgr->GetAccKeyRoll()}) {
        EXPECT_EQ(roll->m_activeIndex, -1);
        for (const KeyRoll::Slot& slot : roll->m_slots) EXPECT_FALSE(slot.m_valid);
    }
    EXPECT_FALSE(std::filesystem::exists(Path(kCheckpoint)));
    const std::vector<std::string> one = m_capture.texts(1);
    for (const char* text : {"\tzerozing Tx transec ctrl...\n", "\tzerozing Rx1 transec ctrl...\n",
                             "\tzerozing Rx2 transec ctrl...\n"})
        EXPECT_NE(std::find(one.begin(), one.end(), text), one.end()) << text;

    // The second run starts with empty rolls and no checkpoint file, so it also shows that Zeroize
    // can be repeated.
    Attach(false);
    const size_t before = m_capture.texts(1).size();
    m_mgr->Zeroize();
    EXPECT_EQ(m_capture.texts(1).size(), before + 2);  // no second receiver to name
}

// ---- The console ----

TEST_F(KeyrollMgrTest, ConsoleSubCommandsAndTheirUsage) {
    // Init put the command into the process-wide tree, under the name it was given in SetUp.
    const Console::CommandNode* node = Console::GlobalCommandTree().Root().Child("keyroll_mgr");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetCommand().m_access, 4u);
    EXPECT_EQ(node->GetCommand().m_help, "keyroll manager command");
    EXPECT_FALSE(node->GetCommand().m_debug_only);

    const std::string usage = "Usage: debug [on|off|level] | key | reset\n";
    // The two texts differ only in the added "|setACCKey", so the usage line also shows whether
    // the manager is ready.
    const std::string ready_usage = "Usage: debug [on|off|level] | key | reset|setACCKey\n";
    struct Case {
        bool ready;
        const char* line;
        std::string out;
    };
    // Empty output means the word was accepted and had nothing to report. "debug on 4" has one
    // word too many, which makes the count 4 instead of 3.
    const Case cases[] = {
        {false, "keyroll_mgr", usage},
        {false, "keyroll_mgr nonsense", usage},
        {false, "keyroll_mgr setACCKey", usage},
        {false, "keyroll_mgr loadACCkey file", usage},
        {false, "keyroll_mgr dumpACCKey", usage},
        {false, "keyroll_mgr Debug on", usage},  // only the ACC words ignore case
        {true, "keyroll_mgr", ready_usage},
        {true, "keyroll_mgr loadACCkey", "Please specify the key file name\n"},
        {true, "keyroll_mgr LOADACCKEY /nowhere", ""},  // nothing to restore
        {true, "keyroll_mgr dumpaccKEY", ""},
        {true, "keyroll_mgr debug", "Usage: debug [on|off|level]\n"},
        {true, "keyroll_mgr debug on 4", "Usage: debug [on|off|level]\n"},
    };
    FakeTransport transport;
    Session& session = LogIn(transport);
    for (const Case& c : cases) {
        // Set anew for each row, because one manager and one session serve the whole table.
        m_mgr->m_transec_ready = c.ready;
        EXPECT_EQ(Run(session, transport, c.line), c.out) << c.line;
    }
    EXPECT_TRUE(std::filesystem::exists(Path(kCheckpoint)));  // from dumpACCKey

    // This file exists but is not in the storage format, so its error is printed, while the
    // missing "/nowhere" above stayed silent.
    Morvane::Testing::Put(Path("/damaged"), "not sealed");
    EXPECT_EQ(Run(session, transport, "keyroll_mgr loadACCkey /damaged"),
              "Load ACC Key failed: not a secure storage file\n");

    EXPECT_EQ(Run(session, transport, "keyroll_mgr debug on"),
              "Enabling TalvorKeyrollMgr Debug output (DebugLevel:3)\n");
    // The session itself is the trace member. Its level goes from 3 to 7 with the second command,
    // and -1 shows that "off" has removed it.
    EXPECT_EQ(m_mgr->m_trace.GetLevel(&session), 3);
    EXPECT_EQ(Run(session, transport, "keyroll_mgr debug 7"),
              "Enabling TalvorKeyrollMgr Debug output (DebugLevel:7)\n");
    EXPECT_EQ(m_mgr->m_trace.GetLevel(&session), 7);
    EXPECT_EQ(Run(session, transport, "keyroll_mgr debug off"),
              "Quenching TalvorKeyrollMgr Debug output\n");
    EXPECT_EQ(m_mgr->m_trace.GetLevel(&session), -1);

    // In FIPS mode the CSP gate answers first.
    SetFipsMode(true);
    EXPECT_EQ(Run(session, transport, "keyroll_mgr key"), "% CSP access denied\n");
    // With this variable set on the session the same command group answers again, still in FIPS
    // mode.
    session.SetVariable("CSP_ENABLED", 1);
    EXPECT_EQ(Run(session, transport, "keyroll_mgr debug 2"),
              "Enabling TalvorKeyrollMgr Debug output (DebugLevel:2)\n");
}

TEST_F(KeyrollMgrTest, KeyListsValidityWithoutKeysAndResetClearsAndPushesEveryRoll) {
    Attach(false);
    ASSERT_TRUE(m_mgr->ApplyAcc(Command(0, {0})));
    ASSERT_TRUE(m_mgr->ApplyTx(Command(3, {3, 0})));
    FakeTransport transport;
    Session& session = LogIn(transport);
    const std::string listing = Run(session, transport, "keyroll_mgr key");
    // The receive roll was never filled, so it shows -1 and four invalid slots. The listing has
    // indexes and validity but no key bytes.
    EXPECT_EQ(listing,
              "Acc key:\nKeyroll: active key = 0\nKey 0, VALID\nKey 1, INVALID\nKey 2, INVALID\n"
              "Key 3, INVALID\n"
              "\nTx Dcc key:\nKeyroll: active key = 3\nKey 0, VALID\nKey 1, INVALID\n"
              "Key 2, INVALID\nKey 3, VALID\n"
              "\nRx Dcc key:\nKeyroll: active key = -1\nKey 0, INVALID\nKey 1, INVALID\n"
              "Key 2, INVALID\nKey 3, INVALID\n");

    // The new fakes have no calls recorded, so what they hold afterwards comes from the reset
    // alone; the rolls still contain their keys at this point.
    Attach(false);
    EXPECT_EQ(Run(session, transport, "keyroll_mgr reset"), "");
    EXPECT_EQ(m_mgr->GetTxKeyRoll()->m_activeIndex, -1);
    EXPECT_FALSE(m_mgr->GetAccKeyRoll()->m_slots[0].m_valid);
    // Tx, IV, Rx, then Acc, each telling its controller no key is active.
    EXPECT_EQ(Calls(m_tx.m_calls),
              "SetActiveKeyValid 0;SetIVKeyIdValid 0 0;SetIVKeyIdValid 1 0;SetIVKeyIdValid 2 0;"
              "SetIVKeyIdValid 3 0;SetActiveAccKeyValid 0;");
    // The receiver is sent no active key calls, just four cleared flags for its ordinary keys and
    // four for its ACC keys.
    EXPECT_EQ(Calls(m_rx1.m_calls),
              "SetKeyIdValid 0 0;SetKeyIdValid 1 0;SetKeyIdValid 2 0;SetKeyIdValid 3 0;"
              "SetAccKeyIdValid 0 0;SetAccKeyIdValid 1 0;SetAccKeyIdValid 2 0;"
              "SetAccKeyIdValid 3 0;");
}

// The ACC key typed at the console in four parts of its key text: 0x00..0x1F
// with the sum word 0x70788088, worked out by hand.
const char* const kParts[] = {"..20.kE3/UQ6", "0Ec91.oC1l.F", "2VAI3FML4/YO", "4lkR5VxkS606"};

TEST_F(KeyrollMgrTest, AccKeyEntryTakesPartsUnechoedKeepsAPartialEntryAndAppliesTheKey) {
    Attach();
    // Without this setACCKey would only print the usage text.
    m_mgr->m_transec_ready = true;
    // Character mode: the server echoes whatever is not secret.
    FakeTransport transport;
    Session& session = LogIn(transport, Mode::kTelnetCharacter);
    std::string transcript;
    // Types one line, returns the output without carriage returns and adds it to the transcript,
    // which is searched for secrets at the end.
    auto line = [&](const std::string& text) {
        Type(session, text + "\r\n");
        std::string out = transport.Take();
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        transcript += out;
        return out;
    };
    const std::string intro = "Type Q to quit at any time or reset to start over\n";
    const std::string warning =
        "\n\nWarning!!!\nPartial ACC key found and probably inputed in prevous attempt.\n\n"
        "Follow the prompt if you want to continue.\nOr type \"reset\" to start over\n";
    auto prompt = [](int part) {
        return "Enter part " + std::to_string(part) + " of 4 of the ACC key text of device 4660\n";
    };
    auto has = [](const std::string& out, const std::string& text) {
        return out.find(text) != std::string::npos;
    };

    std::string out = line("keyroll_mgr setACCKey");
    EXPECT_TRUE(has(out, intro + prompt(1))) << out;
    EXPECT_FALSE(has(out, "Warning"));
    EXPECT_TRUE(has(line(kParts[0]), prompt(2)));
    // The accepted part is kept by the manager, not by the session's input handler, so the next
    // setACCKey continues with part 2 and prints the warning.
    out = line("Q");
    EXPECT_TRUE(has(out, "ACC key entry left with 1 of 4 parts kept\n")) << out;
    EXPECT_TRUE(has(out, "talvor> "));  // back to commands

    out = line("keyroll_mgr setaccKEY");
    EXPECT_TRUE(has(out, intro + warning + prompt(2))) << out;
    // Drops the part kept so far and stays in the entry, unlike Q.
    EXPECT_TRUE(has(line("reset"),
                    "ACC key entry started over. Enter part 1 of 4 of the ACC key text of device "
                    "4660\n"));
    // Each accepted part leads to the prompt for the next one: i = 0 types part 1 and expects the
    // prompt for part 2.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(has(line(kParts[i]), prompt(i + 2)));
    out = line(std::string("  part4 ") + kParts[3] + "  ");  // the line's last word counts
    EXPECT_TRUE(has(out, "ACC key applied\n")) << out;

    std::vector<uint8_t> key(32);
    for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i);
    // A typed key goes into slot 0, which also becomes the active one, and reaches both
    // controllers.
    EXPECT_EQ(m_rx1.m_acc_keys[0], key);
    EXPECT_EQ(m_tx.m_acc_keys[0], key);
    EXPECT_EQ(m_tx.m_active_acc_key_id, 0);
    EXPECT_TRUE(std::filesystem::exists(Path(kCheckpoint)));

    // A word that is no part ends the entry.
    line("keyroll_mgr setACCKey");
    // EnterAccKey refuses the word, so OnAccKeyLine returns false and the session goes back to
    // taking commands.
    out = line("short");
    EXPECT_TRUE(has(out, "failed to set ACC Key\n")) << out;
    EXPECT_TRUE(has(out, "talvor> "));

    // Neither the parts nor the key bytes show anywhere.
    const std::string traced = m_capture.text() + m_log.m_text;
    const std::string sealed = Slurp(Path(kCheckpoint));
    // The key bytes as a string, so that the same search works for them and for the typed parts.
    const std::string raw(key.begin(), key.end());
    for (const std::string& secret : {std::string(kParts[0]), std::string(kParts[1]),
                                      std::string(kParts[2]), std::string(kParts[3]), raw}) {
        EXPECT_FALSE(has(transcript, secret)) << secret;
        EXPECT_FALSE(has(traced, secret)) << secret;
        EXPECT_FALSE(has(sealed, secret)) << secret;
    }
    // Proves that echoing was on, so the parts are absent from the transcript because they were
    // held back and not because nothing was echoed at all.
    EXPECT_TRUE(has(transcript, "keyroll_mgr setACCKey"));  // commands still echo
}

}  // namespace
