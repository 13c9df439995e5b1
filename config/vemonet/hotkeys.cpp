// hotkeys.cpp - the hot keys of the full system, by scan code.

#include "dev/tty.h"

namespace vemo {

const hotkeyent hotkeytab[] = {
    // F1-F9 focus that window (when it exists), F10 the console
    {0x3B, hotaction::focus, 1}, {0x3C, hotaction::focus, 2}, {0x3D, hotaction::focus, 3},
    {0x3E, hotaction::focus, 4}, {0x3F, hotaction::focus, 5}, {0x40, hotaction::focus, 6},
    {0x41, hotaction::focus, 7}, {0x42, hotaction::focus, 8}, {0x43, hotaction::focus, 9},
    {0x44, hotaction::focus, 0},
    // control-F1..F3: the monitor's process dump, window dump, no action
    {0x5E, hotaction::monitor, 1}, {0x5F, hotaction::monitor, 2}, {0x60, hotaction::monitor, 3},
    // control-F4: a new shell on the console
    {0x61, hotaction::newshell, 0},
};

const int nhotkeys = sizeof hotkeytab / sizeof hotkeytab[0];

}  // namespace vemo
