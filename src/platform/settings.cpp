// settings.cpp - the site settings: the login name, the network's addresses,
// the drive roots and the like.
//
// A configuration file holds "name = value" lines; blank lines and lines
// starting with '#' are ignored, and blanks around the name and the value
// are dropped.  Settings are read before the system starts and are only read
// afterwards, so no lock is needed.

#include <fstream>
#include <map>
#include <string>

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

bool load_settings(const char *path) {
    std::ifstream f(path);
    if (!f)
        return false;
    std::string line;
    while (std::getline(f, line)) {
        std::string t = trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        std::size_t eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        set_setting(t.substr(0, eq).c_str(), t.substr(eq + 1).c_str());
    }
    return true;
}

}  // namespace pc
