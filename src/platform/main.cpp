// main.cpp - the host program: set up the hosted PC, then run the system's
// own entry routine as the null process on this stack.

#include "kernel/kernel.h"
#include "platform/pc.h"

int main(int argc, char **argv) {
    pc::options opt;
    opt.version = conf::VERSION;
    argc = pc::parse_options(argc, argv, opt);
    pc::check_system_args(argc, argv);
    pc::start(opt);
    int status = vemo::sysentry(argc, argv);
    pc::halt_exit(status);
}
