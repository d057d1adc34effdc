/*
 * Turns the words of an operator's console line into calls on the session controller or the
 * encryption layer. Both handlers receive their object as an untyped context fixed at
 * registration, go no further without a session, a context and CSP access, and then choose the
 * action by comparing argv[1] exactly. The words stats and params pass the rest of the line to the
 * object's own tables. Debug is one helper for both commands, which puts the calling session on
 * the object's trace channel or takes it off.
 */
#include "link/enc_console.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "crypto/key_roll.h"
#include "foundation/core/trace.h"
#include "foundation/options/param_set.h"
#include "link/enc_layer.h"
#include "link/v3_enc_session_controller.h"
#include "mgmt/console_command.h"
#include "mgmt/console_commands.h"

namespace Morvane {

namespace {

bool Is(const char* word, const char* text) { return std::strcmp(word, text) == 0; }

// "debug [level|on|off]" on a trace channel; argc counts the command and
// the sub-command words.
void Debug(MemberSet& trace, Writable* session, int argc, const char* const argv[],
           const char* usage) {
    // argv[0] is the command, argv[1] is debug and argv[2] the optional level, so more than three
    // words cannot be valid.
    if (argc > 3) {
        session->Printf("%s", usage);
        return;
    }
    int level = 3;
    if (argc == 3) {
        // On and off are taken in any letter case, unlike the sub-command words, which must match
        // exactly.
        if (strcasecmp(argv[2], "off") == 0) {
            session->Printf("Quenching Encryption debug output\n");
            trace.RemoveMember(session);
            return;
        }
        if (strcasecmp(argv[2], "on") != 0)
            level = static_cast<int>(std::strtol(argv[2], nullptr, 10));
    }
    session->Printf("Enabling Encryption debug output (DebugLevel:%d)\n", level);
    trace.AddMember(level, session);
}

void Hdlc(V3EncryptionSessionController& ctl, Writable* session, int argc,
          const char* const argv[]) {
    if (argc == 2) {
        session->Printf("HDLC Address: 0x%04X\n", ctl.GetHDLCAddress());
        return;
    }
    // An empty number must be caught here: strtoul would convert nothing and leave end at the
    // terminator, so the check below would accept it as 0.
    if (argc == 4 && Is(argv[2], "set") && argv[3][0] != '\0') {
        char* end = nullptr;
        // Base 0 follows the C prefixes: 0x1234 is hexadecimal, 010 is octal and gives 8, 70000 is
        // decimal.
        const unsigned long value = std::strtoul(argv[3], &end, 0);
        if (*end == '\0') {
            // Only the low 16 bits are kept: 70000 is 0x11170 and becomes 0x1170.
            const auto address = static_cast<uint16_t>(value & 0xFFFF);
            session->Printf("Changing HDLC Address: 0x%04X to 0x%04X\n", ctl.GetHDLCAddress(),
                            address);
            ctl.SetHDLCAddress(address);
            return;
        }
    }
    session->Printf(
        "encs hdlc subcommand:\nShow HDLC address:  encs hdlc\nChange HDLC address: encs hdlc "
        "set 0x1234\n");
}

}  // namespace

int EncControlCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    auto* ctl = static_cast<V3EncryptionSessionController*>(context);
    // The order matters: the access check is given the session, so the null tests come first, and
    // no usage text is printed before access is granted.
    if (session == nullptr || ctl == nullptr || !CheckCspAccess(session)) return 0;
    if (argv == nullptr || argc < 2) {
        session->Printf("%s", kEncsUsage);
        return 0;
    }
    const char* word = argv[1];
    // The table sees only the words after stats: "encs stats show X" reaches it as "show X". The
    // test above ensures that argc - 2 is not negative.
    if (Is(word, "stats")) return ctl->UpdateStats().HandleCommand(session, argc - 2, argv + 2);
    if (Is(word, "params")) return ctl->Params().HandleCommand(session, argc - 2, argv + 2);
    if (Is(word, "state")) {
        ctl->PrintState(session);
    } else if (Is(word, "debug")) {
        Debug(ctl->Trace(), session, argc, argv, kEncsUsage);
    } else if (Is(word, "bounce")) {
        // Looks at the last word. For a bare "bounce" that is the sub-command itself, which is not
        // keepcache, so no extra count check is needed.
        ctl->Bounce(Is(argv[argc - 1], "keepcache"), session);
    } else if (Is(word, "bounce_cert")) {
        ctl->BounceCert(session);
    } else if (Is(word, "dump_cert")) {
        const char* which = argc > 2 ? argv[2] : "";
        // The first flag asks for the host certificate, the second for the peer's: local gives
        // true and false, remote false and true, and * both true.
        if (Is(which, "local") || Is(which, "remote") || Is(which, "*"))
            ctl->DumpCert(!Is(which, "remote"), !Is(which, "local"), session);
        else
            session->Printf("usage: dump_cert local|remote|*");
    } else if (Is(word, "update")) {
        ctl->update(session);
    } else if (Is(word, "rotate")) {
        ctl->Rotate(session);
    } else if (Is(word, "transec_up")) {
        ctl->SetTransecState(V3EncryptionSessionController::kTransecUp);
    } else if (Is(word, "transec_down")) {
        ctl->SetTransecState(V3EncryptionSessionController::kTransecDown);
    } else if (Is(word, "hdlc")) {
        Hdlc(*ctl, session, argc, argv);
    } else {
        session->Printf("%s", kEncsUsage);
    }
    return 0;
}

int EncLayerCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    auto* layer = static_cast<EncLayer*>(context);
    if (session == nullptr || layer == nullptr || !CheckCspAccess(session)) return 0;
    // A missing word becomes an empty one, which matches no sub-command and ends at the usage
    // text, so argv + 2 is not formed for a short line.
    const char* word = argv != nullptr && argc >= 2 ? argv[1] : "";
    if (Is(word, "stats")) return layer->UpdateStats().HandleCommand(session, argc - 2, argv + 2);
    if (Is(word, "params")) return layer->Params().HandleCommand(session, argc - 2, argv + 2);
    if (Is(word, "key")) {
        if (const KeyRoll* tx = layer->GetTxKeyRoll()) {
            session->Printf("\nTx key:\n");
            tx->Print(session);
        }
        if (const KeyRoll* rx = layer->GetRxKeyRoll()) {
            session->Printf("\nRx key:\n");
            rx->Print(session);
        }
    } else if (Is(word, "debug")) {
        Debug(layer->Trace(), session, argc, argv, kEncUsage);
    } else {
        session->Printf("%s", kEncUsage);
    }
    return 0;
}

bool RegisterEncCommands(V3EncryptionSessionController* controller, EncLayer* layer) {
    // Both results are stored before they are combined, so a failure of the first does not skip
    // the second. The commands keep the bare pointers as context, so both objects must outlive the
    // registration.
    const bool encs = ConsoleRegisterCommand(kEncCommandAccess, &EncControlCommand, controller,
                                             kEncsCommandName, kEncsCommandHelp, true);
    const bool enc = ConsoleRegisterCommand(kEncCommandAccess, &EncLayerCommand, layer,
                                            kEncCommandName, kEncCommandHelp, true);
    return encs && enc;
}

}  // namespace Morvane
