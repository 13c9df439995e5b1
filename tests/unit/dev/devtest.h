// devtest.h - what the driver tests share: running a piece of a test as a
// process of its own, and a scratch host directory.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dev/file.h"
#include "dev/name.h"
#include "dev/pipe.h"
#include "kernel/harness.h"

namespace vemotest {

// Run fn as a new process.  It outranks the test body (the null process),
// so it runs at once, until it ends or waits.  Results: its pid.
inline int spawn(int (*fn)(), int prio = 20) {
    int pid = vemo::create(fn, 8192, prio, "t", 0);
    vemo::resume(pid);
    return pid;
}

// A host directory made for one test and removed with everything in it.
class scratchdir {
public:
    scratchdir() {
        char tmpl[] = "/tmp/vemotestXXXXXX";
        path_ = mkdtemp(tmpl) ? tmpl : "";
    }
    ~scratchdir() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    scratchdir(const scratchdir &) = delete;
    scratchdir &operator=(const scratchdir &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &rel) const { return path_ + "/" + rel; }

    void put(const std::string &rel, const std::string &bytes) const {
        std::ofstream(*this / rel, std::ios::binary) << bytes;
    }
    std::string get(const std::string &rel) const {
        std::ifstream f(*this / rel, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool exists(const std::string &rel) const {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(*this / rel, ec));
    }

private:
    std::string path_;
};

}  // namespace vemotest
