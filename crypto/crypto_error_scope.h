// CryptoErrorScope: brackets one operation of ours whose failure text carries
// the crypto library's queued errors.
//
// The library's error queue is per thread and outlives every call: whatever
// an earlier, unrelated call left there would be read into the next failure
// text, and some library calls queue errors even when they succeed. So the
// scope empties the queue when it opens, so the operation's text holds only
// its own reasons, and again when it closes, so that what the operation left
// never reaches a later one. Code that hands its failures up to a caller
// that reads them (crypto/'s helpers) opens no scope of its own.
#pragma once

namespace Morvane {

class CryptoErrorScope {
  public:
    CryptoErrorScope();
    CryptoErrorScope(const CryptoErrorScope&) = delete;
    CryptoErrorScope& operator=(const CryptoErrorScope&) = delete;
    ~CryptoErrorScope();
};

}  // namespace Morvane
