/*
 * Checks the base profile and its contexts apart from the engines: starting values, ownership,
 * cloning, dump text, the tree walk and the per-family class data. Small named profiles stand in
 * for protocol ones, and dumps go to a stream that gathers text for comparison with whole expected
 * strings. The walk tests record the order of visits as a string of one-letter names, so a pruned
 * branch shows as missing letters.
 */
#include "pwe/rohc/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pwe/rohc/spwp_adapter.h"

namespace rohc {
namespace {

using Base = Profile<l2_rohc::SpwpBufAdapter, l2_rohc::point_to_point_channel_t>;

class NamedProfile : public Base {
  public:
    // Keeps the pointer and copies nothing, so the name has to outlive the profile; the tests pass
    // string literals.
    NamedProfile(uint8_t profile_id, const char* profile_name)
        : Base(profile_id), m_name(profile_name) {}
    const char* name() const override { return m_name; }

  private:
    const char* m_name;
};

class TextStream : public rohc_stream {
  public:
    int vprintf(const char* fmt, va_list args) override {
        char line[512];
        const int n = vsnprintf(line, sizeof line, fmt, args);
        // Appends, so a dump made of several calls comes out as one string.
        text += line;
        return n;
    }
    void command(Writable&, int, const char* const[]) override {}
    std::string text;
};

// Counts its deletions, so that ownership shows.
struct CountedContext : Base::CompressorContext {
    explicit CountedContext(int* deletions) : m_deletions(deletions) {}
    ~CountedContext() override { ++*m_deletions; }
    // Borrowed from the test, which reads it after the contexts are gone.
    int* m_deletions;
};

TEST(ProfileTest, NewProfilesAndContextsStartAsTheEngineExpects) {
    NamedProfile profile(0xF0, "Ethernet");
    EXPECT_EQ(profile.id, 0xF0);
    // Not yet in a tree. A loaded root has depth 0, so -1 cannot be taken for a real position.
    EXPECT_EQ(profile.depth, -1);
    EXPECT_EQ(profile.parent, nullptr);
    EXPECT_EQ(profile.channel, nullptr);
    EXPECT_TRUE(profile.children.empty());

    // The caller owns the new context, hence the unique_ptr.
    std::unique_ptr<Base::CompressorContext> c(profile.new_compressor_context());
    EXPECT_EQ(c->state, 5u);
    EXPECT_EQ(c->cid, 0xFF);
    EXPECT_TRUE(c->active);
    EXPECT_EQ(c->msn, 0);
    EXPECT_EQ(c->profile, nullptr);
    EXPECT_EQ(c->compressor, nullptr);
    EXPECT_EQ(c->parent, nullptr);
    EXPECT_TRUE(c->children.empty());
    EXPECT_EQ(c->nesting_depth, 0);
    EXPECT_EQ(c->pc_mode, 0u);
    EXPECT_EQ(c->pc_attempts, 0u);
    EXPECT_EQ(c->pc_saving, 0);
    EXPECT_EQ(c->pc_average, 0);
    EXPECT_FALSE(c->cloned);
    EXPECT_EQ(c->last_used, 0u);
    EXPECT_EQ(c->used, 0u);

    std::unique_ptr<Base::DecompressorContext> d(profile.new_decompressor_context());
    EXPECT_EQ(d->cid, 0xFF);
    EXPECT_EQ(d->msn, 0);
    EXPECT_EQ(d->profile, nullptr);
    EXPECT_TRUE(d->working_header.empty());
    EXPECT_EQ(d->decompressor, nullptr);
    EXPECT_FALSE(d->cloned);
    EXPECT_EQ(d->used, 0u);

    // The base operations refuse.
    const uint8_t frame[14] = {};
    uint32_t key = 0, offset = 0;
    // A null result means that the frame was not taken; the offset has to stay where it was.
    EXPECT_EQ(profile.parse(frame, frame + 14, key, offset), nullptr);
    EXPECT_EQ(offset, 0u);
}

// Four contexts: the root, its two children and one grandchild. Deleting the root has to reach
// them all, so children must come from new and sit in one list only.
TEST(ProfileTest, AContextOwnsItsChildren) {
    int deletions = 0;
    auto* root = new CountedContext(&deletions);
    auto* child = new CountedContext(&deletions);
    child->children.push_back(new CountedContext(&deletions));
    root->children.push_back(child);
    root->children.push_back(new CountedContext(&deletions));
    delete root;
    EXPECT_EQ(deletions, 4);
}

TEST(ProfileTest, CloneClearsThePayloadRecordOnly) {
    NamedProfile profile(0xF0, "Ethernet");
    Base::CompressorContext reference;
    // Differs both from the copy's 1 and from the expected 0, so the test notices a mode that is
    // copied as well as one that is kept.
    reference.pc_mode = 2;
    Base::CompressorContext copy;
    copy.cid = 9;
    copy.used = 4;
    copy.pc_mode = 1;
    copy.pc_attempts = 30;
    copy.pc_saving = -40;
    copy.pc_average = -3;
    copy.clone_from(reference);
    EXPECT_EQ(copy.pc_mode, 0u);
    EXPECT_EQ(copy.pc_attempts, 0u);
    EXPECT_EQ(copy.pc_saving, 0);
    EXPECT_EQ(copy.pc_average, 0);
    // The reference still has the starting cid 0xFF and use count 0, so 9 and 4 show that neither
    // was taken from it.
    EXPECT_EQ(copy.cid, 9);
    EXPECT_EQ(copy.used, 4u);
}

std::string Dump(const Base::CompressorContext& c, int level) {
    // Only the level varies between the tests; it decides which extra lines follow the first.
    TextStream stream;
    c.dump(stream, level, true);
    return stream.text;
}

std::string Dump(const Base::DecompressorContext& d, int level) {
    TextStream stream;
    d.dump(stream, level, true);
    return stream.text;
}

// Optional parts appear only when they apply, in a fixed order: inactive, cloned, children, use
// count, payload saving. The cid is padded to two places.
TEST(ContextDumpTest, CompressorLineByState) {
    NamedProfile profile(0xF0, "Ethernet");
    Base::CompressorContext c;
    c.profile = &profile;
    c.cid = 5;
    c.used = 12;
    EXPECT_EQ(c.profile_name().c_str(), std::string("Ethernet"));
    EXPECT_EQ(Dump(c, 0), "[ 5] [Ethernet] [used: 12]\n");

    Base::CompressorContext one;
    one.profile = &profile;
    one.cid = 17;
    one.cloned = true;
    one.used = 3;
    one.pc_mode = 1;
    one.pc_attempts = 4;
    one.pc_saving = 10;
    // From new, because the context deletes its children.
    one.children.push_back(new Base::CompressorContext());
    // The saving is the mean per attempt: 10 / 4 = +2.5 here, and -6 / 4 = -1.5 below, with the
    // sign printed either way.
    EXPECT_EQ(Dump(one, 0), "[17] [Ethernet] [cloned] [1 child] [used: 3] [pc:+2.5]\n");
    one.pc_saving = -6;
    EXPECT_EQ(Dump(one, 0), "[17] [Ethernet] [cloned] [1 child] [used: 3] [pc:-1.5]\n");
    // Without attempts, or before probing, no saving is shown.
    one.pc_attempts = 0;
    EXPECT_EQ(Dump(one, 0), "[17] [Ethernet] [cloned] [1 child] [used: 3]\n");
    one.pc_attempts = 4;
    one.pc_mode = 0;
    EXPECT_EQ(Dump(one, 0), "[17] [Ethernet] [cloned] [1 child] [used: 3]\n");

    Base::CompressorContext inactive;
    inactive.profile = &profile;
    inactive.active = false;
    inactive.cid = 0xFF;
    inactive.used = 8;
    for (int i = 0; i < 3; ++i) inactive.children.push_back(new Base::CompressorContext());
    // An inactive context leaves out its use count, although it is 8 here.
    EXPECT_EQ(Dump(inactive, 0), "[--] [Ethernet] [inactive] [3 children]\n");
}

TEST(ContextDumpTest, CompressorShowsClockAndMsnAboveLevelTen) {
    NamedProfile profile(0xF0, "Ethernet");
    Base::CompressorContext c;
    c.profile = &profile;
    c.cid = 0;
    c.used = 1;
    c.last_used = 99;
    c.msn = 0x1A;
    // The limit is exclusive: level 10 still prints the single line, 11 adds the two others. The
    // clock is decimal and the msn hexadecimal.
    EXPECT_EQ(Dump(c, 10), "[ 0] [Ethernet] [used: 1]\n");
    EXPECT_EQ(Dump(c, 11), "[ 0] [Ethernet] [used: 1]\n- last_used = 99\n- msn = 1a\n");
}

TEST(ContextDumpTest, DecompressorShowsTheWorkingHeaderAboveLevelFifty) {
    NamedProfile profile(0xF0, "Ethernet");
    Base::DecompressorContext d;
    d.profile = &profile;
    d.cid = 3;
    d.used = 2;
    d.msn = 0xBEEF;
    // Eighteen bytes, so that the dump needs a second row: 16 on the first, two on the row at
    // offset 0010. The differing first byte shows where the dump starts.
    d.working_header.assign(18, 0xBB);
    d.working_header[0] = 0x01;
    // The msn is held back as well at this level, whereas a compressor context shows its own from
    // level 11.
    EXPECT_EQ(Dump(d, 50), "[ 3] [Ethernet] [used: 2]\n");
    d.cloned = true;
    EXPECT_EQ(Dump(d, 51),
              "[ 3] [Ethernet] [cloned] [used: 2]\n"
              "- working_header:\n"
              "0000: 01 bb bb bb bb bb bb bb bb bb bb bb bb bb bb bb \n"
              "0010: bb bb \n"
              "- msn = beef\n");
}

// a(b(d, e), c(f)), g
struct Tree {
    // The profiles are members of the tree and add_child links them, setting each child's parent;
    // a context's children, by contrast, are heap objects owned by their parent.
    NamedProfile a{1, "a"}, b{2, "b"}, c{3, "c"}, d{4, "d"}, e{5, "e"}, f{6, "f"}, g{7, "g"};
    Tree() {
        a.add_child(&b);
        a.add_child(&c);
        b.add_child(&d);
        b.add_child(&e);
        c.add_child(&f);
    }
    std::vector<Base*> tops() { return {&a, &g}; }
};

// Gives the chosen answer at one profile and kContinue at the others, and returns the names in the
// order visited.
std::string Walk(Tree& tree, const std::string& at, WalkAnswer there) {
    std::string visited;
    walk_profiles(tree.tops(), [&](Base* profile) {
        visited += profile->name();
        return at == profile->name() ? there : WalkAnswer::kContinue;
    });
    return visited;
}

TEST(ProfileWalkTest, EachAnswerPrunesItsOwnPart) {
    Tree tree;
    EXPECT_EQ(Walk(tree, "", WalkAnswer::kContinue), "abdecfg");
    // Skipping b leaves out its children d and e but goes on to its sibling c.
    EXPECT_EQ(Walk(tree, "b", WalkAnswer::kSkip), "abcfg");
    // The children of b are visited, then its remaining sibling c is dropped together with f. The
    // level above is not affected, so g still follows.
    EXPECT_EQ(Walk(tree, "b", WalkAnswer::kDescendAndStop), "abdeg");
    // Stopping at d drops its sibling e only; the walk resumes with c, one level up.
    EXPECT_EQ(Walk(tree, "d", WalkAnswer::kStop), "abdcfg");
    // The tops are siblings of each other, so stopping at a also drops g.
    EXPECT_EQ(Walk(tree, "a", WalkAnswer::kStop), "a");
    EXPECT_EQ(Walk(tree, "a", WalkAnswer::kSkip), "ag");
    EXPECT_EQ(tree.f.top(), &tree.a);
    EXPECT_EQ(tree.d.parent, &tree.b);
    EXPECT_EQ(tree.a.child(1), &tree.c);
}

TEST(ProfileWalkTest, TheSearchPatternFollowsTheFirstAcceptingChild) {
    Tree tree;
    // Accepting a, c and f: descend into the accepted, skip the rest.
    std::string visited;
    Base* found = nullptr;
    walk_profiles(tree.tops(), [&](Base* profile) {
        visited += profile->name();
        const std::string name = profile->name();
        if (name == "a" || name == "c" || name == "f" || name == "g") {
            // Overwritten at each accepted profile, so the deepest one on the path remains.
            found = profile;
            return WalkAnswer::kDescendAndStop;
        }
        return WalkAnswer::kSkip;
    });
    // b is refused and its children are not tried; c is accepted, then f below it. g would be
    // accepted too, but the answer at a has already ruled out its siblings.
    EXPECT_EQ(visited, "abcf");
    EXPECT_EQ(found, &tree.f);
}

// Empty types that serve only as template arguments: different types give different instances,
// each with its own static data.
struct FamilyOne {};
struct FamilyTwo {};
struct Handler {};

TEST(FamilyClassDataTest, OneCopyPerFamily) {
    auto& one = FamilyClassData<FamilyOne, Handler>::get();
    auto& two = FamilyClassData<FamilyTwo, Handler>::get();
    EXPECT_EQ(&one, &(FamilyClassData<FamilyOne, Handler>::get()));
    EXPECT_FALSE(one.strict_length);
    EXPECT_FALSE(one.nested_headers);
    one.strict_length = true;
    EXPECT_FALSE(two.strict_length);
    EXPECT_TRUE((FamilyClassData<FamilyOne, Handler>::get().strict_length));
    // The object lives as long as the process, so the flag is put back for whatever runs next.
    one.strict_length = false;
    for (Handler* handler : one.extension_handlers) EXPECT_EQ(handler, nullptr);

    InnerProfileRecord<l2_rohc::SpwpBufAdapter, l2_rohc::point_to_point_channel_t> record("IP/L3");
    EXPECT_STREQ(record.label, "IP/L3");
    EXPECT_TRUE(record.tops.empty());
    EXPECT_TRUE(record.by_id.empty());
}

}  // namespace
}  // namespace rohc
