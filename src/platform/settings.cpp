// settings.cpp - the site settings: the login name, the network's addresses,
// the drive roots and the like.
//
// A configuration file holds "name = value" lines; blank lines and lines
// starting with '#' are ignored, and blanks around the name and the value
// are dropped.  Settings are read before the system starts and are only read
// afterwards, so no lock is needed.  A name the program does not know, or a
// value of the wrong form, is refused (check_setting), with the known name
// nearest to the one given: a mistyped name would otherwise be dropped
// without a word.

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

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

// The forms of the values.
bool anything(const char *) { return true; }
bool nonempty(const char *s) { return *s != 0; }

bool decimal(const char *&p, long most, long &v) {
    if (*p < '0' || *p > '9')
        return false;
    char *end = nullptr;
    v = std::strtol(p, &end, 10);
    if (end - p > 5 || v > most)
        return false;
    p = end;
    return true;
}

bool dotted_at(const char *&p) {
    long v;
    for (int i = 0; i < 4; i++)
        if (!decimal(p, 255, v) || (i < 3 && *p++ != '.'))
            return false;
    return true;
}

bool dotted(const char *s) { return dotted_at(s) && !*s; }
bool dotted_or_none(const char *s) { return std::strcmp(s, "none") == 0 || dotted(s); }

bool dotted_port(const char *s) {
    long port;
    if (!dotted_at(s))
        return false;
    return !*s || (*s++ == ':' && decimal(s, 65535, port) && port > 0 && !*s);
}

// A number as strtoul reads it in base (10, or 0 for 0x.. and 0..).
bool whole(const char *s, int base, unsigned long most) {
    char *end = nullptr;
    unsigned long v = std::strtoul(s, &end, base);
    return *s >= '0' && *s <= '9' && end != s && !*end && v <= most;
}

bool count(const char *s) { return whole(s, 10, ~0ul); }

// The TCP settings' ranges (tcp.h: TCP_MINBUF..TCP_MAXBUF, TCP_LOWRXT..TCP_MINRXT).
bool tcp_buffer(const char *s) { return whole(s, 10, 65520) && std::strtoul(s, nullptr, 10) >= 1024; }
bool tcp_rto(const char *s) { return whole(s, 10, 500) && std::strtoul(s, nullptr, 10) >= 20; }
bool softint(const char *s) { return whole(s, 0, 255); }

bool lock_mode(const char *s) {
    return std::strcmp(s, "off") == 0 || std::strcmp(s, "report") == 0 || std::strcmp(s, "fatal") == 0;
}

bool drive_letter(const char *s) { return (*s | 0x20) >= 'a' && (*s | 0x20) <= 'e' && !s[1]; }

bool station(const char *s) {
    std::uint8_t mac[6];
    return host::parse_station(s, mac);
}

struct known {
    const char *name;
    bool (*ok)(const char *);
    const char *form;   // what ok accepts
};

// Every setting the platform and the system read.  The values checked
// elsewhere (drives and helpdir must be folders, net and forward are the
// card's, trace events a bounded number) are taken as they come here.
const known g_known[] = {
    {"login", nonempty, "a name"},
    {"drive a", anything, ""},
    {"drive b", anything, ""},
    {"drive c", anything, ""},
    {"drive d", anything, ""},
    {"drive e", anything, ""},
    {"default drive", drive_letter, "a drive letter from a to e"},
    {"helpdir", anything, ""},
    {"dosmem", count, "a number of bytes"},
    {"trace events", anything, ""},
    {"net", anything, ""},
    {"forward", anything, ""},
    {"capture", anything, ""},
    {"slirp tftp", anything, ""},
    {"ethernet address", station, "six hex bytes such as 52:54:00:12:34:56"},
    {"packet driver vector", softint, "a number from 0 to 255 such as 0x65"},
    {"ip address", dotted, "a dotted address a.b.c.d"},
    {"ip mask", dotted, "a dotted address a.b.c.d"},
    {"default gateway", dotted, "a dotted address a.b.c.d"},
    {"name server", dotted_or_none, "a dotted address a.b.c.d or none"},
    {"file server", dotted_port, "a dotted address a.b.c.d or a.b.c.d:PORT"},
    {"snmp community", anything, ""},
    {"lock check", lock_mode, "off, report or fatal"},
    {"tcp buffer size", tcp_buffer, "a number of bytes from 1024 to 65520"},
    {"tcp minimum rto", tcp_rto, "a number of centiseconds from 20 to 500"},
};

// The names a program adds for itself (declare_setting).
std::vector<std::string> &declared() {
    static std::vector<std::string> names;
    return names;
}

// The edit distance between two names.
std::size_t distance(const std::string &a, const std::string &b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); j++)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); i++) {
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); j++) {
            std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
            diag = up;
        }
    }
    return row[b.size()];
}

}  // namespace

bool host::parse_station(const char *s, std::uint8_t out[6]) {
    const char *p = s;
    for (int i = 0; i < 6; i++) {
        char *end = nullptr;
        long b = std::strtol(p, &end, 16);
        if (end == p || end - p > 2 || b < 0 || b > 255)
            return false;
        out[i] = static_cast<std::uint8_t>(b);
        p = end;
        if (i < 5) {
            if (*p != ':' && *p != '-')
                return false;
            p++;
        }
    }
    return !*p;
}

bool declare_setting(const char *name) {
    declared().push_back(name);
    return true;
}

bool check_setting(const std::string &name, const std::string &value, std::string &why) {
    for (const known &k : g_known) {
        if (name != k.name)
            continue;
        if (k.ok(value.c_str()))
            return true;
        why = name + " \"" + value + "\" is not " + k.form;
        return false;
    }
    for (const std::string &d : declared())
        if (name == d)
            return true;
    std::string nearest;
    std::size_t best = ~std::size_t(0);
    auto consider = [&](const std::string &n) {
        std::size_t d = distance(name, n);
        if (d < best) {
            best = d;
            nearest = n;
        }
    };
    for (const known &k : g_known)
        consider(k.name);
    for (const std::string &d : declared())
        consider(d);
    why = "unknown setting \"" + name + "\" (the nearest known one is \"" + nearest + "\")";
    return false;
}

bool take_setting(const std::string &text, std::string &why) {
    std::size_t eq = text.find('=');
    if (eq == std::string::npos) {
        why = "\"" + trim(text) + "\" is not a \"name = value\" line";
        return false;
    }
    std::string name = trim(text.substr(0, eq)), value = trim(text.substr(eq + 1));
    if (!check_setting(name, value, why))
        return false;
    table()[name] = value;
    return true;
}

const char *setting(const char *name, const char *dflt) {
    auto it = table().find(name);
    return it == table().end() ? dflt : it->second.c_str();
}

void set_setting(const char *name, const char *value) { table()[trim(name)] = trim(value); }

bool load_settings(const char *path, std::string *why, int *line_out) {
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
            std::string fault;
            if (!take_setting(t, fault)) {
                if (line_out)
                    *line_out = number;
                return refuse(fault);
            }
        }
        if (c == EOF)
            break;
    }
    if (f.bad())
        return refuse(std::strerror(errno));
    return true;
}

}  // namespace pc
