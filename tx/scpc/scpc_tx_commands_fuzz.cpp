// The "tx/" commands of the SCPC transmit controller with any words an
// operator may type: numbers out of every range, signs, hexadecimal, words
// that almost match, too many or too few, in any order, with the console test
// mode on or off. Nothing may crash, convert out of range or divide by zero.
//
// Input: a run of commands, each a byte (bits 0-3 the command, bit 4 the
// console test mode, bit 5 a 100 ms step after it) and a length byte, then
// that many bytes of its line, split into words at blanks and NULs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/test_support.h"
#include "tx/scpc/scpc_tx_test_support.h"

namespace {

using Morvane::ScpcTxCtrl;
using Morvane::YltraScpcTxCtrl;
using Morvane::Testing::FuzzReader;

struct Entry {
    const char* word;
    void (ScpcTxCtrl::*common)(Writable&, int, const char* const[]);
    void (YltraScpcTxCtrl::*family)(Writable&, int, const char* const[]);
};

const Entry kEntries[16] = {
    {"freq", &ScpcTxCtrl::OnFreqCommand, nullptr},
    {"symrate", &ScpcTxCtrl::OnSymrateCommand, nullptr},
    {"pn", &ScpcTxCtrl::OnPnCommand, nullptr},
    {"cw", &ScpcTxCtrl::OnCwCommand, nullptr},
    {"enable", &ScpcTxCtrl::OnEnableCommand, nullptr},
    {"iqoffset", &ScpcTxCtrl::OnIqOffsetCommand, nullptr},
    {"power", &ScpcTxCtrl::OnPowerCommand, nullptr},
    {"stats", &ScpcTxCtrl::OnStatsCommand, nullptr},
    {"tpcblocks", &ScpcTxCtrl::OnTpcBlocksCommand, nullptr},
    {"inroute_list", &ScpcTxCtrl::OnInrouteListCommand, nullptr},
    {"channel-config", &ScpcTxCtrl::OnChannelConfigCommand, nullptr},
    {"band", nullptr, &YltraScpcTxCtrl::OnBandCommand},
    {"alcdac", nullptr, &YltraScpcTxCtrl::OnAlcdacCommand},
    {"atten", nullptr, &YltraScpcTxCtrl::OnAttenCommand},
    {"powermode", nullptr, &YltraScpcTxCtrl::OnPowerModeCommand},
    {"ssb", nullptr, &YltraScpcTxCtrl::OnSsbCommand},
};

std::vector<std::string> Words(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> words;
    std::string word;
    for (uint8_t byte : bytes) {
        if (byte == ' ' || byte == '\0') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(byte));
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace Args = Morvane::EventArgs;
    Morvane::Testing::SilenceTraces();
    FuzzReader in{data, size};
    {
        Morvane::Testing::ScpcRig rig;
        YltraScpcTxCtrl* ctrl = rig.Ctrl();
        if (!ctrl) return 0;
        uint32_t now = 5000;
        ctrl->OnTick(now += 1000);  // the one-second hold over
        Morvane::Testing::RecordingWritable out;
        for (int commands = 0; !in.Empty() && commands < 64; ++commands) {
            uint8_t op = in.Byte();
            std::vector<std::string> words = Words(in.Take(in.Byte()));
            const Entry& entry = kEntries[op & 15];
            Args::Byte cli{static_cast<uint8_t>((op >> 4) & 1)};
            rig.Send(E_Event_SetTxCLIEna, &cli);
            std::vector<const char*> argv{entry.word};
            for (const std::string& word : words) argv.push_back(word.c_str());
            int argc = static_cast<int>(argv.size());
            argv.push_back(nullptr);
            if (entry.common)
                (ctrl->*entry.common)(out, argc, argv.data());
            else
                (ctrl->*entry.family)(out, argc, argv.data());
            if (op & 32) ctrl->OnTick(now += 100);
            out.Clear();
            rig.m_port.Take();
            Morvane::Testing::ScpcPeerLog().clear();
            Morvane::Testing::ScpcWaits().clear();
        }
    }
    Morvane::ResetTraceDefaults();
    return 0;
}
