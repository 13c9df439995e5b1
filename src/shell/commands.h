// commands.h - the routines of the command table.
#pragma once

#include "shell/shell.h"

namespace vemo {

int cmd_butler(int argc, char **argv);
int cmd_cat(int argc, char **argv);
int cmd_close(int argc, char **argv);
int cmd_cp(int argc, char **argv);
int cmd_date(int argc, char **argv);
int cmd_devs(int argc, char **argv);
int cmd_dos(int argc, char **argv);
int cmd_echo(int argc, char **argv);
int cmd_exit(int argc, char **argv);
int cmd_kill(int argc, char **argv);
int cmd_memstat(int argc, char **argv);
int cmd_pmem(int argc, char **argv);
int cmd_ps(int argc, char **argv);
int cmd_more(int argc, char **argv);
int cmd_help(int argc, char **argv);
int cmd_mount(int argc, char **argv);
int cmd_unmount(int argc, char **argv);
int cmd_pipstat(int argc, char **argv);
int cmd_mv(int argc, char **argv);
int cmd_test(int argc, char **argv);
int cmd_wc(int argc, char **argv);
int cmd_window(int argc, char **argv);
int cmd_shell(int argc, char **argv);
int cmd_chwin(int argc, char **argv);
int cmd_clear(int argc, char **argv);
int cmd_redraw(int argc, char **argv);
int cmd_color(int argc, char **argv);
int cmd_goto(int argc, char **argv);
int cmd_ttystat(int argc, char **argv);
int cmd_bpool(int argc, char **argv);
int cmd_sleep(int argc, char **argv);


// The status command's interval argument: the ticks between lines (2 when
// absent or below 1), or SYSERR after the usage line.
int statusinterval(int argc, char **argv);
// The time of day as "hh:mm:ss" (the last eight characters of the date
// format) into buf (at least 32 bytes).  Results: the text within buf.
const char *timeofday(char *buf);

// targetwindow: the window a command like clear works on: the one named by
// argv[1] or the caller's STDOUT binding.  Prints the usage ("Usage: %s
// [window]"), unknown-device or not-a-window message and returns SYSERR
// when there is none.
int targetwindow(int argc, char **argv, const char *cmd);

// The compact system's own commands (cmd_vemocore.cpp).
int cmd_coreclear(int argc, char **argv);
int cmd_coreconf(int argc, char **argv);
int cmd_corememstat(int argc, char **argv);
int cmd_coreps(int argc, char **argv);
int cmd_corestatus(int argc, char **argv);
int cmd_rm(int argc, char **argv);

}  // namespace vemo
