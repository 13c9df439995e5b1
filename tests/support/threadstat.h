// threadstat.h - a host thread's context switches, read from its status
// file (/proc/self/task/TID/status, /proc/thread-self/status): voluntary
// and not, or (waitsonly) only the waits it went into itself, which a busy
// host's preemptions do not add to.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

inline long ctxt_switches(const std::string &status, bool waitsonly = false) {
    std::ifstream f(status);
    std::string line;
    long n = 0;
    while (std::getline(f, line))
        if (waitsonly ? line.rfind("voluntary_ctxt_switches:", 0) == 0
                      : line.find("ctxt_switches:") != std::string::npos)
            n += std::atol(line.substr(line.find(':') + 1).c_str());
    return n;
}
