/*
 * Builds two custom BIO methods, one moving bytes through a CXDR and one appending to a string,
 * and wraps a BIO of either kind in an owning object. The constructor stores the caller's stream
 * or string as the BIO's data and the callbacks fetch it back on each call, so it must outlive the
 * adaptor's use. Adaptors of one kind share a single method table.
 */
#include "pki/x509/bio_adaptors.h"

#include <openssl/bio.h>

#include <cstring>

namespace Morvane {

namespace {

int XdrWrite(BIO* bio, const char* data, int length) {
    auto* xdr = static_cast<CXDR*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (!xdr || length < 0) return -1;
    if (length == 0) return 0;
    // XdrBytes codes in whichever direction the stream has; the constructor's mode check is what
    // makes this call a write.
    if (!xdr->XdrBytes(const_cast<char*>(data), static_cast<uint32_t>(length))) return -1;
    return length;
}

int XdrRead(BIO* bio, char* data, int length) {
    auto* xdr = static_cast<CXDR*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (!xdr || length < 0) return -1;
    if (length == 0) return 0;
    // Checked first so that a short stream stays where it was: asked for 4 with 3 left, the read
    // fails and the 3 can still be read.
    if (xdr->GetRemaining() < static_cast<uint32_t>(length)) return -1;
    if (!xdr->XdrBytes(data, static_cast<uint32_t>(length))) return -1;
    return length;
}

int XdrPuts(BIO* bio, const char* text) {
    return XdrWrite(bio, text, static_cast<int>(std::strlen(text)));
}

int StringWrite(BIO* bio, const char* data, int length) {
    auto* target = static_cast<string*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (!target || length < 0) return -1;
    if (length == 0) return 0;
    string piece;
    if (!piece.Assign(data, static_cast<uint32_t>(length)) || !target->Append(piece)) return -1;
    return length;
}

int StringPuts(BIO* bio, const char* text) {
    return StringWrite(bio, text, static_cast<int>(std::strlen(text)));
}

// Answers 1 to every control request, so BIO_flush, which is one, reports success though nothing
// is buffered here.
long AnswerOne(BIO*, int, long, void*) { return 1; }

int Create(BIO* bio) {
    BIO_set_data(bio, nullptr);
    // The library refuses reads and writes on a BIO not marked as initialised; the data pointer
    // follows in NewBio.
    BIO_set_init(bio, 1);
    return 1;
}

// The stream or string belongs to the caller, so there is nothing to free.
int Destroy(BIO*) { return 1; }

BIO_METHOD* MakeMethod(const char* name, bool xdr) {
    BIO_METHOD* method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, name);
    if (!method) return nullptr;
    if (xdr) {
        BIO_meth_set_write(method, XdrWrite);
        BIO_meth_set_read(method, XdrRead);
        BIO_meth_set_puts(method, XdrPuts);
    } else {
        // No read callback is set, so the library itself refuses BIO_read on this kind.
        BIO_meth_set_write(method, StringWrite);
        BIO_meth_set_puts(method, StringPuts);
    }
    BIO_meth_set_ctrl(method, AnswerOne);
    BIO_meth_set_create(method, Create);
    BIO_meth_set_destroy(method, Destroy);
    return method;
}

// Made once and kept for the life of the process, as the library expects.
const BIO_METHOD* XdrMethod() {
    static BIO_METHOD* method = MakeMethod("MorvaneXDRBIO", true);
    return method;
}

const BIO_METHOD* StringMethod() {
    static BIO_METHOD* method = MakeMethod("MorvaneStringBIO", false);
    return method;
}

BIO* NewBio(const BIO_METHOD* method, void* data) {
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (bio) BIO_set_data(bio, data);
    return bio;
}

}  // namespace

MorvaneXDRBIO::MorvaneXDRBIO(CXDR* xdr, Direction direction) {
    if (!xdr) return;
    if (direction == kRead ? !xdr->IsDecoding() : !xdr->IsEncoding()) return;
    m_bio = NewBio(XdrMethod(), xdr);
}

MorvaneXDRBIO::~MorvaneXDRBIO() { BIO_free(m_bio); }

MorvaneStringBIO::MorvaneStringBIO(string* target) : MorvaneStringBIO(target, kAppend) {
    if (target) target->Clear();
}

MorvaneStringBIO::MorvaneStringBIO(string* target, AppendTag) {
    if (target) m_bio = NewBio(StringMethod(), target);
}

MorvaneStringBIO::~MorvaneStringBIO() { BIO_free(m_bio); }

}  // namespace Morvane
