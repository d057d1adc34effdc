/*
 * Keeps the board's TRANSEC controllers in step with the key rolls held in memory. A command
 * enters through an Apply method, which lets the base class change the roll and then calls the
 * matching Update method. That method loads key bytes with WriteRollToTransec first and sets ids
 * and valid flags afterwards. ACC keys also go to an encrypted file, which LoadAccKey feeds back
 * through ApplyAcc. The controller pointers are set from outside and may be null, and the file can
 * be used only after Init has created m_checkpoint.
 */
#include "stack/services/keyroll_mgr.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "crypto/key_roll.h"
#include "crypto/transec_ctrl.h"
#include "foundation/core/sys_path.h"
#include "foundation/loop/callback.h"
#include "mgmt/console_command.h"
#include "mgmt/console_commands.h"
#include "mgmt/console_session.h"

namespace Morvane {

namespace {

// Serves both as the name of the zeroize entry and as the name shown in the console's debug
// messages.
constexpr const char kName[] = "TalvorKeyrollMgr";
constexpr uint32_t kEncryptionType = 507;
constexpr uint32_t kKeyLength = 32;
constexpr uint32_t kCommandAccess = 4;
constexpr const char kCommandHelp[] = "keyroll manager command";
constexpr const char kUsage[] = "Usage: debug [on|off|level] | key | reset";
// Appended to kUsage only while m_transec_ready is set, because the ACC words are not accepted
// before that.
constexpr const char kAccUsage[] = "|setACCKey";
// Carries its own newline; kUsage gets one from the format string, so that kAccUsage can follow it
// on the same line.
constexpr const char kDebugUsage[] = "Usage: debug [on|off|level]\n";
constexpr int kDebugOnLevel = 3;

// Also heads the Rx 2 failure message, since the second receiver is fed from UpdateTxKey.
constexpr const char kTxPrefix[] = "TalvorKeyrollMgr::UpdateTxKey --";
constexpr const char kRxPrefix[] = "TalvorKeyrollMgr::UpdateRxKey --";
constexpr const char kIVPrefix[] = "TalvorKeyrollMgr::UpdateIVKey --";
constexpr const char kAccPrefix[] = "TalvorKeyrollMgr::UpdateAccKey -";

// A null roll reads as invalid. The index is not range-checked, so callers keep it between 0 and
// KeyRoll::kSlots - 1.
bool ValidAt(const KeyRoll* roll, int index) { return roll && roll->m_slots[index].m_valid; }

}  // namespace

// The names go into error texts and level 4 traces, so a changed name changes messages that the
// tests compare word for word.
const char* TalvorKeyrollMgr::KindName(Kind kind) {
    switch (kind) {
        case Kind::kTx:
            return "Tx";
        case Kind::kRx1:
            return "Rx 1";
        case Kind::kRx2:
            return "Rx 2";
        case Kind::kAcc:
            return "Acc";
    }
    // Reached only by a value outside the enumerators.
    return "Invalid Key Type";
}

// The zeroize entry is bound to this object from construction on, so it can fire before Init has
// run. Zeroize therefore has to cope with missing controllers and a missing checkpoint.
TalvorKeyrollMgr::TalvorKeyrollMgr()
    : m_zeroize(kName, MakeCallback(this, &TalvorKeyrollMgr::Zeroize)) {}

// The console must not call into a manager that is gone.
TalvorKeyrollMgr::~TalvorKeyrollMgr() { ConsoleRemoveCommands(this); }

bool TalvorKeyrollMgr::Init(const char* name, uint32_t device_id) {
    if (m_fail) return false;
    // Registered before the key and the rolls exist, so the command stays in place when a later
    // step fails, until the destructor removes it. That is why the console paths test for missing
    // rolls and a missing checkpoint.
    ConsoleRegisterCommand(kCommandAccess, &TalvorKeyrollMgr::HandleCommand, this, name,
                           kCommandHelp, false);
    // Kept for the ACC key entry, where AccKeyPrompt and EnterAccKey both take it.
    m_device_id = device_id;
    Morvane::string error;
    if (!GenerateAesKey(&m_cipher, &error, device_id)) {
        TracePrintf("GenerateAesKey failed in TalvorKeyrollMgr::Init: %s\n", error.c_str());
        return false;
    }
    // The storage is given the address of m_cipher, so the key is derived first. m_cipher is
    // declared before m_checkpoint and is therefore destroyed after it.
    m_checkpoint =
        std::make_unique<SecureStorage>(&m_cipher, SysPath(kKeyrollCheckpointFile).c_str());
    if (!MemoryKeyrollMgr::Init(kEncryptionType, kKeyLength, &error, nullptr)) {
        TracePrintf("MemoryKeyrollMgr::Init() failed in TalvorKeyrollMgr::Init: %s\n",
                    error.c_str());
        return false;
    }
    return true;
}

// ---- Roll writes ----

bool TalvorKeyrollMgr::WriteRollToTransec(Kind kind, Morvane::string* error) {
    // Picks the roll and the controller by kind, checks the active slot, then writes up to two
    // slots. It loads key bytes only; active ids and valid flags are left to the Update methods. A
    // failure on the second slot leaves the first one written: with 1 active and slot 2 invalid, a
    // Tx write loads key 1 and then returns false.
    KeyRoll* roll = nullptr;
    TransecCtrl* ctrl = nullptr;
    switch (kind) {
        case Kind::kTx:
            roll = GetTxKeyRoll();
            ctrl = m_tx_ctrl;
            break;
        case Kind::kRx1:
            roll = GetRxKeyRoll();
            ctrl = m_rx1_ctrl;
            break;
        case Kind::kRx2:
            // Tested here so that the message names RX2; a missing Tx or Rx 1 controller is
            // noticed only in the loop, once there is a key to write.
            if (!m_rx2_ctrl) {
                *error = "No transec_ctrl for RX2";
                return false;
            }
            // The second receiver has no roll of its own and takes the transmit roll's keys.
            roll = GetTxKeyRoll();
            ctrl = m_rx2_ctrl;
            break;
        case Kind::kAcc:
            // ctrl stays null for this kind: an ACC key goes to two controllers, which the loop
            // addresses directly.
            roll = GetAccKeyRoll();
            break;
    }
    if (!roll) {
        *error = "KeyRoll is NULL";
        return false;
    }
    const int active = roll->m_activeIndex;
    // No active key means nothing to write. It counts as success, so that the callers go on and
    // clear the flags in the controllers.
    if (active == -1) return true;
    // Protects the array access below: with four slots, an active index of 5 ends here.
    if (active < 0 || active >= KeyRoll::kSlots) {
        *error = Morvane::string::Format("Invalid active key index %d", active);
        return false;
    }
    if (!roll->m_slots[active].m_valid) {
        *error = "active key is invalid";
        return false;
    }
    // The active key and the one that follows it, so a roll-over finds its key in place.
    for (int step = 0; step < 2; ++step) {
        // Wraps at the end of the roll: with 3 active, the second step gives (3 + 1) % 4 = 0.
        const int index = (active + step) % KeyRoll::kSlots;
        const KeyRoll::Slot& slot = roll->m_slots[index];
        if (!slot.m_valid) {
            // Only the second step can get here, because the active slot was checked above. An ACC
            // roll may hold a single key; the other kinds need the following one as well.
            if (kind == Kind::kAcc) break;
            *error = Morvane::string::Format("key %d is invalid", index);
            return false;
        }
        Morvane::string why;
        // Turns true only when the last controller call needed for this slot has succeeded.
        bool written = false;
        if (kind != Kind::kAcc) {
            if (!ctrl) {
                why = "transec_ctrl is null";
            } else if (!(written = ctrl->SetKey(index, slot.m_key))) {
                why = ctrl->ErrorText();
            }
        } else if (m_rx1_ctrl) {
            // Receive 1 comes first, then transmit, and the slot counts as written only if both
            // accept it. When transmit refuses, the receiver already holds the new key.
            if (!m_rx1_ctrl->SetAccKey(index, slot.m_key)) {
                why = Morvane::string::Format("RX ACC: %s", m_rx1_ctrl->ErrorText());
            } else if (!m_tx_ctrl) {
                why = "TX ACC: transec_ctrl is null";
            } else if (!(written = m_tx_ctrl->SetAccKey(index, slot.m_key))) {
                why = Morvane::string::Format("TX ACC: %s", m_tx_ctrl->ErrorText());
            }
        }
        if (!written) {
            *error = Morvane::string::Format("Fail to write %s key %d to firmware: %s",
                                             KindName(kind), index, why.c_str());
            return false;
        }
        m_trace.PrintfLevel(4, "%s key index %d\n", KindName(kind), index);
    }
    return true;
}

// Loads the keys, selects the active slot, then marks it valid, so the controller is not pointed
// at a slot whose key has yet to arrive. The second receiver follows last; if its part fails, the
// method returns false with the transmit side already switched over.
bool TalvorKeyrollMgr::UpdateTxKey() {
    Morvane::string error;
    if (!WriteRollToTransec(Kind::kTx, &error)) {
        m_trace.PrintfLevel(1, "%s Fail to set Tx key: %s\n", kTxPrefix, error.c_str());
        // After a failed write the two slots may hold a mix of new and old keys, so the active key
        // is marked invalid.
        if (m_tx_ctrl) m_tx_ctrl->SetActiveKeyValid(false);
        return false;
    }
    const KeyRoll* roll = GetTxKeyRoll();
    // Here the index is either -1 or a slot whose key has just been loaded.
    const int active = roll ? roll->m_activeIndex : -1;
    if (active >= 0) {
        if (!m_tx_ctrl || !m_tx_ctrl->SetActiveKeyId(active)) {
            m_trace.PrintfLevel(1, "%s Fail to set Tx key id %d\n", kTxPrefix, active);
            if (m_tx_ctrl) m_tx_ctrl->SetActiveKeyValid(false);
            return false;
        }
        if (!m_tx_ctrl->SetActiveKeyValid(true)) {
            m_trace.PrintfLevel(1, "%s Fail to set Tx key valid\n", kTxPrefix);
            return false;
        }
    } else if (m_tx_ctrl) {
        // Without an active key the update still succeeds, and so it does when no transmit
        // controller is attached.
        m_tx_ctrl->SetActiveKeyValid(false);
    }
    if (m_rx2_ctrl) {
        if (!WriteRollToTransec(Kind::kRx2, &error)) {
            m_trace.PrintfLevel(1, "%s Fail to apply Rx2 key: %s\n", kTxPrefix, error.c_str());
            return false;
        }
        // Flags go out for all slots, the invalid ones too, so a key dropped from the roll stops
        // counting as valid in the controller. Slots 3 and 0 valid gives 1, 0, 0, 1.
        for (int i = 0; i < KeyRoll::kSlots; ++i) m_rx2_ctrl->SetKeyIdValid(i, ValidAt(roll, i));
    }
    TraceLevelPrintf(4, "%s update succeed\n", kTxPrefix);
    return true;
}

// Unlike the transmit side, the receiver gets no active id, just a valid flag for each slot.
bool TalvorKeyrollMgr::UpdateRxKey() {
    Morvane::string error;
    if (!WriteRollToTransec(Kind::kRx1, &error)) {
        m_trace.PrintfLevel(1, "%s Fail to apply Rx1 key: %s\n", kRxPrefix, error.c_str());
        return false;
    }
    const KeyRoll* roll = GetRxKeyRoll();
    // With no active key the write succeeds without looking at the controller, so m_rx1_ctrl can
    // still be null here.
    if (roll && m_rx1_ctrl) {
        for (int i = 0; i < KeyRoll::kSlots; ++i) m_rx1_ctrl->SetKeyIdValid(i, ValidAt(roll, i));
    }
    m_trace.PrintfLevel(4, "%s update succeed\n", kRxPrefix);
    return true;
}

// Loads the transmit roll's keys and then sets their IV flags. The active id and its valid flag
// are not touched here; UpdateTxKey sets those.
bool TalvorKeyrollMgr::UpdateIVKey() {
    Morvane::string error;
    if (!WriteRollToTransec(Kind::kTx, &error)) {
        m_trace.PrintfLevel(1, "%s Fail to set IV key: %s\n", kIVPrefix, error.c_str());
        return false;
    }
    const KeyRoll* roll = GetTxKeyRoll();
    if (roll && m_tx_ctrl) {
        // The results are not looked at, so a refused flag does not fail the update.
        for (int i = 0; i < KeyRoll::kSlots; ++i) m_tx_ctrl->SetIVKeyIdValid(i, ValidAt(roll, i));
    }
    m_trace.PrintfLevel(4, "%s update succeed\n", kIVPrefix);
    return true;
}

bool TalvorKeyrollMgr::UpdateAccKey() {
    // Both are required up front because each ACC key goes to both; the calls further down rely on
    // this and do not test the pointers again.
    if (!m_tx_ctrl || !m_rx1_ctrl) {
        TracePrintf("transec control is not ready\n");
        return false;
    }
    Morvane::string error;
    if (!WriteRollToTransec(Kind::kAcc, &error)) {
        TraceLevelPrintf(0, "%s Fail to apply ACC key: %s\n", kAccPrefix, error.c_str());
        m_tx_ctrl->SetActiveAccKeyValid(false);
        return false;
    }
    const KeyRoll* roll = GetAccKeyRoll();
    if (!roll) {
        m_trace.PrintfLevel(1, "%s No Acc key roll found\n", kAccPrefix);
        return false;
    }
    const int active = roll->m_activeIndex;
    if (active >= 0) {
        if (!m_tx_ctrl->SetActiveAccKeyId(active)) {
            m_trace.PrintfLevel(1, "%s Fail to set Acc key id %d\n", kAccPrefix, active);
            m_tx_ctrl->SetActiveAccKeyValid(false);
            return false;
        }
        if (!m_tx_ctrl->SetActiveAccKeyValid(true)) {
            m_trace.PrintfLevel(1, "%s Fail to set Acc key valid\n", kAccPrefix);
            return false;
        }
    } else {
        m_tx_ctrl->SetActiveAccKeyValid(false);
    }
    for (int i = 0; i < KeyRoll::kSlots; ++i) {
        const bool valid = ValidAt(roll, i);
        // A refused flag is traced, the loop goes on to the next slot and the update still returns
        // true.
        if (!m_rx1_ctrl->SetAccKeyIdValid(i, valid))
            TracePrintf("Failed to rx1->SetAccKeyIdValid(%d, %s)\n", i,
                        valid ? "Valid" : "Invalid");
    }
    m_trace.PrintfLevel(4, "%s update succeed\n", kAccPrefix);
    return true;
}

// ---- What the hub sends ----

bool TalvorKeyrollMgr::ApplyTx(const KeyRollCommandMssg& command) {
    // The qualified call runs the base version, which changes the roll in memory; an unqualified
    // one would call this method again. If the base refuses the command, no controller is touched.
    if (!MemoryKeyrollMgr::ApplyTx(command)) {
        TraceLevelPrintf(1, "%s Fail to apply Tx command msg to keyroll\n",
                         "TalvorKeyrollMgr::ApplyTx -");
        return false;
    }
    return UpdateTxKey();
}

bool TalvorKeyrollMgr::ApplyRx(const KeyRollCommandMssg& command) {
    if (!MemoryKeyrollMgr::ApplyRx(command)) {
        TraceLevelPrintf(1, "%s Fail to apply Rx command msg to keyroll\n",
                         "TalvorKeyrollMgr::ApplyRx -");
        return false;
    }
    return UpdateRxKey();
}

// The IV keys travel in the transmit roll.
bool TalvorKeyrollMgr::ApplyIV(const KeyRollCommandMssg& command) {
    // Calls the base ApplyTx rather than this class's own, which would run UpdateTxKey as well.
    if (!MemoryKeyrollMgr::ApplyTx(command)) {
        TraceLevelPrintf(1, "%s Fail to apply Tx command msg to keyroll\n",
                         "TalvorKeyrollMgr::ApplyIV -");
        return false;
    }
    return UpdateIVKey();
}

// Changes the roll, saves it, then pushes it. The save comes before the push, so the file holds
// the new roll even if a controller refuses it. A failed save is traced but does not stop the
// push, and the result is that of UpdateAccKey alone.
bool TalvorKeyrollMgr::ApplyAcc(const KeyRollCommandMssg& command) {
    if (!MemoryKeyrollMgr::ApplyAcc(command)) {
        TraceLevelPrintf(0, "%s Fail to apply Acc command msg to keyroll\n",
                         "TalvorKeyrollMgr::ApplyAcc -");
        return false;
    }
    bool saved = true;
    if (m_transec_ready) {
        Morvane::string error;
        saved = DumpAccKey(&error);
        if (!saved) TraceLevelPrintf(0, "Failed to store acc key on flash: %s\n", error.c_str());
    }
    if (saved) m_trace.PrintfLevel(1, "ACC KEY Dumped\n");
    return UpdateAccKey();
}

// ---- Zeroize and the checkpoint ----

void TalvorKeyrollMgr::Zeroize() {
    TraceLevelPrintf(1, "\tzerozing Tx transec ctrl...\n");
    if (m_tx_ctrl) m_tx_ctrl->Zeroize();
    TraceLevelPrintf(1, "\tzerozing Rx1 transec ctrl...\n");
    if (m_rx1_ctrl) m_rx1_ctrl->Zeroize();
    if (m_rx2_ctrl) {
        TraceLevelPrintf(1, "\tzerozing Rx2 transec ctrl...\n");
        m_rx2_ctrl->Zeroize();
    }
    // Must stay qualified: this class's ZeroizeAll calls Zeroize, so an unqualified call would
    // recurse without end.
    MemoryKeyrollMgr::ZeroizeAll();
    if (m_checkpoint) m_checkpoint->Erase();
}

bool TalvorKeyrollMgr::LoadAccKey(const char* path, Morvane::string* error) {
    if (!GetAccKeyRoll() || !m_checkpoint) {
        *error = "ACC keyroll is not ready";
        return false;
    }
    // A given path is resolved through SysPath, while the checkpoint's path was resolved in Init.
    // The separate storage object shares the cipher and leaves m_checkpoint pointing at its own
    // file.
    SecureStorage storage(&m_cipher, path ? SysPath(path).c_str() : m_checkpoint->GetPath());
    KeyRollCommandMssg command;
    Morvane::string why;
    bool existed = false;
    if (!LoadKeyRollCommand(&command, &storage, &why, &existed)) {
        *error = Morvane::string::Format("Load ACC Key failed: %s", why.c_str());
        // existed tells a start without a checkpoint, which returns true, from a file that is
        // there but cannot be read, which returns false.
        return !existed;
    }
    // Because this goes through ApplyAcc, a load also updates the controllers and, once
    // m_transec_ready is set, writes the loaded roll into the checkpoint.
    if (!ApplyAcc(command)) {
        *error = "ACC key loaded but failed to apply\n";
        return false;
    }
    return true;
}

bool TalvorKeyrollMgr::DumpAccKey(Morvane::string* error) {
    const KeyRoll* roll = GetAccKeyRoll();
    if (!roll || !m_checkpoint) {
        *error = "ACC keyroll is not ready";
        return false;
    }
    return SaveKeyRoll(*roll, m_checkpoint.get(), error);
}

// ---- The console ----

int TalvorKeyrollMgr::HandleCommand(void* context, Console::Session* session, int argc,
                                    const char* const argv[]) {
    auto* self = static_cast<TalvorKeyrollMgr*>(context);
    if (!self || !session || argc < 0) return 0;
    // Comes before any word is looked at, so without access even the usage text is withheld.
    if (!CheckCspAccess(session)) return 0;
    const char* word = argc > 1 ? argv[1] : "";
    // Until this is set, the three ACC words fall through to the usage text like an unknown word.
    // They are compared without regard to case, while debug, reset and key must match exactly.
    const bool ready = self->m_transec_ready;
    if (std::strcmp(word, "debug") == 0) {
        self->Debug(session, argc, argv);
    } else if (std::strcmp(word, "reset") == 0) {
        // All rolls are emptied before the first push. With the active index at -1 the Update
        // methods write no keys and just send invalid flags. The checkpoint file stays, unlike
        // after Zeroize.
        self->ClearTx();
        self->ClearRx();
        self->ClearAcc();
        self->UpdateTxKey();
        self->UpdateIVKey();
        self->UpdateRxKey();
        self->UpdateAccKey();
    } else if (std::strcmp(word, "key") == 0) {
        const struct {
            const char* title;
            const KeyRoll* roll;
        } rolls[] = {{"Acc key:\n", self->GetAccKeyRoll()},
                     {"\nTx Dcc key:\n", self->GetTxKeyRoll()},
                     {"\nRx Dcc key:\n", self->GetRxKeyRoll()}};
        for (const auto& r : rolls) {
            // A roll can be missing when Init did not complete, so each one is tested by itself.
            if (!r.roll) continue;
            session->Printf("%s", r.title);
            r.roll->Print(session);
        }
    } else if (ready && strcasecmp(word, "setACCKey") == 0) {
        self->StartAccKeyEntry(session);
    } else if (ready && strcasecmp(word, "loadACCkey") == 0) {
        if (argc > 2) {
            Morvane::string error;
            // A missing file prints nothing: LoadAccKey then returns true, and its error text is
            // shown only on false.
            if (!self->LoadAccKey(argv[2], &error)) session->Printf("%s\n", error.c_str());
        } else {
            session->Printf("Please specify the key file name\n");
        }
    } else if (ready && strcasecmp(word, "dumpACCKey") == 0) {
        Morvane::string error;
        if (!self->DumpAccKey(&error)) session->Printf("Dump ACC Key failed: %s\n", error.c_str());
    } else {
        session->Printf("%s%s\n", kUsage, ready ? kAccUsage : "");
    }
    return 0;
}

void TalvorKeyrollMgr::Debug(Console::Session* session, int argc, const char* const argv[]) {
    // The count includes the command name and "debug", so 3 means exactly one argument.
    if (argc != 3) {
        session->Printf("%s", kDebugUsage);
        return;
    }
    if (std::strcmp(argv[2], "off") == 0) {
        session->Printf("Quenching %s Debug output\n", kName);
        m_trace.RemoveMember(session);
        return;
    }
    // A word that is no number becomes level 0, as atoi returns 0 for it.
    const int level = std::strcmp(argv[2], "on") == 0 ? kDebugOnLevel : std::atoi(argv[2]);
    session->Printf("Enabling %s Debug output (DebugLevel:%d)\n", kName, level);
    m_trace.AddMember(level, session);
}

// The parts are typed without echo and never reach a trace.
void TalvorKeyrollMgr::StartAccKeyEntry(Console::Session* session) {
    session->Printf("Type Q to quit at any time or reset to start over\n");
    // Parts accepted in an earlier attempt are kept, and the prompt below then asks for the next
    // one instead of part 1.
    if (HasPartialAccKey()) {
        session->Printf(
            "\n\nWarning!!!\nPartial ACC key found and probably inputed in prevous attempt.\n\n"
            "Follow the prompt if you want to continue.\nOr type \"reset\" to start over\n");
    }
    session->Printf("%s\n", AccKeyPrompt(m_device_id).c_str());
    // From here on the session hands its lines to OnAccKeyLine, until that returns false.
    session->SetInputHandler(&TalvorKeyrollMgr::OnAccKeyLine, this, true);
}

// Returns true to receive another line and false to give the session back to the command parser.
// Words such as Q and reset are passed to EnterAccKey just like a part.
bool TalvorKeyrollMgr::OnAccKeyLine(void* context, Console::Session* session, const char* line) {
    auto* self = static_cast<TalvorKeyrollMgr*>(context);
    // The last word, in place: the session wipes the line itself.
    const char* end = line + std::strlen(line);
    while (end > line && (end[-1] == ' ' || end[-1] == '\t')) --end;
    // For a line of two spaces, "part4", a space, "abc" and a space, end stops behind the c and
    // begin walks back to the a, leaving the three characters "abc". A blank line gives a length
    // of 0.
    const char* begin = end;
    while (begin > line && begin[-1] != ' ' && begin[-1] != '\t') --begin;
    Morvane::string message;
    bool done = false;
    if (!self->EnterAccKey(begin, static_cast<uint32_t>(end - begin), self->m_device_id, &message,
                           &done)) {
        session->Printf("failed to set ACC Key\n");
        return false;
    }
    session->Printf("%s\n", message.c_str());
    // done is set when the entry has finished, be it by applying the key or by quitting.
    return !done;
}

}  // namespace Morvane
