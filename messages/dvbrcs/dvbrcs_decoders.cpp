#include "messages/dvbrcs/dvbrcs_decoders.h"

#include "messages/dvbrcs/dvbrcs_messages.h"
#include "messages/records/si_tables.h"

namespace {

// Decodes into a fresh table, as the SI parser does, then codes it again.
template <class M, class Table>
bool DecodeIntoFreshTable(const void* data, uint32_t length) {
    Table table;
    M message(&table, data, length);
    if (!message.IsDecoded()) return false;
    SmartXDRBuffer again;
    (void)message.EncodeWithLength(&again, false);
    return true;
}

// The TCT forms encode one segment of their table: segment it first, so the
// encoder meets the decoded entries.
template <class M, class Table>
bool DecodeTctIntoFreshTable(const void* data, uint32_t length) {
    Table table;
    M message(&table, data, length);
    if (!message.IsDecoded()) return false;
    message.SegmentTable();
    message.SetSegmentIndex(0);
    SmartXDRBuffer again;
    (void)message.EncodeWithLength(&again, false);
    return true;
}

}  // namespace

std::span<const MessageDecoder> DvbRcsMessageDecoders() {
    using namespace Morvane;
    static const MessageDecoder kRows[] = {
        MRV_DECODER_ROW_WITH(SctRcsMsg, DecodeIntoFreshTable<SctRcsMsg, SCT>),
        MRV_DECODER_ROW_WITH(FctRcsMsg, DecodeIntoFreshTable<FctRcsMsg, FCT>),
        MRV_DECODER_ROW_WITH(TctRcsMsg, DecodeTctIntoFreshTable<TctRcsMsg, TCT>),
        MRV_DECODER_ROW_WITH(Tctv1RcsMsg, DecodeTctIntoFreshTable<Tctv1RcsMsg, Tctv1::TCT>),
        // The version-0 form keeps the type of the version-1 form it derives from.
        MRV_DECODER_ROW_WITH(Tctv0RcsMsg, DecodeTctIntoFreshTable<Tctv0RcsMsg, Tctv1::TCT>),
    };
    return kRows;
}
