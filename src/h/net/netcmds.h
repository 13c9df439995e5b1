// netcmds.h - the network's commands in the command table.
#pragma once

namespace vemo {

int cmd_arp(int argc, char **argv);
int cmd_blast(int argc, char **argv);
int cmd_conf(int argc, char **argv);
int cmd_dgstat(int argc, char **argv);
int cmd_ifstat(int argc, char **argv);
int cmd_netstat(int argc, char **argv);
int cmd_ping(int argc, char **argv);
int cmd_rf(int argc, char **argv);
int cmd_rls(int argc, char **argv);
int cmd_rmount(int argc, char **argv);
int cmd_route(int argc, char **argv);
int cmd_routes(int argc, char **argv);
int cmd_status(int argc, char **argv);
int cmd_udp(int argc, char **argv);
int cmd_tcp(int argc, char **argv);
int cmd_finger(int argc, char **argv);
int cmd_rlogin(int argc, char **argv);
int cmd_tftp(int argc, char **argv);

// The servers network start-up runs for the life of the system.
int fingerd();
int echod();

}  // namespace vemo
