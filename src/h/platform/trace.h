// trace.h - the timeline recorder (--trace=FILE): the kernel's switches,
// creations and deaths, interrupts, semaphores and messages, and the
// network's frames and TCP states, kept in a fixed in-memory ring and written
// at halt as trace-event JSON (Perfetto, chrome://tracing).
//
// Every call is made on the kernel thread with interrupts masked (kernel
// calls and interrupt handlers are), so the ring needs no lock.  When
// tracing is off each call is one test of an inline flag; the recording
// itself is out of line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc::trace {

extern bool on;   // set once at start when --trace is given

// Why the running process gave up the processor.
enum class why : std::uint8_t { preempted, semaphore, message, slept, suspended, died };

void rec_switch(int from, int to, why w, int sem);
void rec_create(int pid, const char *name);
void rec_die(int pid);
void rec_intr(int vector, bool entry);
void rec_semwait(int pid, int sem, bool blocks);
void rec_semsignal(int pid, int sem, int woken);
void rec_send(int pid, int to, bool woken);
void rec_frame(bool out, int type, int len);
void rec_tcpstate(int tcb, const char *from, const char *to);

// switched: from gave the processor to to (sem: the semaphore it waits on,
// for why::semaphore).
inline void switched(int from, int to, why w, int sem) {
    if (on) [[unlikely]]
        rec_switch(from, to, w, sem);
}
// created: pid now exists with name (at most 9 characters are kept); the
// null process is announced the same way.
inline void created(int pid, const char *name) {
    if (on) [[unlikely]]
        rec_create(pid, name);
}
inline void died(int pid) {
    if (on) [[unlikely]]
        rec_die(pid);
}
inline void intr(int vector, bool entry) {
    if (on) [[unlikely]]
        rec_intr(vector, entry);
}
// semwait: a wait that passes (one that blocks is told by its switch).
inline void semwait(int pid, int sem) {
    if (on) [[unlikely]]
        rec_semwait(pid, sem, false);
}
// semsignal: woken is the process the signal made ready, or -1.
inline void semsignal(int pid, int sem, int woken) {
    if (on) [[unlikely]]
        rec_semsignal(pid, sem, woken);
}
// sent: pid stored a message for to; woken when to was waiting for one.
inline void sent(int pid, int to, bool woken) {
    if (on) [[unlikely]]
        rec_send(pid, to, woken);
}
// frame: one Ethernet frame received (out false) or sent.
inline void frame(bool out, int type, int len) {
    if (on) [[unlikely]]
        rec_frame(out, type, len);
}
// tcpstate: connection block tcb moved from one state to another; the
// names are kept by pointer, so they must live as long as the program
// (string literals, a static table).
inline void tcpstate(int tcb, const char *from, const char *to) {
    if (on) [[unlikely]]
        rec_tcpstate(tcb, from, to);
}

// Tests and benchmarks: record into a ring of events (at least 16) with
// no file behind it, time-stamped as in real time, and stop again.
void record_start(std::size_t events);
void record_stop();
std::uint64_t recorded();   // events recorded since record_start, dropped ones included

// Installed by the kernel: its own count of process switches, written
// beside the trace's so that a reader can tell nothing was missed.
void set_switch_counter(const std::uint32_t *counter);
// A name for a vector's interrupt events ("timer", "keyboard" and
// "ctrl-break" are known).
void name_vector(int vector, const char *name);

}  // namespace pc::trace
