#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "accel/spoof/spoof_filter.h"
#include "accel/spoof/spoof_mgr.h"
#include "foundation/core/byte_order.h"
#include "foundation/loop/tick.h"

namespace Morvane {

namespace {

const char kFilterUsage[] =
    "Usage: filter reset or help or print\n\t -r and|or|not \n\t -b   block per session "
    "trace\n\t -a   append to existing filter\n\t --sport sourceport or\n\t --saddr source "
    "address or\n\t --dport dest port] or\n\t --daddr dest addr\n\t --txcid tx session id\n\t "
    "--rxcid rx session id";

// The filter type a term's word names; 0 for a word that is no term.
int TermType(const char* word) {
    static const struct {
        const char* word;
        int type;
    } kTerms[] = {
        {"-b", kSpoofFilterNone},          {"--txcid", kSpoofFilterTxCid},
        {"--rxcid", kSpoofFilterRxCid},    {"--sport", kSpoofFilterSrcPort},
        {"--dport", kSpoofFilterDestPort}, {"--saddr", kSpoofFilterSrcAddr},
        {"--daddr", kSpoofFilterDestAddr},
    };
    for (const auto& term : kTerms)
        if (strcmp(word, term.word) == 0) return term.type;
    return 0;
}

void SyntaxError(Writable& out, const string& error) {
    out.Printf("Syntax Error: %s\n", error.c_str());
    out.Printf("%s\n", kFilterUsage);
}

}  // namespace

void SpoofMgr::FilterCommand(Writable& out, int argc, const char* const* argv) {
    if (argc <= 0) {
        if (m_filter != nullptr)
            out.Printf("%s\n", m_filter->ToString().c_str());
        else
            out.Printf("filter set is empty\n\n%s\n", kFilterUsage);
        return;
    }
    if (argc == 1 && strcmp(argv[0], "reset") == 0) {
        SetFilter(nullptr);
        return;
    }
    if (argc == 1 && strcmp(argv[0], "help") == 0) {
        out.Printf("%s\n", kFilterUsage);
        return;
    }
    if (argc == 1 && strcmp(argv[0], "print") == 0) {
        if (m_filter != nullptr)
            out.Printf("%s\n", m_filter->ToString().c_str());
        else
            out.Printf("filter set is empty\n");
        return;
    }

    // First pass: how the new terms combine.
    bool append = false;
    bool have_op = false;
    int op = kFilterAnd;
    for (int i = 0; i < argc; ++i) {
        const char* word = argv[i];
        if (strcmp(word, "-a") == 0) {
            if (have_op && op == kFilterNot) {
                SyntaxError(out, string("conflicting option: -a and -r not "));
                return;
            }
            append = true;
        } else if (strcmp(word, "-r") == 0) {
            if (have_op || i + 1 >= argc) {
                SyntaxError(out, string());
                return;
            }
            const char* how = argv[++i];
            if (strcmp(how, "and") == 0) {
                op = kFilterAnd;
            } else if (strcmp(how, "or") == 0) {
                op = kFilterOr;
            } else if (strcmp(how, "not") == 0) {
                op = kFilterNot;
            } else {
                SyntaxError(out, string());
                return;
            }
            have_op = true;
            if (op == kFilterNot && append) {
                SyntaxError(out, string("conflicting option: '-a' and '-r not' "));
                return;
            }
        } else if (TermType(word) > kSpoofFilterNone) {
            ++i;  // its value
        }
    }

    // Second pass: the terms.
    std::vector<Filter*> terms;
    auto drop_terms = [&terms] {
        for (Filter* term : terms) delete term;
        terms.clear();
    };
    for (int i = 0; i < argc; ++i) {
        const char* word = argv[i];
        if (strcmp(word, "-a") == 0) continue;
        if (strcmp(word, "-r") == 0) {
            ++i;
            continue;
        }
        const int type = TermType(word);
        const char* value = "";
        if (type > kSpoofFilterNone) {
            value = i + 1 < argc ? argv[++i] : nullptr;
        }
        string error;
        Filter* term =
            type == 0 || value == nullptr ? nullptr : CreateSpoofSessionFilter(&error, type, value);
        if (term == nullptr || (op == kFilterNot && !terms.empty())) {
            delete term;
            drop_terms();
            SyntaxError(out, error);
            return;
        }
        terms.push_back(term);
    }

    const bool negate_tree = op == kFilterNot && terms.empty();
    if (!append && !negate_tree) SetFilter(nullptr);
    bool ok = !(terms.empty() && m_filter == nullptr);
    if (op == kFilterNot) {
        Filter* term = terms.empty() ? nullptr : terms[0];
        ok = ok && CombineFilter(m_filter, kFilterNot, term);
        if (!ok) delete term;
        terms.clear();
    } else {
        for (size_t i = 0; i < terms.size(); ++i) {
            if (!CombineFilter(m_filter, op, terms[i])) {
                for (size_t j = i; j < terms.size(); ++j) delete terms[j];
                ok = false;
                break;
            }
        }
        terms.clear();
    }
    if (!ok) {
        out.Printf("Failed to create filter\n");
        return;
    }
    out.Printf("%s\n", m_filter->ToString().c_str());
}

// ---- the "spoof" command

namespace {

constexpr uint8_t kFin = 0x01;
constexpr uint8_t kSyn = 0x02;
constexpr int kDebugOnLevel = 3;

const char kUsageWithCompress[] =
    "Usage: stats|params|debug [level|on|off]|filter|dump [demand|sn] [oos|retx]|slq|sessions|"
    "clear|compress\n";
const char kUsage[] =
    "Usage: stats|params|debug [level|on|off]|filter|dump [demand|sn] [oos|retx]|slq|sessions|"
    "clear\n";

bool IsNumber(const char* word) {
    if (*word == '-') ++word;
    if (*word == '\0') return false;
    for (; *word != '\0'; ++word)
        if (*word < '0' || *word > '9') return false;
    return true;
}

// "Not Running" or the kind's name and the milliseconds left.
Morvane::string TimerText(const SpoofTimer& timer, uint32_t now) {
    if (!timer.IsActive()) return Morvane::string("Not Running");
    return Morvane::string::Format("%s+%u", SpoofTimer::KindName(timer.m_kind).c_str(),
                                   timer.Remaining(now));
}

void Address(char* out, size_t size, const uint8_t* a) {
    snprintf(out, size, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
}

}  // namespace

int SpoofConsoleCommand(void* context, Writable* session, int argc, const char* const argv[]) {
    if (context == nullptr || session == nullptr) return 0;
    return static_cast<SpoofMgr*>(context)->ConsoleCommand(session, argc, argv);
}

void SpoofMgr::DumpQueue(Writable& out, const MssgQueue& queue, const MssgBuf* marked) {
    out.Printf("%u entries in list\n", queue.Count());
    bool met = false;
    bool have_previous = false;
    uint32_t previous_next = 0;
    int index = 0;
    for (MssgBuf* buffer = queue.First(); buffer != nullptr; buffer = queue.Next(buffer)) {
        const uint8_t* ip = buffer->Data() + IpOffset(buffer);
        const uint8_t* tcp = ip + (ip[0] & 0x0Fu) * 4u;
        const int32_t payload = static_cast<int32_t>(LoadBe16(ip + 2)) -
                                static_cast<int32_t>((ip[0] & 0x0Fu) * 4u + (tcp[12] >> 4) * 4u);
        const uint32_t seq = LoadBe32(tcp + 4);
        const uint8_t flags = tcp[13];
        const uint32_t next = seq + static_cast<uint32_t>(payload) + ((flags & kSyn) ? 1u : 0u) +
                              ((flags & kFin) ? 1u : 0u);
        const bool out_of_order = have_previous && static_cast<int32_t>(seq - previous_next) > 0;
        if (buffer == marked) met = true;
        out.Printf("%4d)%sSeq=%u data_len=%d Seqnext=%u flags=%s%s %s\n", index,
                   buffer == marked ? " * " : "   ", seq, payload, next, (flags & kSyn) ? "S" : "",
                   (flags & kFin) ? "F" : "", out_of_order ? "**Out of order??**" : "");
        previous_next = next;
        have_previous = true;
        ++index;
    }
    if (marked != nullptr && !met)
        out.Printf("List index %p does not match anything in list\n",
                   static_cast<const void*>(marked));
}

void SpoofMgr::DumpSession(Writable& out, SpoofSession* session, bool detailed, bool demand,
                           bool oos, bool retx) {
    char local[16];
    char far[16];
    const uint8_t* ip = session->ToRemoteIp();
    const uint8_t* tcp = session->ToRemoteTcp();
    Address(local, sizeof local, ip + 12);
    Address(far, sizeof far, ip + 16);
    out.Printf(" (%d)  %s.%d -->", static_cast<int>(session->m_tx_cid), local, LoadBe16(tcp));
    out.Printf(" %s.%d", far, LoadBe16(tcp + 2));
    if (!detailed) {
        if (demand)
            out.Printf(" demand=%d\n", static_cast<int>(session->m_demand));
        else
            out.Printf("\n");
        return;
    }
    out.Printf("\n");
    out.Printf("   Demand:%u  In-Order OOS bytes:%u\n", session->m_demand,
               session->m_in_order_bytes);
    out.Printf("   RXCID=%d, VID:%hu  RetxCount:%d  WebAcc=%s, WAoffs=%u\n",
               static_cast<int>(session->m_rx_cid), static_cast<unsigned short>(session->m_vlan),
               static_cast<int>(session->m_retx_count), session->m_accel_connect ? "YES" : "NO",
               session->m_rmt_seq_offset);
    out.Printf("   txmtu:%hu m_detect_mss:%hu chop_to_window:%s\n", session->m_tx_mtu,
               session->m_detect_mss, session->m_chop_mode ? "YES" : "NO");
    const uint8_t fins = session->m_fins;
    if (fins != 0) {
        out.Printf("   fins: ");
        if (fins & SpoofSession::kFinLocalToRemote) out.Printf("tx-FIN-local-to-remote ");
        if (fins & SpoofSession::kRxRemoteFinAck) out.Printf("rx-remote-FINack ");
        if (fins & SpoofSession::kFinAckLocalToRemote) out.Printf("tx-FINACK-local-to-remote ");
        if (fins & SpoofSession::kFinRemoteToLocal) out.Printf("tx-FIN-remote-to-local");
        out.Printf("\n");
    }
    if (fins & SpoofSession::kFinLocalToRemote)
        out.Printf("    Local Client FIN seq: %u\n", session->m_local_fin_seq);
    if (fins & SpoofSession::kFinRemoteToLocal)
        out.Printf("    Remote Peer FIN seq: %u\n", session->m_remote_fin_seq);
    out.Printf("    con_up lcl:%s rmt:%s, m_rst_needed:%s ( %s %s ) %s\n",
               session->m_con_up_local ? "true" : "false",
               session->m_con_up_remote ? "true" : "false",
               session->m_rst_needed ? "true" : "false", session->m_rst_to_local ? "lcl" : "",
               session->m_rst_to_remote ? "rmt" : "",
               session->m_reset_reason != nullptr ? session->m_reset_reason : "");
    out.Printf("    m_Nr:%u, m_oos_Nr:%u, m_rmt_Va:%u, m_Ns:%u, m_Va:%u\n", session->Nr(),
               session->m_oos_Nr, session->m_rmt_Va, session->Ns(), session->m_Va);
    out.Printf("    m_retx_queue.Count()=%u\n", session->m_retx_queue.Count());
    const Morvane::string queue_state =
        session->IsRegistered()
            ? Morvane::string("Waiting on distributor")
            : Morvane::string::Format("Not on slq: %s", session->m_not_on_queue_reason);
    out.Printf("    ServLev:%u, VRID:%hu, SLQ:%s, %s, %s\n", session->m_service_level,
               session->m_virtual_remote,
               session->m_slq != nullptr && session->m_slq->m_open ? "open" : "closed",
               queue_state.c_str(),
               session->m_peer_window_flag ? "Peer window flag set" : "Peer window flag not set");
    const uint32_t now = GetTickMs();
    out.Printf(
        "  TIMERS: (now=%u)\n      FWD ACK: %-20s  RETX: %-20s\n     FAKE ACK: %-20s  STALL: "
        "%-20s\n     RATECTRL: %-20s  (%s)\n",
        now, TimerText(session->m_fwd_ack_timer, now).c_str(),
        TimerText(session->m_retx_timer, now).c_str(),
        TimerText(session->m_fake_ack_timer, now).c_str(),
        TimerText(session->m_stall_timer, now).c_str(),
        TimerText(session->m_rate_timer, now).c_str(),
        session->m_rate.IsOvershot() ? "throttled" : "not throttled");
    if (retx) {
        out.Printf("\nRetx Queue Contents:\n");
        DumpQueue(out, session->m_retx_queue, session->m_next_send);
    }
    if (oos) {
        out.Printf("\nOOS Queue Contents:\n");
        DumpQueue(out, session->m_oos, nullptr);
    }
}

int SpoofMgr::ConsoleCommand(Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    const char* usage = IsCompressionOn() ? kUsageWithCompress : kUsage;
    if (argc < 2) {
        session->Printf("%s", usage);
        return 0;
    }
    const char* sub = argv[1];
    if (strcmp(sub, "stats") == 0) return m_counters.HandleCommand(session, argc - 2, argv + 2);
    if (strcmp(sub, "params") == 0) return m_options.HandleCommand(session, argc - 2, argv + 2);
    if (strcasecmp(sub, "debug") == 0) {
        if (argc < 3) {
            session->Printf("%s", usage);
            return 0;
        }
        if (argc == 3 && strcasecmp(argv[2], "off") == 0) {
            session->Printf("Quenching Spoof Debug output\n");
            m_trace.RemoveMember(session);
            SetFilter(nullptr);
            return 0;
        }
        int level = kDebugOnLevel;
        if (argc == 3 && strcasecmp(argv[2], "on") != 0) level = atoi(argv[2]);
        session->Printf("Enabling Spoof Debug output (DebugLevel:%d)\n", level);
        m_trace.AddMember(level, session);
        return 0;
    }
    if (strcmp(sub, "filter") == 0) {
        FilterCommand(*session, argc - 2, argv + 2);
        return 0;
    }
    if (strcmp(sub, "clear") == 0) {
        KillAllSessions();
        return 0;
    }
    if (strcmp(sub, "dump") == 0) {
        bool demand = false;
        bool detailed = false;
        uint32_t cid = 0;
        bool oos = false;
        bool retx = false;
        if (argc > 2) {
            if (strcmp(argv[2], "demand") == 0) {
                demand = true;
            } else if (IsNumber(argv[2])) {
                detailed = true;
                cid = static_cast<uint32_t>(strtol(argv[2], nullptr, 10));
            }
            for (int i = 3; i < argc; ++i) {
                if (strcmp(argv[i], "oos") == 0) oos = true;
                if (strcmp(argv[i], "retx") == 0) retx = true;
            }
        }
        for (auto* node = m_sessions.First(); node != nullptr; node = m_sessions.Next(node)) {
            SpoofSession* s = node->m_value;
            if (detailed && s->m_tx_cid != cid) continue;
            DumpSession(*session, s, detailed, demand, oos, retx);
        }
        return 0;
    }
    if (strcmp(sub, "slq") == 0) {
        for (int i = 0; i < kServiceLevelQueues; ++i) {
            const ServiceLevelQueue& queue = m_slqs[i];
            session->Printf("Slq %d: %s (%d sessions) (%d bypass pkts) demand=%u\n", i,
                            queue.m_open ? "open" : "closed",
                            static_cast<int>(queue.m_sessions.Count()),
                            static_cast<int>(queue.m_bypass_packets.Count()), queue.m_demand);
        }
        return 0;
    }
    if (strcmp(sub, "sessions") == 0) {
        session->Printf(
            "Sessions  : %d\nNum Sessions Ever Created: %d\nNum Sessions Ever Destroyed: %d\n",
            static_cast<int>(m_sessions.Count()), static_cast<int>(m_sessions_created),
            static_cast<int>(m_sessions_destroyed));
        return 0;
    }
    if (strcmp(sub, "compress") == 0 && IsCompressionOn()) {
        if (argc < 3) {
            session->Printf("spoof compress [on/off]");
        } else if (strcasecmp(argv[2], "on") == 0) {
            m_options.SetInt(kCompressionOn, 1);
            session->Printf("TCP Compression truned on\n");
        } else if (strcasecmp(argv[2], "off") == 0) {
            m_options.SetInt(kCompressionOn, 0);
            session->Printf("TCP Compression truned off\n");
        } else {
            session->Printf("spoof compress on|off\n");
        }
        return 0;
    }
    if (strcmp(sub, "hash") == 0) {
        session->Printf("Hash table status, %i bins, %i entries\n",
                        static_cast<int>(FlowTable::kBuckets),
                        static_cast<int>(m_flow_table.Count()));
        for (uint32_t i = 0; i < FlowTable::kBuckets; ++i) {
            const uint32_t count = m_flow_table.BucketAt(i).Count();
            if (count != 0)
                session->Printf("  %i: %i\n", static_cast<int>(i), static_cast<int>(count));
        }
        return 0;
    }
    if (strcmp(sub, "trace") == 0 && argc > 2) {
        // Only says what it would do: what a per-session trace should change
        // is not settled.
        const long wanted = strtol(argv[2], nullptr, 10);
        const bool off = argc > 3 && strcasecmp(argv[3], "off") == 0;
        int level = kDebugOnLevel;
        if (argc > 3 && !off && strcasecmp(argv[3], "on") != 0) level = atoi(argv[3]);
        for (auto* node = m_sessions.First(); node != nullptr; node = m_sessions.Next(node)) {
            if (wanted != -1 && node->m_value->m_tx_cid != static_cast<uint32_t>(wanted)) continue;
            if (off)
                session->Printf("Quenching Spoof Debug output\n");
            else
                session->Printf("Enabling Spoof Debug output (DebugLevel:%d)\n", level);
        }
        return 0;
    }
    session->Printf("%s", usage);
    return 0;
}

}  // namespace Morvane
