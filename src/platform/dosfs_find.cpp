// dosfs_find.cpp - the DOS directory searches: findfirst lists a
// directory's matching entries at once, sorted without regard to case, into
// one of NSEARCH search slots; the caller's record (the DTA) names its slot
// and generation, so findnext steps through the list and a record whose
// slot was taken over since ends its search.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dosfs.h"
#include "platform/dosfs_local.h"
#include "platform/host.h"

namespace pc {

using namespace dosfs;

namespace {

constexpr int NSEARCH = 8;          // directory searches in progress

dosfind *g_dta = nullptr;

struct entry {
    std::string name;
    std::uint8_t attr;
    std::uint32_t size;
    std::uint16_t time, date;
};
struct search {
    bool used = false;
    std::uint32_t gen = 0;
    std::vector<entry> list;
    std::size_t next = 0;
};
search g_search[NSEARCH];
std::uint32_t g_searchgen = 0;

// DOS wildcard match without regard to case: '*' any run, '?' one
// character, and "*.*" every name.
bool wildmatch(const char *p, const char *s) {
    if (std::strcmp(p, "*.*") == 0)
        return true;
    const char *star = nullptr, *resume = nullptr;
    while (*s) {
        if (*p == '*') {
            star = p++;
            resume = s;
        } else if (*p == '?' || (*p && upper(*p) == upper(*s))) {
            p++;
            s++;
        } else if (star) {
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*')
        p++;
    return *p == 0;
}

void fill_record(const entry &e) {
    g_dta->attr = e.attr;
    g_dta->time = e.time;
    g_dta->date = e.date;
    g_dta->size = e.size;
    std::size_t n = std::min(e.name.size(), sizeof g_dta->name - 1);
    for (std::size_t i = 0; i < n; i++)
        g_dta->name[i] = upper(e.name[i]);
    g_dta->name[n] = 0;
}

// Take the next entry of the record's search into the record.
int search_step() {
    std::uint8_t *rs = g_dta->reserved;
    int slot = rs[1];
    std::uint32_t gen;
    std::memcpy(&gen, rs + 2, sizeof gen);
    if (rs[0] != 'V' || slot >= NSEARCH || !g_search[slot].used || g_search[slot].gen != gen)
        return fail(DOSE_NOMORE);
    search &s = g_search[slot];
    if (s.next >= s.list.size()) {
        s.used = false;
        s.list.clear();
        return fail(DOSE_NOMORE);
    }
    fill_record(s.list[s.next++]);
    return 0;
}

}  // namespace

void dos_setdta(dosfind *rec) {
    host::masked m;
    g_dta = rec;
}

int dos_findfirst(const char *pattern, int attrmask) {
    host::masked m;
    if (!g_dta)
        return fail(DOSE_BADFUNC);
    resolved r;
    if (int e = resolve(pattern, r, false); e < 0)
        return e;
    if (r.comps.empty())
        return fail(DOSE_NOFILE);
    std::string pat = r.last(), dir = r.parent();
    int dfd = beneath_open(r.rootfd, dir, O_RDONLY | O_DIRECTORY);
    if (dfd < 0)
        return fail(DOSE_NOPATH);
    DIR *d = fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        return fail(DOSE_NOMEM);
    }
    std::vector<entry> list;
    while (dirent *de = readdir(d)) {
        std::string nm = de->d_name;
        bool dots = nm == "." || nm == "..";
        if ((dots && dir.empty()) || !wildmatch(pat.c_str(), nm.c_str()))
            continue;
        struct stat st;
        int rc;
        if (dots) {
            rc = fstat(dirfd(d), &st);
        } else if (de->d_type == DT_LNK || de->d_type == DT_UNKNOWN) {
            // Follow a link only as far as the root allows.
            int fd = beneath_open(r.rootfd, dir.empty() ? nm : dir + "/" + nm, O_PATH);
            rc = fd < 0 ? -1 : fstat(fd, &st);
            if (fd >= 0)
                ::close(fd);
        } else {
            rc = fstatat(dirfd(d), nm.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        }
        if (rc != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
            continue;
        entry e;
        e.name = nm;
        e.attr = attr_of(nm, st);
        if (e.attr & (DOSA_HIDDEN | DOSA_SYSTEM | DOSA_DIR) & ~attrmask)
            continue;
        e.size = S_ISDIR(st.st_mode) ? 0
                                     : static_cast<std::uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
        e.time = dostime_of(st.st_mtime, e.date);
        list.push_back(std::move(e));
    }
    closedir(d);
    if (list.empty())
        return fail(DOSE_NOFILE);
    std::sort(list.begin(), list.end(),
              [](const entry &a, const entry &b) { return strcasecmp(a.name.c_str(), b.name.c_str()) < 0; });
    // A free search, else the oldest: DOS searches are never closed, so one
    // abandoned half-way is taken over.
    int slot = 0;
    for (int i = 0; i < NSEARCH; i++) {
        if (!g_search[i].used) {
            slot = i;
            break;
        }
        if (g_search[i].gen < g_search[slot].gen)
            slot = i;
    }
    search &s = g_search[slot];
    s.used = true;
    s.gen = ++g_searchgen;
    s.list = std::move(list);
    s.next = 0;
    std::memset(g_dta->reserved, 0, sizeof g_dta->reserved);
    g_dta->reserved[0] = 'V';
    g_dta->reserved[1] = static_cast<std::uint8_t>(slot);
    std::memcpy(g_dta->reserved + 2, &s.gen, sizeof s.gen);
    return search_step();
}

int dos_findnext() {
    host::masked m;
    if (!g_dta)
        return fail(DOSE_BADFUNC);
    return search_step();
}

}  // namespace pc
