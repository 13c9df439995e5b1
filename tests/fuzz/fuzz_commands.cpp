// Command lines as a user types them, into a shell of a kernel booted afresh
// for every input (virtual time): command names from the command table,
// arguments of any length and any byte, joined by newlines, pipes,
// redirections and "&".  Each argument is quoted, so that it reaches the
// command as one word whatever it holds; the drives are a scratch folder.
//
// Left out: dos (it halts the system, ending the program), kill (with a
// random pid it ends the console's own processes, which halts it as well)
// and butler (its pause polls the keyboard firmware until a key is pressed).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "kernel/io.h"
#include "kernelboot.h"
#include "shell/shell.h"

namespace {

std::string g_text;
int g_shell = -1;

bool setup() {
    char tmpl[] = "/tmp/vemo-fuzz-commands-XXXXXX";
    const char *root = mkdtemp(tmpl);
    if (!root)
        std::abort();
    for (char d = 'a'; d <= 'e'; d++) {
        char key[] = "drive a";
        key[6] = d;
        pc::set_setting(key, root);
    }
    std::ofstream(std::string(root) + "/f.txt") << "one two\nthree\n\xfe\xff\n";
    std::ofstream(std::string(root) + "/empty");
    return true;
}

bool allowed(const char *name) {
    for (const char *no : {"dos", "kill", "butler"})
        if (std::strcmp(name, no) == 0)
            return false;
    return true;
}

// One word, quoted: a quote inside closes the quoting, is given in the
// other kind of quotes, and reopens it.  NUL cannot be typed into the text.
void quoted(std::string &out, const std::uint8_t *p, std::size_t n) {
    out += '\'';
    for (std::size_t i = 0; i < n; i++) {
        if (p[i] == '\'')
            out += "'\"'\"'";
        else
            out += p[i] ? static_cast<char>(p[i]) : '\x01';
    }
    out += '\'';
}

// The input, read as commands: a byte naming the command, a byte giving
// the number of arguments (0..3) and a byte for what follows the command,
// then each argument as a length byte and that many bytes.
std::string commands(const std::uint8_t *data, std::size_t size) {
    static const char *const after[] = {"\n", " | ", " > a:out\n", " < a:f.txt\n", " &\n", " ^ a:err\n",
                                        " < a:empty\n", "; "};
    std::string text;
    std::size_t i = 0;
    while (i + 3 <= size) {
        const char *name = vemo::cmdtable[data[i] % vemo::ncmds].cmdname;
        int nargs = data[i + 1] % 4;
        const char *sep = after[data[i + 2] % (sizeof after / sizeof after[0])];
        i += 3;
        if (!allowed(name))
            name = "echo";
        text += name;
        for (int a = 0; a < nargs && i < size; a++) {
            std::size_t len = data[i++];
            if (len == 255)   // long words: the rest of the input
                len = size - i;
            if (len > size - i)
                len = size - i;
            text += ' ';
            quoted(text, data + i, len);
            i += len;
        }
        text += sep;
    }
    return text;
}

int runner() {
    char sh[] = "sh", c[] = "-c";
    char *argv[] = {sh, c, g_text.data(), nullptr};
    return vemo::shell(3, argv);
}

}  // namespace

// Every input boots the kernel afresh, abandoning the processes of the last
// one where they stood: host objects on their stacks (a command's strings)
// are never destroyed, by design, so the leak check would report those.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static bool ready = setup();
    (void)ready;
    vemotest::boot_kernel();
    g_text = commands(data, size);
    g_shell = vemo::create(runner, 8192, 20, "fuzzsh", 0);
    if (g_shell == vemo::SYSERR)
        return 0;
    int null = vemo::getdev("null");
    vemo::setstdio(g_shell, vemo::STDIN, vemo::open(null, nullptr, 0));
    vemo::setstdio(g_shell, vemo::STDOUT, 0);
    vemo::setstdio(g_shell, vemo::STDERR, 0);
    vemo::resume(g_shell);
    // Let the commands finish, within a bound (sleep, a reader left waiting).
    for (int t = 0; t < 400 && vemo::proctable[g_shell].state != vemo::PR_FREE; t++)
        pc::vticks(1);
    pc::take_output();
    return 0;
}
