// cmdtable.cpp - the command table of the full system, in its documented
// order: name, builtin, stack size, priority, routine.

#include "commands.h"
#include "net/dns.h"
#include "net/netcmds.h"
#include "net/tcp.h"
#include "rpc/rpc.h"
#include "shell/edit.h"
#include "snmp/snmpclient.h"
#include "tcl/tclsys.h"

namespace vemo {

// Binds each command word to the routine that carries it out, with the stack size and priority
// listed beside it. Several words share a routine: home runs cmd_goto, time runs cmd_date, and
// both man and ? run cmd_help, so a change to one of those routines reaches its other names too.
// The word shell is a builtin row through cmd_shell, while sh names the shell routine itself and
// is not builtin. Stacks are 2048 except for snmp with 4096 and tcl with 8192.
const cmdent cmdtable[] = {
    {"arp", 0, 2048, 20, cmd_arp},
    {"blast", 0, 2048, 20, cmd_blast},
    {"bpool", 0, 2048, 20, cmd_bpool},
    {"butler", 0, 2048, 20, cmd_butler},
    {"cat", 0, 2048, 20, cmd_cat},
    {"chwin", 1, 2048, 20, cmd_chwin},
    {"clear", 0, 2048, 20, cmd_clear},
    {"close", 0, 2048, 20, cmd_close},
    {"color", 0, 2048, 20, cmd_color},
    {"conf", 0, 2048, 20, cmd_conf},
    {"cp", 0, 2048, 20, cmd_cp},
    {"date", 0, 2048, 20, cmd_date},
    {"devs", 0, 2048, 20, cmd_devs},
    {"dgstat", 0, 2048, 20, cmd_dgstat},
    {"dos", 1, 2048, 20, cmd_dos},
    {"echo", 0, 2048, 20, cmd_echo},
    {"edit", 0, 2048, 20, cmd_edit},
    {"exit", 1, 2048, 20, cmd_exit},
    {"finger", 0, 2048, 20, cmd_finger},
    {"goto", 0, 2048, 20, cmd_goto},
    {"help", 0, 2048, 20, cmd_help},
    {"home", 0, 2048, 20, cmd_goto},
    {"ifstat", 0, 2048, 20, cmd_ifstat},
    {"kill", 1, 2048, 20, cmd_kill},
    {"man", 0, 2048, 20, cmd_help},
    {"memstat", 0, 2048, 20, cmd_memstat},
    {"more", 0, 2048, 20, cmd_more},
    {"mount", 0, 2048, 20, cmd_mount},
    {"mv", 0, 2048, 20, cmd_mv},
    {"ns", 0, 2048, 20, cmd_ns},
    {"netstat", 0, 2048, 20, cmd_netstat},
    {"ping", 0, 2048, 20, cmd_ping},
    {"pipstat", 0, 2048, 20, cmd_pipstat},
    {"pmem", 0, 2048, 20, cmd_pmem},
    {"ps", 0, 2048, 20, cmd_ps},
    {"redraw", 1, 2048, 20, cmd_redraw},
    {"rf", 0, 2048, 20, cmd_rf},
    {"rlogin", 0, 2048, 20, cmd_rlogin},
    {"rls", 0, 2048, 20, cmd_rls},
    {"rm", 0, 2048, 20, cmd_rm},
    {"rmount", 0, 2048, 20, cmd_rmount},
    {"route", 0, 2048, 20, cmd_route},
    {"routes", 0, 2048, 20, cmd_routes},
    {"rpc", 0, 2048, 20, cmd_rpc},
    {"rpcinfo", 0, 2048, 20, cmd_rpcinfo},
    {"shell", 1, 2048, 20, cmd_shell},
    {"sleep", 0, 2048, 20, cmd_sleep},
    {"snmp", 0, 4096, 20, cmd_snmp},
    {"status", 0, 2048, 20, cmd_status},
    {"tcl", 0, 8192, 20, cmd_tcl},
    {"tcp", 0, 2048, 20, cmd_tcp},
    {"tcpc", 0, 2048, 20, cmd_tcpc},
    {"test", 0, 2048, 20, cmd_test},
    {"time", 0, 2048, 20, cmd_date},
    {"tftp", 0, 2048, 20, cmd_tftp},
    {"timerq", 0, 2048, 20, cmd_timerq},
    {"ttystat", 0, 2048, 20, cmd_ttystat},
    {"udp", 0, 2048, 20, cmd_udp},
    {"unmount", 0, 2048, 20, cmd_unmount},
    {"wc", 0, 2048, 20, cmd_wc},
    {"window", 0, 2048, 20, cmd_window},
    {"?", 0, 2048, 20, cmd_help},
    {"sh", 0, 2048, 20, shell},
};

// Dividing by the size of one row keeps the count in step with the initializer. No empty row ends
// the table, so a scan has to stop at this count.
const int ncmds = sizeof cmdtable / sizeof cmdtable[0];
// Adding or dropping a row stops the build until 63 is changed as well. Aliases count as rows, so
// the 63 names lead to 59 different routines. A swapped, misspelled or repeated name leaves the
// count alone and passes.
static_assert(sizeof cmdtable / sizeof cmdtable[0] == 63, "the table has 63 commands");

}  // namespace vemo
