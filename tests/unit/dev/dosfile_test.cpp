// DOS files on a host drive: opening, the buffer and text translation, the
// file control functions, directory searches, and confinement to the
// drive's root.

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "devtest.h"

using namespace vemotest;
namespace v = vemo;

namespace {

// What a test process reports back.
int g_r[8];
// Lambdas passed to spawn become plain function pointers and so can capture nothing: names go in
// and data comes out through file-scope storage. The largest single read asks for 2000 bytes,
// which fits; a test that keeps several reads apart uses offsets such as 100 and 200.
char g_buf[2048];

// The device calls take their extra arguments as devarg, so the string travels as a bare pointer
// and must stay alive for the length of the call. The callers pass literals.
v::devarg mode(const char *m) { return reinterpret_cast<v::devarg>(m); }
// The namespace device resolves the name, and the result is the device the name led to, not the
// namespace itself. For a DOS file that is a slot number from DOSSLOT0 up, which read, write, seek
// and close then take; a refusal gives SYSERR.
int nsopen(const char *name, const char *m) { return v::open(v::getdev("namespace"), name, mode(m)); }
// Same route for the functions that work on names instead of open files. Only a rename needs the
// second name; the other functions leave it null.
int nscntl(int func, const char *a, const char *b = nullptr) {
    return v::control(v::getdev("namespace"), func, reinterpret_cast<v::devarg>(a),
                      reinterpret_cast<v::devarg>(b));
}

}  // namespace

// GoogleTest builds a new fixture object for each test, so both host directories start out empty
// and go away with the object. Files a test puts there cannot reach the next one.
class DosFile : public KernelTest {
protected:
    scratchdir drive;   // a:
    scratchdir other;   // a host directory outside every drive

    // The kernel comes up first, then drive 0 (a:) is pointed at the scratch directory and made
    // current. A failed ASSERT here keeps the test body from running. Clearing the result arrays
    // matters because they outlive the fixture: stale values from an earlier test could otherwise
    // satisfy a check.
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_TRUE(pc::dos_setroot(0, drive.path().c_str()));
        ASSERT_EQ(pc::dos_setdrive(0), 0);
        std::memset(g_r, 0, sizeof g_r);
        std::memset(g_buf, 0, sizeof g_buf);
    }
};

// Each letter adds one bit: r 0x01, w 0x02, n 0x08, o 0x10, b 0x20. So "rbo" is 0x01 + 0x20 + 0x10
// = 0x31. A mode needs r or w, may not repeat a letter, may not ask for both n (new) and o (old),
// and unknown letters such as a and + are refused.
TEST_F(DosFile, ModeStrings) {
    struct {
        const char *mode;
        int bits;
    } cases[] = {{"r", 0x01}, {"w", 0x02},  {"rw", 0x03},  {"ro", 0x11},     {"rbo", 0x31},
                 {"wn", 0x0a}, {"wb", 0x22}, {"", v::SYSERR}, {"o", v::SYSERR}, {"rr", v::SYSERR},
                 {"rno", v::SYSERR}, {"a", v::SYSERR}, {"r+", v::SYSERR}, {"w+", v::SYSERR}};
    for (auto c : cases)
        EXPECT_EQ(v::dfmode(c.mode), c.bits) << c.mode;
    EXPECT_EQ(v::dfmode(nullptr), v::SYSERR);
}

// With o the file must exist already, with n it must not, and with neither a missing file is
// created. The "wn" open therefore depends on made.txt having been created by the "w" open before
// it.
TEST_F(DosFile, OpenFollowsTheOldAndNewRules) {
    spawn(+[] {
        g_r[0] = nsopen("a:missing.txt", "ro");
        g_r[1] = nsopen("a:made.txt", "w");
        v::close(g_r[1]);
        g_r[2] = nsopen("a:made.txt", "wn");
        g_r[3] = nsopen("", "r");
        return v::OK;
    });
    EXPECT_EQ(g_r[0], v::SYSERR);
    EXPECT_FALSE(drive.exists("missing.txt"));
    EXPECT_EQ(g_r[1], v::DOSSLOT0);
    EXPECT_TRUE(drive.exists("made.txt"));
    EXPECT_EQ(g_r[2], v::SYSERR);
    EXPECT_EQ(g_r[3], v::SYSERR);
    // The slot was closed inside the process, so the answer goes by the device number and not by
    // whether a file is open there.
    EXPECT_TRUE(v::isdosfile(v::DOSSLOT0));
    EXPECT_FALSE(v::isdosfile(v::DOSMASTER));
}

TEST_F(DosFile, TextModeStoresCarriageReturnsAndBinaryModeSeesThem) {
    spawn(+[] {
        int f = nsopen("a:t.txt", "w");
        // The result counts the caller's bytes: 3, although 4 reach the disk once the newline has
        // become CR LF.
        g_r[0] = v::write(f, "a\nb", 3);
        v::close(f);
        f = nsopen("a:t.txt", "ro");
        g_r[1] = v::read(f, g_buf, 80);
        g_r[2] = v::read(f, g_buf + 100, 80);
        v::close(f);
        f = nsopen("a:t.txt", "rbo");
        g_r[3] = v::read(f, g_buf + 200, 80);
        v::close(f);
        return v::OK;
    });
    EXPECT_EQ(g_r[0], 3);
    EXPECT_EQ(drive.get("t.txt"), std::string("a\r\nb"));
    EXPECT_EQ(g_r[1], 3);
    EXPECT_EQ(std::string(g_buf, 3), "a\nb");
    EXPECT_EQ(g_r[2], v::EOF);
    EXPECT_EQ(g_r[3], 4);
    EXPECT_EQ(std::string(g_buf + 200, 4), "a\r\nb");
}

// The read after the two refused writes still gets the whole file from its start, so a refusal
// must not move the position or leave anything in the buffer.
TEST_F(DosFile, AFileOpenedForReadingRefusesWrites) {
    drive.put("r.txt", "keep");
    spawn(+[] {
        int f = nsopen("a:r.txt", "ro");
        g_r[0] = v::write(f, "xy", 2);
        g_r[1] = v::putc(f, 'z');
        g_r[2] = v::read(f, g_buf, 80);
        v::close(f);
        return v::OK;
    });
    EXPECT_EQ(g_r[0], v::SYSERR);
    EXPECT_EQ(g_r[1], v::SYSERR);
    EXPECT_EQ(g_r[2], 4);
    EXPECT_EQ(std::string(g_buf, 4), "keep");
    EXPECT_EQ(drive.get("r.txt"), std::string("keep"));
}

// Mode "w" starts at offset 0 and overlays: three bytes replace "012" and the remaining seven
// stay.
TEST_F(DosFile, WritingIntoAnExistingFileNeverTruncatesIt) {
    drive.put("ten.txt", "0123456789");
    spawn(+[] {
        int f = nsopen("a:ten.txt", "w");
        v::write(f, "XYZ", 3);
        g_r[0] = v::close(f);
        return v::OK;
    });
    EXPECT_EQ(g_r[0], v::OK);
    EXPECT_EQ(drive.get("ten.txt"), "XYZ3456789");
}

TEST_F(DosFile, DataCrossesBlockBoundariesIntact) {
    // 1300 bytes binary, then a text file whose CR/LF pair straddles the
    // first block boundary, then a rewrite in the middle after a seek.
    spawn(+[] {
        char data[1300];
        for (int i = 0; i < 1300; i++)
            data[i] = static_cast<char>(i * 7);
        int f = nsopen("a:big.bin", "wb");
        v::write(f, data, 1300);
        v::close(f);
        f = nsopen("a:big.bin", "rbo");
        g_r[0] = v::read(f, g_buf, 2000);
        g_r[1] = std::memcmp(g_buf, data, 1300);
        v::close(f);

        // 511 characters fill offsets 0 to 510, so the CR lands at 511, the last byte of a
        // 512-byte block, and the LF at 512, the first of the next. On disk that makes 511 + 2 + 1
        // = 514 bytes; read back as text it is 513, with the newline at 511 and 'y' at 512.
        f = nsopen("a:edge.txt", "w");
        for (int i = 0; i < 511; i++)
            v::putc(f, 'x');
        v::putc(f, '\n');
        v::putc(f, 'y');
        v::close(f);
        f = nsopen("a:edge.txt", "ro");
        g_r[2] = v::read(f, g_buf, 2000);
        g_r[3] = g_buf[511];
        g_r[4] = g_buf[512];
        v::close(f);

        // Offset 600 lies inside the second block, so a three-byte write has to keep the rest of
        // that block. The bytes on either side, 599 and 603, are compared with the original
        // pattern, and the size must still be 1300.
        f = nsopen("a:big.bin", "rwb");
        g_r[5] = v::seek(f, 600);
        v::write(f, "MID", 3);
        v::close(f);
        return v::OK;
    });
    EXPECT_EQ(g_r[0], 1300);
    EXPECT_EQ(g_r[1], 0);
    EXPECT_EQ(drive.get("edge.txt").size(), 514u);
    EXPECT_EQ(g_r[2], 513);
    EXPECT_EQ(g_r[3], '\n');
    EXPECT_EQ(g_r[4], 'y');
    EXPECT_EQ(g_r[5], v::OK);
    std::string big = drive.get("big.bin");
    ASSERT_EQ(big.size(), 1300u);
    EXPECT_EQ(big.substr(600, 3), "MID");
    EXPECT_EQ(big[599], static_cast<char>(599 * 7));
    EXPECT_EQ(big[603], static_cast<char>(603 * 7));
}

// The four file slots are devices 21 to 24, handed out in order. Closing the third frees 23, so
// the next open must return exactly that number.
TEST_F(DosFile, AFifthOpenFailsUntilASlotIsClosed) {
    spawn(+[] {
        const char *names[] = {"a:1", "a:2", "a:3", "a:4"};
        int f[4];
        for (int i = 0; i < 4; i++)
            f[i] = nsopen(names[i], "w");
        g_r[0] = f[0];
        g_r[1] = f[3];
        g_r[2] = nsopen("a:5", "w");
        v::close(f[2]);
        g_r[3] = nsopen("a:5", "w");
        // Index 2 is left out because that slot was closed above and now belongs to the reopened
        // file, which is closed through g_r[3].
        for (int i : {0, 1, 3})
            v::close(f[i]);
        v::close(g_r[3]);
        return v::OK;
    });
    EXPECT_EQ(g_r[0], 21);
    EXPECT_EQ(g_r[1], 24);
    EXPECT_EQ(g_r[2], v::SYSERR);
    EXPECT_EQ(g_r[3], 23);
}

// For a file of 5 bytes, offset 5 is a valid position that reads as end of file, and 6 is refused.
// Seeking back to 1 must also clear the end-of-file condition, so that the next character is 'e'.
TEST_F(DosFile, AReadOnlyFileSeeksUpToItsSize) {
    drive.put("s.txt", "hello");
    spawn(+[] {
        int f = nsopen("a:s.txt", "ro");
        g_r[0] = v::seek(f, 5);
        g_r[1] = v::getc(f);
        g_r[2] = v::seek(f, 6);
        g_r[3] = v::seek(f, 1);
        g_r[4] = v::getc(f);
        g_r[5] = v::putc(f, 'x');
        v::close(f);
        return v::OK;
    });
    EXPECT_EQ(g_r[0], v::OK);
    EXPECT_EQ(g_r[1], v::EOF);
    EXPECT_EQ(g_r[2], v::SYSERR);
    EXPECT_EQ(g_r[3], v::OK);
    EXPECT_EQ(g_r[4], 'e');
    EXPECT_EQ(g_r[5], v::SYSERR);             // a file opened without 'w' is not written
    EXPECT_EQ(drive.get("s.txt"), "hello");
}

TEST_F(DosFile, MakeAndRemoveThePathOfAFile) {
    spawn(+[] {
        // The last component is taken as the file name: x and x/y are made, f.txt is not. A name
        // without directories has nothing to make and still succeeds, while making a directory
        // that exists is an access error.
        g_r[0] = nscntl(v::FILEC_MKPATH, "a:/x/y/f.txt");
        g_r[1] = nscntl(v::FILEC_MKPATH, "nodirs.txt");
        g_r[2] = nscntl(v::FILEC_MKDIR, "a:/x");
        return v::OK;
    });
    EXPECT_EQ(g_r[0], v::OK);
    EXPECT_TRUE(std::filesystem::is_directory(drive / "x/y"));
    EXPECT_FALSE(drive.exists("x/y/f.txt"));
    EXPECT_EQ(g_r[1], v::OK);
    EXPECT_EQ(g_r[2], -pc::DOSE_ACCESS);
    // Placed between the two processes so that x is not empty when the path is removed. Removal
    // works upward from y and has to stop at x.
    drive.put("x/keep.txt", "k");
    spawn(+[] {
        g_r[0] = nscntl(v::FILEC_RMPATH, "a:/x/y/f.txt");
        return v::OK;
    });
    EXPECT_EQ(g_r[0], v::OK);   // always
    EXPECT_FALSE(drive.exists("x/y"));
    EXPECT_TRUE(drive.exists("x/keep.txt"));   // x is not empty and stays
}

TEST_F(DosFile, RemoveRenameAndDirectoriesThroughTheNamespace) {
    drive.put("old.txt", "o");
    drive.put("there.txt", "t");
    spawn(+[] {
        // The order matters: new.txt must exist before the next two renames, and there.txt must
        // survive the refused rename so that the first remove succeeds and the second finds
        // nothing.
        g_r[0] = nscntl(v::FILEC_RENAME, "a:old.txt", "a:new.txt");
        g_r[1] = nscntl(v::FILEC_RENAME, "a:new.txt", "/dev/null");
        g_r[2] = nscntl(v::FILEC_RENAME, "a:new.txt", "a:there.txt");
        g_r[3] = nscntl(v::FILEC_REMOVE, "a:there.txt");
        g_r[4] = nscntl(v::FILEC_REMOVE, "a:there.txt");
        g_r[5] = nscntl(v::FILEC_RMDIR, "a:nodir");
        g_r[6] = nscntl(v::FILEC_ACCESS, "a:new.txt");
        g_r[7] = nscntl(3005, "a:new.txt");
        return v::OK;
    });
    EXPECT_EQ(g_r[0], v::OK);
    EXPECT_EQ(drive.get("new.txt"), "o");
    EXPECT_EQ(g_r[1], v::SYSERR);   // the names lead to different devices
    EXPECT_EQ(g_r[2], v::SYSERR);   // never replaces
    EXPECT_EQ(g_r[3], v::OK);
    EXPECT_FALSE(drive.exists("there.txt"));
    EXPECT_EQ(g_r[4], v::SYSERR);
    EXPECT_EQ(g_r[5], -pc::DOSE_NOFILE);
    EXPECT_EQ(g_r[6], v::SYSERR);
    EXPECT_EQ(g_r[7], v::SYSERR);
    // Read after the process has ended: the error recorded for a missing name is still there, and
    // the refused requests that followed it have not replaced it.
    EXPECT_STREQ(pc::dos_lasterror().name, "ENOENT");
    EXPECT_STREQ(pc::dos_lasterror().text, "No such file or directory");
}

TEST_F(DosFile, NamesAreCaseInsensitiveAndSearchesReportUpperCase) {
    drive.put("Data.Txt", "12345");
    drive.put(".hidden", "h");
    std::filesystem::create_directory(drive / "Sub");
    drive.put("Sub/inner.c", "c");
    spawn(+[] {
        int f = nsopen("A:DATA.TXT", "ro");
        g_r[0] = v::read(f, g_buf, 80);
        v::close(f);
        f = nsopen("a:sub\\INNER.C", "ro");
        g_r[1] = f;
        v::close(f);
        return v::OK;
    });
    EXPECT_EQ(g_r[0], 5);
    EXPECT_GE(g_r[1], 21);

    pc::dosfind rec;
    // Each successful find fills this record, so it has to outlive the searches. dosfindnext takes
    // no argument and continues the search that the last dosfindfirst began.
    v::dossetdta(&rec);
    std::string names;
    // Attribute 0 asks for ordinary files only, so .hidden and Sub are left out. The 32 reported
    // is the DOS archive bit.
    for (int r = v::dosfindfirst("a:*.*", 0); r == v::OK; r = v::dosfindnext())
        names += std::string(rec.name) + "/" + std::to_string(rec.attr) + "/" +
                 std::to_string(rec.size) + " ";
    EXPECT_EQ(names, "DATA.TXT/32/5 ");
    names.clear();
    // 0x16 adds hidden (0x02), system (0x04) and directory (0x10) entries to the ordinary ones.
    // Hence .HIDDEN shows 32 + 2 = 34 and SUB shows 16.
    for (int r = v::dosfindfirst("a:*", 0x16); r == v::OK; r = v::dosfindnext())
        names += std::string(rec.name) + "/" + std::to_string(rec.attr) + " ";
    EXPECT_EQ(names, ".HIDDEN/34 DATA.TXT/32 SUB/16 ");
    names.clear();
    for (int r = v::dosfindfirst("a:sub/*.c", 0x10); r == v::OK; r = v::dosfindnext())
        names += std::string(rec.name) + " ";
    EXPECT_EQ(names, "INNER.C ");
    EXPECT_EQ(v::dosfindfirst("a:*.zip", 0), -pc::DOSE_NOFILE);
    EXPECT_EQ(v::dosfindnext(), -pc::DOSE_NOMORE);
}

TEST_F(DosFile, CurrentDirectoryAndStatus) {
    std::filesystem::create_directory(drive / "work");
    drive.put("work/w.txt", "www");
    EXPECT_EQ(pc::dos_chdir("a:/WORK"), 0);
    char cwd[64];
    ASSERT_EQ(pc::dos_getcwd(cwd, sizeof cwd), 0);
    EXPECT_STREQ(cwd, "A:\\WORK");
    // "A:\WORK" needs 8 bytes with its terminator, so a buffer of 4 gives a range error.
    EXPECT_EQ(pc::dos_getcwd(cwd, 4), -pc::DOSE_RANGE);
    EXPECT_STREQ(pc::dos_lasterror().name, "ERANGE");
    pc::dosstat st;
    ASSERT_EQ(pc::dos_stat("w.txt", st), 0);   // relative to the current directory
    EXPECT_EQ(st.size, 3);
    EXPECT_EQ(st.uid, 0);
    // The current directory cannot be removed, even by its full name. Moving up with ".." is
    // allowed here because the parent is still within the drive.
    EXPECT_EQ(pc::dos_rmdir("a:/work"), -pc::DOSE_CURDIR);
    EXPECT_EQ(pc::dos_chdir("a:.."), 0);
    EXPECT_EQ(pc::dos_stat("nothing", st), -pc::DOSE_NOFILE);
    EXPECT_EQ(pc::dos_chdir("a:/work/w.txt"), -pc::DOSE_NOPATH);
}

TEST_F(DosFile, DriveLettersBeyondTheMapAreInvalid) {
    EXPECT_EQ(pc::dos_open("f:x", pc::DOS_READ), -pc::DOSE_BADDRIVE);
    EXPECT_STREQ(pc::dos_lasterror().name, "ENODEV");
    EXPECT_STREQ(pc::dos_errorof(12345).name, "unknown error");
}

// z: is the read-only drive of the help pages.
TEST_F(DosFile, TheHelpDriveIsReadOnly) {
    int h = pc::dos_open("z:/ps.doc", pc::DOS_READ);
    ASSERT_GE(h, 0);
    char buf[4];
    EXPECT_EQ(pc::dos_read(h, buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "ps");
    pc::dos_close(h);
    // An existing page, a new name, a deletion and a new directory are each refused as access
    // errors, not as missing files.
    EXPECT_EQ(pc::dos_open("z:/ps.doc", pc::DOS_WRITE), -pc::DOSE_ACCESS);
    EXPECT_EQ(pc::dos_create("z:/new.doc"), -pc::DOSE_ACCESS);
    EXPECT_EQ(pc::dos_delete("z:/ps.doc"), -pc::DOSE_ACCESS);
    EXPECT_EQ(pc::dos_mkdir("z:/d"), -pc::DOSE_ACCESS);
}

// Confinement: nothing outside the drive's root can be named, read,
// written or created.
TEST_F(DosFile, NamesNeverLeaveTheDrivesRoot) {
    other.put("secret.txt", "secret");
    std::filesystem::create_directory(drive / "sub");
    std::filesystem::create_directory(drive / "in");
    drive.put("in/f.txt", "inside");
    std::filesystem::create_symlink(other.path(), drive / "outdir");
    std::filesystem::create_symlink(other / "secret.txt", drive / "outfile");
    std::filesystem::create_symlink("../in", drive / "sub/back");   // stays inside
    // Both scratch directories lie side by side under /tmp, so "../" plus this last component
    // would really reach the other one on the host. Without that the dot-dot names would fail
    // merely because nothing is there.
    std::string rel = other.path().substr(other.path().rfind('/') + 1);
    // Three kinds of escape: dot-dot with either slash, absolute host paths with and without a
    // drive letter, and symbolic links, the last one also through the case-insensitive lookup.
    // Entries 0 and 3 are used again by index below, so keep their places.
    static std::string names[] = {
        "a:../" + rel + "/secret.txt",
        "a:sub/../../" + rel + "/secret.txt",
        "a:\\..\\" + rel + "\\secret.txt",
        other / "secret.txt",          // an absolute host path
        "a:" + (other / "secret.txt"),
        "a:outdir/secret.txt",
        "a:outfile",
        "a:OUTFILE",
    };
    for (const std::string &n : names) {
        g_buf[0] = 0;
        // The name reaches the process through g_buf. At most one byte less than its size is
        // copied, and SetUp has zeroed the last byte, so the string stays terminated.
        std::strncpy(g_buf, n.c_str(), sizeof g_buf - 1);
        spawn(+[] {
            g_r[0] = nsopen(g_buf, "ro");
            // Mode "w" creates missing files and overlays existing ones, so this attempt would
            // leave a trace if the name got through.
            g_r[1] = nsopen(g_buf, "w");
            return v::OK;
        });
        EXPECT_EQ(g_r[0], v::SYSERR) << n;
        EXPECT_EQ(g_r[1], v::SYSERR) << n;
        // A name that leads outside is reported just like one that does not exist, so the error
        // tells nothing about the host's files.
        EXPECT_STREQ(pc::dos_lasterror().name, "ENOENT") << n;
        pc::dosstat st;
        EXPECT_EQ(pc::dos_stat(n.c_str(), st), -pc::DOSE_NOFILE) << n;
    }
    EXPECT_EQ(other.get("secret.txt"), "secret");
    EXPECT_EQ(pc::dos_delete(names[0].c_str()), -pc::DOSE_NOFILE);
    EXPECT_EQ(pc::dos_delete(names[3].c_str()), -pc::DOSE_NOFILE);
    EXPECT_EQ(pc::dos_delete("a:outdir/secret.txt"), -pc::DOSE_NOFILE);
    EXPECT_EQ(pc::dos_delete("a:outfile"), 0);   // the link is inside; what it names is not
    EXPECT_FALSE(drive.exists("outfile"));
    EXPECT_EQ(other.get("secret.txt"), "secret");
    EXPECT_EQ(pc::dos_chdir("a:outdir"), -pc::DOSE_NOFILE);
    // The current directory is the drive's root here, so ".." has nowhere to go, unlike the move
    // up from a subdirectory in the status test.
    EXPECT_EQ(pc::dos_chdir("a:.."), -pc::DOSE_NOFILE);
    EXPECT_EQ(pc::dos_mkdir("a:outdir/new"), -pc::DOSE_NOFILE);
    EXPECT_FALSE(other.exists("new"));
    pc::dosfind rec;
    v::dossetdta(&rec);
    EXPECT_NE(v::dosfindfirst("a:outdir/*.*", 0), v::OK);
    // The source is valid and only the target lies behind the outward link; the refusal must leave
    // the source in place.
    EXPECT_EQ(pc::dos_rename("a:in/f.txt", "a:outdir/f.txt"), -pc::DOSE_NOFILE);
    EXPECT_TRUE(drive.exists("in/f.txt"));

    // A link that stays inside the root is followed.
    spawn(+[] {
        // The link's target "../in" is resolved from sub, giving in/f.txt under the root. The
        // upper-case name shows that case is still ignored past a link.
        int f = nsopen("a:sub/back/F.TXT", "ro");
        g_r[0] = v::read(f, g_buf, 80);
        v::close(f);
        return v::OK;
    });
    EXPECT_EQ(g_r[0], 6);
    EXPECT_EQ(std::string(g_buf, 6), "inside");
}
