// The namespace: the default table, mapping, mounts and the device.

#include <cstring>
#include <string>

#include "dev/name.h"
#include "devtest.h"

using namespace vemotest;
namespace v = vemo;

namespace {

// The spawned lambdas capture nothing, so the name goes in and the result comes out through these
// two globals.
int g_result;
const char *g_name;

}  // namespace

// Runs each test on the table of a freshly started kernel. The two helpers wrap one call in a
// process and return its result, which is ready because spawn runs the process before returning.
class Namespace : public KernelTest {
protected:
    int ns = 0;
    void SetUp() override {
        KernelTest::SetUp();
        ns = v::getdev("namespace");
    }
    // namedev and the device's open take their work buffer from the
    // caller's memory, so they run in a process.
    int namedev(const char *name) {
        g_name = name;
        spawn(+[] {
            g_result = v::namedev(g_name);
            return v::OK;
        });
        return g_result;
    }
    int nsopen(const char *name) {
        g_name = name;
        spawn(+[] {
            g_result = v::open(v::getdev("namespace"), g_name, reinterpret_cast<v::devarg>("ro"));
            return v::OK;
        });
        return g_result;
    }
};

// The order is part of the contract: the first matching prefix wins. The empty prefix matches
// every name, so it has to stay last.
TEST_F(Namespace, DefaultTableHoldsElevenEntriesInSearchOrder) {
    struct {
        const char *prefix;
        const char *dev;
        const char *repl;
    } want[] = {{"/dev/", "namespace", ""}, {"tty", "namespace", ""}, {"console", "tty", ""},
                {"null", "null", ""},       {"pipe", "pipe", ""},     {"a:", "dos", "a:"},
                {"b:", "dos", "b:"},        {"c:", "dos", "c:"},      {"d:", "dos", "d:"},
                {"e:", "dos", "e:"},        {"", "dos", ""}};
    // Stops here on a wrong count, since the loop below relies on eleven entries.
    ASSERT_EQ(v::nnames, 11);
    for (int i = 0; i < 11; i++) {
        EXPECT_STREQ(v::nstable[i].prefix, want[i].prefix) << i;
        EXPECT_EQ(v::nstable[i].dev, v::getdev(want[i].dev)) << i;
        EXPECT_STREQ(v::nstable[i].replacement, want[i].repl) << i;
        EXPECT_EQ(v::nstable[i].remote, 0) << i;
    }
}

// nsmap takes one step: it drops the matched prefix and puts the replacement before the rest.
// "nullfile" matches "null" and leaves "file"; a result on the namespace device is not mapped
// further.
TEST_F(Namespace, OneStepMapsByFirstMatchingPrefix) {
    struct {
        const char *name;
        const char *dev;
        const char *out;
    } cases[] = {
        {"/dev/console", "namespace", "console"},
        {"console", "tty", ""},
        {"nullfile", "null", "file"},
        {"a:x.txt", "dos", "a:x.txt"},
        {"x.txt", "dos", "x.txt"},
        {"ttyconsole", "namespace", "console"},
        {"", "dos", ""},
    };
    char out[v::NAMLEN];
    for (auto c : cases) {
        EXPECT_EQ(v::nsmap(out, c.name), v::getdev(c.dev)) << c.name;
        EXPECT_STREQ(out, c.out) << c.name;
    }
}

TEST_F(Namespace, FullMappingFollowsTheNamespaceDevice) {
    EXPECT_EQ(namedev("/dev/console"), v::CONSOLE);
    EXPECT_EQ(namedev("/dev/null"), v::getdev("null"));
    EXPECT_EQ(namedev("/dev/ttyconsole"), v::CONSOLE);
    EXPECT_EQ(namedev("pipe"), v::getdev("pipe"));
    EXPECT_EQ(namedev("c:autoexec.bat"), v::getdev("dos"));
}

TEST_F(Namespace, OpenReachesTheMappedDevice) {
    EXPECT_EQ(nsopen("/dev/null"), v::getdev("null"));
    EXPECT_EQ(nsopen("nullfile"), v::getdev("null"));
    EXPECT_EQ(nsopen("pipe"), v::SYSERR);   // "ro" with no pipe in use
}

// Mounting a known prefix changes its entry and keeps its place, so the count stays 11. "a:f" then
// loses "a:" and gains "zz".
TEST_F(Namespace, RemountUpdatesTheEntryInPlace) {
    ASSERT_EQ(v::nsmount("a:", v::getdev("null"), "zz", 0), v::OK);
    EXPECT_EQ(v::nnames, 11);
    EXPECT_STREQ(v::nstable[5].prefix, "a:");
    EXPECT_EQ(v::nstable[5].dev, v::getdev("null"));
    char out[v::NAMLEN];
    EXPECT_EQ(v::nsmap(out, "a:f"), v::getdev("null"));
    EXPECT_STREQ(out, "zzf");
}

TEST_F(Namespace, NewEntriesGoBeforeTheCatchAllAndDefaultsWinTies) {
    ASSERT_EQ(v::nsmount("nu", v::WINSLOT0 + 2, "", 0), v::OK);
    EXPECT_STREQ(v::nstable[10].prefix, "nu");
    EXPECT_STREQ(v::nstable[11].prefix, "");
    char out[v::NAMLEN];
    EXPECT_EQ(v::nsmap(out, "null"), v::getdev("null"));   // "null" comes first
    EXPECT_EQ(v::nsmap(out, "nux"), v::WINSLOT0 + 2);
}

// The last argument, 1, marks the entry as remote. A local mount on it is refused, but unmounting
// works, and the name then falls through to the empty prefix and dos.
TEST_F(Namespace, RemoteEntriesCannotBeMountedOver) {
    int rf = v::getdev("rfilesys");
    ASSERT_EQ(v::nsmount("r:", rf, "", 1), v::OK);
    EXPECT_EQ(v::nsmount("r:", v::getdev("dos"), "", 0), v::SYSERR);
    char out[v::NAMLEN];
    EXPECT_EQ(v::nsmap(out, "r:x"), rf);
    EXPECT_EQ(v::nsunmount("r:"), v::OK);
    EXPECT_EQ(v::nsmap(out, "r:x"), v::getdev("dos"));
}

TEST_F(Namespace, MountAndUnmountOfAWindowName) {
    ASSERT_EQ(v::nsmount("w1", v::WINSLOT0 + 2, "", 0), v::OK);
    EXPECT_EQ(namedev("w1"), v::WINSLOT0 + 2);
    EXPECT_EQ(v::nsunmount("w1"), v::OK);
    EXPECT_EQ(namedev("w1"), v::getdev("dos"));
    EXPECT_EQ(v::nsunmount("w1"), v::SYSERR);
}

TEST_F(Namespace, TheTableHoldsThirtyTwoEntries) {
    char p[8];
    for (int i = 11; i < 32; i++) {
        std::snprintf(p, sizeof p, "p%d", i);
        ASSERT_EQ(v::nsmount(p, v::NULLDEV, "", 0), v::OK) << i;
    }
    EXPECT_EQ(v::nsmount("p32", v::NULLDEV, "", 0), v::SYSERR);
    EXPECT_EQ(v::nnames, 32);
    EXPECT_EQ(v::nsmount("p11", v::WINSLOT0 + 2, "", 0), v::OK);   // an update needs no room
    EXPECT_STREQ(v::nstable[31].prefix, "");
}

TEST_F(Namespace, LongTextsAndNamesAreRefused) {
    std::string p31(31, 'p'), p32(32, 'p');
    EXPECT_EQ(v::nsmount(p32.c_str(), v::NULLDEV, "", 0), v::SYSERR);
    EXPECT_EQ(v::nsmount("q", v::NULLDEV, p32.c_str(), 0), v::SYSERR);
    EXPECT_EQ(v::nsunmount(p32.c_str()), v::SYSERR);
    EXPECT_EQ(v::nsmount(p31.c_str(), v::NULLDEV, "", 0), v::OK);

    // A mapped name holds at most 79 characters.
    ASSERT_EQ(v::nsmount("q", v::getdev("dos"), "12345678", 0), v::OK);
    char out[v::NAMLEN];
    std::string fits = "q" + std::string(71, 'x'), over = "q" + std::string(72, 'x');
    EXPECT_EQ(v::nsmap(out, fits.c_str()), v::getdev("dos"));
    EXPECT_EQ(std::strlen(out), 79u);
    EXPECT_EQ(v::nsmap(out, over.c_str()), v::SYSERR);
    EXPECT_STREQ(out, "");
    std::string plain79(79, 'f'), plain80(80, 'f');
    EXPECT_EQ(v::nsmap(out, plain79.c_str()), v::getdev("dos"));
    EXPECT_EQ(v::nsmap(out, plain80.c_str()), v::SYSERR);
}

// "xa" maps to "ya" and back to "xa", all on the namespace device, so the mapping has to give up
// by itself.
TEST_F(Namespace, EntriesThatFeedEachOtherFailInsteadOfLooping) {
    ASSERT_EQ(v::nsmount("x", ns, "y", 0), v::OK);
    ASSERT_EQ(v::nsmount("y", ns, "x", 0), v::OK);
    EXPECT_EQ(namedev("xa"), v::SYSERR);
    EXPECT_EQ(nsopen("ya"), v::SYSERR);
    // A long mapping that does end is not cut short: one step per 'z'.
    ASSERT_EQ(v::nsmount("z", ns, "", 0), v::OK);
    // 75 z's and "null" make 79 characters, the longest name allowed. Each step removes one z, so
    // 75 steps lead to "null".
    std::string many = std::string(75, 'z') + "null";
    EXPECT_EQ(namedev(many.c_str()), v::getdev("null"));
}

// The mount itself is accepted with device -1. Its entry stands before the empty prefix, so
// matching names fail there instead of reaching dos.
TEST_F(Namespace, AnEntryOnNoDeviceFailsEveryNameItMatches) {
    ASSERT_EQ(v::nsmount("bad", -1, "", 0), v::OK);
    EXPECT_EQ(namedev("badname"), v::SYSERR);
    EXPECT_EQ(nsopen("badname"), v::SYSERR);
}
