// tty.h - the console and the text windows.
//
// Device CONSOLE ("tty") is the console, the whole screen written through
// the teletype; the seven from WINSLOT0 (devices.h) are windows, rectangles
// of the screen with their own rings, cursor, colour and output process.
// All eight share the block layout ttyblk, indexed by the device's mdev.
//
// Call chains:
//   key -> keyboard interrupt (ttyiint) -> message to *TTYI* -> ttyiproc
//       -> the focused block's ibuf (isem) -> read/getc
//       -> echobuf -> the block's output process
//   write/putc -> obuf (osem) -> message -> *TTYO* (teletype) or *LWOn*
//       (draws inside the window's rectangle)
//
// Guarded by interrupt masking: the input process, the output processes and
// every driver entry work on the blocks with interrupts disabled, and block
// only in semaphore waits and receives.  Screen access is done with
// rescheduling locked as well (the firmware is not reentrant).
#pragma once

#include <cstdint>

#include "kernel/io.h"

namespace vemo {

inline constexpr int NTTY = conf::NTTY;   // the console, then the windows
inline constexpr int IBUFLEN = 128;
inline constexpr int OBUFLEN = 64;
inline constexpr int EBUFLEN = 32;
inline constexpr int OBMINSP = 44;      // below this fill, slots are released one by one
inline constexpr int OBATCH = 20;       // otherwise in groups of this many

inline constexpr int TTYISTK = 4096, TTYOSTK = 4096, WINOSTK = 4096;
inline constexpr int TTYIPRIO = 101, TTYOPRIO = 100, WINOPRIO = 100;

// Control functions (control(dev, func, first, second)).
inline constexpr int TTYC_PEEKW = 3;     // wait for a byte, return it, leave it
inline constexpr int TTYC_RAW = 4;
inline constexpr int TTYC_COOKED = 5;
inline constexpr int TTYC_CBREAK = 6;
inline constexpr int TTYC_ICOUNT = 8;    // bytes readable without waiting
inline constexpr int TTYC_ECHOON = 9;
inline constexpr int TTYC_ECHOOFF = 10;
inline constexpr int TTYC_INTRME = 11;   // interrupt messages to the caller
inline constexpr int TTYC_INTROFF = 13;
inline constexpr int TTYC_CLEAR = 14;
inline constexpr int TTYC_GOTO = 15;     // first: "col,row"
inline constexpr int TTYC_COLOR = 16;    // first: attribute string
inline constexpr int TTYC_FLUSH = 17;    // discard the pending cooked line
inline constexpr int TTYC_PEEK = 18;     // next byte or SYSERR, never waits
inline constexpr int TTYC_GETMODE = 19;  // first: int16_t * for 'C', 'K' or 'R'
inline constexpr int TTYC_SETMODE = 20;  // first: int16_t * holding the letter
inline constexpr int TTYC_GETECHO = 21;  // first: int16_t *
inline constexpr int TTYC_SETECHO = 22;  // first: int16_t *
inline constexpr int TTYC_GETINTR = 23;  // the interrupt pid, or SYSERR when off
inline constexpr int TTYC_SETINTR = 24;  // first: int16_t * holding the pid
inline constexpr int TTYC_BIOSPUTC = 25; // windows: first is a character for the teletype
inline constexpr int TTYC_EOL = 26;      // windows: blank to the end of the line

// Control characters, named by the key that types them (control and a
// letter gives the letter's code less 64) or by their own name.
inline constexpr char CTRL_B = 'B' - 64;   // the first interrupt character
inline constexpr char CTRL_C = 'C' - 64;   // the second interrupt character
inline constexpr char CTRL_D = 'D' - 64;   // end of file
inline constexpr char CTRL_Q = 'Q' - 64;   // output starts again
inline constexpr char CTRL_S = 'S' - 64;   // output stops
inline constexpr char CH_BEL = 7;          // control-G, the bell
inline constexpr char CH_BS = 8;           // control-H, backspace: the erase character
inline constexpr char CH_ESC = 27;         // escape: the line-kill character

// Messages of the interrupt characters to iintpid.
inline constexpr std::int32_t TTY_INTR1 = -4;    // iintrc (control-B)
inline constexpr std::int32_t TTY_INTR2 = MSG_KILLREQ;   // intr2ch (control-C)

// Block states.  The console is in use once its processes are started.
inline constexpr int TTY_FREE = -1, TTY_CLOSING = 0, TTY_INUSE = 1;

struct ttyblk {
    std::int16_t ihead;
    std::int16_t itail;
    char ibuf[IBUFLEN];
    std::int16_t icnt;
    std::int16_t isem;
    std::int16_t ohead;
    std::int16_t otail;
    char obuf[OBUFLEN];
    std::int16_t ocnt;
    std::int16_t osem;
    std::int16_t obatch;
    std::int16_t echohead;
    std::int16_t echotail;
    char echobuf[EBUFLEN];
    std::int16_t echocnt;
    char mode;               // 'C' cooked, 'K' cbreak, 'R' raw
    std::int16_t echo;
    std::int16_t eraseblank;
    std::int16_t showctl;
    std::int16_t echocrlf;
    std::int16_t crtolf;
    std::int16_t eraseon;
    char erasech;
    std::int16_t killon;
    char killch;
    std::int16_t iintr;
    char iintrc;
    std::int16_t iintpid;
    char intr2ch;
    std::int16_t eofon;
    char eofch;
    std::int16_t linelen;
    std::int16_t flowon;
    std::int16_t held;
    char stopch;
    char startch;
    std::int16_t outcrlf;
    char fullch;
    std::int16_t devnum;
    std::int16_t outpid;
    std::int16_t inpid;      // the console: *TTYI*, the keyboard's reader; windows: 0
    std::int16_t state;      // TTY_FREE, TTY_CLOSING or TTY_INUSE
    std::int16_t ocount;
    std::int16_t gen;
    std::int16_t width;
    std::int16_t height;
    std::uint8_t attr;
    std::uint8_t col;
    std::uint8_t row;
    std::uint8_t left, top, right, bottom;
    std::int16_t titled;
};

extern ttyblk ttytab[NTTY];
extern std::int16_t curwin;   // the block with the keyboard focus

// The hot keys of the build (config/<program>/hotkeys.cpp): keys without a
// character that the input process acts on instead of passing them to the
// focused block.  focus: arg is the block to focus (ignored unless it is in
// use); monitor: arg is the message to the butler; newshell: a shell on the
// console (the program's newshell plug); ignore: the key is dropped.
enum class hotaction : std::uint8_t { focus, monitor, newshell, ignore };
struct hotkeyent {
    std::uint8_t scan;
    hotaction action;
    std::int16_t arg;
};
extern const hotkeyent hotkeytab[];
extern const int nhotkeys;
// The newshell action runs the program's newshell plug (plugs.h) as a new
// process "shell" (stack 4096, priority 20) with argc 0 and no argv, so it
// reads its commands from the console the input process is bound to.

// Driver entries (devtable rows 0-7).
int ttyinit(devent *dev, int flag);
int ttyopen(devent *dev, const char *name, devarg arg);   // console: window factory
int winopen(devent *dev, const char *name, devarg arg);   // re-open of a window in use
int winclose(devent *dev);
int ttyread(devent *dev, char *buf, int count);
int ttywrite(devent *dev, const char *buf, int count);
int ttygetc(devent *dev);
int ttyputc(devent *dev, char ch);
int ttycntl(devent *dev, int func, devarg first, devarg second);
void ttyiint(int mdev);                                     // keyboard interrupt

// The processes.
int ttyiproc();         // *TTYI*
int ttyoproc();         // *TTYO*, the console's output
int winoproc(int w);    // *LWOn*, window n's output

// Parsers shared with the window commands.  Results: OK or SYSERR.
// parseattr: an attribute string ("+yel/blu", "*7/1", ...) applied to def.
int parseattr(const char *s, int def, std::uint8_t &attr);
// parsecursor: "col,row", each number taken modulo 256.
int parsecursor(const char *s, int &col, int &row);

// wintitle: write name centred in the title row of window dev (a blank,
// the name, a blank), keeping the row's colour.  SYSERR when dev is not a
// titled window in use.
int wintitle(int dev, const char *name);

// ttydump: the window table dump of control-F2, printed with kprint.
void ttydump();

// The screen services as the driver uses them: each one step with
// interrupts disabled and rescheduling locked.
void vscroll(int top, int left, int bottom, int right, int lines, int attr);
void vcursor(int row, int col);
void vteletype(int ch);

}  // namespace vemo
