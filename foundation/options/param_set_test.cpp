#include "foundation/options/param_set.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "foundation/options/secret_keys.h"
#include "foundation/testing/test_support.h"

namespace {

using namespace Morvane::Params;

using Recorder = Morvane::Testing::RecordingWritable;

// Runs a handler on the words of one console line.
template <typename Handler>
std::string RunWords(Handler&& handler, std::vector<const char*> words) {
    Recorder out;
    handler(&out, static_cast<int>(words.size()), words.empty() ? nullptr : words.data());
    return out.Take();
}

// ---- Value ----

struct ParseCase {
    uint32_t kind;
    const char* text;
    int64_t expected;  // int or unsigned result
};

TEST(ParamValueTest, NumbersParseBaseZeroAsOnTheBoard) {
    const ParseCase cases[] = {
        {Value::kInt, "42", 42},
        {Value::kInt, "0x2", 2},
        {Value::kInt, "0X1f", 31},
        {Value::kInt, "010", 8},
        {Value::kInt, "-7", -7},
        {Value::kInt, "  12abc", 12},
        {Value::kInt, "abc", 0},
        {Value::kInt, "", 0},
        {Value::kInt, "09", 0},  // octal stops at the 9
        {Value::kInt, "99999999999", INT32_MAX},
        {Value::kInt, "-99999999999", INT32_MIN},
        {Value::kUnsigned, "0x10", 16},
        {Value::kUnsigned, "4294967295", 4294967295},
        {Value::kUnsigned, "4294967296", 4294967295},
        {Value::kUnsigned, "0x1ffffffff", 4294967295},
        {Value::kUnsigned, "-1", 4294967295},
        {Value::kUnsigned, "-4294967295", 1},
        {Value::kUnsigned, "--1", 0},
        {Value::kUnsigned, "- 1", 0},
        {Value::kUnsigned, "x", 0},
    };
    for (const ParseCase& c : cases) {
        Value value(c.kind, c.text);
        EXPECT_EQ(value.GetKind(), c.kind) << c.text;
        int64_t got = value.AsUInt();
        if (c.kind == Value::kInt) got = value.AsInt();
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

TEST(ParamValueTest, OtherKindsAndNullText) {
    EXPECT_DOUBLE_EQ(Value(Value::kDouble, "2.5x").AsDouble(), 2.5);
    EXPECT_DOUBLE_EQ(Value(Value::kDouble, "junk").AsDouble(), 0.0);
    EXPECT_STREQ(Value(Value::kString, "text").AsString(), "text");
    EXPECT_EQ(Value(Value::kString, nullptr).AsString(), nullptr);
    EXPECT_EQ(Value(Value::kInt, nullptr).AsInt(), 0);
    EXPECT_EQ(Value(Value::kUnsigned, nullptr).AsUInt(), 0u);

    // An unknown kind becomes int, in the constructor and in SetFromText.
    Value unknown(7, "0x11");
    EXPECT_EQ(unknown.GetKind(), Value::kInt);
    EXPECT_EQ(unknown.AsInt(), 17);
    Value odd(5);
    odd.m_kind = 9;
    odd.SetFromText("3");
    EXPECT_EQ(odd.GetKind(), Value::kInt);
    EXPECT_EQ(odd.AsInt(), 3);
}

TEST(ParamValueTest, EqualityCopyAndWipe) {
    Value null_a(static_cast<const char*>(nullptr));
    Value null_b(static_cast<const char*>(nullptr));
    Value text("abc");
    EXPECT_TRUE(null_a == null_b);
    EXPECT_FALSE(text == null_a);
    EXPECT_FALSE(null_a == text);
    EXPECT_TRUE(Value("abc") == text);
    EXPECT_FALSE(Value(1) == Value(1u));  // kinds differ
    EXPECT_TRUE(Value(1.5) == Value(1.5));

    Value copy(text);
    EXPECT_NE(copy.AsString(), text.AsString());  // its own text
    EXPECT_STREQ(copy.AsString(), "abc");
    copy = copy;
    EXPECT_STREQ(copy.AsString(), "abc");
    copy = Value(4);
    EXPECT_EQ(copy.AsInt(), 4);

    text.Wipe();
    EXPECT_EQ(text.GetKind(), Value::kString);
    EXPECT_EQ(text.AsString(), nullptr);
    Value number(9u);
    number.Wipe();
    EXPECT_EQ(number.AsUInt(), 0u);
    Value strange(5);
    strange.m_kind = 12;
    strange.Wipe();
    EXPECT_EQ(strange.GetKind(), Value::kInt);
    EXPECT_EQ(strange.AsInt(), 0);
}

// ---- ParamSet ----

const ParamDef kTestDefs[] = {
    {"count", Value(5)},
    {"ratio", Value(0.5)},
    {"name", Value("abc")},
    {"mask", Value(7u)},
};

class ParamSetTest : public ::testing::Test {
  protected:
    void SetUp() override { m_set.Reset(); }

    std::string Command(std::vector<const char*> words) {
        return RunWords([this](Writable* out, int argc,
                               const char* const* argv) { m_set.HandleCommand(out, argc, argv); },
                        words);
    }

    Value m_values[4];
    ParamSet m_set{4, m_values, kTestDefs};
};

TEST_F(ParamSetTest, ConsoleTranscript) {
    const char kAll[] = "count = 5\nratio = 0.500000\nname = \"abc\"\nmask = 7\n";
    const char kUsage[] = "usage:\n show ...\n set ...\n reset ...\n";
    struct Step {
        std::vector<const char*> words;
        const char* expected;
    };
    const Step steps[] = {
        {{}, kAll},
        {{"show"}, kAll},
        {{"show", "count"}, "count = 5\n"},
        {{"show", "nope"}, "show: value \"nope\" not found in map\n"},
        {{"show", "count", "mask"}, "show: bad args\nusage: show [key]\n"},
        {{"set", "count", "0x1f"}, "count = 31\n"},
        {{"set", "count", "010"}, "count = 8\n"},
        {{"set", "count", "-3"}, "count = -3\n"},
        {{"set", "mask", "0x10"}, "mask = 16\n"},
        {{"set", "mask", "-1"}, "mask = 4294967295\n"},
        {{"set", "ratio", "0.25"}, "ratio = 0.250000\n"},
        {{"set", "name", "two words"}, "name = \"two words\"\n"},
        {{"set", "count", "abc"}, "count = 0\n"},
        {{"set", "nope", "1"}, "set: value \"nope\" not found in map\n"},
        {{"set", "count"}, "usage: set key value\n"},
        {{"set", "count", "1", "2"}, "usage: set key value\n"},
        {{"set"}, "usage: set key value\n"},
        {{"Show"}, "Show: unknown command\nusage:\n show ...\n set ...\n reset ...\n"},
        {{"reset"}, kAll},
        {{"reset", "extra"}, kAll},
    };
    for (const Step& step : steps) {
        std::string line;
        for (const char* word : step.words) line += std::string(word) + " ";
        EXPECT_EQ(Command(step.words), step.expected) << "words: " << line;
    }
    Recorder out;
    m_set.HandleCommand(&out, -1, nullptr);
    EXPECT_EQ(out.Take(), kUsage);
}

TEST(ParamSetSecretTest, SecretKeyIsMaskedInEveryShowAndStillSet) {
    static const ParamDef defs[] = {{"enc_key", Value("disabled")}, {"enc_static", Value(0)}};
    static const ParamDef other_defs[] = {{"enc_key", Value("disabled")}};
    Value values[2];
    ParamSet set(2, values, defs);
    set.Reset();
    ASSERT_TRUE(Morvane::MarkSecretParamTable(defs, "ENC"));
    ASSERT_TRUE(Morvane::MarkSecretParamTable(defs, "ENC"));  // again: the same entry
    ASSERT_TRUE(Morvane::MarkSecretParamTable(other_defs, "OTHER"));
    auto run = [&set](std::vector<const char*> words) {
        return RunWords([&set](Writable* out, int argc,
                               const char* const* argv) { set.HandleCommand(out, argc, argv); },
                        words);
    };
    EXPECT_EQ(run({"show"}), "enc_key = \"********\"\nenc_static = 0\n");
    EXPECT_EQ(run({"set", "enc_key", "AAAABBBB"}), "enc_key = \"********\"\n");
    EXPECT_STREQ(set.GetValue("enc_key").AsString(), "AAAABBBB");
    EXPECT_EQ(run({"show", "enc_key"}), "enc_key = \"********\"\n");
    EXPECT_EQ(run({"reset"}), "enc_key = \"********\"\nenc_static = 0\n");
    // The same key of another group is not a secret.
    Value other_values[1];
    ParamSet other(1, other_values, other_defs);
    other.Reset();
    EXPECT_EQ(RunWords([&other](Writable* out, int argc,
                                const char* const* argv) { other.HandleCommand(out, argc, argv); },
                       {"show"}),
              "enc_key = \"disabled\"\n");
}

TEST_F(ParamSetTest, EmptySetAndOddValues) {
    ParamSet empty;
    Recorder out;
    empty.HandleCommand(&out, 0, nullptr);
    EXPECT_EQ(out.Take(), "show: map is empty\n");
    const char* reset[] = {"reset"};
    empty.HandleCommand(&out, 1, reset);
    EXPECT_EQ(out.Take(), "reset: map is empty\n");

    m_values[2] = Value(static_cast<const char*>(nullptr));
    m_values[0].m_kind = 9;
    const char* show[] = {"show"};
    m_set.HandleCommand(&out, 1, show);
    EXPECT_EQ(out.Take(),
              "count = Unknown Type (9)\nratio = 0.500000\nname = \"(null)\"\nmask = 7\n");

    // A null session still acts; null words read as empty.
    const char* set[] = {"set", "mask", "3"};
    m_set.HandleCommand(nullptr, 3, set);
    EXPECT_EQ(m_set.GetUInt("mask"), 3u);
    const char* holes[] = {"show", nullptr};
    m_set.HandleCommand(&out, 2, holes);
    EXPECT_EQ(out.Take(), "show: value \"\" not found in map\n");
}

TEST_F(ParamSetTest, HandleShowTakesTheWordsAfterShow) {
    Recorder out;
    const char* one[] = {"mask"};
    m_set.HandleShow(&out, 1, one);
    EXPECT_EQ(out.Take(), "mask = 7\n");
    m_set.HandleShow(&out, 0, nullptr);
    EXPECT_EQ(out.Take(), "count = 5\nratio = 0.500000\nname = \"abc\"\nmask = 7\n");
}

TEST_F(ParamSetTest, TypedAccessorsRefuseWrongKindsAndIndexes) {
    EXPECT_EQ(m_set.Count(), 4u);
    EXPECT_STREQ(m_set.GetName(2), "name");
    EXPECT_STREQ(m_set.GetName(4), "");
    EXPECT_STREQ(m_set.GetName(-1), "");
    EXPECT_EQ(m_set.FindIndex("mask"), 3);
    EXPECT_EQ(m_set.FindIndex("MASK"), -1);
    EXPECT_EQ(m_set.FindIndex(nullptr), -1);

    EXPECT_EQ(m_set.GetInt(0), 5);
    EXPECT_EQ(m_set.GetInt(3), 7);  // unsigned read as int
    EXPECT_EQ(m_set.GetInt(1), 0);  // a double has no 32-bit form
    EXPECT_EQ(m_set.GetInt(9), 0);
    EXPECT_TRUE(m_set.SetInt(0, 6));
    EXPECT_FALSE(m_set.SetInt(3, 6));
    EXPECT_FALSE(m_set.SetInt(4, 6));
    EXPECT_FALSE(m_set.SetUInt(0, 6));
    EXPECT_TRUE(m_set.IncUInt(3));
    EXPECT_EQ(m_set.GetUInt(3), 8u);
    EXPECT_FALSE(m_set.IncInt(3));

    ASSERT_TRUE(m_set.SetInt(0, INT32_MAX));
    EXPECT_TRUE(m_set.IncInt(0));
    EXPECT_EQ(m_set.GetInt(0), INT32_MIN);  // counters wrap

    EXPECT_EQ(m_set.GetInt("mask"), 0);  // by name the kind must match
    EXPECT_EQ(m_set.GetUInt("mask"), 8u);
    EXPECT_EQ(m_set.GetUInt("count"), 0u);
    EXPECT_FALSE(m_set.SetInt("nope", 1));
    EXPECT_FALSE(m_set.SetUInt("count", 1));
    EXPECT_TRUE(m_set.SetValue("count", Value("now text")));
    EXPECT_STREQ(m_set.GetValue("count").AsString(), "now text");
    EXPECT_FALSE(m_set.SetValue("nope", Value(1)));
    EXPECT_EQ(m_set.GetValue("nope").GetKind(), Value::kInt);
    EXPECT_EQ(m_set.GetValue("nope").AsInt(), 0);
    EXPECT_EQ(m_set.GetDefault(0).AsInt(), 5);
    EXPECT_EQ(m_set.GetDefault(7).AsInt(), 0);

    m_set.GetSlot("mask")->m_uint = 99;
    EXPECT_EQ(m_set.GetUInt(3), 99u);
    Value::Slot* stray = m_set.GetSlot("nope");
    stray->m_int = 123;
    EXPECT_EQ(m_set.GetSlot("other")->m_int, 0);  // the shared slot is zeroed again
}

TEST_F(ParamSetTest, ResetCallbackGetsItsContext) {
    struct Counter {
        int calls = 0;
    } counter;
    ParamSet set(
        4, m_values, kTestDefs,
        [](ParamSet* s, void* context) {
            ++static_cast<Counter*>(context)->calls;
            s->ResetToDefaults();
            s->SetInt(0, 77);
        },
        &counter);
    set.Reset();
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(set.GetInt(0), 77);
    Recorder out;
    const char* reset[] = {"reset"};
    set.HandleCommand(&out, 1, reset);
    EXPECT_EQ(counter.calls, 2);
    EXPECT_EQ(out.Take(), "count = 77\nratio = 0.500000\nname = \"abc\"\nmask = 7\n");
}

TEST_F(ParamSetTest, LoadTakesTheDefinitionKindAndKeepsMissingKeys) {
    Group group("TEST");
    group.SetValue("COUNT", "0x20");  // names match ignoring case in the group
    group.SetValue("mask", "12");
    group.SetValue("unrelated", "1");
    m_set.SetInt(0, 1);
    m_values[3] = Value("was text");  // the definition's kind comes back
    m_set.SetValue(2, Value("kept"));
    EXPECT_TRUE(m_set.Load(&group));
    EXPECT_EQ(m_set.GetInt(0), 32);
    EXPECT_EQ(m_set.GetValue(3).GetKind(), Value::kUnsigned);
    EXPECT_EQ(m_set.GetUInt(3), 12u);
    EXPECT_STREQ(m_set.GetValue(2).AsString(), "kept");
    EXPECT_EQ(group.FindKey("count")->m_used, 1);
    EXPECT_EQ(group.FindKey("unrelated")->m_used, 0);
    EXPECT_FALSE(m_set.Load(nullptr));
}

TEST_F(ParamSetTest, LoadGroupNeedsTheGroup) {
    Options options;
    ASSERT_TRUE(options.Parse("[OTHER]\ncount = 9\n[MINE]\nratio = 1.25\n", false));
    EXPECT_FALSE(m_set.LoadGroup(&options, "MISSING"));
    EXPECT_FALSE(m_set.LoadGroup(nullptr, "MINE"));
    EXPECT_FALSE(m_set.LoadGroup(&options, nullptr));
    EXPECT_EQ(m_set.GetInt(0), 5);
    EXPECT_TRUE(m_set.LoadGroup(&options, "mine"));
    EXPECT_DOUBLE_EQ(m_set.GetValue(1).AsDouble(), 1.25);
    EXPECT_EQ(m_set.GetInt(0), 5);
}

TEST_F(ParamSetTest, DiffersComparesGroupThenOtherThenDefault) {
    Group group("TEST");
    group.SetValue("count", "0x5");
    EXPECT_FALSE(m_set.Differs(0, &group));  // same number in another spelling
    group.SetValue("count", "6");
    EXPECT_TRUE(m_set.Differs(0, &group));
    EXPECT_FALSE(m_set.Differs(9, &group));

    // Absent from the group, no other set: against the default.
    EXPECT_FALSE(m_set.Differs(3, &group));
    const char* set_words[] = {"set", "mask", "8"};
    m_set.HandleCommand(nullptr, 3, set_words);
    EXPECT_TRUE(m_set.Differs(3, &group));
    EXPECT_TRUE(m_set.Differs(3, nullptr));

    // Absent from the group, another set that has the name: against its value.
    Value other_values[4];
    ParamSet other(4, other_values, kTestDefs);
    other.Reset();
    other.SetUInt(3, 8);
    EXPECT_FALSE(m_set.Differs(3, &group, &other));
    EXPECT_FALSE(m_set.Differs(2, &group, &other));
}

TEST_F(ParamSetTest, CopyFromTakesDefaultsForMissingNames) {
    const ParamDef other_defs[] = {{"mask", Value(1u)}, {"name", Value("other")}};
    Value other_values[2];
    ParamSet other(2, other_values, other_defs);
    other.Reset();
    m_set.SetInt(0, 42);
    m_set.CopyFrom(other);
    EXPECT_EQ(m_set.GetInt(0), 5);  // "count" is not in the other set
    EXPECT_EQ(m_set.GetUInt(3), 1u);
    EXPECT_STREQ(m_set.GetValue(2).AsString(), "other");
    m_set.CopyFrom(m_set);
    EXPECT_STREQ(m_set.GetValue(2).AsString(), "other");

    m_set.Wipe();
    EXPECT_EQ(m_set.GetValue(2).AsString(), nullptr);
    EXPECT_EQ(m_set.GetUInt(3), 0u);
}

// ---- tables ----

const ParamDef kAlphaDefs[] = {{"a", Value(1)}};
const ParamDef kBetaDefs[] = {{"b", Value(2)}, {"c", Value("x")}};

class ParamSetTableTest : public ::testing::Test {
  protected:
    void SetUp() override { m_table.ResetAll(); }

    std::string Command(std::vector<const char*> words) {
        return RunWords([this](Writable* out, int argc,
                               const char* const* argv) { m_table.HandleCommand(out, argc, argv); },
                        words);
    }

    Value m_alpha[1];
    Value m_beta[2];
    ParamSet m_sets[2] = {ParamSet(1, m_alpha, kAlphaDefs), ParamSet(2, m_beta, kBetaDefs)};
    const char* const m_names[2] = {"ALPHA", "BETA"};
    ParamSetTable m_table{2, m_sets, m_names};
};

TEST_F(ParamSetTableTest, ConsoleTranscript) {
    const char kUsage[] = "usage:\n show\n reset\n [group] ...\n";
    struct Step {
        std::vector<const char*> words;
        const char* expected;
    };
    const Step steps[] = {
        {{}, "0. ALPHA\n1. BETA\n"},
        {{"show"}, "0. ALPHA\n1. BETA\n"},
        {{"show", "ALPHA"}, "show: bad parameters\nusage: show\n"},
        {{"BETA"}, "b = 2\nc = \"x\"\n"},
        {{"BETA", "set", "b", "0x7"}, "b = 7\n"},
        {{"BETA", "show", "b"}, "b = 7\n"},
        {{"BETA", "nonsense"},
         "nonsense: unknown command\nusage:\n show ...\n set ...\n reset ...\n"},
        {{"beta"}, "show: category \"beta\" not found\nusage:\n show\n reset\n [group] ...\n"},
        {{"reset"}, "0. ALPHA\n1. BETA\n"},
        {{"BETA", "show", "b"}, "b = 2\n"},
    };
    for (const Step& step : steps) {
        std::string line;
        for (const char* word : step.words) line += std::string(word) + " ";
        EXPECT_EQ(Command(step.words), step.expected) << "words: " << line;
    }
    Recorder out;
    m_table.HandleCommand(&out, -1, nullptr);
    EXPECT_EQ(out.Take(), kUsage);

    ParamSetTable empty(0, nullptr, nullptr);
    empty.HandleCommand(&out, 0, nullptr);
    EXPECT_EQ(out.Take(), "show: no value categories\n");
    const char* reset[] = {"reset"};
    empty.HandleCommand(&out, 1, reset);
    EXPECT_EQ(out.Take(), "reset: no value categories\n");
}

TEST_F(ParamSetTableTest, LookupsLoadAndChangeNotice) {
    EXPECT_STREQ(m_table.GetName(1), "BETA");
    EXPECT_STREQ(m_table.GetName(2), "");
    EXPECT_EQ(m_table.FindSet("BETA"), 1);
    EXPECT_EQ(m_table.FindSet("Beta"), -1);
    EXPECT_EQ(m_table.GetSet("BETA").GetInt("b"), 2);
    EXPECT_EQ(m_table.GetSet("NONE").Count(), 0u);

    static int changes;
    changes = 0;
    m_table.m_on_change = [](ParamSetTable*) { ++changes; };
    Options options;
    ASSERT_TRUE(options.Parse("[beta]\nb = 40\n", false));
    EXPECT_FALSE(m_table.LoadAll(nullptr));
    EXPECT_TRUE(m_table.LoadAll(&options));
    EXPECT_EQ(m_sets[1].GetInt(0), 40);
    EXPECT_EQ(m_sets[0].GetInt(0), 1);
    EXPECT_EQ(changes, 1);
    Command({"BETA", "set", "b", "1"});
    EXPECT_EQ(changes, 2);
    m_table.ResetAll();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(m_sets[1].GetInt(0), 2);
    m_table.WipeAll();
    EXPECT_EQ(m_sets[1].GetValue(1).AsString(), nullptr);
}

// ---- the program's tables ----

std::vector<std::pair<int, std::string>>* g_captured = nullptr;

int CapturePlain(const char* fmt, va_list args) {
    if (g_captured) g_captured->emplace_back(-1, Morvane::string::VFormat(fmt, args).c_str());
    return 0;
}

class GlobalParamsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_saved_limit = GetMaxMssgBufs();
        Morvane::GetGlobalParamTable().ResetAll();
        Morvane::GetStatsParamTable().ResetAll();
    }
    void TearDown() override {
        Morvane::SetParamsAccessCheck(nullptr);
        Morvane::GetGlobalParamTable().ResetAll();
        Morvane::GetStatsParamTable().ResetAll();
        SetMaxMssgBufs(m_saved_limit);
        g_captured = nullptr;
        Morvane::ResetTraceDefaults();
    }

    static std::string Params(std::vector<const char*> words) {
        words.insert(words.begin(), "params");
        Recorder out;
        ParamsCommand(nullptr, &out, static_cast<int>(words.size()), words.data());
        return out.Take();
    }

    uint32_t m_saved_limit = 0;
};

TEST_F(GlobalParamsTest, TheNineSetsAndTheirDefaults) {
    EXPECT_EQ(Params({"show"}),
              "0. GLOBAL\n1. SECURITY\n2. SPOOF\n3. TUNNEL\n4. LL\n5. PAD\n6. MOBILE\n7. TELNET\n"
              "8. SAPROXY\n");
    EXPECT_EQ(Params({"GLOBAL"}),
              "debug_level = 3\ninitial_mssg_bufs = 30000\nmax_mssg_bufs = 300000\npp_id = 0\n"
              "app_id = 0\nblade_id = 0\nSIGPIPE_count = 0\nnum_of_rmts_reload_per_call = 1\n"
              "pp_distributor_flush_timeout = 0\nremote_distributor_flush_timeout = 0\n");
    EXPECT_EQ(Params({"SPOOF"}),
              "spoof_debug_level = 0\nspoof_passthru = 0\nspoof_timeout = 5\n"
              "spoof_oos_buffer_size = 32240\nspoof_window_size_shift = 4\n"
              "spoof_inactivity_secs = 300\nspoof_inact_timeout_ack_count = 100\n"
              "spoof_compression_on = 1\nspoof_compression_threshold = 6000\n"
              "spoof_max_compression_fail = 5\nspoof_max_compression_sessions = 5\n");
    EXPECT_EQ(Params({"TUNNEL"}),
              "tunnel_port = 1301\nmax_tunnels_per_hdlc_message = 10\n"
              "max_rmts_per_hdlc_message = 100\n");
    EXPECT_EQ(Params({"LL"}),
              "ll_tx_window = 1024\nll_rx_window = 1024\nll_t1_timeout = 4000\n"
              "ll_t2_timeout = 1000\nll_t3_timeout = 5000\nll_t4_timeout = 1500\n"
              "ll_t1_retry_limit = 5\n");
    EXPECT_EQ(Params({"PAD"}), "pad_tdma_payload = 402\n");
    EXPECT_EQ(Params({"MOBILE"}), "is_mobile = 0\n");
    EXPECT_EQ(Params({"TELNET"}), "telnet_negotiation_mode = 0\n");
    EXPECT_EQ(Params({"SAPROXY"}),
              "bs_rd_normal_acq_slot_alloc_ratio = \"5:3:2\"\nbs_acq_slots_per_cycle = 5\n"
              "rd_acq_slots_per_cycle = 3\nnormal_acq_slots_per_cycle = 2\n"
              "max_ttl_sec_in_bs_priority_queue = 40\nmax_ttl_sec_in_rd_priority_queue = 300\n"
              "publish_innet_rmts_interval_sec = 20\ninnet_rmt_status_timeout_sec = 25\n"
              "enable_fast_beam_switch = 1\nenable_stop_innet_rmt_acq = 1\n"
              "enable_recent_drop_rmt_priority_acq = 1\n"
              "enable_recent_drop_rmt_priority_acq_all_beams = 1\n"
              "del_inactv_innet_rmts_pub_freq = 10\n");

    ParamSet& security = Morvane::GetGlobalParams(kSecurity);
    ASSERT_EQ(security.Count(), 5u);
    EXPECT_STREQ(security.GetName(kPassword), "password");
    EXPECT_STREQ(security.GetName(kAdminPassword), "admin_password");
    EXPECT_STREQ(security.GetName(kOsPassword), "os_password");
    for (int i : {kPassword, kAdminPassword, kOsPassword}) {
        EXPECT_EQ(security.GetValue(i).GetKind(), Value::kString);
    }
    EXPECT_EQ(security.GetInt(kTalvorConsoleFromLocalhostOnly), 0);
    EXPECT_EQ(security.GetInt(kAllowDefaultPassword), 0);
    EXPECT_EQ(Morvane::GetGlobalParams(kSetCount).Count(), 0u);
}

TEST_F(GlobalParamsTest, ConsoleShowSetAndErrors) {
    EXPECT_EQ(Params({"GLOBAL", "show", "debug_level"}), "debug_level = 3\n");
    EXPECT_EQ(Params({"GLOBAL", "set", "debug_level", "0x2"}), "debug_level = 2\n");
    EXPECT_EQ(Morvane::GetGlobalParams(kGlobal).GetInt(kDebugLevel), 2);
    EXPECT_EQ(Params({"GLOBAL", "set", "debug_levle", "1"}),
              "set: value \"debug_levle\" not found in map\n");
    EXPECT_EQ(Params({"GLOBAL", "set", "debug_level"}), "usage: set key value\n");
    EXPECT_EQ(Params({"NOPE"}),
              "show: category \"NOPE\" not found\nusage:\n show\n reset\n [group] ...\n");
    EXPECT_EQ(Params({"show", "GLOBAL"}), "show: bad parameters\nusage: show\n");

    // "stats" serves the statistics table.
    Recorder out;
    const char* stats[] = {"stats"};
    StatsCommand(nullptr, &out, 1, stats);
    EXPECT_EQ(out.Take(), "0. PACKET_SOCKET\n");
    const char* counters[] = {"stats", "PACKET_SOCKET", "show"};
    StatsCommand(nullptr, &out, 3, counters);
    EXPECT_EQ(out.Take(), "rx_bytes = 0\ntx_bytes = 0\n");
}

TEST_F(GlobalParamsTest, ParamsPassesTheAccessCheckFirst) {
    static int asked;
    asked = 0;
    Morvane::SetParamsAccessCheck([](Writable* session) {
        ++asked;
        session->Printf("refused\n");
        return false;
    });
    EXPECT_EQ(Params({"GLOBAL", "set", "debug_level", "5"}), "refused\n");
    EXPECT_EQ(Morvane::GetGlobalParams(kGlobal).GetInt(kDebugLevel), 3);
    Recorder out;
    const char* stats[] = {"stats"};
    StatsCommand(nullptr, &out, 1, stats);  // no check
    EXPECT_EQ(asked, 1);
}

TEST_F(GlobalParamsTest, StackChangeReloadReturnsRemovedKeysToDefaults) {
    ParamSetTable& table = Morvane::GetGlobalParamTable();
    ParamSet& global = Morvane::GetGlobalParams(kGlobal);
    Options only_level;
    ASSERT_TRUE(only_level.Parse("[GLOBAL]\ndebug_level = 5\n", false));
    table.ResetAll();
    table.LoadAll(&only_level);
    EXPECT_EQ(global.GetInt(kDebugLevel), 5);
    EXPECT_EQ(global.GetInt(kMaxMssgBufs), 300000);
    EXPECT_EQ(global.GetInt(kNumOfRmtsReloadPerCall), 1);

    Options without_global;
    ASSERT_TRUE(without_global.Parse("[SPOOF]\nspoof_timeout = 9\n", false));
    table.ResetAll();
    table.LoadAll(&without_global);
    EXPECT_EQ(global.GetInt(kDebugLevel), 3);
    EXPECT_EQ(Morvane::GetGlobalParams(kSpoof).GetInt(kSpoofTimeout), 9);
}

TEST_F(GlobalParamsTest, MaxMssgBufsFeedsTheBufferPool) {
    SetMaxMssgBufs(1);
    Morvane::GetGlobalParamTable().ResetAll();
    EXPECT_EQ(GetMaxMssgBufs(), 300000u);

    Options options;
    ASSERT_TRUE(options.Parse("[GLOBAL]\nmax_mssg_bufs = 400000\n", false));
    Morvane::GetGlobalParamTable().LoadAll(&options);
    EXPECT_EQ(GetMaxMssgBufs(), 400000u);

    Params({"GLOBAL", "set", "max_mssg_bufs", "0x7a120"});
    EXPECT_EQ(GetMaxMssgBufs(), 500000u);
    // A limit of nothing would end the program at the next growth: not handed on.
    Params({"GLOBAL", "set", "max_mssg_bufs", "junk"});
    EXPECT_EQ(GetMaxMssgBufs(), 500000u);
}

TEST_F(GlobalParamsTest, DebugLevelFiltersTheLevelledHooks) {
    Morvane::ResetTraceDefaults();
    Morvane::InstallDebugLevelFilter();
    testing::internal::CaptureStderr();
    TraceLevelPrintf(4, "level four %d\n", 4);
    TraceLevelPrintf(3, "level three %d\n", 3);
    AuxLevelPrintf(4, "aux four\n");
    AuxLevelPrintf(0, "aux zero\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "level three 3\naux zero\n");

    Params({"GLOBAL", "set", "debug_level", "5"});
    testing::internal::CaptureStderr();
    TraceLevelPrintf(5, "level five\n");
    TraceLevelPrintf(6, "level six\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "level five\n");

    Params({"GLOBAL", "set", "debug_level", "0"});
    testing::internal::CaptureStderr();
    TraceLevelPrintf(1, "level one\n");
    TracePrintf("plain lines are not filtered\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "plain lines are not filtered\n");
}

TEST_F(GlobalParamsTest, SaproxyAllocationRatio) {
    std::vector<std::pair<int, std::string>> captured;
    g_captured = &captured;
    SetTraceHooks(&CapturePlain, nullptr);
    ParamSet& saproxy = Morvane::GetGlobalParams(kSaproxy);

    saproxy.SetValue(kBsRdNormalAcqSlotAllocRatio, Value(" 6 : 2:1 "));
    Morvane::ProcessSaproxyParams();
    EXPECT_STREQ(saproxy.GetValue(kBsRdNormalAcqSlotAllocRatio).AsString(), "6:2:1");
    EXPECT_EQ(saproxy.GetInt(kBsAcqSlotsPerCycle), 6);
    EXPECT_EQ(saproxy.GetInt(kRdAcqSlotsPerCycle), 2);
    EXPECT_EQ(saproxy.GetInt(kNormalAcqSlotsPerCycle), 1);
    EXPECT_TRUE(captured.empty());

    for (const char* bad : {"6:x:1", "6:2", "-1:2:3", "6;2;1", "99999999999:1:1", ""}) {
        saproxy.SetValue(kBsRdNormalAcqSlotAllocRatio, Value(bad));
        Morvane::ProcessSaproxyParams();
        ASSERT_EQ(captured.size(), 1u) << bad;
        EXPECT_EQ(captured[0].second,
                  "ERROR ProcessSaproxyParams: WRONG FORMAT bs_rd_normal_acq_slot_alloc_ratio (" +
                      std::string(bad) + "), Using default allocation ratio 5:3:2 \n");
        captured.clear();
        EXPECT_EQ(saproxy.GetInt(kBsAcqSlotsPerCycle), 6) << bad;
        EXPECT_EQ(saproxy.GetInt(kNormalAcqSlotsPerCycle), 1) << bad;
    }
    saproxy.SetValue(kBsRdNormalAcqSlotAllocRatio, Value(static_cast<const char*>(nullptr)));
    Morvane::ProcessSaproxyParams();
    EXPECT_EQ(captured.size(), 1u);
}

TEST(DefaultPasswordHashTest, FirstLineWithoutItsLineEnd) {
    char dir[] = "/tmp/param_set_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/hash";
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("$mrv2$abcdef$0123456789abcdefghijklmnopq \r\nsecond line\n", file);
    fclose(file);
    EXPECT_STREQ(Morvane::ReadDefaultPasswordHash(path.c_str()).c_str(),
                 "$mrv2$abcdef$0123456789abcdefghijklmnopq");
    EXPECT_TRUE(Morvane::ReadDefaultPasswordHash((path + ".missing").c_str()).IsEmpty());
    EXPECT_TRUE(Morvane::ReadDefaultPasswordHash(nullptr).IsEmpty());
    unlink(path.c_str());
    rmdir(dir);
}

}  // namespace
