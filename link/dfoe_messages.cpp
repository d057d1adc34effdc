/*
 * Turns DFOE messages into bytes and back, working on plain buffers and keeping no state between
 * calls. A receiver tests the link framing with IsDfoeFrame before reading a body; the readers and
 * builders here start at the type byte or later, so the caller adds the link header. Feature lists
 * are split over several bodies, which carry only category groups and no list header.
 */
#include "link/dfoe_messages.h"

#include <cstddef>

#include "foundation/core/byte_order.h"
#include "foundation/core/trace.h"

namespace Morvane::Dfoe {

namespace {

void PutBe16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

}  // namespace

bool IsDfoeFrame(const uint8_t* data, uint32_t length) {
    // The length test has to precede the load, which reads bytes 2 to 5.
    return data != nullptr && length >= kLinkHeaderSize + 1 && LoadBe32(data + 2) == kMarker;
}

void WriteSolicit(uint8_t out[kSolicitSize], const SolicitFields& fields) {
    out[0] = fields.m_type;
    StoreBe32(out + 1, fields.m_local);
    StoreBe32(out + 5, fields.m_peer);
    StoreBe32(out + 9, fields.m_options);
}

bool ReadSolicit(const uint8_t* data, uint32_t length, SolicitFields* fields) {
    // A refused message leaves fields untouched; bytes past the thirteenth are ignored.
    if (data == nullptr || length < kSolicitSize || fields == nullptr) return false;
    fields->m_type = data[0];
    fields->m_local = LoadBe32(data + 1);
    fields->m_peer = LoadBe32(data + 5);
    fields->m_options = LoadBe32(data + 9);
    return true;
}

std::vector<std::vector<uint8_t>> BuildFeaturesListBodies(const FeaturesMap::Entries& features,
                                                          MemberSet* trace) {
    std::vector<std::vector<uint8_t>> bodies(1);
    size_t count_at = 0;  // the count field of the open group
    bool group_open = false;
    uint8_t category = 0;
    for (const auto& entry : features) {
        // Skipped before any group handling, so a category with only disabled features gets no
        // header.
        if (entry.second.m_state == kFeatureDisabled) continue;
        const FeatureKey& key = entry.first;
        std::vector<uint8_t>* body = &bodies.back();
        if (!group_open || key.m_category != category) {
            // A new group needs 8 bytes, header and first entry: a body of 1476 still grows to
            // 1484, one of 1480 is closed.
            if (body->size() > kListGroupLimit) {
                bodies.emplace_back();
                body = &bodies.back();
            }
            group_open = false;
        } else if (body->size() > kListEntryLimit) {
            bodies.emplace_back();
            body = &bodies.back();
            group_open = false;
        }
        if (!group_open) {
            category = key.m_category;
            ChannelLevelPrintf(trace, 12, "insert new category header CAT=%d\n", category);
            PutBe16(*body, category);
            count_at = body->size();
            PutBe16(*body, 0);
            group_open = true;
        }
        ChannelLevelPrintf(trace, 12, "append new feature header mod=%d, ver=%d\n", key.m_module,
                           key.m_version);
        PutBe16(*body, key.m_module);
        PutBe16(*body, key.m_version);
        // The count is raised in place through an offset, since appending may move the body's
        // storage.
        StoreBe16(body->data() + count_at,
                  static_cast<uint16_t>(LoadBe16(body->data() + count_at) + 1));
    }
    // Only the first body can be empty here, because later ones are opened just before an entry is
    // written.
    if (bodies.back().empty()) bodies.back().assign(kGroupHeaderSize, 0);
    return bodies;
}

std::vector<uint8_t> BuildRxOnlyMessage(uint32_t did, uint32_t base, uint32_t bitmap) {
    std::vector<uint8_t> out(kRxOnlyHeaderSize + kRxOnlyRecordSize);
    out[0] = kRxOnly;
    StoreBe32(out.data() + 1, did);
    out[5] = 0;
    StoreBe16(out.data() + 6, static_cast<uint16_t>(base));
    StoreBe16(out.data() + 8, static_cast<uint16_t>(bitmap));
    return out;
}

}  // namespace Morvane::Dfoe
