/*
 * Checks the board's external facade from both sides: a test either calls a facade method and
 * inspects the events that leave it, or sends the facade an event and inspects the record it
 * fills. A fixture builds a board controller whose other devices are recorders that log into
 * file-level lists and answer from one shared value. Whatever decides which devices exist, such as
 * the family, second demodulator, options and creators, has to be set before the board is built.
 * The header's operation list is expanded into a table that drives the broad tests and also tells
 * the recorder in which shape to answer a code. Later tests swap in small devices, transmit chains
 * or calibrations where one shared reply can't express the behaviour.
 */
#include "board/ext_intf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/b_calibration.h"
#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/board_test_support.h"
#include "board/board_wait.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/event_mgr.h"
#include "board/inhibit/tx_inhibit.h"
#include "board/mdm_ctrl.h"
#include "board/state/rx_only_mode.h"
#include "board/tx_chain.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::ExtIntf;
using Morvane::Testing::TraceCapture;
namespace Args = Morvane::EventArgs;

// One logged event, comparable as a whole so that a test can match an entire sequence, order
// included. The word is read before the recorder writes its reply, so it shows what the facade put
// in and not what came back.
struct Sent {
    uint32_t destination;
    uint32_t event;
    uint32_t word;  // the record's first word, 0 for none
    bool operator==(const Sent&) const = default;
};
std::vector<Sent> g_sent;
// Runs parallel to g_sent for events, but a timer start adds an entry to g_sent alone, and neither
// SetUp nor Make clears this list. A test that compares it has to clear both lists just before the
// call.
std::vector<bool> g_null;  // per event sent: it carried no record
uint32_t g_reply = 0;      // written into every record that asks
std::vector<uint32_t> g_sleeps;
Args::McastCtrl g_mcast;               // the last channel filter record delivered
// Holds the pointers themselves, so a test can check that the caller's very object was handed on,
// or that null was. SetUp clears it and Make does not, so entries add up over the calls of one
// test.
std::vector<Options*> g_dfoe_options;  // the options of each ReloadDfoe record

// The shape of an operation: the arguments a test passes, the record that travels and the way its
// reply is read. The names are pasted into the CALL_ and PATH_CALL_ macro names, so they must
// match those and the form column of the operation list. The order counts too: IsCrypt goes by
// position, so a form that is not a cipher's has to stand before CryptFlag.
enum class Form {
    Command,
    Query,
    QueryDouble,
    QueryPointer,
    QueryByte,
    QueryInt,
    Set,
    SetByte,
    SetShort,
    SetDouble,
    Record,
    McastCtrl,
    // The cipher registers' records, from here to the end.
    CryptFlag,
    CryptAckFlag,
    CryptKeyExport,
    CryptAccKeyExport,
    CryptKeyValidSet,
    CryptIvKeyValidSet,
    CryptKeyValidGet,
    CryptInPlace,
    CryptIndexed,
    CryptCounter,
    CryptReset,
    CryptValue,
    CryptBuffer,
    CryptActiveKey,
    CryptIvSeed,
    CryptFlagged
};

bool IsCrypt(Form form) { return form >= Form::CryptFlag; }

// The form of each operation's code, so that the recording device answers a
// byte, a double or a pointer where the facade reads one.
Form FormOfCode(uint32_t code);

// What a cipher record carried in (its inputs in member order, pointers
// left out), and the key, buffer or seed pointer it named.
std::vector<uint32_t> g_crypt_inputs;
const void* g_crypt_pointer = nullptr;

// A cipher device's answer in the record of the form: ok and done bytes 1,
// a count of 16, every other reply g_reply.
void AnswerCrypt(Form form, void* argument) {
    g_crypt_inputs.clear();
    // Reset on each call, so that a form without a pointer compares equal to null instead of to
    // the key or buffer of the call before.
    g_crypt_pointer = nullptr;
    auto& in = g_crypt_inputs;
    switch (form) {
        case Form::CryptFlag:
            in = {static_cast<Args::CryptFlag*>(argument)->m_flag};
            break;
        case Form::CryptAckFlag: {
            auto* r = static_cast<Args::CryptAckFlag*>(argument);
            in = {r->m_flag, r->m_done};
            // Replies are written after the inputs were copied out, here and in the other cases.
            // With the two swapped, m_done would be noted as 1 although the facade sent 0.
            r->m_done = 1;
            break;
        }
        case Form::CryptKeyExport: {
            auto* r = static_cast<Args::CryptKeyExport*>(argument);
            in = {r->m_ok, r->m_index, r->m_reserved, r->m_length};
            g_crypt_pointer = r->m_key;
            r->m_ok = 1;
            break;
        }
        case Form::CryptAccKeyExport: {
            auto* r = static_cast<Args::CryptAccKeyExport*>(argument);
            in = {r->m_index, r->m_length, r->m_ok};
            g_crypt_pointer = r->m_key;
            r->m_ok = 1;
            break;
        }
        case Form::CryptKeyValidSet: {
            auto* r = static_cast<Args::CryptKeyValidSet*>(argument);
            in = {r->m_ok, r->m_index, r->m_valid};
            r->m_ok = 1;
            break;
        }
        case Form::CryptIvKeyValidSet: {
            auto* r = static_cast<Args::CryptIvKeyValidSet*>(argument);
            in = {r->m_index, r->m_valid, r->m_ok};
            r->m_ok = 1;
            break;
        }
        case Form::CryptKeyValidGet: {
            auto* r = static_cast<Args::CryptKeyValidGet*>(argument);
            in = {r->m_index, r->m_value};
            r->m_value = g_reply;
            break;
        }
        case Form::CryptInPlace: {
            auto* r = static_cast<Args::CryptKeyValidInPlace*>(argument);
            in = {r->m_word};
            // One word serves both ways: the index goes in and the answer replaces it. A call with
            // index 2 is noted as 2 and reads back g_reply.
            r->m_word = g_reply;
            break;
        }
        case Form::CryptIndexed: {
            auto* r = static_cast<Args::CryptIndexedGet*>(argument);
            in = {r->m_done, r->m_index, r->m_value};
            r->m_done = 1;
            r->m_value = g_reply;
            break;
        }
        case Form::CryptCounter: {
            auto* r = static_cast<Args::CryptCounterGet*>(argument);
            in = {r->m_value, r->m_done};
            r->m_value = g_reply;
            r->m_done = 1;
            break;
        }
        case Form::CryptReset: {
            auto* r = static_cast<Args::CryptCounterReset*>(argument);
            in = {r->m_result, r->m_done};
            r->m_result = g_reply;
            r->m_done = 1;
            break;
        }
        case Form::CryptValue:
            in = {static_cast<Args::CryptValueGet*>(argument)->m_value};
            static_cast<Args::CryptValueGet*>(argument)->m_value = g_reply;
            break;
        case Form::CryptBuffer: {
            auto* r = static_cast<Args::CryptBufferRead*>(argument);
            in = {r->m_capacity, static_cast<uint32_t>(r->m_count)};
            g_crypt_pointer = r->m_buffer;
            // The count is noted above as unsigned, so a preset of -1 shows as 0xFFFFFFFF. The
            // answer 16 equals the capacity that CALL_CryptBuffer passes, as if the whole buffer
            // had been filled.
            r->m_count = 16;
            break;
        }
        case Form::CryptActiveKey: {
            auto* r = static_cast<Args::CryptActiveKeySet*>(argument);
            in = {r->m_done, r->m_value, r->m_result};
            r->m_done = 1;
            r->m_result = g_reply;
            break;
        }
        case Form::CryptIvSeed: {
            auto* r = static_cast<Args::CryptIvSeed*>(argument);
            in = {r->m_length, r->m_result};
            g_crypt_pointer = r->m_seed;
            r->m_result = g_reply;
            break;
        }
        case Form::CryptFlagged: {
            auto* r = static_cast<Args::CryptFlaggedGet*>(argument);
            in = {r->m_done, r->m_value};
            r->m_done = 1;
            r->m_value = g_reply;
            break;
        }
        default:
            break;
    }
}

bool IsCryptDevice(uint32_t id) {
    return id == DEV_TX_CRYPT || id == DEV_RX1_CRYPT || id == DEV_RX2_CRYPT;
}

// Every device but the facade: notes each event, answers with g_reply, and
// refuses the codes of a receive device when asked to.
class Recorder : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    // Works in a fixed order: log the record's first word, then overwrite the member that carries
    // the reply. The branches exist because replies differ in width and position; a plain word
    // store would spoil a byte, half a double or a pointer. Returning true tells the sender that
    // the event was handled, which set and command forms report as 1.
    bool HandleEvent(uint32_t event, void* argument) override {
        // A cipher record may be smaller than a word: read and answer it in its own shape.
        if (argument && IsCryptDevice(m_id) && IsCrypt(FormOfCode(event))) {
            AnswerCrypt(FormOfCode(event), argument);
            g_sent.push_back({m_id, event, 0});
            g_null.push_back(false);
            return true;
        }
        // Reads four bytes, so a record that gets here must be at least that large. PaddedByte and
        // PaddedShort are, as the assertion in FirstWord confirms for both; cipher records have
        // already left through the branch above.
        uint32_t word = argument ? *static_cast<uint32_t*>(argument) : 0;
        g_sent.push_back({m_id, event, word});
        if (argument && event == E_Event_SetMcastCtrl)
            g_mcast = *static_cast<Args::McastCtrl*>(argument);
        g_null.push_back(argument == nullptr);
        // ReloadDfoe's reply is a byte: written as a word it would land in the
        // wrong byte on a big-endian CPU.
        if (argument && event == E_Event_ReloadDfoe) {
            static_cast<Args::ReloadDfoe*>(argument)->m_reply = uint8_t(g_reply);
            g_dfoe_options.push_back(static_cast<Args::ReloadDfoe*>(argument)->m_options);
        } else if (argument && event == E_Event_GetFanGood) {
            static_cast<Args::FanGood*>(argument)->m_good = uint8_t(g_reply);
        } else if (argument && event == E_Event_ScpcGetLFOAlgo) {
            static_cast<Args::PaddedUShort*>(argument)->m_value = uint16_t(g_reply);
        } else if (argument && event == E_Event_GetAllFanStatus) {
            static_cast<Args::PaddedByte*>(argument)->m_value = uint8_t(g_reply);
        } else if (argument && event == E_Event_GetTemperature) {
            // The added half makes a truncated or misread float visible: a reply of 45 has to come
            // back as 45.5.
            static_cast<Args::Float*>(argument)->m_value = float(g_reply) + 0.5f;
        } else if (argument && FormOfCode(event) == Form::QueryByte) {
            static_cast<Args::PaddedByte*>(argument)->m_value = uint8_t(g_reply);
        } else if (argument && FormOfCode(event) == Form::QueryDouble) {
            // Stores the whole double. Writing g_reply over the first word alone would leave a bit
            // pattern that is not the number 0x77.
            static_cast<Args::Power*>(argument)->m_value = g_reply;
        } else if (argument && FormOfCode(event) == Form::QueryPointer) {
            static_cast<Args::TimerManager*>(argument)->m_manager =
                reinterpret_cast<void*>(uintptr_t(g_reply));
        } else if (argument && event != E_Event_Odu_SetTxDc && event != E_Event_Odu_SetTx10mhz &&
                   event != E_Event_SetMgr && event != E_Event_SetAlcdac) {
            *static_cast<uint32_t*>(argument) = g_reply;
        }
        // True also when nothing was written back: for the four set codes excepted above the
        // record stays as the facade filled it, and the sender learns no more than that it was
        // handled.
        return true;
    }
    // Puts a timer start into the same log as the events, marked with the code 0xFFFF, so that its
    // place in a sequence can be checked. The pointing test relies on this for device 13.
    bool ActivateTimer() override {
        g_sent.push_back({m_id, 0xFFFF, 0});
        return true;
    }
};

Morvane::Device* MakeRecorder(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Recorder(owner, id, family);
}

// A family 4, model 133 board unless a test changes the members. The operating SNR is derived from
// the index, 27 giving 127, so a value that was really looked up can be told from a default.
class Queries : public Morvane::Testing::FixedBoardQueries {
  public:
    Queries() : FixedBoardQueries(4, 133) { m_part = "1000-2133-0001"; }
    bool IsTenMhzCapable() const override { return true; }
    uint32_t GetOperatingSnr(uint32_t index) const override { return 100 + index; }
};

// The creators, board queries, wait function, mute requesters and inhibit bits are set through
// static or free functions and would carry over into the next test, so SetUp and TearDown both put
// them back. TearDown releases the last board; a test that builds several has to release the
// earlier ones itself.
class Facade : public ::testing::Test {
  protected:
    void SetUp() override {
        g_sent.clear();
        g_dfoe_options.clear();
        g_sleeps.clear();
        g_reply = 0;
        TxMuteCtrl::ResetForTest();
        TxInhibitResetForTest();
        Morvane::SetBoardQueries(&m_queries);
        // Ids up to 63 cover both receive paths, since a second path's device has the id of the
        // first plus 16 (47 and 63). The facade's own creator must be set after this loop, which
        // would otherwise leave a recorder in its place.
        for (uint32_t id = 0; id < 64; ++id) BoardCtrl::SetDeviceCreator(id, &MakeRecorder);
        BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &Morvane::CreateExtDevice);
        // Waits are noted instead of slept, so the tests run at once and can still check the
        // length of a pause.
        Morvane::SetBoardWait([](uint32_t ms) { g_sleeps.push_back(ms); });
    }
    void TearDown() override {
        // Null when the test has released its board and built no other, which is why tests that
        // release one at their end also clear the pointer.
        if (m_board) m_board->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
        Morvane::SetBoardWait(nullptr);
        TxMuteCtrl::ResetForTest();
        TxInhibitResetForTest();
    }
    // Builds a board from the current queries, options and creators, so a change meant to select
    // devices has to come first. The log is cleared at the end because building the board may
    // itself log events; g_reply and g_null are left alone. The pointer is overwritten without a
    // release, so an earlier board must be released before calling this again.
    ExtIntf* Make() {
        m_board = BoardCtrl::GetInstance(nullptr);
        m_board->Init(&m_options);
        m_board->ReloadDevices();
        g_sent.clear();
        auto* device = static_cast<Morvane::ExtDevice*>(m_board->GetDevice(DEV_COMMON_EXT));
        return device->Facade();
    }
    // Sends in the name of the transmit controller to the facade's device. The result says whether
    // the facade handled the code, not whether the work it stands for succeeded: a failed 10MOn
    // still returns true and reports the failure in its record.
    bool Deliver(uint32_t event, void* record) {
        return m_board->SendEvent(event, DEV_TX_TXCTRL, DEV_COMMON_EXT, record);
    }

    Queries m_queries;
    Options m_options;
    BoardCtrl* m_board = nullptr;
};

// One row of the operation table. Answers are widened to double, which holds a 32-bit value
// exactly, so a single comparison serves flags, words, doubles and the small pointer values used
// here.
struct Operation {
    const char* name;
    uint32_t code;
    uint32_t destination;  // the first path's, for a path operation
    bool path;
    Form form;
    // Sets carry 0x5A5A, records start with it; the answer as a double.
    std::function<double(ExtIntf*, bool)> call;
};

// Chosen to survive the narrower forms: as int16_t it is still positive (23130), and as uint8_t it
// is cut to 0x5A, which the expected first words take into account by the same casts.
constexpr uint32_t kCarried = 0x5A5A;
// The caller's word for the Record form. The call macros load it with kCarried before the call, so
// afterwards it holds either the device's reply or, if nobody was asked, still kCarried.
uint32_t g_record = 0;
// The recorder notes the address of a key or seed and the length passed with it, and does not look
// at the bytes.
const uint8_t kCryptBytes[240] = {1, 2, 3};
uint8_t g_crypt_buffer[16];

// clang-format off
#define CALL_Command(name) ext->name()
#define CALL_Query(name) ext->name()
#define CALL_QueryDouble(name) ext->name()
// A pointer can't be converted to double directly, hence the step through uintptr_t.
#define CALL_QueryPointer(name) reinterpret_cast<uintptr_t>(ext->name())
#define CALL_QueryByte(name) ext->name()
#define CALL_QueryInt(name) ext->name()
#define CALL_Set(name) ext->name(kCarried)
#define CALL_SetByte(name) ext->name(uint8_t(kCarried))
#define CALL_SetShort(name) ext->name(int16_t(kCarried))
#define CALL_SetDouble(name) ext->name(double(kCarried))
// The comma makes loading the word and calling the method one expression, whose value is the
// method's result, so that it fits into the double(...) of the table's lambdas.
#define CALL_Record(name) (g_record = kCarried, ext->name(&g_record))
// The path macros use the names ext and second, which are the parameters of the lambda in
// Operations, so they expand correctly just where those two are in scope.
#define PATH_CALL_Command(name) ext->name(second)
#define PATH_CALL_Query(name) ext->name(second)
#define PATH_CALL_Set(name) ext->name(kCarried, second)
#define PATH_CALL_Record(name) (g_record = kCarried, ext->name(&g_record, second))
// A form needs a macro only for the kind of operation that uses it; this one has no CALL_
// counterpart because no single-path row has this form. A row whose macro is missing fails to
// compile.
#define PATH_CALL_McastCtrl(name) ext->name(kCarried, 0x33, true, second)
#define CALL_CryptFlag(name) ext->name(true)
#define PATH_CALL_CryptFlag(name) ext->name(true, second)
#define CALL_CryptAckFlag(name) ext->name(true)
#define PATH_CALL_CryptAckFlag(name) ext->name(true, second)
#define CALL_CryptKeyExport(name) ext->name(2, kCryptBytes, 240)
#define PATH_CALL_CryptKeyExport(name) ext->name(2, kCryptBytes, 240, second)
#define CALL_CryptAccKeyExport(name) ext->name(2, kCryptBytes, 240)
#define PATH_CALL_CryptAccKeyExport(name) ext->name(2, kCryptBytes, 240, second)
#define CALL_CryptKeyValidSet(name) ext->name(2, true)
#define PATH_CALL_CryptKeyValidSet(name) ext->name(2, true, second)
#define CALL_CryptIvKeyValidSet(name) ext->name(2, true)
#define PATH_CALL_CryptIvKeyValidSet(name) ext->name(2, true, second)
#define CALL_CryptKeyValidGet(name) ext->name(2)
#define PATH_CALL_CryptKeyValidGet(name) ext->name(2, second)
#define CALL_CryptInPlace(name) ext->name(2)
#define PATH_CALL_CryptInPlace(name) ext->name(2, second)
#define CALL_CryptIndexed(name) ext->name(2)
#define PATH_CALL_CryptIndexed(name) ext->name(2, second)
#define CALL_CryptCounter(name) ext->name()
#define PATH_CALL_CryptCounter(name) ext->name(second)
#define CALL_CryptReset(name) ext->name()
#define PATH_CALL_CryptReset(name) ext->name(second)
#define CALL_CryptValue(name) ext->name()
#define PATH_CALL_CryptValue(name) ext->name(second)
#define CALL_CryptBuffer(name) ext->name(g_crypt_buffer, 16)
#define PATH_CALL_CryptBuffer(name) ext->name(g_crypt_buffer, 16, second)
#define CALL_CryptActiveKey(name) ext->name(kCarried)
#define PATH_CALL_CryptActiveKey(name) ext->name(kCarried, second)
#define CALL_CryptIvSeed(name) ext->name(kCryptBytes, 16)
#define PATH_CALL_CryptIvSeed(name) ext->name(kCryptBytes, 16, second)
#define CALL_CryptFlagged(name) ext->name()
#define PATH_CALL_CryptFlagged(name) ext->name(second)
// clang-format on

std::vector<Operation> Operations() {
    std::vector<Operation> all;
// The header's list invokes these two macros once per row. The name is turned into a string for
// messages, and the form is pasted both into the enum value and into the macro that makes the
// call: a row of form Set becomes double(ext->name(kCarried)). A single-path lambda ignores its
// bool.
#define MRV_EXT_OP(name, code, destination, form)               \
    all.push_back({#name, code, destination, false, Form::form, \
                   [](ExtIntf* ext, bool) { return double(CALL_##form(name)); }});
#define MRV_EXT_PATH_OP(name, code, destination, form)         \
    all.push_back({#name, code, destination, true, Form::form, \
                   [](ExtIntf* ext, bool second) { return double(PATH_CALL_##form(name)); }});
    MRV_EXT_OPERATIONS
#undef MRV_EXT_OP
#undef MRV_EXT_PATH_OP
    return all;
}

// Builds the map on first use and keeps it. emplace retains the first form if several operations
// share a code. A code outside the table counts as Record, which makes the recorder treat its
// argument as a plain word and is no cipher form.
Form FormOfCode(uint32_t code) {
    static const std::map<uint32_t, Form> forms = [] {
        std::map<uint32_t, Form> by_code;
        for (const Operation& op : Operations()) by_code.emplace(op.code, op.form);
        return by_code;
    }();
    auto found = forms.find(code);
    return found == forms.end() ? Form::Record : found->second;
}

// The recording device notes the first word of any record in the host's byte
// order: what it sees of a record on either byte order.
template <class Record>
uint32_t FirstWord(const Record& record) {
    static_assert(sizeof(Record) >= sizeof(uint32_t));
    uint32_t word = 0;
    // Copying the bytes gives the same word the recorder sees, without reading the record through
    // a pointer of another type. The assertion above keeps the copy inside the record.
    std::memcpy(&word, &record, sizeof word);
    return word;
}

// Runs the table against the recorders and compares, by form, the result, the destination, the
// code and the first word. A row whose device is missing on the first board waits for the next
// family, and the count at the end fails if a row never found its device.
TEST_F(Facade, EveryOperationSendsItsCodeToItsDeviceWithItsRecord) {
    const std::vector<Operation> operations = Operations();
    // The fan answers have records of their own (FanAndTemperatureAnswersInTheirRecords).
    EXPECT_EQ(operations.size(), 227u);
    // What each form sends (the record's first word, or none) and answers.
    struct Expected {
        bool null;
        uint32_t word;
        double result;
        uint32_t record_after;  // a record form's record: the device's reply
    };
    // Command and set forms answer 1 because the recorder handled the event, query forms answer
    // the reply 0x77. The Record form does both: it returns 1 and leaves 0x77 in the caller's
    // word. The lookup uses at(), so a new form that has no entry here throws instead of passing
    // unnoticed.
    const std::map<Form, Expected> expected = {
        {Form::Command, {true, 0, 1, 0}},
        {Form::Query, {false, 0, 0x77, 0}},
        {Form::QueryDouble, {false, 0, 0x77, 0}},
        {Form::QueryPointer, {false, 0, 0x77, 0}},
        {Form::QueryByte, {false, 0, 0x77, 0}},
        {Form::QueryInt, {false, 0, 0x77, 0}},
        {Form::Set, {false, kCarried, 1, 0}},
        {Form::SetByte, {false, FirstWord(Args::PaddedByte{uint8_t(kCarried)}), 1, 0}},
        {Form::SetShort, {false, FirstWord(Args::PaddedShort{int16_t(kCarried)}), 1, 0}},
        {Form::SetDouble, {false, FirstWord(Args::Power{double(kCarried)}), 1, 0}},
        {Form::Record, {false, kCarried, 1, 0x77}},
        {Form::McastCtrl, {false, kCarried, 1, 0}},
    };
    std::set<std::string> checked;
    // Vorna with both paths and an SCPC return holds every destination but
    // the transmit cipher, which Yltra has.
    for (int family : {6, 1}) {
        m_queries.m_family = family;
        m_queries.m_demod2 = family == 6;
        m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_scpc");
        ExtIntf* ext = Make();
        g_reply = 0x77;
        for (const Operation& op : operations) {
            // Skips rows already run on the first board, so a device present in both families is
            // exercised once, and rows whose device this board lacks.
            if (checked.count(op.name) || !m_board->DeviceExists(op.destination)) continue;
            SCOPED_TRACE(op.name);
            // Inserted before the cipher rows are skipped, so that they count as reached too;
            // otherwise the final comparison with the table's size could not hold.
            checked.insert(op.name);
            // The cipher records have a test of their own (CipherMethodsFillTheirRecords).
            if (IsCrypt(op.form)) continue;
            const Expected& want = expected.at(op.form);
            for (bool second : {false, true}) {
                // Only path operations run twice. On the second run the destination must be 16
                // higher, for example 63 instead of 47.
                if (second && !op.path) continue;
                g_sent.clear();
                g_null.clear();
                EXPECT_EQ(op.call(ext, second), want.result);
                EXPECT_EQ(
                    g_sent,
                    (std::vector<Sent>{{op.destination + (second ? 16 : 0), op.code, want.word}}));
                EXPECT_EQ(g_null, std::vector<bool>{want.null});
                if (op.form == Form::Record) {
                    EXPECT_EQ(g_record, want.record_after);
                }
            }
        }
        // The next family needs a new board, since the set of devices is decided when one is
        // built. Clearing the pointer keeps TearDown from releasing the same board again.
        m_board->Release();
        m_board = nullptr;
    }
    EXPECT_EQ(checked.size(), operations.size());
}

// Each cipher method fills its record's inputs in member order and answers
// the reply member; what the device sees does not depend on the byte order.
TEST_F(Facade, CipherMethodsFillTheirRecords) {
    struct Expected {
        std::vector<uint32_t> inputs;
        const void* pointer;
        double result;
    };
    // The inputs show reply members as the facade preset them. CryptKeyExport with index 2 and 240
    // bytes gives {0, 2, 0, 240}: ok 0, index 2, reserved 0, length 240. CryptBuffer presets its
    // count to -1, noted as 0xFFFFFFFF, so that a read nobody answers can be told from one that
    // returned no bytes.
    const std::map<Form, Expected> expected = {
        {Form::CryptFlag, {{1}, nullptr, 1}},
        {Form::CryptAckFlag, {{1, 0}, nullptr, 1}},
        {Form::CryptKeyExport, {{0, 2, 0, 240}, kCryptBytes, 1}},
        {Form::CryptAccKeyExport, {{2, 240, 0}, kCryptBytes, 1}},
        {Form::CryptKeyValidSet, {{0, 2, 1}, nullptr, 1}},
        {Form::CryptIvKeyValidSet, {{2, 1, 0}, nullptr, 1}},
        {Form::CryptKeyValidGet, {{2, 0}, nullptr, 0x77}},
        {Form::CryptInPlace, {{2}, nullptr, 0x77}},
        {Form::CryptIndexed, {{0, 2, 0}, nullptr, 0x77}},
        {Form::CryptCounter, {{0, 0}, nullptr, 0x77}},
        {Form::CryptReset, {{0, 0}, nullptr, 0x77}},
        {Form::CryptValue, {{0}, nullptr, 0x77}},
        {Form::CryptBuffer, {{16, 0xFFFFFFFF}, g_crypt_buffer, 16}},
        {Form::CryptActiveKey, {{0, kCarried, 0}, nullptr, 0x77}},
        {Form::CryptIvSeed, {{16, 0}, kCryptBytes, 0x77}},
        {Form::CryptFlagged, {{0, 0}, nullptr, 0x77}},
    };
    size_t crypt = 0;
    std::set<Form> seen;
    m_queries.m_family = 6;
    m_queries.m_demod2 = true;
    for (bool transmit : {false, true}) {
        // Vorna has both receive ciphers, Yltra the transmit one.
        m_queries.m_family = transmit ? 1 : 6;
        m_queries.m_demod2 = !transmit;
        ExtIntf* ext = Make();
        g_reply = 0x77;
        for (const Operation& op : Operations()) {
            // Keeps the transmit cipher's rows for the board that has this device and the receive
            // ciphers' rows for the other, so each cipher row runs on exactly one of the two
            // boards.
            if (!IsCrypt(op.form) || (op.destination == DEV_TX_CRYPT) != transmit) continue;
            SCOPED_TRACE(op.name);
            ++crypt;
            seen.insert(op.form);
            const Expected& want = expected.at(op.form);
            for (bool second : {false, true}) {
                if (second && !op.path) continue;
                g_sent.clear();
                EXPECT_EQ(op.call(ext, second), want.result);
                // The word is 0 for cipher records because the recorder logs that constant; their
                // contents are compared through g_crypt_inputs below.
                EXPECT_EQ(g_sent,
                          (std::vector<Sent>{{op.destination + (second ? 16 : 0), op.code, 0}}));
                EXPECT_EQ(g_crypt_inputs, want.inputs);
                EXPECT_EQ(g_crypt_pointer, want.pointer);
            }
        }
        m_board->Release();
        m_board = nullptr;
    }
    // These two counts notice a row or form that was silently left out: 68 cipher rows, and the 16
    // forms from CryptFlag to CryptFlagged. Both have to be adjusted when the operation list gains
    // a cipher row or the enum a cipher form.
    EXPECT_EQ(crypt, 68u);
    EXPECT_EQ(seen.size(), 16u);
}

TEST_F(Facade, TheChannelFilterRecordCarriesBaseBitmapAndEnable) {
    m_queries.m_family = 6;
    m_queries.m_demod2 = true;
    ExtIntf* ext = Make();
    struct {
        uint32_t base, bitmap;
        bool enable, second;
        uint32_t destination;
    } cases[] = {
        {0x1F4, 0x0F, true, false, DEV_RX1_HESTRAL},
        {7, 0, false, true, DEV_RX1_HESTRAL + 16},
    };
    for (const auto& c : cases) {
        g_sent.clear();
        g_mcast = Args::McastCtrl{};
        // Dirties the unused words first. The recorder copies the whole record over g_mcast, so
        // the zeros checked below must have come from the facade's record.
        g_mcast.m_unused1 = g_mcast.m_unused2 = g_mcast.m_unused3 = 0xDEAD;
        EXPECT_TRUE(ext->SetMcastCtrl(c.base, c.bitmap, c.enable, c.second));
        EXPECT_EQ(g_sent, (std::vector<Sent>{{c.destination, E_Event_SetMcastCtrl, c.base}}));
        EXPECT_EQ(g_mcast.m_base, c.base);
        EXPECT_EQ(g_mcast.m_bitmap, c.bitmap);
        EXPECT_EQ(g_mcast.m_enable, c.enable ? 1u : 0u);
        EXPECT_EQ(g_mcast.m_unused1 | g_mcast.m_unused2 | g_mcast.m_unused3, 0u);
    }
}

TEST_F(Facade, DestinationsThatFollowTheFamily) {
    // The same method goes to another device or uses another code depending on the family. The
    // reference clock is asked of device 39 with code 106 in family 1 and of device 47 with code
    // 252 in family 4; family 6 asks nobody and answers 0, even though the recorders would reply
    // 9.
    struct {
        int family;
        Sent ncr_lock, synth_lock;
        std::vector<Sent> ref_clock;
        uint32_t ref_clock_value;
    } cases[] = {
        {1, {40, 131, 0}, {17, 97, 0}, {{39, 106, 0}}, 9},
        {4, {47, 131, 0}, {17, 97, 0}, {{47, 252, 0}}, 9},
        {6, {47, 131, 0}, {30, 424, 0}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        m_queries.m_family = c.family;
        ExtIntf* ext = Make();
        g_reply = 9;
        EXPECT_EQ(ext->GetNCRLockStatus(), 9u);
        EXPECT_EQ(g_sent, std::vector<Sent>{c.ncr_lock});
        g_sent.clear();
        EXPECT_EQ(ext->GetSynthLock(), 9u);
        EXPECT_EQ(g_sent, std::vector<Sent>{c.synth_lock});
        g_sent.clear();
        EXPECT_EQ(ext->GetRefClockDac(), c.ref_clock_value);
        EXPECT_EQ(g_sent, c.ref_clock);
        g_sent.clear();
        EXPECT_EQ(ext->GetDemodAgcDacData(true), 0u);  // id 55 never exists
        EXPECT_TRUE(g_sent.empty());
        m_board->Release();
        m_board = nullptr;
    }
}

// A missing second path is a normal configuration, so the refusal has to be quiet: no event, no
// trace line, and a caller's record left as it was. The call macro loads g_record with 0x5A5A, and
// that value must still be there afterwards.
TEST_F(Facade, PathOperationsWithoutTheSecondPathSendNothing) {
    ExtIntf* ext = Make();  // family 4, no second demodulator
    TraceCapture trace;
    for (const Operation& op : Operations()) {
        if (!op.path) continue;
        g_record = 3;
        // A cipher buffer read that nobody answered read nothing: -1.
        EXPECT_EQ(op.call(ext, true), op.form == Form::CryptBuffer ? -1 : 0) << op.name;
        if (op.form == Form::Record) {
            EXPECT_EQ(g_record, kCarried) << op.name;
        }
    }
    EXPECT_TRUE(g_sent.empty());
    EXPECT_TRUE(trace.empty());
}

TEST_F(Facade, WordFormsAnswerTheReply) {
    ExtIntf* ext = Make();
    g_reply = 77;
    EXPECT_EQ(ext->TxIsOn(), 77u);
    EXPECT_EQ(ext->GetPWMMode(), 77u);
    EXPECT_EQ(ext->Odu_GetTxDc(), 77u);
    EXPECT_EQ(ext->GetDmdLckStatus(false), 77u);
    EXPECT_EQ(g_sent, (std::vector<Sent>{{31, 191, 0}, {47, 19, 0}, {16, 386, 0}, {47, 206, 0}}));
    // Unhandled: the reply field stays at 0.
    BoardCtrl::SetDeviceCreator(DEV_TX_TXCTRL, nullptr);
    // Creators are consulted when a board is built, so the change above takes effect only with a
    // new one. The next line replaces the released pointer at once.
    m_board->Release();
    ext = Make();
    EXPECT_EQ(ext->TxIsOn(), 0u);
}

TEST_F(Facade, SecondPathFormsWithAndWithoutThePath) {
    ExtIntf* ext = Make();
    g_reply = 5;
    // No second demodulator: nothing sent, 0, and no failure line.
    TraceCapture trace;
    EXPECT_EQ(ext->GetSnr(true), 0u);
    EXPECT_EQ(ext->GetDmdLckStatus(true), 0u);
    EXPECT_FALSE(ext->PathSet(E_Event_SetRollOff, DEV_RX1_RXCTRL, 1, true));
    EXPECT_FALSE(ext->SetRollOff(1, true));
    EXPECT_TRUE(g_sent.empty());
    EXPECT_TRUE(trace.empty());
    m_board->Release();

    m_queries.m_demod2 = true;
    ext = Make();
    EXPECT_EQ(ext->GetSnr(true), 5u);
    // The caller names the first path's device, 47, and the flag moves the event to 63. Before,
    // without the second demodulator, the same call returned false and sent nothing.
    EXPECT_TRUE(ext->PathSet(E_Event_SetRollOff, DEV_RX1_RXCTRL, 3, true));
    EXPECT_EQ(g_sent, (std::vector<Sent>{{63, 61, 0}, {63, 436, 3}}));
}

TEST_F(Facade, HandlersTakeRecordsAndReply) {
    Make();
    m_queries.m_family = 4;
    Args::Byte byte;
    ASSERT_TRUE(Deliver(E_Event_isTenMhzCapable, &byte));
    EXPECT_EQ(byte.m_value, 1);
    // Preset to a value that is neither answer, so the 0 below must have been written by the
    // handler.
    byte.m_value = 9;
    ASSERT_TRUE(Deliver(E_Event_is27MhzCapable, &byte));
    EXPECT_EQ(byte.m_value, 0);
    // Index 27 is still looked up and gives 100 + 27 = 127. Index 28 would give 128 from the
    // queries, so the 65535 below shows that the facade checks the range itself and does not pass
    // the index on.
    Args::OperatingSnr snr{27, 0};
    ASSERT_TRUE(Deliver(E_Event_GetOprSnr, &snr));
    EXPECT_EQ(snr.m_snr, 127u);
    snr = {28, 0};
    ASSERT_TRUE(Deliver(E_Event_GetOprSnr, &snr));
    EXPECT_EQ(snr.m_snr, 65535u);

    g_reply = 1;
    Args::IsIfl10 ifl;
    ASSERT_TRUE(Deliver(E_Event_IsIFL10, &ifl));
    EXPECT_EQ(ifl.m_valid, 1u);
    EXPECT_EQ(ifl.m_tx_10mhz, 1u);
    EXPECT_EQ(g_sent.back(), (Sent{16, 394, 0}));

    // Requesters through events.
    Args::MuteWord word;
    // Registering hands out a requester's bit in the word, 1 for the first after a reset. The same
    // word then serves as the argument of the mute request, and GetMuteVal reports the mask of
    // requests. The forced unmute empties that mask although this requester never withdrew.
    ASSERT_TRUE(Deliver(E_Event_TxRegister, &word));
    EXPECT_EQ(word.m_value, 1u);
    ASSERT_TRUE(Deliver(E_Event_TxMute, &word));
    Args::MuteWord mask;
    ASSERT_TRUE(Deliver(E_Event_GetMuteVal, &mask));
    EXPECT_EQ(mask.m_value, 1u);
    ASSERT_TRUE(Deliver(E_Event_ScpcFrceUnMute, nullptr));
    ASSERT_TRUE(Deliver(E_Event_GetMuteVal, &mask));
    EXPECT_EQ(mask.m_value, 0u);

    // A code the facade does not handle.
    EXPECT_FALSE(Deliver(E_Event_RxOn, &word));
}

TEST_F(Facade, NewStateRequestsRxOnlyModeAsTheFacadeOwner) {
    Make();
    // The state is reached by reference and the fixture does not reset it, so the test starts from
    // a fresh value and puts a fresh one back at the end. Otherwise the registered flag set here
    // would be seen by later tests.
    Morvane::RxOnlyModeState& state = Morvane::GetRxOnlyModeState();
    state = Morvane::RxOnlyModeState();
    state.m_registered = true;
    Args::Byte on;
    on.m_value = 1;
    ASSERT_TRUE(Deliver(E_Event_NewState, &on));
    EXPECT_TRUE(state.m_rx_only);
    // The mode is kept together with a mask of those who asked for it. The facade's bit has to
    // appear here and vanish with the off request, which leaves the mask empty and the mode off.
    EXPECT_EQ(state.m_owner_mask, Morvane::kRxOnlyOwnerFacade);
    Args::Byte off;
    off.m_value = 0;
    ASSERT_TRUE(Deliver(E_Event_NewState, &off));
    EXPECT_FALSE(state.m_rx_only);
    EXPECT_EQ(state.m_owner_mask, 0u);
    EXPECT_TRUE(Deliver(E_Event_NewState, nullptr));
    state = Morvane::RxOnlyModeState();
}

// Answers half the reading, so that 3001 gives 1500.5 and a result cut to an integer would show,
// and keeps the frequency to prove that it was passed along.
class HalfRxPower : public Morvane::TxChain {
  public:
    double ComputeRxPower(uint32_t reading, uint32_t frequency) override {
        m_frequency = frequency;
        return reading / 2.0;
    }
    uint32_t m_frequency = 0;
};

TEST_F(Facade, RxPowerComesFromTheTransmitChainOnceInstalled) {
    Make();
    // The power starts at 7.5, so the 0.0 expected without a transmit chain must be an answer the
    // handler wrote and not a field it left alone.
    Args::ComputeRxPower record{3000, 1450000000, 7.5f};
    ASSERT_TRUE(Deliver(E_Event_ComputeRxPower, &record));
    EXPECT_EQ(record.m_power_db, 0.0f);

    HalfRxPower chain;
    Morvane::SetTxChain(&chain);
    record.m_agc = 3001;
    ASSERT_TRUE(Deliver(E_Event_ComputeRxPower, &record));
    // The chain is a local object, so it has to be uninstalled before the test ends and the
    // pointer goes stale.
    Morvane::SetTxChain(nullptr);
    EXPECT_EQ(record.m_power_db, 1500.5f);
    EXPECT_EQ(chain.m_frequency, 1450000000u);
}

// Notes the arguments of the last call in m_seen and answers different constants per function (1
// and 2, then 3, 4 and 5, then 6), so an output shows which function produced it. A negative power
// goes through int32_t first, because converting a negative double straight to an unsigned type is
// undefined; -3.0 is kept as uint32_t(-3).
class ScriptedCalibration : public Morvane::BCalibration {
  public:
    bool Reload(Options*) override { return true; }
    bool LoadXml(const Morvane::TreeOptions&) override { return true; }
    void ComputeAtten(uint32_t frequency, double power, uint32_t& word1, uint32_t& word2,
                      uint32_t modcod) override {
        m_seen = {frequency, uint32_t(int32_t(power)), modcod};
        word1 = 1;
        word2 = 2;
    }
    double GetAttenuation(double mhz, double power, uint32_t& word1, uint32_t& word2,
                          uint8_t& word3, uint32_t modcod) override {
        m_seen = {uint32_t(mhz * 1000), uint32_t(int32_t(power)), modcod};
        word1 = 3;
        word2 = 4;
        word3 = 5;
        return 0.0;
    }
    int32_t GetPowerCorrection(uint32_t frequency, uint32_t band, int32_t backoff,
                               uint32_t modcod) override {
        // Noted in another order than the parameters, with the band last: {1200000000, 250, 9, 1}
        // reads as frequency, backoff 250, modcod 9, band 1.
        m_seen = {frequency, uint32_t(backoff), modcod, band};
        return 6;
    }
    std::vector<uint32_t> m_seen;
};

// The outputs are references that the caller may have filled already. With no calibration
// installed the facade must leave them as they are, here 40, 4 and 1, and must not ask a device
// instead.
TEST_F(Facade, CalibrationForwardersLeaveTheOutputsWithoutOne) {
    ExtIntf* facade = Make();
    uint32_t w1 = 40, w2 = 4;
    uint8_t w3 = 1;
    facade->ComputeAtten(1400000000, -3.0, w1, w2, 2);
    facade->OnComputeAtten(1400000000.0, -3.0, 2, w1, w2, w3);
    facade->GetPowerCorrection(1400000000, 300, 1, w1, 2);
    EXPECT_EQ((std::vector<uint32_t>{w1, w2, w3}), (std::vector<uint32_t>{40, 4, 1}));
    EXPECT_TRUE(g_sent.empty());

    ScriptedCalibration calibration;
    Morvane::SetTxCalibration(&calibration);
    facade->ComputeAtten(1400000000, -3.0, w1, w2, 2);
    EXPECT_EQ((std::vector<uint32_t>{w1, w2}), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(calibration.m_seen, (std::vector<uint32_t>{1400000000, uint32_t(-3), 2}));
    // Traces the unit change: 1300000000.0 goes in as Hz, reaches the calibration as 1300 MHz, and
    // the scripted one notes it multiplied by 1000, hence 1300000 below.
    facade->OnComputeAtten(1300000000.0, -4.0, 7, w1, w2, w3);
    EXPECT_EQ((std::vector<uint32_t>{w1, w2, w3}), (std::vector<uint32_t>{3, 4, 5}));
    // Vorna's calibration takes the frequency in MHz.
    EXPECT_EQ(calibration.m_seen, (std::vector<uint32_t>{1300000, uint32_t(-4), 7}));
    // The power correction is Yltra's alone.
    facade->GetPowerCorrection(1200000000, 250, 1, w1, 9);
    // On the default family 4 the correction is not asked for, so the word keeps the 3 from the
    // call before. The same call on family 1 further down turns it into 6.
    EXPECT_EQ(w1, 3u);
    m_board->Release();
    m_board = nullptr;
    m_queries.m_family = 1;
    facade = Make();
    facade->GetPowerCorrection(1200000000, 250, 1, w1, 9);
    EXPECT_EQ(w1, 6u);
    EXPECT_EQ(calibration.m_seen, (std::vector<uint32_t>{1200000000, 250, 9, 1}));
    Morvane::SetTxCalibration(nullptr);
}

TEST_F(Facade, DividerReferenceIsAskedOfTheTransmitController) {
    ExtIntf* facade = Make();
    // The recording controller answers 0, as a board whose controller has none.
    EXPECT_EQ(facade->GetDividerReference(), 0.0);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].destination, uint32_t(DEV_TX_TXCTRL));
    EXPECT_EQ(g_sent[0].event, 379u);
}

// Both reach the transmit outdoor unit, whose handlers act on the Tx
// reference, and 10MOn reports whether it got there.
TEST_F(Facade, TenMhzOnAndTxRefGoToTheTransmitOutdoorUnit) {
    Make();
    // The state the outdoor unit reads is the record's first word, off as
    // well as on, and the reply lands beside it.
    uint8_t bytes[sizeof(Args::TenMOn)] = {};
    static_assert(sizeof(Args::TenMOn) == 8);
    Args::TenMOn on{1};
    ASSERT_TRUE(Deliver(E_Event_10MOn, &on));
    std::memcpy(bytes, &on, sizeof bytes);
    EXPECT_EQ(on.m_on, 1u);
    // The reply byte lies at offset 4, directly behind the four-byte state. Checking the raw bytes
    // pins the layout that a sender of this record depends on.
    EXPECT_EQ(bytes[4], 1);
    Args::TenMOn off{0};
    ASSERT_TRUE(Deliver(E_Event_10MOn, &off));
    EXPECT_EQ(off.m_delivered, 1);
    EXPECT_EQ(g_sent, (std::vector<Sent>{{16, 384, 1}, {16, 384, 0}}));
    ASSERT_TRUE(Deliver(E_Event_SetODU_TxRef, nullptr));
    EXPECT_EQ(g_sent.back(), (Sent{16, 395, 0}));

    // Without a transmit outdoor unit the delivery fails and says so.
    BoardCtrl::SetDeviceCreator(DEV_TX_ODU, nullptr);
    m_board->Release();
    m_board = nullptr;
    Make();
    ASSERT_TRUE(m_board->DeviceExists(DEV_TX_ODU));  // a placeholder handles nothing
    // The delivered flag starts at 1 this time, so the 0 below proves that the handler clears it
    // when the outdoor unit does not take the event. The event itself still counts as handled.
    on = Args::TenMOn{1, 1};
    ASSERT_TRUE(Deliver(E_Event_10MOn, &on));
    EXPECT_EQ(on.m_delivered, 0);
}

// The fan and temperature answers come back in their own records: the fan
// asked about goes out in the first word, the flag, byte and float come back.
TEST_F(Facade, FanAndTemperatureAnswersInTheirRecords) {
    ExtIntf* ext = Make();
    g_reply = 1;
    EXPECT_TRUE(ext->GetFanGood(2));
    EXPECT_EQ(g_sent.back(), (Sent{DEV_COMMON_FAN, E_Event_GetFanGood, 2}));
    g_reply = 0;
    EXPECT_FALSE(ext->GetFanGood(0));
    g_reply = 0x105;  // only the byte is the answer
    EXPECT_EQ(ext->GetAllFanStatus(), 5);
    EXPECT_EQ(g_sent.back(), (Sent{DEV_COMMON_FAN, E_Event_GetAllFanStatus, 0}));
    // The count is read as a signed number, so a reply with all bits set comes back as -1.
    g_reply = 0xFFFFFFFF;
    EXPECT_EQ(ext->GetTotalFans(), -1);
    EXPECT_EQ(g_sent.back(), (Sent{DEV_COMMON_FAN, E_Event_GetTotalFans, 0}));
    g_reply = 45;
    EXPECT_FLOAT_EQ(ext->GetTemperature(), 45.5f);
    EXPECT_EQ(g_sent.back().destination, DEV_RX1_DIAG);
    EXPECT_EQ(g_sent.back().event, E_Event_GetTemperature);

    // Nobody answering: false, 0 and 0.0.
    for (uint32_t id : {DEV_COMMON_FAN, DEV_RX1_DIAG}) BoardCtrl::SetDeviceCreator(id, nullptr);
    // The new creators apply to the next board only. The reply is 1 there, so an answer of 0 or
    // false can't come from a recorder.
    m_board->Release();
    m_board = nullptr;
    ext = Make();
    g_reply = 1;
    EXPECT_FALSE(ext->GetFanGood(0));
    EXPECT_EQ(ext->GetAllFanStatus(), 0);
    EXPECT_EQ(ext->GetTotalFans(), 0);
    EXPECT_EQ(ext->GetTemperature(), 0.0f);
}

// Both CRC counters come back in the soft processor's own record, whose
// first word is CRC8.
TEST_F(Facade, CrcCountersInTheirRecord) {
    ExtIntf* ext = Make();
    g_reply = 7;
    // Both start at 1, so a 0 can't be a leftover: crc32 receives the zero that the facade's
    // record held before it was sent.
    uint32_t crc8 = 1;
    uint32_t crc32 = 1;
    ext->GetHsrlCrcErrCnt(crc8, crc32, false);
    EXPECT_EQ(g_sent.back(), (Sent{DEV_RX1_HESTRAL, E_Event_GetHsrlCrcErrCnt, 0}));
    EXPECT_EQ(crc8, 7u);  // the recorder answers the first word only
    EXPECT_EQ(crc32, 0u);
}

TEST_F(Facade, PointingOnTwiceAndOffWhileOff) {
    ExtIntf* ext = Make();
    g_reply = 1;  // PWM mode on, BUC DC on, and the timer manager's address
    // The first word of a pointer depends on its size and on the byte order, so the expected value
    // is computed the way the recorder reads it and not written as 1.
    const uint32_t manager = FirstWord(Args::TimerManager{reinterpret_cast<void*>(uintptr_t(1))});
    Args::Byte on{1};
    ASSERT_TRUE(Deliver(E_Event_SetPointing, &on));
    EXPECT_TRUE(ext->GetPointing());
    EXPECT_TRUE(m_board->DeviceExists(DEV_COMMON_ANTENNA));
    EXPECT_EQ(g_sleeps, std::vector<uint32_t>{500});
    // The order of switching to pointing: reference off, PWM mode and DC state asked, DC off,
    // transmit controller asked for the timer manager, that manager given to the new antenna
    // device 13, and its timer started. The DC state has to be read before it is switched off,
    // since ending the pointing restores it, and the manager must arrive before the timer starts.
    EXPECT_EQ(g_sent, (std::vector<Sent>{{16, 384, 0},
                                         {47, 19, 0},
                                         {16, 386, 0},
                                         {16, 385, 0},
                                         {31, 17, 0},
                                         {13, 16, manager},
                                         {13, 0xFFFF, 0}}));
    g_sent.clear();
    // Again: the first pointing ends (DC put back) before the second starts.
    ASSERT_TRUE(Deliver(E_Event_SetPointing, &on));
    ASSERT_GE(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0], (Sent{16, 385, 1}));
    EXPECT_EQ(g_sent[1], (Sent{16, 384, 0}));
    // Ticks go to the antenna pointer while pointing.
    g_sent.clear();
    ASSERT_TRUE(Deliver(E_Event_TimerTick, nullptr));
    EXPECT_EQ(g_sent, (std::vector<Sent>{{13, 406, 0}}));

    Args::Byte off{0};
    g_sent.clear();
    ASSERT_TRUE(Deliver(E_Event_SetPointing, &off));
    EXPECT_FALSE(ext->GetPointing());
    EXPECT_FALSE(m_board->DeviceExists(DEV_COMMON_ANTENNA));
    // Ending puts the DC back to 1 because it was found on at the start. The antenna device is
    // gone from the board by then, so the tick sent after the second off request finds nobody to
    // go to, yet is still reported as handled.
    EXPECT_EQ(g_sent, (std::vector<Sent>{{16, 385, 1}}));
    g_sent.clear();
    ASSERT_TRUE(Deliver(E_Event_SetPointing, &off));
    ASSERT_TRUE(Deliver(E_Event_TimerTick, nullptr));
    EXPECT_TRUE(g_sent.empty());
    Args::Byte state{9};
    ASSERT_TRUE(Deliver(E_Event_GetPointing, &state));
    EXPECT_EQ(state.m_value, 0);
}

// Band 1 begins at the limit itself: for the first part 1650000000 gives 1 and 1649999999 gives 0,
// and the model 133 parts in the second row switch at 1400000000 in the same way. The last two
// rows share a part number and differ in model, so the low frequency gets band 1 and the high one
// band 0.
TEST_F(Facade, SetFreqCalBandRulesWithoutCalibration) {
    struct {
        const char* part;
        int model;
        uint32_t frequency;
        uint8_t band;
    } cases[] = {
        {"1000-0039-01", 104, 1650000000u, 1}, {"1000-0039-01", 104, 1649999999u, 0},
        {"1000-0920-01", 133, 1400000000u, 1}, {"1000-0731-01", 133, 1399999999u, 0},
        {"1000-1111-01", 133, 950000000u, 1},  {"1000-1111-01", 129, 2000000000u, 0},
    };
    Make();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.part << " " << c.frequency);
        // Part and model are changed on a running board, which works because the facade asks the
        // queries when the event arrives and not when the board is built.
        m_queries.m_part = c.part;
        m_queries.m_model = c.model;
        Args::SetFreqCal record;
        record.m_frequency = c.frequency;
        // Preset outside both answers, so 0 and 1 are each seen to be written.
        record.m_band_select = 7;
        ASSERT_TRUE(Deliver(E_Event_SetFreqCal, &record));
        EXPECT_EQ(record.m_band_select, c.band);
    }
    // Family 4 sends the ALC DAC to the power device after asking the power.
    g_sent.clear();
    Args::SetFreqCal record;
    ASSERT_TRUE(Deliver(E_Event_SetFreqCal, &record));
    EXPECT_EQ(g_sent, (std::vector<Sent>{{31, 108, 0}, {24, 318, 0}}));
}

// IsTxInhibited is true for an inhibit bit or a mute request, while IsTxInhibitActive looks at the
// inhibit bits alone. The bit is therefore cleared before the mute request is made, to see each
// cause by itself.
TEST_F(Facade, InhibitQueriesReadBothSets) {
    ExtIntf* ext = Make();
    EXPECT_FALSE(ext->IsTxInhibited());
    uint32_t bit = TxInhibitAlloc("oob");
    TxInhibitSet(true, bit);
    EXPECT_TRUE(ext->IsTxInhibited());
    EXPECT_TRUE(ext->IsTxInhibitActive());
    TxInhibitSet(false, bit);
    ext->MuteRequests()->Mute(0x1);
    EXPECT_TRUE(ext->IsTxInhibited());
    EXPECT_FALSE(ext->IsTxInhibitActive());
}

// Each capability forwarder answers its own query: one query true at a time.
TEST_F(Facade, CapabilityForwardersAndOperationsThatDoNothing) {
    // Answers true to the query whose number it was given and false to the other three, so a
    // forwarder wired to the wrong query fails. The number -1 matches none, which the model check
    // below uses.
    class OneAnswer : public Morvane::Testing::FixedBoardQueries {
      public:
        OneAnswer(int which, int model) : FixedBoardQueries(4, model), m_which(which) {}
        bool IsTxKeyLineCapable() const override { return m_which == 0; }
        bool HasTxBandPassFilter() const override { return m_which == 1; }
        bool GetRxPwrDetectType() const override { return m_which == 2; }
        bool IsAlcSupported() const override { return m_which == 3; }
        int m_which;
    };
    ExtIntf* ext = Make();
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        // Lives for one round of the loop only, and the installed pointer goes with it. It has to
        // be replaced before the facade asks again, which the next round or the null set after the
        // loops does.
        OneAnswer answers(which, 133);
        Morvane::SetBoardQueries(&answers);
        EXPECT_EQ(ext->IsTxKeyLineCapable(), which == 0);
        EXPECT_EQ(ext->HasTxBandPassFilter(), which == 1);
        EXPECT_EQ(ext->GetRxPwrDetectMode(), which == 2);
        EXPECT_EQ(ext->IsAlcSupported(), which == 3);
    }
    struct {
        int model;
        bool answer;
    } models[] = {{133, true}, {134, false}, {135, false}, {136, true}};
    for (const auto& m : models) {
        OneAnswer answers(-1, m.model);
        Morvane::SetBoardQueries(&answers);
        EXPECT_EQ(ext->IsNotModel134Or135(), m.answer) << m.model;
    }
    Morvane::SetBoardQueries(nullptr);
    EXPECT_FALSE(ext->IsAlcSupported());
    EXPECT_FALSE(ext->IsNotModel134Or135());  // no board answers at all
    Morvane::SetBoardQueries(&m_queries);
    // On the default family 4 board these four leave no event behind, even with a value to set.
    ext->SetRefClockDac(5);
    ext->ClearInrouteInfo();
    ext->SetPowerOffsetSync(-3);
    ext->Nop();
    EXPECT_TRUE(g_sent.empty());
}

// Pins the set of receivers and their order. The manager is null here, and it is passed on like
// another one instead of ending the operation early.
TEST_F(Facade, TimerManagerGoesToEveryTimedDevice) {
    ExtIntf* ext = Make();
    ext->SetTimerManager(nullptr);
    std::vector<uint32_t> to;
    for (const Sent& sent : g_sent) {
        EXPECT_EQ(sent.event, E_Event_SetMgr);
        to.push_back(sent.destination);
    }
    EXPECT_EQ(to, (std::vector<uint32_t>{21, 36, 37, 47, 31, 11, 45}));
}

}  // namespace

namespace {

TEST_F(Facade, TwoPathSequences) {
    m_queries.m_family = 6;
    m_queries.m_demod2 = true;
    ExtIntf* ext = Make();
    g_reply = 1;  // the reply byte of ReloadDfoe reads true
    Options pushed;
    EXPECT_TRUE(ext->ReloadDfoe(&pushed));
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].destination, 47u);
    EXPECT_EQ(g_sent[1].destination, 63u);
    // Both paths read the caller's options.
    EXPECT_EQ(g_dfoe_options, (std::vector<Options*>{&pushed, &pushed}));
    g_sent.clear();
    // These two checks start with the second path, 63 before 47, whereas ReloadDfoe above begins
    // with 47. Each check finishes both paths before the next one starts, because the replies are
    // true.
    EXPECT_TRUE(ext->CheckAcqStatus());
    EXPECT_TRUE(ext->CheckTSFifoStatus());
    EXPECT_EQ(g_sent, (std::vector<Sent>{{63, 43, 0}, {47, 43, 0}, {63, 44, 0}, {47, 44, 0}}));
    g_sent.clear();
    g_reply = 0;  // false from the first path ends the sequence
    EXPECT_FALSE(ext->ReloadDfoe(&pushed));
    EXPECT_EQ(g_sent.size(), 1u);
}

// Keeps the power-level record and answers the local offset as the
// nominal frequency's thousandth, negated.
class MultiFieldRecords : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        if (event == E_Event_SetPwrLvl && m_id == DEV_TX_TXCTRL) {
            s_power = *static_cast<Args::SetPwrLvl*>(argument);
            return true;
        }
        if (event == E_Event_ScpcCalculteLocalOff && m_id == DEV_TX_LFO) {
            auto* record = static_cast<Args::LocalOffset*>(argument);
            // Dividing first keeps the value inside int32_t: 1450000000 becomes 1450000 and then
            // -1450000, which also shows that the sign survives the way back.
            record->m_offset = -static_cast<int32_t>(record->m_nominal / 1000);
            return true;
        }
        return false;
    }
    // Static because the board creates the device and the test never holds it. It keeps the last
    // record, so it is compared after each call.
    static inline Args::SetPwrLvl s_power;
};

TEST_F(Facade, MultiFieldRecordsCarryEveryField) {
    auto make = [](BoardCtrl* owner, uint32_t id, uint32_t family) -> Morvane::Device* {
        return new MultiFieldRecords(owner, id, family);
    };
    // Replaces two of the recorders that SetUp installed, which has to happen before Make. Both
    // ids share one class, which tells them apart by m_id.
    BoardCtrl::SetDeviceCreator(DEV_TX_TXCTRL, make);
    BoardCtrl::SetDeviceCreator(DEV_TX_LFO, make);
    m_queries.m_family = 6;
    m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_scpc");
    ExtIntf* ext = Make();
    ASSERT_TRUE(m_board->DeviceExists(DEV_TX_LFO));
    EXPECT_TRUE(ext->SetPwrLvl(-12.5, true));
    EXPECT_EQ(MultiFieldRecords::s_power.m_power, -12.5);
    EXPECT_EQ(MultiFieldRecords::s_power.m_apply, 1);
    EXPECT_TRUE(ext->SetPwrLvl(3.25, false));
    EXPECT_EQ(MultiFieldRecords::s_power.m_power, 3.25);
    EXPECT_EQ(MultiFieldRecords::s_power.m_apply, 0);
    EXPECT_EQ(ext->ScpcCalculteLocalOff(1450000000u), -1450000);
    // Unhandled, the reply field keeps its 0.
    BoardCtrl::SetDeviceCreator(DEV_TX_LFO, nullptr);
    m_board->Release();
    ext = Make();
    EXPECT_EQ(ext->ScpcCalculteLocalOff(1450000000u), 0);
}

// Answers E_Event_GetPwrLvl with a double that needs more than 16 bits.
class PowerLevel : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        if (event != E_Event_GetPwrLvl) return false;
        // The sum is 131071, or 0x1FFFF. Its low 16 bits are 0xFFFF, which read as a signed number
        // is the -1 the test expects.
        static_cast<Args::Power*>(argument)->m_value = 65536.0 + 65535.0;
        return true;
    }
};

TEST_F(Facade, PowerLevelKeepsItsLow16BitsSigned) {
    BoardCtrl::SetDeviceCreator(
        DEV_TX_TXCTRL, [](BoardCtrl* owner, uint32_t id, uint32_t family) -> Morvane::Device* {
            return new PowerLevel(owner, id, family);
        });
    ExtIntf* ext = Make();
    EXPECT_EQ(ext->GetPwrLvl(), -1);
}

// Walks a device through its start without a board. Until Create has run, each step refuses, even
// a query the facade would answer. Create accepts null options, but Reload and RegisterCommands
// still fail afterwards, while registering events and answering GetPointing work; the preset 5
// shows that the 0 is written.
TEST(ExtDevice, WithoutOptionsOrFacade) {
    Morvane::ExtDevice device(nullptr, DEV_COMMON_EXT, 4);
    EXPECT_FALSE(device.Configure());
    EXPECT_FALSE(device.RegisterEvents());
    EXPECT_FALSE(device.HandleEvent(E_Event_GetPointing, nullptr));
    EXPECT_FALSE(device.ActivateTimer());
    ASSERT_TRUE(device.Create(nullptr));
    EXPECT_FALSE(device.Reload(nullptr));  // options stored as null
    EXPECT_FALSE(device.RegisterCommands());
    EXPECT_TRUE(device.RegisterEvents());
    Args::Byte state{5};
    EXPECT_TRUE(device.HandleEvent(E_Event_GetPointing, &state));
    EXPECT_EQ(state.m_value, 0);
}

// Returns the inherited directory unchanged, so the test sees the base class's own default.
class BareTable : public Morvane::ProcIntf {
  public:
    const char* GetProcDir() const override { return m_proc_dir; }
};

TEST(ProcIntf, DefaultsToTheFpgaDirectory) {
    BareTable table;
    EXPECT_EQ(table.Id(), 0u);
    EXPECT_STREQ(table.GetProcDir(), "/proc/fpga/");
}

}  // namespace

namespace {

// Registers the transmit switch-off code, so that the facade's plain
// declaration finds its handler.
class TxOffRegistrar : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    // The registration is what matters here; the handler merely accepts whatever arrives. Without
    // an entry in the registry the facade's declaration for this code would have nothing to attach
    // to, as the switch-on code at the end of the test shows.
    bool RegisterEvents() override { return m_owner->RegisterEvent(E_Event_TxOff, m_id); }
    bool HandleEvent(uint32_t, void*) override { return true; }
};

TEST_F(Facade, DeclaresItselfTheSenderOfWhatItSends) {
    BoardCtrl::SetDeviceCreator(
        DEV_TX_TXCTRL, [](BoardCtrl* owner, uint32_t id, uint32_t family) -> Morvane::Device* {
            return new TxOffRegistrar(owner, id, family);
        });
    Make();
    EventMgr* registry = m_board->GetEventMgr();
    ASSERT_NE(registry, nullptr);
    struct Pair {
        uint32_t code;
        uint32_t handler;
    };
    // Check takes the code, the device that handles it and the device that sends it, so each pair
    // asks whether the facade is on record as the sender. GetMgr appears with two handlers because
    // a declaration is made per handler and not per code.
    for (Pair pair :
         {Pair{E_Event_TxOff, DEV_TX_TXCTRL}, Pair{E_Event_GetMgr, DEV_RX1_HESTRAL},
          Pair{E_Event_GetMgr, DEV_TX_TXCTRL}, Pair{E_Event_SetMgr, DEV_COMMON_FAN},
          Pair{E_Event_RxIsOn, DEV_TX_TXCTRL}, Pair{E_Event_SetActiveKeyId, DEV_TX_CRYPT},
          Pair{E_Event_GetNcrRefClkDAC, DEV_RX1_RXCTRL}}) {
        EXPECT_TRUE(registry->Check(pair.code, pair.handler, DEV_COMMON_EXT)) << pair.code;
    }
    // Nobody registered the switch-on code: nothing to declare it to.
    EXPECT_FALSE(registry->Check(E_Event_TxOn, DEV_TX_TXCTRL, DEV_COMMON_EXT));
}

}  // namespace

namespace {

// A receive control that answers the SNR estimates in their own record and
// notes the averages it is given.
std::vector<int32_t> g_averages;
// The raw word of the first estimate includes the device's id: 0x01230045 + 47 gives 0x01230074,
// so the answer also proves which device gave it. Averages are kept signed, to catch a negative
// one that was passed on as a large positive number.
class SnrReceiveControl : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        if (argument == nullptr) return true;
        if (event == E_Event_GetRawSnr)
            *static_cast<Args::RawSnr*>(argument) = {7.25f, 0, 0x01230045u + m_id};
        else if (event == E_Event_GetRawSnr2)
            *static_cast<Args::RawSnr*>(argument) = {-3.5f, 0, 0x00060007u};
        else if (event == E_Event_UpdateAveSNR || event == E_Event_MonitorACM)
            g_averages.push_back(static_cast<Args::AverageSnr*>(argument)->m_value);
        return true;
    }
};

Morvane::Device* MakeSnrReceiveControl(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new SnrReceiveControl(owner, id, family);
}

}  // namespace

TEST_F(Facade, SnrEstimatesCarryTheFloatAndTheRawWordAndAveragesTheirSign) {
    g_averages.clear();
    BoardCtrl::SetDeviceCreator(DEV_RX1_RXCTRL, &MakeSnrReceiveControl);
    ExtIntf* ext = Make();  // no second demodulator
    uint32_t raw = 0;
    EXPECT_EQ(ext->GetRawSnr(raw, false), 7.25f);
    EXPECT_EQ(raw, 0x01230045u + DEV_RX1_RXCTRL);
    EXPECT_EQ(ext->GetRawSnr2(raw, false), -3.5f);
    EXPECT_EQ(raw, 0x00060007u);
    EXPECT_TRUE(ext->UpdateAveSNR(-1234, false));
    EXPECT_TRUE(ext->MonitorACM(1500, false));
    EXPECT_EQ(g_averages, (std::vector<int32_t>{-1234, 1500}));

    // Starts from 99, because for a missing path the facade has to set the raw word to 0 as well
    // as answer 0.0. The average sent to that path must not reach the list, which stays at two
    // entries.
    raw = 99;
    EXPECT_EQ(ext->GetRawSnr(raw, true), 0.0f);
    EXPECT_EQ(raw, 0u);
    EXPECT_FALSE(ext->UpdateAveSNR(5, true));
    EXPECT_EQ(g_averages.size(), 2u);
}

namespace {

// A transmit chain whose carrier group notes each call as text and answers
// what the test sets.
class RecordingChain : public Morvane::TxChain {
  public:
    RecordingChain() { Morvane::SetTxChain(this); }
    ~RecordingChain() override { Morvane::SetTxChain(nullptr); }
    double ComputeRxPower(uint32_t, uint32_t) override { return 0; }
    void SetLfoCorrection(int32_t drift) override { Note("drift " + std::to_string(drift)); }
    bool ReloadPowerCompensation(Options* options) override {
        // The value is read from the options passed in, so the noted text tells which options
        // object arrived. A dash stands for null options or a missing setting.
        const char* alpha =
            options ? options->GetValue("REMOTE_DEFINITION", "ucp_power_compensation_alpha")
                    : nullptr;
        Note(std::string("compensation ") + (alpha ? alpha : "-"));
        return true;
    }
    void SetFrequencyOffset(int32_t hz) override { Note("offset " + std::to_string(hz)); }
    bool ApplyUcpCorrection(float power, int32_t hz, uint32_t fsd, uint16_t id) override {
        Note(Morvane::Testing::Format("ucp %.1f %d %u %u", double(power), int(hz), unsigned(fsd),
                                      unsigned(id)));
        return true;
    }
    bool UpdateInrouteCarrier(uint32_t id, float power, int32_t hz, uint32_t timing) override {
        Note(Morvane::Testing::Format("inroute %u %.1f %d %u", unsigned(id), double(power), int(hz),
                                      unsigned(timing)));
        return true;
    }
    bool SetTxReferencePower(float dbm) override {
        Note(Morvane::Testing::Format("reference %.2f", double(dbm)));
        return true;
    }
    bool GetCurrentBandCode(uint8_t& code) override {
        code = 12;
        return true;
    }
    bool IsTxMutedForFll() override { return true; }
    // The correction travels as an unsigned word; the facade has to hand it out as the signed
    // -1199.
    uint32_t GetLocalFreqCorrection() override { return uint32_t(-1199); }
    uint16_t GetLfoCorrectionAlgo() override { return 2; }
    void Note(const std::string& call) { m_calls.push_back(call); }
    std::vector<std::string> m_calls;
};

}  // namespace

// Without a chain the drift event is still handled, while methods that return a value answer false
// or 0. With one, the same calls reach it directly and no device receives an event, since this
// board has no SCPC return.
TEST_F(Facade, CarrierGroupOperationsWithoutAndWithTheTransmitChain) {
    ExtIntf* facade = Make();
    Args::SignedWord drift{-120};
    EXPECT_TRUE(Deliver(E_Event_DualClkDriftPPB, &drift));
    facade->SetFrequencyOffset(5);
    EXPECT_FALSE(facade->ApplyUcpCorrection(15, 100, 7, 3));
    EXPECT_FALSE(facade->UpdateInrouteCarrier(-500, -15, 9, 4));
    EXPECT_FALSE(facade->SetTxReferencePower(2.5f));
    EXPECT_EQ(facade->GetCurrentBandCode(), 0);
    EXPECT_FALSE(facade->IsCarrierTxMuted());
    EXPECT_EQ(facade->ScpcGetLocalFreqCrr(), 0);
    EXPECT_EQ(facade->GetLFOAlgo(), 0);
    EXPECT_TRUE(g_sent.empty());

    RecordingChain chain;
    EXPECT_TRUE(Deliver(E_Event_DualClkDriftPPB, &drift));
    facade->SetFrequencyOffset(5);
    EXPECT_TRUE(facade->ApplyUcpCorrection(15, 100, 7, 3));
    // The facade's order (offset, power, timing, id) becomes the group's.
    EXPECT_TRUE(facade->UpdateInrouteCarrier(-500, -15, 9, 4));
    EXPECT_TRUE(facade->SetTxReferencePower(2.5f));
    EXPECT_EQ(chain.m_calls,
              (std::vector<std::string>{"drift -120", "offset 5", "ucp 15.0 100 7 3",
                                        "inroute 4 -15.0 -500 9", "reference 2.50"}));
    EXPECT_EQ(facade->GetCurrentBandCode(), 12);
    EXPECT_TRUE(facade->IsCarrierTxMuted());
    EXPECT_EQ(facade->ScpcGetLocalFreqCrr(), -1199);
    EXPECT_EQ(facade->GetLFOAlgo(), 2);
    EXPECT_TRUE(g_sent.empty());
}

// The installed chain would answer true, -1199 and 2. The first two results differ from that; the
// algorithm is 2 either way, so there the log of events is what shows that the local offset device
// was asked.
TEST_F(Facade, OnAnScpcReturnTheLocalOffsetDeviceAnswers) {
    m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_scpc");
    ExtIntf* facade = Make();
    RecordingChain chain;
    g_reply = 0x10002;
    EXPECT_FALSE(facade->IsCarrierTxMuted());
    EXPECT_EQ(facade->ScpcGetLocalFreqCrr(), 0x10002);
    EXPECT_EQ(facade->GetLFOAlgo(), 2);  // the reply's low 16 bits
    EXPECT_EQ(g_sent, (std::vector<Sent>{{DEV_TX_LFO, 304, 0}, {DEV_TX_LFO, 305, 0}}));
    EXPECT_TRUE(chain.m_calls.empty());
}

// The options handed over, not the facade's own: the hub's value reaches
// the carrier group, then the receiver.
TEST_F(Facade, ReloadDfoeTellsTheCarrierGroupFirst) {
    // The facade's own options hold 0.5 and the pushed ones 0.75, so the noted text shows which of
    // the two was read.
    m_options.SetValue("REMOTE_DEFINITION", "ucp_power_compensation_alpha", "0.5");
    ExtIntf* facade = Make();
    RecordingChain chain;
    Options pushed;
    pushed.SetValue("REMOTE_DEFINITION", "ucp_power_compensation_alpha", "0.75");
    g_reply = 1;
    EXPECT_TRUE(facade->ReloadDfoe(&pushed));
    EXPECT_EQ(chain.m_calls, (std::vector<std::string>{"compensation 0.75"}));
    ASSERT_FALSE(g_sent.empty());
    EXPECT_EQ(g_sent[0].event, uint32_t(E_Event_ReloadDfoe));
    EXPECT_EQ(g_dfoe_options, (std::vector<Options*>{&pushed}));
    // Even when the receiver refuses; none at all reaches both as none.
    g_reply = 0;
    EXPECT_FALSE(facade->ReloadDfoe(nullptr));
    EXPECT_EQ(chain.m_calls, (std::vector<std::string>{"compensation 0.75", "compensation -"}));
    EXPECT_EQ(g_dfoe_options, (std::vector<Options*>{&pushed, nullptr}));
}

namespace {

// Adds the carrier group's calls to the scripted calibration, again with a different constant per
// output. The offset functions take q before i while the facade's caller passes i before q;
// answering i as 1 and q as 2 exposes a mix-up.
class CarrierGroupCalibration : public ScriptedCalibration {
  public:
    void SetMaxPower(double max, double pending) override { m_max = {max, pending}; }
    void GetBandIQOffset(uint32_t frequency, int32_t& q, int32_t& i, uint8_t band) override {
        m_seen = {frequency, band};
        i = 1;
        q = 2;
    }
    void GetIQOffset(uint32_t frequency, int16_t& q, int16_t& i) override {
        m_seen = {frequency};
        i = 1;
        q = 2;
    }
    // Leaves m_seen alone, so after the facade's combined call it still shows the arguments of the
    // offset lookup.
    void GetPhaseGain(uint32_t, int32_t& phase, int32_t& gain) override {
        phase = 3;
        gain = 4;
    }
    float GetPowerAtFrequency(uint32_t frequency, uint32_t band) override {
        m_seen = {frequency, band};
        return 2.5f;
    }
    void GetSettingsAtFrequency(uint32_t frequency, uint32_t band, int32_t& upper,
                                int32_t& lower) override {
        m_seen = {frequency, band};
        upper = 700;
        lower = -300;
    }
    int32_t GetAlcdac(uint32_t frequency, int32_t power, uint32_t band) override {
        m_seen = {frequency, uint32_t(power), band};
        return 99;
    }
    std::vector<double> m_max;
};

}  // namespace

// Family 1 has the whole set of calls. Family 4 gets the burst parameters, looked up by frequency
// alone, but 0 or untouched outputs from the other lookups. Family 2 is unknown to the burst
// lookup, which then writes a trace line and asks nothing. The maximum power is passed on in each
// of the three.
TEST_F(Facade, CarrierGroupCalibrationCallsPerFamily) {
    for (int family : {1, 4, 2}) {
        SCOPED_TRACE(family);
        m_queries.m_family = family;
        ExtIntf* facade = Make();
        uint16_t i = 9, q = 9, phase = 9, gain = 9;
        int32_t upper = 9, lower = 9;
        // Without a calibration: 0 and the outputs untouched.
        EXPECT_EQ(facade->GetPowerAtFrequency(1200000000, 1), 0.0f);
        facade->GetSettingsAtFrequency(1200000000, 1, upper, lower);
        EXPECT_EQ(facade->GetAlcdac(1200000000, -2000, 1), 0u);
        facade->OnSetMaxPower(7.0f, 15.0f);
        {
            TraceCapture trace;
            facade->GetBurstCalibrationParams(1200000000, 1, i, q, phase, gain);
            // The platform is judged before the calibration is missed: none is installed yet, and
            // still the line appears for family 2 and for no other.
            EXPECT_EQ(trace.Has(0, "ExtIntf::GetBurstCalibrationParams: Platform Unknown \n"),
                      family == 2);
        }
        EXPECT_EQ((std::vector<int32_t>{i, q, phase, gain, upper, lower}),
                  (std::vector<int32_t>{9, 9, 9, 9, 9, 9}));

        CarrierGroupCalibration calibration;
        Morvane::SetTxCalibration(&calibration);
        const bool yltra = family == 1;
        EXPECT_EQ(facade->GetPowerAtFrequency(1200000000, 1), yltra ? 2.5f : 0.0f);
        facade->GetSettingsAtFrequency(1200000000, 1, upper, lower);
        EXPECT_EQ((std::vector<int32_t>{upper, lower}),
                  yltra ? (std::vector<int32_t>{700, -300}) : (std::vector<int32_t>{9, 9}));
        EXPECT_EQ(facade->GetAlcdac(1200000000, -2000, 1), yltra ? 99u : 0u);
        // Earlier calls on family 1 left their arguments here. Cleared, the list shows whether the
        // burst lookup itself asked the calibration.
        calibration.m_seen.clear();
        facade->GetBurstCalibrationParams(1300000000, 1, i, q, phase, gain);
        if (family == 2) {
            EXPECT_TRUE(calibration.m_seen.empty());
        } else {
            // Yltra's offsets are looked up by band.
            EXPECT_EQ(calibration.m_seen, yltra ? (std::vector<uint32_t>{1300000000, 1})
                                                : (std::vector<uint32_t>{1300000000}));
            EXPECT_EQ((std::vector<int32_t>{i, q, phase, gain}),
                      (std::vector<int32_t>{1, 2, 3, 4}));
        }
        // The carrier group's pair, and the transmit controllers' record.
        facade->OnSetMaxPower(7.0f, 15.0f);
        EXPECT_EQ(calibration.m_max, (std::vector<double>{7.0, 15.0}));
        // Both event codes carry the same record and end in the same calibration call as
        // OnSetMaxPower. The maximum differs each time (7.0, 5.5, 4.5), so a call that did not
        // arrive would leave the older pair visible.
        Args::SetMaxPower record;
        record.m_max_power = 5.5;
        record.m_pending_ucp_offset = 0;
        EXPECT_TRUE(Deliver(E_Event_SetMaxPower, &record));
        EXPECT_EQ(calibration.m_max, (std::vector<double>{5.5, 0.0}));
        record.m_max_power = 4.5;
        EXPECT_TRUE(Deliver(E_Event_SetCalMaxPower, &record));
        EXPECT_EQ(calibration.m_max, (std::vector<double>{4.5, 0.0}));
        // The calibration is local to this round, and the next family starts by checking the
        // behaviour without one, so it has to be uninstalled here.
        Morvane::SetTxCalibration(nullptr);
        m_board->Release();
        m_board = nullptr;
    }
}

TEST_F(Facade, FrameStartDelayAndTemperatureLimitsNeedTheModemController) {
    ExtIntf* facade = Make();
    // This board controller has no modem controller above it.
    EXPECT_EQ(facade->ComputeFsd(Morvane::Position{}), -1);
    // Four different values, so that the check afterwards shows that none of the outputs was
    // written or exchanged.
    float low = 1, high = 2, low_margin = 3, high_margin = 4;
    facade->GetTemperatureLimits(low, high, low_margin, high_margin);
    EXPECT_EQ((std::vector<float>{low, high, low_margin, high_margin}),
              (std::vector<float>{1, 2, 3, 4}));
    EXPECT_TRUE(g_sent.empty());
}
