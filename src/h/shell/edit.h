// edit.h - the screen editor: its text grid, the keys, and the direct
// screen-line routine the status command shares.
//
// The text is a fixed grid: every line occupies exactly edcols cells (the
// window's width), padded with blanks, and the marker EDEOT sits in the cell
// at edend, the end of the text.  Everything after the marker is blank.
// The grid routines below touch nothing but the state block and its buffer,
// so they run (and are tested) without a kernel; the command (cmd_edit) adds
// the window, the keyboard and the file.
//
// Invariants the grid routines keep:
//   0 <= edend < edsize, edbuf[edend] == EDEOT, every cell after it blank;
//   the cursor (edline, edcol) lies at or before the marker;
//   edtop <= edline < edtop + edrows and edrow == edline - edtop.
//
// Call chain: cmd_edit -> edloadch (per file character) -> edkey (per key)
//   -> edscrline (per window row) / edlines (on saving).
#pragma once

#include <cstdint>

namespace vemo {

inline constexpr int EDSIZE = 0x3000;   // text cells: 12288
inline constexpr char EDEOT = 4;        // the end-of-text marker (control-D)
inline constexpr int EDNAMELEN = 80;    // longest file name

// The extended keys as getc returns them in raw mode (0x80 + scan code,
// sign-extended from 8 bits).
inline constexpr int EDK_HOME = -57, EDK_UP = -56, EDK_PGUP = -55, EDK_LEFT = -53,
                     EDK_RIGHT = -51, EDK_END = -49, EDK_DOWN = -48, EDK_PGDN = -47,
                     EDK_INS = -46, EDK_DEL = -45;

// The editor's state block (allocated with xmalloc).  The first ten fields,
// all 16-bit, are the documented ones in their documented order.
struct edstate {
    std::int16_t edrows;    // window height in rows
    std::int16_t edcols;    // window width, the length of every line
    std::int16_t edout;     // the window device (STDOUT's binding)
    std::int16_t edfile;    // device of the open file, -1 when none
    std::int16_t edline;    // buffer line of the cursor
    std::int16_t edcol;     // cursor column
    std::int16_t edrow;     // screen row of the cursor
    std::int16_t edcells;   // edrows x edcols
    std::int16_t edend;     // index of the end-of-text marker
    std::int16_t edsize;    // text cells: EDSIZE
    char *edbuf;            // the grid: edgridsize(edcols, edsize) cells
    char edname[EDNAMELEN + 1];   // file name, empty when none
    std::int16_t edins;     // 1 insert mode (the initial mode), 0 overwrite
    std::int16_t edmod;     // the text was changed since loading or saving
    std::int16_t edtop;     // buffer line shown in the window's top row
    void *edblock;          // the block allocated for the state, for xfree
};

// edgridsize: the cells the buffer needs for a text of size cells in lines of
// cols: size rounded up to whole lines, so that the line holding the last
// text cell lies wholly inside the buffer.
int edgridsize(int cols, int size);

// edreset: an empty text in a grid of rows x cols: the buffer all blanks
// with the marker at 0, cursor and view at the top, insert mode, not
// modified.  s.edbuf must hold edgridsize(cols, EDSIZE) cells.
void edreset(edstate &s, int rows, int cols);

// Loading.  Feed the file's characters one by one, then EOF.  A tab goes to
// the next column that is a multiple of 4, a newline to the start of the
// next line (not a second time when the line just filled up), a carriage
// return is dropped, anything else is stored.
// Results: OK for more, EOF once the marker is stored (edend set), SYSERR
// when the text does not fit in edsize cells (the text is then unusable).
struct edloader {
    int e = 0;              // next cell
    bool filled = false;    // the last line was filled to its end
};
int edloadch(edstate &s, edloader &ld, int ch);

// Grid operations at a cell of the grid (line, col); each keeps the
// invariants.  Results: true when done, false when there is no room (the
// caller rings the bell; nothing was changed).
// edinsert: insert ch, the rest of the line shifting right; needs a blank
// last cell, col before the last column and, on the marker's line, a free
// cell in the text.
bool edinsert(edstate &s, int line, int col, char ch);
// edsplit: the part of the line from col on becomes a new line after it;
// needs a line's worth of free cells.
bool edsplit(edstate &s, int line, int col);
// eddelete: delete the character at (line, col), the rest of the line
// shifting left; a blank line deleted at column 0 is removed instead (the
// later lines move up).  Nothing happens at the marker.
void eddelete(edstate &s, int line, int col);
// edkillline: remove the line (the later lines move up); on the marker's
// own line its text goes and the marker moves to column 0.
void edkillline(edstate &s, int line);

// What a key asks of the command beyond the grid.
enum edaction : int {
    ED_NONE = 0,    // nothing: redraw
    ED_BELL,        // ring the bell
    ED_STATUS,      // show the status line
    ED_RUN,         // save and run the file
    ED_QUIT,        // leave
};

// edkey: one key of the documented table (printable characters, Backspace,
// Tab, Enter, control-S/X/Y, Esc, the cursor and page keys, Ins, Del):
// edits the grid, moves the cursor and the view, sets edmod on a change.
// Results: the action left to the caller.
int edkey(edstate &s, int key);

// edlines: the text as it is saved: every line up to the marker's with its
// trailing blanks removed; the marker's line only when something is left of
// it before the marker.  fn(ctx, text, len) is called for each line (without
// its newline) and returns false to stop.
// Results: the number of lines given, or -1 when fn stopped.
using edlinefn = bool (*)(void *ctx, const char *text, int len);
int edlines(const edstate &s, edlinefn fn, void *ctx);

// edruncmd: the command line Control-X gives to "shell -c": the file name
// as one quoted word, then " ^>shell2".  buf must hold EDRUNLEN bytes;
// name is at most EDNAMELEN characters.
inline constexpr int EDRUNLEN = EDNAMELEN * 5 + 16;
void edruncmd(char *buf, const char *name);

// edscrline: write len characters of text (cut at the window's width) into
// row of window dev's text area, straight into screen memory: only the
// character bytes change, the attributes stay.  dev is a window device (or
// the console), not a descriptor.  Results: OK, or SYSERR when dev is not a
// window in use or row is outside its text area.  Side effects: the
// terminal is told the screen changed.
int edscrline(int dev, int row, const char *text, int len);

// edit [filename]: the command.
int cmd_edit(int argc, char **argv);

}  // namespace vemo
