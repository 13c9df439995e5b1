// settings.cpp - the site settings: the login name, the network's addresses,
// the drive roots and the like.
//
// A configuration file holds "name = value" lines; blank lines and lines
// starting with '#' are ignored, and blanks around the name and the value
// are dropped.  Settings are read before the system starts and are only read
// afterwards, so no lock is needed.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include <sys/stat.h>

#include "platform/host.h"

namespace pc {
namespace {

std::map<std::string, std::string> g_settings;   // filled before the system starts

std::map<std::string, std::string> &table() { return g_settings; }

std::string trim(const std::string &s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

}  // namespace

const char *setting(const char *name, const char *dflt) {
    auto it = table().find(name);
    return it == table().end() ? dflt : it->second.c_str();
}

void set_setting(const char *name, const char *value) { table()[trim(name)] = trim(value); }

bool load_settings(const char *path, std::string *why) {
    auto refuse = [why](std::string text) {
        if (why)
            *why = std::move(text);
        return false;
    };
    struct stat st;
    if (stat(path, &st) != 0)
        return refuse(std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        return refuse("is a directory");
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return refuse(std::strerror(errno));
    // Read in bounded pieces, so that an endless source (a device, a pipe
    // that never ends) is refused instead of filling memory.
    std::string line;
    std::size_t total = 0;
    int number = 0;
    for (;;) {
        line.clear();
        int c;
        while ((c = f.get()) != EOF && c != '\n') {
            if (line.size() >= MAXSETTINGLINE)
                return refuse("line " + std::to_string(number + 1) + " is longer than " +
                              std::to_string(MAXSETTINGLINE) + " characters");
            line.push_back(static_cast<char>(c));
        }
        total += line.size() + 1;
        if (total > MAXSETTINGSFILE + 1)
            return refuse("is larger than " + std::to_string(MAXSETTINGSFILE) + " bytes");
        if (c == EOF && line.empty())
            break;
        number++;
        std::string t = trim(line);
        if (!t.empty() && t[0] != '#') {
            std::size_t eq = t.find('=');
            if (eq != std::string::npos)
                set_setting(t.substr(0, eq).c_str(), t.substr(eq + 1).c_str());
        }
        if (c == EOF)
            break;
    }
    if (f.bad())
        return refuse(std::strerror(errno));
    return true;
}

}  // namespace pc
