/*
 * Splits a resource's available amount among the requesters of one priority. Run calls the loops
 * in turn; CIR and BE select their table through m_curTable and pass it to ShareTable, while
 * sticky CIR walks the requester list itself. The remaining amount lives in the resource, so each
 * grant is written back before the next offer reads it. Membership is kept twice, as list order
 * and as an index from requester to node, and both change together.
 */
#include "qos/groupqos/priority_group.h"

#include <algorithm>
#include <cstdarg>
#include <limits>

#include "foundation/core/trace.h"

namespace Morvane::GroupQoS {

PriorityGroup::PriorityGroup(Resource* resource, uint32_t priority)
    : m_resource(resource),
      m_priority(priority),
      m_curTable(&m_tables[kCirLoop]),
      m_name(string::Format("PriGrp(%u)", priority)) {
    // Sharing later reads this class back from the table to select the matching loop in a
    // requester.
    for (int c = 0; c < kLoopCount; ++c) m_tables[c].SetClass(c);
}

PriorityGroup::~PriorityGroup() {
    for (auto* node = m_requesters.First(); node; node = m_requesters.Next(node)) {
        node->m_value->ResetLoops();
    }
}

bool PriorityGroup::HasRequester(Requester* r) const { return m_requesterIndex.count(r) != 0; }

bool PriorityGroup::AddRequester(Requester* r) {
    if (r == nullptr || HasRequester(r)) return false;
    auto* node = new Dlist<Requester*>::Node(r);
    m_requesters.PushBack(node);
    m_requesterIndex.emplace(r, node);
    return true;
}

void PriorityGroup::RemoveRequester(Requester* r) {
    const auto it = m_requesterIndex.find(r);
    if (it != m_requesterIndex.end()) {
        delete it->second;
        m_requesterIndex.erase(it);
        for (STable& table : m_tables) table.Remove(r);
        r->ResetLoops();
    }
    // Must stay the last statement, since the release may delete this object. The test also runs
    // when r was not a member.
    if (m_requesters.IsEmpty() && m_resource) m_resource->ReleasePriorityGroup(this);
}

void PriorityGroup::EnterTable(int loop_class, Requester* r) {
    if (loop_class < 0 || loop_class >= kLoopCount) return;
    m_tables[loop_class].Enter(r);
}

void PriorityGroup::AdjustKey(int loop_class, Requester* r, int32_t amount) {
    if (loop_class < 0 || loop_class >= kLoopCount) return;
    m_tables[loop_class].AdjustKey(r, amount);
}

void PriorityGroup::SetThreshold(int32_t value) {
    for (STable& table : m_tables) table.SetThreshold(value);
}

void PriorityGroup::Trace(const char* format, ...) {
    // Reads m_resource unchecked, so Run tests it for null before its first trace.
    if (!m_resource->IsDebugOn()) return;
    va_list args;
    va_start(args, format);
    const string text = string::VFormat(format, args);
    va_end(args);
    m_resource->TraceText(7, text.c_str());
}

void PriorityGroup::Run() {
    if (m_resource == nullptr || m_requesters.IsEmpty()) return;
    Trace("\n\n[%s] START\n", GetName());
    if (m_resource->HasAvailable()) CirLoop();
    if (m_resource->HasAvailable()) RtLoop();
    if (m_resource->HasAvailable()) BeLoop();
}

void PriorityGroup::CirLoop() {
    STable& table = m_tables[kCirLoop];
    const bool sticky = m_resource->IsStickyCir();
    Trace("\n[CIR Loop] START, %d Requesters, Sticky Mode %s", static_cast<int>(table.Count()),
          sticky ? "ON" : "OFF");
    if (table.IsEmpty()) return;
    m_curTable = &table;
    if (!sticky) {
        ShareTable();
        return;
    }
    // Requesters without CIR demand this tick move behind those with it.
    Dlist<Requester*> idle;
    auto* node = m_requesters.First();
    while (node && m_resource->HasAvailable()) {
        // Taken before the node can move to the idle list, where its successor would be a
        // different one.
        auto* next = m_requesters.Next(node);
        Requester* r = node->m_value;
        r->SelectLoop(kCirLoop);
        if (!r->IsQueued()) {
            m_requesters.Remove(node);
            idle.PushBack(node);
        } else {
            // Sticky service never inserts the requester again, so it stays out of the CIR table
            // until that loop is entered anew.
            table.Remove(r);
            // Offers repeat until the requester takes nothing: with 60 available and 50 of credit
            // it gets 50, then 0, and the next in the list is offered 10.
            while (m_resource->HasAvailable()) {
                const int32_t avail = m_resource->GetAvailable();
                const int32_t g = r->Allocate(avail);
                m_resource->SetAvailable(avail - g);
                if (g <= 0) break;
                r->Consume(g);
            }
        }
        node = next;
    }
    while (auto* moved = idle.First()) {
        idle.Remove(moved);
        m_requesters.PushBack(moved);
    }
}

void PriorityGroup::RtLoop() { Trace("\n\n[RT  Loop] Disabled in GQoS"); }

void PriorityGroup::BeLoop() {
    STable& table = m_tables[kBeLoop];
    Trace("\n\n[BE  Loop] START, %d Requesters", static_cast<int>(table.Count()));
    if (table.IsEmpty()) return;
    m_curTable = &table;
    ShareTable();
}

void PriorityGroup::ShareTable() {
    STable& table = *m_curTable;
    // Dump would be built before Trace could test the debug switch, hence the test here.
    if (m_resource->IsDebugOn()) m_resource->TraceText(7, table.Dump().c_str());
    if (m_resource->IsFairShare()) {
        ShareFairSlices(table);
    } else {
        ShareOneByOne(table);
    }
    // Sharing ends with either nothing available or an empty table, so entries can remain only in
    // the first case.
    if (!m_resource->HasAvailable()) table.SkipIdle();
}

void PriorityGroup::ShareOneByOne(STable& table) {
    while (m_resource->HasAvailable() && !table.IsEmpty()) {
        const int32_t avail = m_resource->GetAvailable();
        Requester* r = table.PopNext();
        const int32_t g = r->Allocate(avail);
        // SetQueued and Consume act on the selected loop, so this table's loop is selected again
        // after Allocate.
        r->SelectLoop(table.GetClass());
        r->SetQueued(false);
        m_resource->SetAvailable(avail - g);
        // One that took nothing stays out until its loop is entered again.
        if (g > 0) {
            r->Consume(g);
            table.Insert(r);
        }
    }
}

void PriorityGroup::ShareFairSlices(STable& table) {
    // Every round makes progress: the first member is offered at least one unit and either takes
    // some, which lowers the amount, or leaves the table.
    while (m_resource->HasAvailable() && !table.IsEmpty()) {
        const int32_t avail = m_resource->GetAvailable();
        uint32_t gap = 0;
        double normalized_total = 0;
        table.PopTie(m_tie, gap, normalized_total);
        const double total = avail;
        double ratio = 1.0;
        // With 4 available and ten members of cost 1, ratio becomes 0.4 and the slice 1. Each
        // share of 0.4 is raised to one unit, so four members are served and six return at their
        // old key.
        if (normalized_total > total) {
            ratio = total / normalized_total;
            normalized_total = total;
        }
        // The key distance every member of the tie may advance; a member of
        // cost c is offered about slice / c units.
        double quotient = normalized_total > 0 ? total / normalized_total : 0;
        // A very high cost makes the total tiny and the quotient huge; converting a double beyond
        // the uint32_t range is undefined.
        quotient = std::min(quotient, double{std::numeric_limits<uint32_t>::max()});
        uint32_t slice = static_cast<uint32_t>(quotient);
        Trace("%s fair slice: %d total: %d normalized_total: %f\n", GetName(),
              static_cast<int>(slice), avail, normalized_total);
        // Stops the tie at the next key. With keys 100 and 130 and 1000 available, the first gets
        // 30 alone, then both share 970 as 485 each.
        slice = std::min(slice, gap);
        // A gap of 0 or a normalized total of 0 gives an empty slice.
        if (slice == 0) slice = 1;
        for (Requester* r : m_tie) {
            const double cost = r->GetCost();
            // For 300 available and costs 2 and 1, the total is 1.5 and the slice 200, giving 100
            // and 200 units; both keys advance by 200.
            const double weight = cost > 0 ? ratio / cost : normalized_total;
            // Read again for each member, because earlier grants in the same tie have lowered it.
            const int32_t now = m_resource->GetAvailable();
            // At least one unit, never more than is left; NaN counts as one.
            const double share = weight * slice;
            int32_t amount = share >= 1 ? (share < now ? static_cast<int32_t>(share) : now) : 1;
            amount = std::max(std::min(amount, now), 0);
            const int32_t g = amount == 0 ? 0 : r->Allocate(amount);
            r->SelectLoop(table.GetClass());
            r->SetQueued(false);
            m_resource->SetAvailable(now - g);
            // Offered nothing: back at its key for the next pass; offered
            // something and took nothing: out until its loop is entered again.
            if (g > 0 || amount == 0) {
                if (g > 0) r->Consume(g);
                table.Insert(r);
            }
        }
    }
}

string PriorityGroup::StatusText() const {
    // MIR_Key shows the running key of the BE table.
    return string::Format("%s - %d Requesters, CIR_Key[%u], RT_Key[%u], MIR_Key[%u] ", GetName(),
                          static_cast<int>(m_requesters.Count()),
                          m_tables[kCirLoop].GetRunningKey(), m_tables[kRtLoop].GetRunningKey(),
                          m_tables[kBeLoop].GetRunningKey());
}

void PriorityGroup::PrintStatus(const char* indent, Writable* out) const {
    out->Printf("%s%s\n", indent, StatusText().c_str());
    const string inner = string::Concat(indent, " ");
    for (auto* node = m_requesters.First(); node; node = m_requesters.Next(node)) {
        node->m_value->PrintStatusTree(inner.c_str(), out);
    }
}

}  // namespace Morvane::GroupQoS
