// devices.h - the device numbers of the compact system: one name for every
// row of the device table (devtable.cpp), and the first row and the count
// of each slot family.  The table writes its rows with these names and
// checks that each named row holds the driver it names, so a number changed
// here and not there, or there and not here, does not compile.
//
// The names are those of the full system for the rows both have; this
// system has no windows, network devices or remote files.
#pragma once

namespace vemo {

inline constexpr int CONSOLE = 0;                  // "tty": the console
inline constexpr int STDIODEV = 1;                 // "stdio": the descriptor allocator
// The descriptor pseudo-devices: slots 0, 1 and 2, then (after the null
// device) the unnamed ones from slot 3 on (NDESCDEVS in all).
inline constexpr int STDIN = 2, STDOUT = 3, STDERR = 4;
inline constexpr int NULLDEV = 5;                  // "null"
inline constexpr int DESC3 = 6, NDESCDEVS = 8;
inline constexpr int DOSMASTER = 11;               // "dos"
inline constexpr int DOSSLOT0 = 12, NDOSDEVS = 4;  // the DOS file slots
inline constexpr int NAMESPACE = 16;               // "namespace"
inline constexpr int PIPEMASTER = 17;              // "pipe"
inline constexpr int PIPESLOT0 = 18, NPIPEDEVS = 4;  // the pipe slots

}  // namespace vemo
