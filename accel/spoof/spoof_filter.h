// Session filters of the spoofing manager's traces: leaf tests on a session's
// CIDs, ports and addresses, combined by foundation's filter tree. The ports
// and addresses are those of the to-local template: "source" is the far
// host, "destination" the local client.
#pragma once

#include <cstdint>

#include "foundation/core/filter.h"
#include "foundation/core/string.h"

namespace Morvane {

class SpoofSession;

// Matches nothing, so that ANDing it silences every per-session trace.
class NoneFilter : public Filter {
  public:
    bool Match(const void* item) const override;
    string ToString() const override;
};

// A leaf comparing one 32-bit value of the session; a null session matches.
class SpoofSessionValueFilter : public Filter {
  public:
    explicit SpoofSessionValueFilter(uint32_t value) : m_value(value) {}
    bool Match(const void* item) const override;

  protected:
    virtual uint32_t ValueOf(const SpoofSession& session) const = 0;
    uint32_t m_value;
};

class SpoofSessionTxCidFilter : public SpoofSessionValueFilter {
  public:
    using SpoofSessionValueFilter::SpoofSessionValueFilter;
    string ToString() const override;

  protected:
    uint32_t ValueOf(const SpoofSession& session) const override;
};

class SpoofSessionRxCidFilter : public SpoofSessionValueFilter {
  public:
    using SpoofSessionValueFilter::SpoofSessionValueFilter;
    string ToString() const override;

  protected:
    uint32_t ValueOf(const SpoofSession& session) const override;
};

class SpoofSessionSrcPortFilter : public SpoofSessionValueFilter {
  public:
    using SpoofSessionValueFilter::SpoofSessionValueFilter;
    string ToString() const override;

  protected:
    uint32_t ValueOf(const SpoofSession& session) const override;
};

class SpoofSessionDestPortFilter : public SpoofSessionValueFilter {
  public:
    using SpoofSessionValueFilter::SpoofSessionValueFilter;
    string ToString() const override;

  protected:
    uint32_t ValueOf(const SpoofSession& session) const override;
};

class SpoofSessionSrcIpV4AddrFilter : public SpoofSessionValueFilter {
  public:
    using SpoofSessionValueFilter::SpoofSessionValueFilter;
    string ToString() const override;

  protected:
    uint32_t ValueOf(const SpoofSession& session) const override;
};

class SpoofSessionDestIpV4AddrFilter : public SpoofSessionValueFilter {
  public:
    using SpoofSessionValueFilter::SpoofSessionValueFilter;
    string ToString() const override;

  protected:
    uint32_t ValueOf(const SpoofSession& session) const override;
};

// Filter types, as the console's option words choose them.
enum SpoofFilterType : int {
    kSpoofFilterNone = 1,      // "-b"
    kSpoofFilterTxCid = 2,     // "--txcid"
    kSpoofFilterRxCid = 3,     // "--rxcid"
    kSpoofFilterSrcPort = 4,   // "--sport"
    kSpoofFilterDestPort = 5,  // "--dport"
    kSpoofFilterSrcAddr = 6,   // "--saddr"
    kSpoofFilterDestAddr = 7,  // "--daddr"
};

// A new leaf of the type; null for a type outside 1..7.
Filter* MakeSpoofSessionFilter(int type, uint32_t value);
// The leaf an option word's value text makes. No text: null and no error;
// a bad address or an unknown type: null with the error text set.
Filter* CreateSpoofSessionFilter(string* error, int type, const char* text);

}  // namespace Morvane
