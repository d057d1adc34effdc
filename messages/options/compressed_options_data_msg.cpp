#include "messages/options/compressed_options_data_msg.h"

#include "messages/xdr/compressed_text.h"

namespace Morvane {

bool CompressedOptionsDataMsg::XdrProc(CXDR* xdr) {
    if (xdr == nullptr) return false;
    CompressedText holder;
    bool ok;
    if (xdr->IsEncoding()) {
        ok = holder.Compress(m_text.c_str()) && holder.XdrProc(xdr);
    } else {
        ok = holder.XdrProc(xdr) && holder.Decompress(&m_text);
    }
    if (!ok) m_error = holder.GetError();
    return ok;
}

}  // namespace Morvane
