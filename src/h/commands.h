// commands.h - the routines of the command table.
#pragma once

#include "shell.h"

namespace vemo {

// The command routines from here to cmd_sleep share one signature, so a single function pointer
// type can hold any of them. Keep the parameters identical when defining one: in C++ a different
// parameter list makes a separate overload, and a use of the declared routine then fails at link
// time.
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

// The buffer's size is not passed, so the caller must provide room for the whole text. The void
// return leaves no way to report failure through a result.
void datestring(char *buf, std::uint32_t t);

}  // namespace vemo
