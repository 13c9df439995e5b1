// pipe.h - pipes: four one-byte channels between a writer and a reader.
//
// A pipe block is guarded by interrupt masking; its byte cell by the two
// semaphores (the writer waits for space, the reader for data).
#pragma once

#include <cstdint>

#include "kernel/io.h"

namespace vemo {

inline constexpr int NPIPES = 4;

// End of stream, as the reader will see it.
inline constexpr std::int16_t PE_OPEN = 0;      // the writer is still on
inline constexpr std::int16_t PE_PENDING = 1;   // the writer closed; its end (and byte) wait for a reader
inline constexpr std::int16_t PE_SEEN = 2;      // a reader has had the end: EOF at once from now on

struct pipent {
    std::int16_t device;       // the slot's device number
    std::int16_t state;        // 0 free, 1 in use
    std::int16_t wpid;         // the last process that wrote; -1 none
    std::int16_t rpid;         // the last process that read; -1 none
    std::int16_t ssem;         // count 1 while the byte cell is free
    std::int16_t asem;         // bytes (and end signals) waiting for the reader
    char data;                 // the byte in transit
    std::int16_t eos;          // PE_OPEN, PE_PENDING or PE_SEEN
    std::int16_t lastwriter;   // the writer whose close gave the end; -1 none
};

extern pipent pipetab[NPIPES];

// The pipe master: "w" takes the lowest free pipe, "ro" attaches to the
// highest one in use.
int pipeopen(devent *dev, const char *name, devarg mode);

// pipewriter: record pid as the pipe's writer before it has written, so
// that its close ends the stream for the reader even when it never writes
// a byte (a command started with its output on the pipe).  OK, or SYSERR
// for a device that is not a pipe in use.
int pipewriter(int dev, int pid);

// The pipe slots.
int pipinit(devent *dev, int flag);
int pipclose(devent *dev);
int pipread(devent *dev, char *buf, int count);
int pipwrite(devent *dev, const char *buf, int count);
int pipgetc(devent *dev);
int pipputc(devent *dev, char ch);

}  // namespace vemo
