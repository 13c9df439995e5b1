// tty_local.h - what the console driver's files share among themselves.
#pragma once

#include "dev/tty.h"

namespace vemo::ttydrv {

inline ttyblk &blkof(const devent *d) { return ttytab[d->mdev]; }

// A window's readers and writers give up unless the window is in use; the
// console is always usable.
inline bool usable(int w) { return w == 0 || ttytab[w].state == TTY_INUSE; }
// After a wait: the window closed, or closed and was made anew, meanwhile.
inline bool lost(int w, int gen) {
    return w != 0 && (ttytab[w].state != TTY_INUSE || ttytab[w].gen != gen);
}

// waitblock: wait on one of block w's semaphores.  Results: false when the
// window was closed (or closed and made anew) while the caller waited.
inline bool waitblock(int w, int sem) {
    int gen = ttytab[w].gen;
    semwait(sem);
    return !lost(w, gen);
}

// Bytes come back from getc, peeks and keys sign-extended from 8 bits.
inline int sext(int b) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(b)); }

// ttywanted: true while a process waits on the console's or a window's
// input (interrupts masked; for the platform's headless typist).
bool ttywanted();
bool ttyunread();   // some window holds typed bytes nobody has read
int ttyroom();      // free places in the focused block's input ring

// Input ring helpers (tty_in.cpp).
int takebyte(ttyblk &t);          // remove the byte at itail; unsigned
void releaseline(ttyblk &t);      // the pending cooked line becomes readable
void dropline(ttyblk &t);         // the pending cooked line is discarded

// The character settings every block starts with (tty_in.cpp).
void setdefaults(ttyblk &t);

// Output (tty_out.cpp).
int outloop(int w);               // body of every output process

}  // namespace vemo::ttydrv
