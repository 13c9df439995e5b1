// shell.cpp - the command interpreter.
//
// shell -> command loop -> shtoken (lexer) -> shgetc (character reader)
//       -> builtin: cmdproc in the shell process
//       -> otherwise: create, redirect (setstdio), resume, wait for death
//
// The shell reads its standard input (interactive when STDIN and STDOUT are
// the same device), a script file, or the text given with "-c".

#include <cstring>
#include <iterator>

#include "dev/print.h"
#include "dev/tty.h"
#include "shell/shell.h"


namespace vemo {

namespace {

constexpr int NOPUSH = -1000;
constexpr int MAXWORDS = SHMAXARGS - 1;

bool isoperator(int c) {
    switch (c) {
    case '\t': case '\n': case ' ': case '&': case '(': case ')': case ';':
    case '<': case '>': case '^': case '|':
        return true;
    default:
        return false;
    }
}

bool isredirect(int c) { return c == '<' || c == '>' || c == '^'; }

// The next character of the shell's input; the prompt is written first when
// a new line has to be read and the last character was a newline.
int shgetc(shellrec &s, const char *prompt) {
    if (s.pushed != NOPUSH) {
        int c = s.pushed;
        s.pushed = NOPUSH;
        return c;
    }
    // The end of input is final: a terminal's end-of-file character after
    // text on a line ends that line's read, and nothing after it is read.
    if (s.lastch == TOK_END)
        return TOK_END;
    if (s.rp >= s.ep) {
        if (s.indev < 0) {
            s.lastch = TOK_END;
            return TOK_END;
        }
        if (s.lastch == '\n' && prompt && *prompt)
            dwrite(STDOUT, prompt);
        int n = read(s.indev, s.line, SHLINE - 1);
        if (n < 1) {
            s.lastch = TOK_END;
            return TOK_END;
        }
        s.line[n] = 0;
        s.rp = s.line;
        s.ep = s.line + n;
    }
    s.lastch = static_cast<unsigned char>(*s.rp++);
    return s.lastch;
}

void shunget(shellrec &s, int c) {
    if (c != TOK_END)
        s.pushed = c;
}

// Store one byte of word text; false when the token area is full.
bool store(shellrec &s, int c) {
    if (s.tokp >= s.token + SHTOKEN - 1)
        return false;
    *s.tokp++ = static_cast<char>(c);
    return true;
}

// End the word being stored.  When the token area is full, the word ends at
// its last byte and every later word of the command is empty.
char *endword(shellrec &s, char *start) {
    char *last = s.token + SHTOKEN - 1;
    if (s.tokp < last) {
        *s.tokp++ = 0;
        return start;
    }
    *last = 0;
    s.tokp = last;
    return start < last ? start : last;
}

// Drop what is left of the buffered input line.
void discard(shellrec &s) {
    s.rp = s.ep;
    s.pushed = NOPUSH;
    s.lastch = '\n';
}

}  // namespace

void shreset(shellrec &s, std::int16_t indev, const char *text) {
    s.indev = indev;
    s.rp = text ? text : s.line;
    s.ep = text ? text + std::strlen(text) : s.line;
    s.prompt1[0] = s.prompt2[0] = 0;
    s.argv[0] = nullptr;
    s.lastch = '\n';
    s.pushed = NOPUSH;
    s.tokp = s.token;
}

// shtoken: the next token.  Blanks and NULs are skipped; a newline or the
// end of input (TOK_END) comes back as itself; an operator character as itself;
// a group in parentheses as '(' with its text; anything else as a word,
// TOK_WORD, with its text NUL-terminated in the token area.
int shtoken(shellrec &s, char **word) {
    int c;
    do {
        c = shgetc(s, "");
    } while (c == 0 || c == '\t' || c == ' ');
    if (c == '\n' || c == TOK_END)
        return c;
    char *start = s.tokp;
    if (c == '(') {
        int depth = 1;
        int quote = 0;
        for (;;) {
            c = shgetc(s, s.prompt2);
            if (c == TOK_END)
                break;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '(') {
                depth++;
            } else if (c == ')' && --depth == 0) {
                break;
            }
            if (!store(s, c))
                break;
        }
        *word = endword(s, start);
        return '(';
    }
    if (isoperator(c))
        return c;
    for (;;) {
        if (c == '"' || c == '\'') {
            int quote = c;
            while ((c = shgetc(s, s.prompt2)) != quote && c != TOK_END)
                if (!store(s, c))
                    break;
        } else if (!store(s, c)) {
            shunget(s, c);
            break;
        }
        c = shgetc(s, "");
        if (c == TOK_END || isoperator(c) || c == 0) {
            shunget(s, c);
            break;
        }
    }
    *word = endword(s, start);
    return TOK_WORD;
}

namespace {

struct command {
    int argc = 0;
    const char *in = nullptr, *out = nullptr, *err = nullptr;
    int end = '\n';            // the token that ended the command
    bool stop = false;         // "#!": the shell stops after it
};

const cmdent *lookup(const char *name) {
    for (int i = 0; i < ncmds; i++)
        if (std::strcmp(cmdtable[i].cmdname, name) == 0)
            return &cmdtable[i];
    return nullptr;
}

int nsdev() { return getdev("namespace"); }

int nsopen(const char *name, const char *mode) {
    return open(nsdev(), name, reinterpret_cast<devarg>(mode));
}

// Where a command's argument vector lies in its stack block: just above
// the owned-block header at the bottom (the initial frame is at the top).
constexpr int ARGVOFFSET = 16;

// The entry of every command process: its argument vector lies in its own
// stack block, where the shell copied it.
int runcmd(cmdproc_t proc, int argc) {
    char **argv = reinterpret_cast<char **>(proctable[getpid()].stackbase + ARGVOFFSET);
    return proc(argc, argv);
}

// Collect one command's words and redirections.  Returns false after a
// syntax error (already reported).
bool collect(shellrec &s, command &cmd) {
    // The redirection operators waiting for their name: each kind at most
    // once, however long the run of operators.
    bool pendin = false, pendout = false, penderr = false;
    cmd = command{};
    s.tokp = s.token;
    bool first = true;
    for (;;) {
        char *word = nullptr;
        int t = shtoken(s, &word);
        bool npending = pendin || pendout || penderr;
        if (t == TOK_WORD && npending) {
            if (pendin) cmd.in = word;
            if (pendout) cmd.out = word;
            if (penderr) cmd.err = word;
            pendin = pendout = penderr = false;
        } else if (t == TOK_WORD || (t == '(' && first && !npending)) {
            if (t == '(') {
                s.argv[0] = const_cast<char *>("sh");
                s.argv[1] = const_cast<char *>("-c");
                s.argv[2] = word;
                cmd.argc = 3;
            } else if (cmd.argc >= MAXWORDS) {
                dwrite(STDERR, "shell: too many arguments\n");
                return false;
            } else {
                s.argv[cmd.argc++] = word;
            }
        } else if (npending && !isredirect(t)) {
            // a redirection needs a word, whatever comes instead
            dwrite(STDERR, "shell: no redirect name \n");
            return false;
        } else if (t == '(') {
            dwrite(STDERR, "shell: misplaced \"(\"\n");
            return false;
        } else if (t == ')') {
            dwrite(STDERR, "shell: unbalanced \")\"\n");
            return false;
        } else if (isredirect(t)) {
            (t == '<' ? pendin : t == '>' ? pendout : penderr) = true;
        } else {
            // newline, ';', '&', '|' or the end of input
            cmd.end = t;
            s.argv[cmd.argc] = nullptr;
            return true;
        }
        first = false;
    }
}

// Copy argv into the new process's stack block: the pointer array at the
// bottom, the strings after it.
void placeargs(int pid, int argc, char **argv) {
    char *base = proctable[pid].stackbase + ARGVOFFSET;
    char **vec = reinterpret_cast<char **>(base);
    char *text = base + sizeof(char *) * (argc + 1);
    for (int i = 0; i < argc; i++) {
        std::size_t n = std::strlen(argv[i]) + 1;
        std::memcpy(text, argv[i], n);
        vec[i] = text;
        text += n;
    }
    vec[argc] = nullptr;
}

// The bytes the arguments take: the strings with their NULs, four bytes per
// argv entry and eight more, rounded up to an even number.  (Host pointers
// are wider; the room comes out of the stack the table gives, which the
// command's host stack does not use.)
unsigned argbytes(int argc, char **argv) {
    unsigned n = 4u * argc + 8;
    for (int i = 0; i < argc; i++)
        n += static_cast<unsigned>(std::strlen(argv[i]) + 1);
    return (n + 1) & ~1u;
}

// Bind a redirection of a new process; false (reported) when it cannot be
// opened.
bool redirect(int pid, int desc, const char *name, const char *mode) {
    int dev = nsopen(name, mode);
    if (dev == SYSERR) {
        dprint(STDERR, "shell: cannot open %s\n", name);
        return false;
    }
    setstdio(pid, desc, dev);
    return true;
}

// The stages of the pipeline being started.  Each stage before the last
// was resumed at once and may be waiting on the pipe it shares with the
// next; a pipeline that cannot be completed, or is interrupted, ends them.
constexpr int MAXSTAGES = 16;   // more than the pipes allow to be started

struct pipeline {
    bool open = false;   // the last command ended in "|": the next reads its pipe
    int pipedev = -1;    // that pipe
    int n = 0;
    int pids[MAXSTAGES] = {};
};

// End every started stage and free the pipe the next stage would have read
// (the shell is neither its writer nor its reader, so its close releases
// it).  The pipeline is empty afterwards.
void abandon(pipeline &pl) {
    for (int i = 0; i < pl.n; i++)
        if (!isbadpid(pl.pids[i]) && proctable[pl.pids[i]].state != PR_FREE)
            kill(pl.pids[i]);
    if (pl.open && pl.pipedev >= 0)
        close(pl.pipedev);
    pl = pipeline{};
}

// Wait for a foreground command, the last stage of pl.
void waitfor(shellrec &s, int pid, pipeline &pl) {
    setnotify(getpid(), pid);
    control(s.indev, TTYC_INTRME);
    recvclear();
    resume(pid);
    for (;;) {
        std::int32_t msg = receive();
        if (msg == pid)
            return;
        if (msg == TTY_INTR1) {
            setnotify(-1, pid);
            dprint(STDERR, "[%d]\n", pid);
            return;
        }
        if (msg == MSG_KILLREQ) {
            // Control-C (or a kill request to the shell): end the command.
            // Its death message ends the wait; an immortal command only gets
            // a kill request, and the wait goes on.  The earlier stages of
            // its pipeline end with it.
            abandon(pl);
            if (kill(pid) == SYSERR)
                return;
            continue;
        }
        dprint(STDERR, "shell: message %d ignored\n", msg);
    }
}

// Run one collected command; false when the shell must stop.
bool runcommand(shellrec &s, command &cmd, pipeline &pl, int shargc, char **shargv) {
    bool background = cmd.end == '&' || cmd.end == '|';
    bool pipeout = cmd.end == '|';
    bool pipein = pl.open;
    char **argv = s.argv;
    int argc = cmd.argc;

    if (argv[0][0] == '#' && argv[0][1] == '!') {
        argv[0] += 2;
        cmd.stop = true;
        for (int i = 1; shargc >= 2 && i < shargc && argc < MAXWORDS; i++)
            argv[argc++] = shargv[i];
        argv[argc] = nullptr;
    }

    const cmdent *ce = lookup(argv[0]);
    if (!ce) {
        if (argc >= MAXWORDS) {
            dwrite(STDERR, "shell: too many arguments\n");
            return !cmd.stop;
        }
        for (int i = argc; i > 0; i--)
            argv[i] = argv[i - 1];
        argv[0] = const_cast<char *>("sh");
        argv[++argc] = nullptr;
        ce = lookup("sh");
    }

    // A command that fails before its pipe exists takes the rest of its
    // pipeline with it: nobody would write the pipe the next one reads.  The
    // stages already started end, and their last pipe is freed.
    auto dropped = [&] {
        if (pipeout)
            discard(s);
        abandon(pl);
        return !cmd.stop;
    };

    if (ce->builtin) {
        if (cmd.in || cmd.out || cmd.err || background || pipein) {
            dwrite(STDERR, "shell: illegal redirection\n");
            return dropped();
        }
        if (ce->cmdproc(argc, argv) == SHEXIT)
            return false;
        return !cmd.stop;
    }

    unsigned stack = static_cast<unsigned>(ce->stacksize) + argbytes(argc, argv);
    int pid = create(runcmd, stack, ce->cmdprio, argv[0], 3, ce->cmdproc, argc);
    if (pid == SYSERR) {
        dprint(STDERR, "shell: cannot create \"%s\"\n", argv[0]);
        return dropped();
    }
    placeargs(pid, argc, argv);

    bool ok = true;
    if (pipein) {
        if (cmd.in) {
            dwrite(STDERR, "shell: conflicting STDIN redirection\n");
            ok = false;
        } else {
            int dev = nsopen("pipe", "ro");
            if (dev == SYSERR) {
                dprint(STDERR, "shell: cannot open %s\n", "pipe");
                ok = false;
            } else {
                setstdio(pid, STDIN, dev);
            }
        }
    }
    if (ok && cmd.out)
        ok = redirect(pid, STDOUT, cmd.out, "w");
    if (ok && cmd.err) {
        if (cmd.out && std::strcmp(cmd.err, cmd.out) == 0 && std::strcmp(cmd.err, "pipe") == 0)
            setstdio(pid, STDERR, open(getstdio(pid, STDOUT), nullptr, 0));
        else
            ok = redirect(pid, STDERR, cmd.err, "w");
    }
    if (ok && cmd.in)
        ok = redirect(pid, STDIN, cmd.in, "ro");
    if (ok && pipeout) {
        if (cmd.out) {
            dwrite(STDERR, "shell: conflicting STDOUT redirection\n");
            ok = false;
        } else {
            ok = redirect(pid, STDOUT, "pipe", "w");
        }
    }
    if (!ok) {
        die(pid);
        return dropped();
    }

    if (pipeout) {
        if (pl.n < static_cast<int>(std::size(pl.pids)))
            pl.pids[pl.n++] = pid;
        pl.open = true;
        pl.pipedev = getstdio(pid, STDOUT);
    } else if (background) {
        pl = pipeline{};
    }
    if (background) {
        // The pid goes back to where the command came from: the terminal.  A
        // script file or "-c" text has nowhere to show it (and a script file
        // must not be written).
        if (s.indev == STDIN)
            dprint(STDIN, "[%d]\n", pid);
        resume(pid);
    } else {
        waitfor(s, pid, pl);
        pl = pipeline{};
    }
    return !cmd.stop;
}

}  // namespace

// shell: interactive on STDIN (argc < 2), the text of argv[2] with "-c", or
// the script file argv[1].  Results: OK, or SYSERR when it cannot start.
int shell(int argc, char **argv) {
    auto *s = reinterpret_cast<shellrec *>(getblk(sizeof(shellrec)));
    if (!s) {
        dwrite(STDERR, "shell: not enough memory\n");
        return SYSERR;
    }
    if (argc >= 3 && std::strcmp(argv[1], "-c") == 0) {
        shreset(*s, -1, argv[2]);
    } else if (argc >= 2) {
        int dev = open(getdev("stdio"), argv[1], reinterpret_cast<devarg>("ro"));
        if (dev == SYSERR) {
            dprint(STDERR, "shell: cannot open %s\n", argv[1]);
            freeblk(s, sizeof(shellrec));
            return SYSERR;
        }
        shreset(*s, static_cast<std::int16_t>(dev), nullptr);
    } else {
        shreset(*s, STDIN, nullptr);
        int in = getstdio(getpid(), STDIN);
        if (in >= 0 && in == getstdio(getpid(), STDOUT)) {
            std::strcpy(s->prompt1, "% ");
            std::strcpy(s->prompt2, "> ");
        }
    }

    pipeline pl;
    while (s->lastch != TOK_END) {
        if (s->lastch == '\n') {
            getutime(&loginrec.lastcmdtime);
            shunget(*s, shgetc(*s, s->prompt1));
            if (s->lastch == TOK_END)
                break;
        }
        command cmd;
        if (!collect(*s, cmd)) {
            discard(*s);
            abandon(pl);
            if (s->indev != STDIN)
                break;
            continue;
        }
        if (cmd.argc == 0)
            continue;
        if (!runcommand(*s, cmd, pl, argc, argv))
            break;
    }
    if (argc >= 2 && s->indev >= 0)
        close(s->indev);
    freeblk(s, sizeof(shellrec));
    return OK;
}

}  // namespace vemo
