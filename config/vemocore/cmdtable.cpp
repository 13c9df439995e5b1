// cmdtable.cpp - the command table of the compact system, in its
// documented order: name, builtin, stack size, priority, routine.

#include "commands.h"

namespace vemo {

// Constant data that ties each command name to its routine, with ncmds giving the number of rows.
// Several names share a routine: help, man and ? run cmd_help, goto and home run cmd_goto, date
// and time run cmd_date. Only dos, exit and kill have the builtin flag set.
const cmdent cmdtable[] = {
    {"bpool", 0, 2048, 20, cmd_bpool},
    {"cat", 0, 2048, 20, cmd_cat},
    {"clear", 0, 2048, 20, cmd_coreclear},
    {"close", 0, 2048, 20, cmd_close},
    {"color", 0, 2048, 20, cmd_color},
    {"conf", 0, 2048, 20, cmd_coreconf},
    {"cp", 0, 2048, 20, cmd_cp},
    {"date", 0, 2048, 20, cmd_date},
    {"devs", 0, 2048, 20, cmd_devs},
    {"dir", 0, 2048, 20, cmd_test},
    {"dos", 1, 2048, 20, cmd_dos},
    {"echo", 0, 2048, 20, cmd_echo},
    {"exit", 1, 2048, 20, cmd_exit},
    {"goto", 0, 2048, 20, cmd_goto},
    {"help", 0, 2048, 20, cmd_help},
    {"home", 0, 2048, 20, cmd_goto},
    {"kill", 1, 2048, 20, cmd_kill},
    {"man", 0, 2048, 20, cmd_help},
    {"memstat", 0, 2048, 20, cmd_corememstat},
    {"more", 0, 2048, 20, cmd_more},
    {"mount", 0, 2048, 20, cmd_mount},
    {"pipstat", 0, 2048, 20, cmd_pipstat},
    {"ps", 0, 2048, 20, cmd_coreps},
    {"rm", 0, 2048, 20, cmd_rm},
    {"sleep", 0, 2048, 20, cmd_sleep},
    {"status", 0, 2048, 20, cmd_corestatus},
    {"time", 0, 2048, 20, cmd_date},
    {"ttystat", 0, 2048, 20, cmd_ttystat},
    {"unmount", 0, 2048, 20, cmd_unmount},
    {"wc", 0, 2048, 20, cmd_wc},
    {"?", 0, 2048, 20, cmd_help},
    {"sh", 0, 2048, 20, shell},
};

// Counted from the array, so it follows when a row is added or removed.
const int ncmds = sizeof cmdtable / sizeof cmdtable[0];
// Stops the build when the row count changes, so the 32 must be changed along with the table.
static_assert(sizeof cmdtable / sizeof cmdtable[0] == 32, "the table has 32 commands");

}  // namespace vemo
