// shell.h - login, the command interpreter and the command table.
#pragma once

#include "kernel/io.h"
#include "kernel/plugs.h"

namespace vemo {

// The one login record, read by the finger service.
extern loginrecord loginrec;
extern runmark loginmark;

using cmdproc_t = int (*)(int argc, char **argv);

struct cmdent {
    const char *cmdname;
    std::int16_t builtin;     // 1: runs inside the shell, never redirected
    std::int16_t stacksize;
    std::int16_t cmdprio;
    cmdproc_t cmdproc;
};

extern const cmdent cmdtable[];
extern const int ncmds;

inline constexpr int SHEXIT = -5;        // a builtin's result that ends the shell
inline constexpr int SHLINE = 512;       // line buffer
inline constexpr int SHPROMPT = 128;
inline constexpr int SHMAXARGS = 128;    // argv entries, the null included
inline constexpr int SHTOKEN = 1024;     // word text of one command

// The working record of one running shell (allocated with getblk).
struct shellrec {
    std::int16_t indev;             // STDIN, a script descriptor, or -1 for "-c" text
    char line[SHLINE];
    const char *rp, *ep;            // unread part of the line (or of the -c text)
    char prompt1[SHPROMPT];
    char prompt2[SHPROMPT];
    char *argv[SHMAXARGS];
    std::int16_t lastch;            // last character read; -2 after end of input
    char token[SHTOKEN];
    // the lexer's state
    int pushed;                     // a character given back, or NOPUSH
    char *tokp;                     // next free byte of token
};

int xmain(int argc, char **argv);
int login(int n);
int shell(int argc, char **argv);
// The shell of the control-F4 hot key: nothing until someone has logged in.
int hotshell(int argc, char **argv);
const char *loginname();            // the accepted login name (a site setting)

// Lexer, for the shell and its tests: the next token of the shell's input.
// Words are returned as '"' with their text in *word.
inline constexpr int TOK_WORD = '"';
inline constexpr int TOK_END = -2;
int shtoken(shellrec &s, char **word);
void shreset(shellrec &s, std::int16_t indev, const char *text);

// A command of a subsystem that is not part of this build.
int notbuilt(int argc, char **argv);

// Hooks for the window driver's hot key that starts a new console shell.
int newconsoleshell();

}  // namespace vemo
