// Queries for views of the network configuration and their answers, and the
// multicast blade query.
//
// NmsQueryVKBRspMsg answers an NmsQueryVKBMsg with a status and, when the
// status is 0, an answer whose layout the query's kind selects: a text, a
// text and a list of texts, or a tree of networks, their inroutes and the
// remotes on each inroute. A received tree can be turned into light
// configuration records. No component sends or handles these messages; all
// four are version 0 and code the same fields at every version.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/core/dlist.h"
#include "foundation/core/string.h"
#include "foundation/options/light_config.h"
#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

class NmsQueryVKBMsg : public MessageTimeStamp {
  public:
    static constexpr uint16_t kType = 115;
    static constexpr uint16_t kVersion = 0;

    static constexpr int32_t kQueryView = 0;
    static constexpr int32_t kQueryGlobal = 1;
    static constexpr int32_t kQueryNet = 2;
    static constexpr int32_t kQueryRemote = 3;
    static constexpr int32_t kQuerySaaView = 4;
    static constexpr int32_t kQuerySystem = 5;
    static constexpr int32_t kQueryProcess = 6;
    static constexpr int32_t kQueryGlobalSmall = 7;

    NmsQueryVKBMsg(int32_t kind, int32_t network, int32_t thirdValue, int32_t remote,
                   uint32_t timestamp);
    // Every field 0 before decoding.
    MRV_RECEIVED_CONSTRUCTOR(NmsQueryVKBMsg, MessageTimeStamp(kType, kVersion))

    // The timestamp part, then the body.
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;
    // The kind, then what that kind carries: kind 3 the remote, the third value
    // and the network; kind 2 the network; every other kind nothing more.
    virtual bool XdrBody(CXDR* xdr);

    // "QUERY_VIEW", "QUERY_NET net 12", "QUERY_REMOTE net 12 remote 0.17", ...,
    // or "UNKNOWN type: " and the kind; the remote is a packed device id.
    static Morvane::string KindText(int32_t kind, int32_t network, int32_t remote);
    Morvane::string ToString() const { return KindText(m_kind, m_network, m_remote); }

    int32_t GetKind() const { return m_kind; }
    void SetKind(int32_t kind) { m_kind = kind; }
    int32_t GetNetwork() const { return m_network; }
    void SetNetwork(int32_t network) { m_network = network; }
    int32_t GetThirdValue() const { return m_thirdValue; }
    void SetThirdValue(int32_t value) { m_thirdValue = value; }
    int32_t GetRemote() const { return m_remote; }
    void SetRemote(int32_t remote) { m_remote = remote; }

  private:
    int32_t m_kind = 0;
    int32_t m_network = 0;     // kinds 2 and 3
    int32_t m_thirdValue = 0;  // kind 3; nothing gives it a meaning
    int32_t m_remote = 0;      // kind 3: packed device id of the remote
};

class NmsQueryVKBRspMsg : public MessageTimeStamp {
  public:
    static constexpr uint16_t kType = 116;
    static constexpr uint16_t kVersion = 0;

    static constexpr int32_t kOk = 0;
    static constexpr int32_t kNetNotExist = 1;
    static constexpr int32_t kInrouteNotExist = 2;
    static constexpr int32_t kRemoteNotExist = 3;
    static constexpr int32_t kGlobalNotExist = 4;

    // The kind the query of a response from a received buffer starts with:
    // one that has no answer.
    static constexpr int32_t kNoAnswerKind = 8;

    // The network tree of a view answer. Each record owns what its list holds.
    struct inroute {
        explicit inroute(int32_t id = 0) : m_id(id) {}
        void AddRemote(int32_t remote) { m_remotes.PushBack(new Dlist<int32_t>::Node(remote)); }

        int32_t m_id;
        Dlist<int32_t> m_remotes;  // remote ids in coding order
    };

    struct network {
        explicit network(int32_t id = 0) : m_id(id) {}
        inroute* AddInroute(int32_t id);

        int32_t m_id;
        Dlist<std::unique_ptr<inroute>> m_inroutes;  // in coding order
    };

    struct view {
        explicit view(int32_t value = 0) : m_value(value) {}
        network* AddNetwork(int32_t id);

        int32_t m_value;                             // nothing gives it a meaning
        Dlist<std::unique_ptr<network>> m_networks;  // in coding order
    };

    struct FreeText {
        void operator()(char* text) const { free(text); }
    };
    using Text = std::unique_ptr<char, FreeText>;  // a malloc'ed C text

    // The text is copied.
    NmsQueryVKBRspMsg(const NmsQueryVKBMsg& query, int32_t status, const char* text);
    // The text is shared.
    NmsQueryVKBRspMsg(const NmsQueryVKBMsg& query, int32_t status, const Morvane::string& text);
    // Adopts the view; status 0, empty text.
    NmsQueryVKBRspMsg(const NmsQueryVKBMsg& query, std::unique_ptr<view> answer);
    // Starts with a query of kNoAnswerKind and no answer.
    MRV_RECEIVED_CONSTRUCTOR(NmsQueryVKBRspMsg, MessageTimeStamp(kType, kVersion),
                             m_query(kNoAnswerKind, 0, 0, 0, 0))
    NmsQueryVKBRspMsg(const NmsQueryVKBRspMsg&) = delete;
    NmsQueryVKBRspMsg& operator=(const NmsQueryVKBRspMsg&) = delete;

    // The timestamp part, the query with its own timestamp part and body, the
    // status, and with status 0 the answer of the query's kind. A kind without
    // an answer layout (5, 8 and above, negative) fails there, as does a view
    // answer without a view to send.
    //
    // Decoding drops the previous answer first. What was read before a failure
    // stays: the texts of the list, and in the view every network complete by
    // then (a network or inroute cut short is deleted with what it holds). A
    // count of 0 or less reads as none.
    bool XdrProc(CXDR* xdr) override;

    // "OK", "NET_NOT_EXIST", "INROUTE_NOT_EXIST", "REMOTE_NOT_EXIST",
    // "GLOBAL_NOT_EXIST" or "UNKNOWN".
    const char* StatusText() const;

    // Fills map with one record per network id of the view, each with its
    // inroutes and their remote sets. Records keep their first appearance: a
    // network id seen again (in the view or already in the map) adds its
    // inroutes and remotes to the record there. A null view changes nothing.
    // When a record cannot be made, the map is emptied (every record deleted)
    // and the result is false; a null map is false too.
    static bool ViewToLightConfig(const view* networkView, NetworkCfgMap* map);

    const NmsQueryVKBMsg& GetQuery() const { return m_query; }
    int32_t GetStatus() const { return m_status; }
    void SetStatus(int32_t status) { m_status = status; }
    const Morvane::string& GetText() const { return m_text; }
    void SetText(const Morvane::string& text) { m_text = text; }
    const view* GetView() const { return m_view.get(); }
    void SetView(std::unique_ptr<view> answer) { m_view = std::move(answer); }
    const Dlist<Text>& GetTexts() const { return m_texts; }
    // Appends a copy; false for a null text or when no memory is left.
    bool AddText(const char* text);
    void ClearTexts();

  private:
    bool XdrAnswer(CXDR* xdr);
    bool XdrTextList(CXDR* xdr);

    NmsQueryVKBMsg m_query;  // a copy of the query answered
    int32_t m_status = kOk;
    Morvane::string m_text;
    std::unique_ptr<view> m_view;  // the answer of a view query; may be null
    Dlist<Text> m_texts;           // the answer's list of kinds 1 and 7
};

class NmsQueryMcastBladeReqMsg : public MessageTimeStamp {
  public:
    static constexpr uint16_t kType = 502;
    static constexpr uint16_t kVersion = 0;

    NmsQueryMcastBladeReqMsg();
    MRV_RECEIVED_CONSTRUCTOR(NmsQueryMcastBladeReqMsg, MessageTimeStamp(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;
};

class NmsQueryMcastBladeRspMsg : public MessageTimeStamp {
  public:
    static constexpr uint16_t kType = 503;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kEntryBytes = 8;

    // Nothing gives the two words a meaning.
    struct Entry {
        uint32_t m_first = 0;
        uint32_t m_second = 0;
        bool operator==(const Entry&) const = default;
    };

    NmsQueryMcastBladeRspMsg();
    MRV_RECEIVED_CONSTRUCTOR(NmsQueryMcastBladeRspMsg, MessageTimeStamp(kType, kVersion))

    // Decoding replaces the entries. A count of 0 or less decodes as none; one
    // the bytes left cannot hold fails before any entry is read.
    bool XdrProc(CXDR* xdr) override;

    const std::vector<Entry>& GetEntries() const { return m_entries; }
    void AddEntry(uint32_t first, uint32_t second) { m_entries.push_back({first, second}); }
    void ClearEntries() { m_entries.clear(); }

  private:
    std::vector<Entry> m_entries;
};
