// threadstat.h - a host thread's context switches, voluntary and not, read
// from its status file (/proc/self/task/TID/status, /proc/thread-self/status).
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

inline long ctxt_switches(const std::string &status) {
    std::ifstream f(status);
    std::string line;
    long n = 0;
    while (std::getline(f, line))
        if (line.find("ctxt_switches:") != std::string::npos)
            n += std::atol(line.substr(line.find(':') + 1).c_str());
    return n;
}
