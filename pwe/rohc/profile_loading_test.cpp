/*
 * Loads the compressor and decompressor engines from option bits and checks the profile trees,
 * inner-profile records, extension handlers and debug lines that result. Load writes four option
 * values into the fixture's Options and then calls load on the engines, which reach those values
 * through the channel. Stub classes replace the IP family, giving profiles names such as IP2 and
 * IP3 so that a test can tell which layer an object came from. The handler tables are process-wide
 * and outlive the engines, so the fixture empties them after each test.
 */
#include "pwe/rohc/profile_loading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pwe/rohc/spwp_adapter.h"

namespace rohc {
namespace {

using Buf = l2_rohc::SpwpBufAdapter;
using Channel = l2_rohc::point_to_point_channel_t;
using ProfileT = Profile<Buf, Channel>;
using Engines = PwRohcEngines<Buf, Channel>;
using Record = InnerProfileRecord<Buf, Channel>;
using l2_rohc::RohcOption;

using Bytes = std::vector<uint8_t>;

struct Options : l2_rohc::RohcOptionSource {
    int32_t GetRohcOption(RohcOption option) const override {
        return values[static_cast<int>(option)];
    }
    // Load overwrites the two profile masks and the two option masks before the engines read them;
    // the other entries keep these values.
    int32_t values[l2_rohc::kRohcOptionCount] = {4, 5000, 5000, 5000, 10, 3, 2, 1, 1, 0};
    // Gives a reference into the array, so a change shows up in the next GetRohcOption call
    // without rebuilding the channel.
    int32_t& Of(RohcOption option) { return values[static_cast<int>(option)]; }
};

// Stand-ins for the IP-family classes: a name per slot and layer, and a record
// for IP and GTP.
class StubProfile : public ProfileT {
  public:
    StubProfile(uint8_t profile_id, std::string label, bool with_record)
        : ProfileT(profile_id),
          m_name(std::move(label)),
          record("IP/L3"),
          has_record(with_record) {}
    // The pointer stays valid as long as the profile does, because m_name is a copy owned by the
    // profile and is not changed afterwards.
    const char* name() const override { return m_name.c_str(); }

    std::string m_name;
    Record record;
    bool has_record;
};

class StubHandler : public ipext_handler {
  public:
    // The counter is borrowed and has to outlive the handler, since the destructor writes to it as
    // well.
    explicit StubHandler(int* live) : m_live(live) { ++*m_live; }
    ~StubHandler() override { --*m_live; }

  private:
    int* m_live;
};

class StubClasses : public ProfileClasses<Buf, Channel> {
  public:
    ProfileT* make_profile(int layer, ProfileSlot slot) override {
        // Both tables are indexed by the numeric value of the slot, so their order has to follow
        // ProfileSlot. Slot kIp on layer 2 gives the name "IP2" and id 0xF1; on layer 3 it gives
        // "IP3" with the same id.
        static const char* const kNames[] = {"IP", "GTP", "UDP", "RTP", "ESP", "-"};
        static const uint8_t kIds[] = {0xF1, 0xF5, 0xF2, 0xF3, 0xF4, 0};
        const int s = static_cast<int>(slot);
        const bool record = slot == ProfileSlot::kIp || slot == ProfileSlot::kGtp;
        return new StubProfile(kIds[s], std::string(kNames[s]) + std::to_string(layer), record);
    }
    ipext_handler* make_handler(int, ExtensionKind) override {
        // A new object on each call, so two table entries do not share a handler and each can be
        // deleted on its own.
        return new StubHandler(&live_handlers);
    }
    Record* record_of(ProfileT* profile) override {
        // The dynamic_cast yields null both for a null profile and for one that is not a stub,
        // such as the Ethernet root, and these then have no record.
        auto* stub = dynamic_cast<StubProfile*>(profile);
        return stub != nullptr && stub->has_record ? &stub->record : nullptr;
    }

    int live_handlers = 0;
};

// The tree below `profile` as "name(depth)[children]".
std::string Shape(const ProfileT* profile) {
    // Recursive and parent first; a leaf ends after its depth, without brackets. An Ethernet root
    // with one IP child reads "Ethernet(0)[IP2(1)]".
    std::string out = std::string(profile->name()) + "(" + std::to_string(profile->depth) + ")";
    if (profile->children.empty()) return out;
    out += "[";
    for (size_t i = 0; i < profile->children.size(); ++i) {
        if (i != 0) out += ",";
        out += Shape(profile->child(i));
    }
    return out + "]";
}

std::string Tops(const Record& record) {
    std::string out;
    // Each name is followed by a space, the last one too, which is why the expected strings read
    // "IP3 " and an empty list gives an empty string.
    for (const ProfileT* top : record.tops) out += std::string(top->name()) + " ";
    return out;
}

class RecordingStream : public rohc_stream {
  public:
    int vprintf(const char* fmt, va_list args) override {
        char line[512];
        // vsnprintf ends the line within the 512 bytes, while the returned count is that of the
        // whole formatted text.
        const int n = std::vsnprintf(line, sizeof line, fmt, args);
        text += line;
        return n;
    }
    void command(Writable&, int, const char* const[]) override {}
    std::string text;
};

class ProfileLoadingTest : public ::testing::Test {
  protected:
    // The channel keeps the address of the fixture's options, so later changes to them reach the
    // engines.
    ProfileLoadingTest() : channel{&options} {}
    ~ProfileLoadingTest() override {
        // The handler tables outlive the test: empty them.
        for (auto* table : {&Layer2ClassData<Buf, Channel>::get().extension_handlers,
                            &Layer3ClassData<Buf, Channel>::get().extension_handlers}) {
            // A reference to the entry, so that the null is written to the table itself. This runs
            // in the destructor's body, before the members are destroyed, because each handler
            // still decrements the counter in classes as it goes.
            for (ipext_handler*& entry : *table) {
                delete entry;
                entry = nullptr;
            }
        }
    }
    // All four masks are set on each call, so nothing carries over from an earlier one. The
    // default of 1 for the option masks sets just the strict-length bit.
    void Load(Engines& engines, int32_t l2, int32_t l3, int32_t o2 = 1, int32_t o3 = 1) {
        options.Of(RohcOption::kProfilesL2) = l2;
        options.Of(RohcOption::kProfilesL3) = l3;
        options.Of(RohcOption::kOptionsL2) = o2;
        options.Of(RohcOption::kOptionsL3) = o3;
        engines.load(&channel);
    }
    StubProfile* Slot(ProfileSet<Buf, Channel>& set, ProfileSlot slot) {
        // The cast holds because StubClasses made the profiles of the set; an empty slot comes
        // back as null.
        return static_cast<StubProfile*>(set.at(slot));
    }

    Options options;
    Channel channel;
    StubClasses classes;
};

// The cases show the meaning of the bits: bit 0 of the layer-2 mask lets anything hang below the
// root, bit 1 is IP, 3 ESP, 4 UDP, 5 RTP and 6 GTP. So 0x13, bits 0, 1 and 4, gives IP with UDP
// below it, while 0x23 asks for RTP without its parent UDP and gets IP alone.
TEST_F(ProfileLoadingTest, TreesFromTheProfileBits) {
    struct Case {
        const char* what;
        int32_t l2, l3;
        const char* tree;
        // Null when no IP profile is expected. With layer 3 loaded the list names IP3; without it,
        // the layer-2 IP profile serves as its own inner profile.
        const char* ip2_tops;  // the layer-2 IP profile's inner list
    };
    // The default layer-3 mask 2 has bit 0 clear and still yields IP3, so that bit gates the
    // layer-2 tree only.
    const Case cases[] = {
        {"bit 0 clear: the root alone whatever layer 3 says", 0x7A, 0x7B, "Ethernet(0)", nullptr},
        {"the defaults", 3, 2, "Ethernet(0)[IP2(1)]", "IP3 "},
        {"UDP, no layer 3", 0x13, 0, "Ethernet(0)[IP2(1)[UDP2(2)]]", "IP2 "},
        {"RTP without UDP", 0x23, 0, "Ethernet(0)[IP2(1)]", "IP2 "},
        {"everything", 0x7B, 0x02, "Ethernet(0)[IP2(1)[UDP2(2)[RTP2(3),GTP2(3)],ESP2(2)]]", "IP3 "},
        {"bit 1 clear: no IP", 0x01, 0x02, "Ethernet(0)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New engines for each case, so that no tree is left over from the one before.
        Engines engines(classes);
        Load(engines, c.l2, c.l3);
        ASSERT_NE(engines.rohc_root, nullptr);
        EXPECT_EQ(engines.compressor->root, engines.rohc_root);
        EXPECT_EQ(Shape(engines.rohc_root), c.tree);
        EXPECT_EQ(engines.rohc_root->channel, &channel);
        StubProfile* ip2 = Slot(engines.layer2, ProfileSlot::kIp);
        if (c.ip2_tops == nullptr) {
            EXPECT_EQ(ip2, nullptr);
        } else {
            ASSERT_NE(ip2, nullptr);
            EXPECT_EQ(Tops(ip2->record), c.ip2_tops);
        }
        // The decompressor knows the profiles of the tree, not those of layer 3.
        size_t in_tree = 0;
        std::vector<const ProfileT*> stack{engines.rohc_root};
        while (!stack.empty()) {
            const ProfileT* p = stack.back();
            stack.pop_back();
            ++in_tree;
            // Comparing pointers matters here: both layers use the same ids, so a layer-3 profile
            // entered under 0xF1 would pass a check of the id alone.
            EXPECT_EQ(engines.decompressor->profiles.at(p->id), p);
            for (size_t i = 0; i < p->children.size(); ++i) stack.push_back(p->child(i));
        }
        // With the lookups above, equal sizes rule out extra entries, as the ids within one tree
        // differ.
        EXPECT_EQ(engines.decompressor->profiles.size(), in_tree);
    }
}

TEST_F(ProfileLoadingTest, LayerThreeSubtreeIsTheInnerProfileOfEveryRecord) {
    Engines engines(classes);
    Load(engines, 0x53, 0x53);  // IP, UDP, GTP on both layers
    StubProfile* ip3 = Slot(engines.layer3, ProfileSlot::kIp);
    ASSERT_NE(ip3, nullptr);
    // Depth 0 because the layer-3 subtree is a tree of its own and does not hang below the
    // Ethernet root.
    EXPECT_EQ(ip3->depth, 0);
    EXPECT_EQ(Shape(ip3), "IP3(0)[UDP3(1)[GTP3(2)]]");
    for (StubProfile* holder :
         {Slot(engines.layer2, ProfileSlot::kIp), Slot(engines.layer2, ProfileSlot::kGtp),
          Slot(engines.layer3, ProfileSlot::kGtp)}) {
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(Tops(holder->record), "IP3 ") << holder->name();
        // In the layer-2 IP record this id belonged to IP2 first; loading layer 3 put IP3 in its
        // place.
        EXPECT_EQ(holder->record.by_id.at(0xF1), ip3);
    }
    // Layer 3's own IP record took its own subtree first, then layer 3 again.
    EXPECT_EQ(Tops(ip3->record), "IP3 ");
    // The layer-2 IP record's map keeps the ids of its own subtree.
    Record& ip2 = Slot(engines.layer2, ProfileSlot::kIp)->record;
    EXPECT_EQ(ip2.by_id.at(0xF5), Slot(engines.layer3, ProfileSlot::kGtp)) << "replaced by id";
    // Both subtrees use the ids 0xF1, 0xF2 and 0xF5, so layer 3's three entries replace the first
    // three instead of making six.
    EXPECT_EQ(ip2.by_id.size(), 3u);
}

TEST_F(ProfileLoadingTest, HandlersAndFlagsOfEachFamily) {
    auto& l2 = Layer2ClassData<Buf, Channel>::get();
    auto& l3 = Layer3ClassData<Buf, Channel>::get();
    Engines engines(classes);
    // Layer 2 gets the GRE handler (0x10) and nested headers (0x02), layer 3 the IP-in-IP handlers
    // (0x20) and strict lengths (0x01). The tables are indexed by IP protocol number: 47 is GRE, 4
    // is IPv4 and 41 is IPv6.
    Load(engines, 3, 2, 0x10 | 0x02, 0x20 | 0x01);
    ASSERT_NE(l2.extension_handlers[47], nullptr);
    EXPECT_EQ(l2.extension_handlers[4], nullptr);
    EXPECT_FALSE(l2.strict_length);
    EXPECT_TRUE(l2.nested_headers);
    EXPECT_EQ(l3.extension_handlers[47], nullptr);
    EXPECT_NE(l3.extension_handlers[4], nullptr);
    EXPECT_NE(l3.extension_handlers[41], nullptr);
    EXPECT_NE(l3.extension_handlers[4], l3.extension_handlers[41]);
    EXPECT_TRUE(l3.strict_length);
    EXPECT_FALSE(l3.nested_headers);
    // One GRE handler on layer 2 and two IP-in-IP handlers on layer 3.
    EXPECT_EQ(classes.live_handlers, 3);

    // A clear bit leaves the handler of an earlier load; a set one replaces it.
    ipext_handler* gre = l2.extension_handlers[47];
    Load(engines, 3, 2, 0x00, 0x20);
    EXPECT_EQ(l2.extension_handlers[47], gre);
    // Unlike the handlers, the two flags are written from the mask at each load with an IP
    // profile, so a clear bit turns them off.
    EXPECT_FALSE(l2.nested_headers);
    EXPECT_FALSE(l3.strict_length);
    // Two new handlers are made and the two they replace are deleted: 3 + 2 - 2 = 3.
    EXPECT_EQ(classes.live_handlers, 3) << "the old IP-in-IP handlers deleted";
    // Without an IP profile nothing of the family changes.
    Load(engines, 1, 0, 0x13, 0x13);
    EXPECT_EQ(l2.extension_handlers[47], gre);
    EXPECT_FALSE(l2.strict_length);
}

TEST_F(ProfileLoadingTest, WithoutTheIpClassesTheTreeIsTheEthernetRoot) {
    Engines engines;
    EXPECT_FALSE(engines.loaded());
    // The count can be asked for before the first load and is then zero.
    EXPECT_EQ(engines.compressor_contexts(), 0u);
    // The masks ask for IP on both layers, but without classes to make the profiles the slots stay
    // empty.
    Load(engines, 3, 2);
    ASSERT_TRUE(engines.loaded());
    EXPECT_EQ(Shape(engines.compressor->root), "Ethernet(0)");
    EXPECT_EQ(engines.decompressor->profiles.size(), 1u);
    EXPECT_EQ(engines.layer2.at(ProfileSlot::kIp), nullptr);
}

// A frame through the loaded engines, so that both hold a context.
void OneFrame(Engines& engines, Channel* channel) {
    // A 14-byte Ethernet header with the EtherType of ARP, then two payload bytes. The function
    // returns void because the ASSERT macros leave it with a plain return.
    const Bytes frame = {0, 1, 2, 3, 4, 5, 2, 0, 0, 0, 0, 1, 0x08, 0x06, 0xAB, 0xCD};
    MssgBuf* buffer = MssgBuf::Allocate("test", 64);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->Append(static_cast<uint32_t>(frame.size()), frame.data()));
    Buf packet(buffer);
    uint32_t flags = 0;
    EXPECT_TRUE(engines.compressor->compress(packet, channel, flags));
    // Works on the same buffer the compressor has just rewritten, and needs the flags that
    // compress set.
    EXPECT_TRUE(engines.decompressor->decompress(packet, flags));
    EXPECT_EQ(Bytes(packet.data(), packet.data() + packet.length()), frame);
    MssgBuf::Release(buffer, "test");
}

TEST_F(ProfileLoadingTest, LoadClearsBothEnginesAndResetKeepsTheTree) {
    Engines engines(classes);
    Load(engines, 3, 2);
    // Kept to show later that a second load reuses this object.
    auto* compressor = engines.compressor.get();
    OneFrame(engines, &channel);
    EXPECT_EQ(engines.compressor_contexts(), 1u);
    EXPECT_EQ(engines.decompressor_contexts(), 1u);
    const uint64_t sent_irs = compressor->counters[0];
    EXPECT_EQ(sent_irs, 1u);

    ProfileT* root = engines.rohc_root;
    engines.reset();
    EXPECT_EQ(engines.compressor_contexts(), 0u);
    EXPECT_EQ(engines.decompressor_contexts(), 0u);
    EXPECT_EQ(engines.rohc_root, root);
    EXPECT_EQ(engines.compressor->root, root);

    // Puts a context back into both engines, so that the load below has something to clear. It is
    // also the second count in counters[0], which the reset left at 1.
    OneFrame(engines, &channel);
    Load(engines, 0x13, 0);
    EXPECT_EQ(engines.compressor.get(), compressor) << "the engines are made once";
    EXPECT_EQ(engines.compressor_contexts(), 0u);
    EXPECT_EQ(engines.decompressor_contexts(), 0u);
    EXPECT_EQ(compressor->counters[0], 2u) << "the compressor's counters survive a load";
    // The decompressor's counters, unlike the compressor's, start again at a load.
    EXPECT_EQ(engines.decompressor->counters[0], 0u);
    EXPECT_EQ(Shape(engines.compressor->root), "Ethernet(0)[IP2(1)[UDP2(2)]]");
    // Both sides lost their contexts together, so the next frame has to set them up again and
    // still come back whole.
    OneFrame(engines, &channel);
}

TEST_F(ProfileLoadingTest, DebugLinesOfTheRegistrations) {
    RecordingStream stream;
    set_global_stream(&stream);
    debug_enabled() = true;
    Engines engines(classes);
    Load(engines, 0x13, 0x02);
    // Both settings are process-wide and the stream is a local, so they are put back before the
    // checks and before the stream goes out of scope.
    debug_enabled() = false;
    set_global_stream(nullptr);
    const std::string& t = stream.text;
    // The closing number of a record line counts from the top of the recorded subtree: IP2 shows 0
    // here but 1 in the compressor lines, where Ethernet is the top.
    EXPECT_NE(t.find("IP/L3: IP2 (0xf1) 0\nIP/L3: (0xf2) --> UDP2 (child of IP2) 1\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("IP/L3: IP3 (0xf1) 0\n"), std::string::npos) << t;
    EXPECT_NE(t.find("Loading compressor profile: Ethernet (root) 0\n"
                     "Loading compressor profile: IP2 (child of Ethernet) 1\n"
                     "Loading compressor profile: UDP2 (child of IP2) 2\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("_load_root_profile(rohc::Profile<l2_rohc::buf_t, l2_rohc::channel_t>*): "
                     "adding f2:UDP2 ("),
              std::string::npos)
        << t;
}

}  // namespace
}  // namespace rohc
