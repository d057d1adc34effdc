// Crypto-library I/O methods over the program's own streams, through which
// every PEM, DER and printable form of the certificate objects passes.
//
// MorvaneXDRBIO codes bytes into or out of a CXDR stream as raw bytes: no
// length word, no filler, so a DER object in a message is delimited by its own
// length fields. A read takes exactly the requested count or fails.
// MorvaneStringBIO appends what is written to a Morvane::string (write only);
// the string is a C text, so a written NUL ends what that write appends.
// Each object owns its BIO; Get is null when it could not be made.
#pragma once

#include <openssl/types.h>

#include "foundation/core/string.h"
#include "messages/xdr/xdr.h"

namespace Morvane {

class MorvaneXDRBIO {
  public:
    enum Direction { kRead, kWrite };

    // Made only when the stream codes in the matching mode (decode for a
    // reading adaptor, encode for a writing one).
    MorvaneXDRBIO(CXDR* xdr, Direction direction);
    MorvaneXDRBIO(const MorvaneXDRBIO&) = delete;
    MorvaneXDRBIO& operator=(const MorvaneXDRBIO&) = delete;
    ~MorvaneXDRBIO();

    BIO* Get() const { return m_bio; }

  private:
    BIO* m_bio = nullptr;
};

class MorvaneStringBIO {
  public:
    struct AppendTag {};
    static constexpr AppendTag kAppend{};

    // Empties the target first.
    explicit MorvaneStringBIO(string* target);
    MorvaneStringBIO(string* target, AppendTag);
    MorvaneStringBIO(const MorvaneStringBIO&) = delete;
    MorvaneStringBIO& operator=(const MorvaneStringBIO&) = delete;
    ~MorvaneStringBIO();

    BIO* Get() const { return m_bio; }

  private:
    BIO* m_bio = nullptr;
};

}  // namespace Morvane
