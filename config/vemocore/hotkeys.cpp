// hotkeys.cpp - the hot keys of the compact system, by scan code.  There
// are no windows: F10 keeps the focus on the console and F1-F9 are
// dropped; control-F4 is an ordinary key (no shell is made from the
// keyboard).

#include "dev/tty.h"

namespace vemo {

const hotkeyent hotkeytab[] = {
    {0x3B, hotaction::ignore, 0}, {0x3C, hotaction::ignore, 0}, {0x3D, hotaction::ignore, 0},
    {0x3E, hotaction::ignore, 0}, {0x3F, hotaction::ignore, 0}, {0x40, hotaction::ignore, 0},
    {0x41, hotaction::ignore, 0}, {0x42, hotaction::ignore, 0}, {0x43, hotaction::ignore, 0},
    {0x44, hotaction::focus, 0},
    // the monitor: control-F1 or F9 the process dump, control-F2 or F7 the
    // window dump, control-F3 or F8 message 3, control-F10 the halt
    {0x5E, hotaction::monitor, 1}, {0x66, hotaction::monitor, 1},
    {0x5F, hotaction::monitor, 2}, {0x64, hotaction::monitor, 2},
    {0x60, hotaction::monitor, 3}, {0x65, hotaction::monitor, 3},
    {0x67, hotaction::monitor, -1},
};

const int nhotkeys = sizeof hotkeytab / sizeof hotkeytab[0];

}  // namespace vemo
