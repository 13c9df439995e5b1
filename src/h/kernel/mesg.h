// mesg.h - direct messages: one 32-bit value pending per process.
#pragma once

#include <cstdint>

namespace vemo {

int send(int pid, std::int32_t msg);
int forcesend(int pid, std::int32_t msg);
int isend(int pid, std::int32_t msg);
std::int32_t receive();
std::int32_t recvclear();
std::int32_t recvtimeout(int ticks);

}  // namespace vemo
