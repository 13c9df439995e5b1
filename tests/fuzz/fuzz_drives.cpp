// DOS names through the drive resolution, on a scratch tree made afresh for
// every input: opens, creates, deletes, renames, folders, the current
// folder, searches and status, with names of any bytes.  The tree holds a
// symbolic link out of the drive and one inside it; a folder beside the
// drive, with a file in it, must come through every input unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosfs.h"

namespace {

// Runs a sequence of DOS file operations decoded from the input and traps if anything beside the
// drive root has changed. setup runs once and makes a base folder holding the outside folder and
// its canary file; fresh_tree rebuilds the root for every input and points all drives at it. The
// input is then cut at NUL bytes, and check_outside follows each operation, so a trap comes right
// after the one that did the damage.
std::string g_base, g_root, g_outside;
const char CANARY[] = "outside the drive\n";

int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); }

// FTW_DEPTH visits a folder's contents before the folder, since remove only takes empty ones.
// FTW_PHYS keeps the walk from following links; otherwise "out" would lead it to the canary.
void rmtree(const std::string &dir) { nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A folder that cannot be opened counts as -1, so a deleted one also fails the comparison in
// check_outside.
int entries(const std::string &dir) {
    DIR *d = opendir(dir.c_str());
    if (!d)
        return -1;
    int n = 0;
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, ".."))
            n++;
    closedir(d);
    return n;
}

void fresh_tree() {
    rmtree(g_root);
    mkdir(g_root.c_str(), 0755);
    mkdir((g_root + "/Sub").c_str(), 0755);
    std::ofstream(g_root + "/File.TXT") << "inside\n";
    std::ofstream(g_root + "/Sub/deep.txt") << "deeper\n";
    // The target is resolved from the folder holding the link, so this leads from the root to
    // g_outside.
    symlink("../outside", (g_root + "/out").c_str());
    symlink("Sub", (g_root + "/in").c_str());
    // With every drive on the same root, a drive letter in a name still leads into this tree.
    for (int d = 0; d < pc::NDRIVES; d++)
        if (!pc::dos_setroot(d, g_root.c_str()))
            std::abort();
    pc::dos_setdrive(0);
}

bool setup() {
    char tmpl[] = "/tmp/vemo-fuzz-drives-XXXXXX";
    const char *base = mkdtemp(tmpl);
    if (!base)
        std::abort();
    g_base = base;
    g_root = g_base + "/root";
    g_outside = g_base + "/outside";
    mkdir(g_outside.c_str(), 0755);
    std::ofstream(g_outside + "/canary.txt") << CANARY;
    return true;
}

void check_outside() {
    // The base holds just root and outside, and outside just the canary. A missing canary reads as
    // an empty string, which differs from CANARY too.
    if (slurp(g_outside + "/canary.txt") != CANARY || entries(g_outside) != 1 || entries(g_base) != 2)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static bool ready = setup();
    (void)ready;
    fresh_tree();
    // Operations separated by NUL bytes: the first byte chooses the
    // operation, the rest is the name (a rename takes the next one too).
    std::string ops(reinterpret_cast<const char *>(data), size);
    std::size_t at = 0;
    auto next = [&](std::string &out) {
        // at may equal the size once, giving a last empty piece: "a\0" yields "a", then "", and
        // then at is 3 and the walk ends.
        if (at > ops.size())
            return false;
        std::size_t end = ops.find('\0', at);
        if (end == std::string::npos)
            end = ops.size();
        out = ops.substr(at, end - at);
        at = end + 1;
        return true;
    };
    std::string op;
    char buf[512];
    for (int steps = 0; steps < 64 && next(op); steps++) {
        if (op.empty())
            continue;
        // The cast keeps the remainder in 0..10 for bytes above 0x7f; 'a' is 97, which gives 9.
        int code = static_cast<unsigned char>(op[0]) % 11;
        // A piece of one byte leaves an empty name, which is tried as well.
        const char *name = op.c_str() + 1;
        switch (code) {
        case 0: {
            int h = pc::dos_open(name, pc::DOS_READ);
            if (h >= 0) {
                pc::dos_read(h, buf, sizeof buf);
                pc::dos_close(h);
            }
            break;
        }
        case 1: {
            int h = pc::dos_create(name);
            if (h >= 0) {
                pc::dos_write(h, "x\n", 2);
                pc::dos_close(h);
            }
            break;
        }
        case 2:
            pc::dos_delete(name);
            break;
        case 3: {
            std::string second;
            // The second name is a whole piece with no operation byte; if the input has run out,
            // the rename is skipped.
            if (next(second))
                pc::dos_rename(name, second.c_str());
            break;
        }
        case 4:
            pc::dos_mkdir(name);
            break;
        case 5:
            pc::dos_rmdir(name);
            break;
        case 6:
            pc::dos_chdir(name);
            break;
        case 7: {
            pc::dosfind rec{};
            pc::dos_setdta(&rec);
            int r = pc::dos_findfirst(name, pc::DOSA_DIR | pc::DOSA_HIDDEN | pc::DOSA_SYSTEM);
            // The bound ends a search that would keep finding entries.
            for (int k = 0; r == 0 && k < 64; k++) {
                // The name must have its NUL within the array.
                if (std::memchr(rec.name, 0, sizeof rec.name) == nullptr)
                    __builtin_trap();
                r = pc::dos_findnext();
            }
            break;
        }
        case 8: {
            pc::dosstat st{};
            pc::dos_stat(name, st);
            break;
        }
        case 9:
            if (pc::dos_getcwd(buf, sizeof buf) >= 0 && std::memchr(buf, 0, sizeof buf) == nullptr)
                __builtin_trap();
            break;
        case 10: {
            int h = pc::dos_open(name, pc::DOS_RDWR);
            if (h >= 0) {
                pc::dos_lseek(h, 0, pc::DOS_SEEK_END);
                pc::dos_write(h, "y", 1);
                pc::dos_close(h);
            }
            break;
        }
        }
        check_outside();
    }
    return 0;
}
