// The editor's text grid: loading, the keys, saving; and its direct
// screen-line routine inside a window.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dev/tty.h"
#include "kernel/harness.h"
#include "shell/edit.h"
#include "shell/shell.h"

namespace v = vemo;

namespace {

constexpr int BS = 8, TAB = 9, ENTER = 13, CTRLS = 19, CTRLX = 24, CTRLY = 25, ESC = 27;

// A grid of rows x cols cells as the editor keeps it, with the buffer the
// editor would allocate.
struct grid {
    std::vector<char> buf;
    v::edstate s{};

    explicit grid(int rows = 25, int cols = 80) : buf(v::edgridsize(cols, v::EDSIZE), 'Z') {
        s.edbuf = buf.data();
        v::edreset(s, rows, cols);
    }

    // The text fed as a file's characters, then the end of the file.
    int load(const std::string &text) {
        v::edloader ld;
        for (unsigned char c : text) {
            int r = v::edloadch(s, ld, c);
            if (r != v::OK)
                return r;
        }
        return v::edloadch(s, ld, v::EOF);
    }
    // What saving writes.
    std::string saved() const {
        std::string out;
        int n = v::edlines(
            s,
            [](void *ctx, const char *t, int len) {
                auto *o = static_cast<std::string *>(ctx);
                o->append(t, static_cast<std::size_t>(len));
                o->push_back('\n');
                return true;
            },
            &out);
        EXPECT_EQ(n, static_cast<int>(std::count(out.begin(), out.end(), '\n')));
        return out;
    }
    // One line of cells, exactly as stored.
    std::string cells(int line) const { return std::string(s.edbuf + line * s.edcols, s.edcols); }
    // Keys in order; the last key's action.
    int keys(std::initializer_list<int> ks) {
        int act = v::ED_NONE;
        for (int k : ks)
            act = v::edkey(s, k);
        return act;
    }
    int type(const char *text) {
        int act = v::ED_NONE;
        for (const char *p = text; *p; p++)
            act = v::edkey(s, static_cast<unsigned char>(*p));
        return act;
    }
    void at(int line, int col) {
        s.edline = static_cast<std::int16_t>(line);
        s.edcol = static_cast<std::int16_t>(col);
    }
    std::pair<int, int> cursor() const { return {s.edline, s.edcol}; }
};

std::string pad(const std::string &t, int w = 80) { return t + std::string(w - t.size(), ' '); }

}  // namespace

TEST(Edit, TabsGoToTheNextMultipleOfFourAndLinesStartOnGridLines) {
    struct {
        const char *text;
        const char *line0, *line1;
    } cases[] = {
        {"abcde\tX\n", "abcde   X", ""},
        {"abcd\tX\n", "abcd    X", ""},
        {"\tX\r\nnext", "    X", "next"},        // carriage returns are dropped
        {"ab\n\tc", "ab", "    c"},
    };
    for (const auto &c : cases) {
        grid g;
        ASSERT_EQ(g.load(c.text), v::EOF) << c.text;
        EXPECT_EQ(g.cells(0).substr(0, std::strlen(c.line0) + 1), std::string(c.line0) + " ") << c.text;
        EXPECT_EQ(g.cells(1).substr(0, std::strlen(c.line1)), c.line1) << c.text;
    }
    grid g;
    g.load("abcde\tX");
    EXPECT_EQ(g.s.edbuf[8], 'X');
    EXPECT_EQ(g.s.edend, 9);
    EXPECT_EQ(g.s.edbuf[9], v::EDEOT);
}

TEST(Edit, AFullLineWrapsWithoutGainingABlankLine) {
    std::string full(80, 'a'), longer(85, 'b');
    grid g;
    ASSERT_EQ(g.load(full + "\nx\n" + longer + "\n"), v::EOF);
    EXPECT_EQ(g.cells(0), full);
    EXPECT_EQ(g.cells(1), pad("x"));
    EXPECT_EQ(g.saved(), full + "\nx\n" + std::string(80, 'b') + "\nbbbbb\n");
}

TEST(Edit, AFileLargerThanTheTextIsRefused) {
    // Every line counts as a full window width: 153 lines of 80 are 12240
    // cells, 12288 is the limit, and the marker needs a cell of its own.
    auto lines = [](int n) {
        std::string s;
        for (int i = 0; i < n; i++)
            s += "x\n";
        return s;
    };
    struct {
        std::string text;
        int result;
    } cases[] = {
        {lines(153), v::EOF},
        {lines(154), v::SYSERR},
        {lines(153) + std::string(47, 'y'), v::EOF},
        {lines(153) + std::string(48, 'y'), v::SYSERR},
        {std::string(12288, 'z'), v::SYSERR},
    };
    for (const auto &c : cases) {
        grid g;
        EXPECT_EQ(g.load(c.text), c.result) << c.text.size();
    }
    grid narrow(10, 40);   // the width that counts is the window's
    EXPECT_EQ(narrow.load(lines(308)), v::SYSERR);
    grid narrow2(10, 40);
    EXPECT_EQ(narrow2.load(lines(307)), v::EOF);
}

TEST(Edit, InsertingIntoAFullLineRingsTheBellAndChangesNothing) {
    grid g;
    std::string full(80, 'a');
    g.load(full + "\nend\n");
    std::vector<char> before = g.buf;
    g.at(0, 10);
    EXPECT_EQ(g.keys({'x'}), v::ED_BELL);
    EXPECT_EQ(g.buf, before);
    EXPECT_EQ(g.cursor(), std::make_pair(0, 10));

    // The last column takes nothing in insert mode either, even when blank.
    grid h;
    h.load(std::string(79, 'c') + "\n\n");
    before = h.buf;
    h.at(0, 79);
    EXPECT_EQ(h.keys({'x'}), v::ED_BELL);
    EXPECT_EQ(h.buf, before);
}

TEST(Edit, TypingInsertsAndOverwriteReplaces) {
    grid g;
    g.load("ace\nz\n");
    g.at(0, 1);
    EXPECT_EQ(g.type("b"), v::ED_NONE);
    g.at(0, 3);
    g.type("d");
    EXPECT_EQ(g.cursor(), std::make_pair(0, 4));
    EXPECT_EQ(g.s.edmod, 1);
    g.keys({v::EDK_INS});
    g.at(0, 0);
    g.type("AB");
    EXPECT_EQ(g.saved(), "ABcde\nz\n");
    // Overwrite at the end of the text adds, moving the marker.
    g.keys({v::EDK_DOWN, v::EDK_DOWN, v::EDK_END});
    EXPECT_EQ(g.cursor(), std::make_pair(2, 0));
    g.type("q");
    EXPECT_EQ(g.saved(), "ABcde\nz\nq\n");
    EXPECT_EQ(g.s.edend, 161);
}

TEST(Edit, InsertionOnTheLastLineMovesTheMarker) {
    grid g;
    g.load("ab");
    g.at(0, 0);
    g.type("xy");
    EXPECT_EQ(g.s.edend, 4);
    EXPECT_EQ(g.cells(0).substr(0, 5), std::string("xyab") + v::EDEOT);
    EXPECT_EQ(g.saved(), "xyab\n");
}

TEST(Edit, EnterSplitsTheLineAndDeleteOnABlankLineJoinsTheRestUp) {
    grid g;
    g.load("abcdef\nlast\n");
    g.at(0, 3);
    EXPECT_EQ(g.keys({ENTER}), v::ED_NONE);
    EXPECT_EQ(g.cursor(), std::make_pair(1, 0));
    EXPECT_EQ(g.cells(0), pad("abc"));
    EXPECT_EQ(g.cells(1), pad("def"));
    EXPECT_EQ(g.saved(), "abc\ndef\nlast\n");
    EXPECT_EQ(g.s.edend, 3 * 80);

    // Enter at the end of a line opens an empty one; Del at its column 0
    // pulls the later lines up again.
    g.keys({v::EDK_END, ENTER});
    EXPECT_EQ(g.saved(), "abc\ndef\n\nlast\n");
    EXPECT_EQ(g.cursor(), std::make_pair(2, 0));
    g.keys({v::EDK_DEL});
    EXPECT_EQ(g.saved(), "abc\ndef\nlast\n");
    EXPECT_EQ(g.s.edend, 3 * 80);

    // Splitting a line before the marker's moves the marker a line on.
    g.keys({v::EDK_RIGHT, v::EDK_RIGHT, ENTER});
    EXPECT_EQ(g.saved(), "abc\ndef\nla\nst\n");
    EXPECT_EQ(g.s.edend, 4 * 80);

    // On the marker's line the marker goes along with the split-off part.
    grid h;
    h.load("abcd");
    h.at(0, 2);
    h.keys({ENTER});
    EXPECT_EQ(h.cells(1).substr(0, 3), std::string("cd") + v::EDEOT);
    EXPECT_EQ(h.s.edend, 82);
    EXPECT_EQ(h.saved(), "ab\ncd\n");
}

TEST(Edit, EnterWithoutALinesRoomRingsTheBell) {
    grid g;
    std::string text;
    for (int i = 0; i < 152; i++)
        text += "x\n";
    g.load(text + std::string(48, 'a'));   // the marker at 12208: a line from 12288
    std::vector<char> before = g.buf;
    g.at(152, 1);
    EXPECT_EQ(g.keys({ENTER}), v::ED_BELL);
    EXPECT_EQ(g.buf, before);
    EXPECT_EQ(g.cursor(), std::make_pair(152, 1));
}

TEST(Edit, BackspaceDelAndControlYCloseUpTheText) {
    grid g;
    g.load("abcd\n\nefgh\nlast");
    g.at(0, 2);
    g.keys({BS});
    EXPECT_EQ(g.cursor(), std::make_pair(0, 1));
    g.keys({v::EDK_DEL});
    EXPECT_EQ(g.saved(), "ad\n\nefgh\nlast\n");
    g.at(0, 0);
    g.keys({BS});   // nothing before column 0
    EXPECT_EQ(g.saved(), "ad\n\nefgh\nlast\n");
    g.at(2, 0);
    g.keys({CTRLY});
    EXPECT_EQ(g.saved(), "ad\n\nlast\n");
    EXPECT_EQ(g.s.edend, 2 * 80 + 4);
    // Del and Backspace on the marker's line move the marker.
    g.at(2, 3);
    g.keys({v::EDK_DEL});
    EXPECT_EQ(g.s.edend, 2 * 80 + 3);
    g.keys({v::EDK_DEL});   // at the marker: nothing
    EXPECT_EQ(g.s.edend, 2 * 80 + 3);
    EXPECT_EQ(g.saved(), "ad\n\nlas\n");
    // Control-Y on the marker's own line leaves an empty last line.
    g.keys({CTRLY});
    EXPECT_EQ(g.s.edend, 2 * 80);
    EXPECT_EQ(g.saved(), "ad\n\n");
    EXPECT_EQ(g.cursor(), std::make_pair(2, 0));
}

TEST(Edit, DelInTheLastColumnBlanksIt) {
    grid g;
    g.load(std::string(80, 'a') + "\n");
    g.at(0, 79);
    g.keys({v::EDK_DEL});
    EXPECT_EQ(g.cells(0), pad(std::string(79, 'a')));
}

TEST(Edit, TrailingBlanksAndAnEmptyLastLineAreNotSaved) {
    struct {
        const char *text, *saved;
    } cases[] = {
        {"ab   \n  \nc", "ab\n\nc\n"},
        {"abc\n", "abc\n"},
        {"abc", "abc\n"},
        {"abc\n   ", "abc\n"},
        {"", ""},
        {"\n\n", "\n\n"},
    };
    for (const auto &c : cases) {
        grid g;
        g.load(c.text);
        EXPECT_EQ(g.saved(), c.saved) << c.text;
    }
    // Blanks typed at the end of the text stay unsaved as well.
    grid g;
    g.load("x");
    g.at(0, 1);
    g.type("  ");
    EXPECT_EQ(g.s.edend, 3);
    EXPECT_EQ(g.saved(), "x\n");
}

TEST(Edit, TabKeyInsertsBlanksInInsertModeAndOnlyMovesInOverwrite) {
    grid g;
    g.load("abcdefgh\n");
    g.at(0, 1);
    g.keys({TAB});
    EXPECT_EQ(g.cursor(), std::make_pair(0, 4));
    EXPECT_EQ(g.saved(), "a   bcdefgh\n");
    g.keys({v::EDK_INS, TAB});
    EXPECT_EQ(g.cursor(), std::make_pair(0, 8));
    EXPECT_EQ(g.saved(), "a   bcdefgh\n");
    // In overwrite mode the end of the text stops the cursor.
    g.keys({v::EDK_DOWN, TAB});
    EXPECT_EQ(g.cursor(), std::make_pair(1, 0));
}

TEST(Edit, EndKeyColumn) {
    struct {
        std::string line;
        int col;
    } cases[] = {
        {"abc", 3}, {"a", 0}, {"", 0}, {std::string(80, 'f'), 79}, {"ab  ", 2},
    };
    for (const auto &c : cases) {
        grid g;
        g.load(c.line + "\nmore text here\n");
        g.at(0, 5);
        g.keys({v::EDK_END});
        EXPECT_EQ(g.s.edcol, c.col) << c.line;
    }
}

TEST(Edit, CursorKeysStayInsideTheTextAndScrollTheWindow) {
    grid g(5, 80);
    std::string text;
    for (int i = 0; i < 12; i++)
        text += "line " + std::to_string(i) + "\n";
    text += "end";
    g.load(text);   // lines 0..12, the marker on line 12 at column 3
    g.keys({v::EDK_LEFT, v::EDK_UP});
    EXPECT_EQ(g.cursor(), std::make_pair(0, 0));
    for (int i = 0; i < 6; i++)
        g.keys({v::EDK_DOWN});
    EXPECT_EQ(g.s.edline, 6);
    EXPECT_EQ(g.s.edtop, 2);    // scrolled at the bottom row
    EXPECT_EQ(g.s.edrow, 4);
    g.keys({v::EDK_PGDN});
    EXPECT_EQ(g.s.edline, 11);
    EXPECT_EQ(g.s.edrow, 4);
    g.keys({v::EDK_PGDN});      // not past the last line
    EXPECT_EQ(g.s.edline, 12);
    g.at(12, 0);
    for (int i = 0; i < 10; i++)
        g.keys({v::EDK_RIGHT});
    EXPECT_EQ(g.cursor(), std::make_pair(12, 3));   // on the marker, not past it
    g.keys({v::EDK_DOWN});
    EXPECT_EQ(g.s.edline, 12);
    g.keys({v::EDK_UP, v::EDK_END, v::EDK_DOWN});   // a longer line above: clamped
    EXPECT_EQ(g.cursor(), std::make_pair(12, 3));
    g.keys({v::EDK_HOME});
    EXPECT_EQ(g.s.edcol, 0);
    g.keys({v::EDK_PGUP, v::EDK_PGUP});
    EXPECT_EQ(g.s.edline, 2);
    g.keys({v::EDK_PGUP});      // fewer than a window height remain
    EXPECT_EQ(g.s.edline, 0);
    EXPECT_EQ(g.s.edtop, 0);
    EXPECT_EQ(g.s.edrow, 0);
    g.at(4, 0);
    g.s.edtop = 4;
    g.keys({v::EDK_UP});        // scrolls at the top row
    EXPECT_EQ(g.s.edtop, 3);
    EXPECT_EQ(g.s.edrow, 0);
    EXPECT_EQ(g.s.edmod, 0);    // moving changes nothing
}

TEST(Edit, KeysLeftToTheCommand) {
    grid g;
    g.load("a\n");
    EXPECT_EQ(g.keys({CTRLS}), v::ED_STATUS);
    EXPECT_EQ(g.keys({CTRLX}), v::ED_RUN);
    EXPECT_EQ(g.keys({ESC}), v::ED_QUIT);
    EXPECT_EQ(g.keys({v::EDK_INS}), v::ED_NONE);
    EXPECT_EQ(g.s.edins, 0);
    EXPECT_EQ(g.keys({-100}), v::ED_NONE);   // an extended key without a meaning
    EXPECT_EQ(g.saved(), "a\n");
    EXPECT_EQ(g.s.edmod, 0);
}

TEST(Edit, ControlXGivesTheShellTheFileNameAsOneWord) {
    const char *names[] = {"a:f", "a:two words", "a:x;rm y", "a:it's", "a:\"q\"|more", "a:(x)"};
    for (const char *name : names) {
        char cmd[v::EDRUNLEN];
        v::edruncmd(cmd, name);
        auto sh = std::make_unique<v::shellrec>();
        v::shreset(*sh, -1, cmd);
        std::vector<std::string> toks;
        for (int i = 0; i < 10; i++) {
            char *word = nullptr;
            int t = v::shtoken(*sh, &word);
            if (t == v::TOK_END)
                break;
            toks.push_back(t == v::TOK_WORD ? std::string("W:") + word : std::string(1, char(t)));
        }
        EXPECT_EQ(toks, (std::vector<std::string>{std::string("W:") + name, "^", ">", "W:shell2"}))
            << cmd;
    }
}

// The screen-line routine writes characters into a window's rectangle and
// leaves the colours alone.
class EditScreen : public vemotest::KernelTest {};

TEST_F(EditScreen, ALineGoesIntoTheWindowsCellsOnly) {
    pc::scroll_up(0, 0, pc::ROWS - 1, pc::COLS - 1, 0, 7);
    int d = v::open(v::CONSOLE, "#10,3:19,6", reinterpret_cast<v::devarg>("+yel/blu"));
    ASSERT_GT(d, 0);
    const pc::cell *scr = pc::screen();
    EXPECT_EQ(v::edscrline(d, 1, "0123456789ABCDEF", 16), v::OK);
    std::string row;
    for (int c = 9; c <= 20; c++)
        row += static_cast<char>(scr[5 * pc::COLS + c].ch);
    EXPECT_EQ(row, " 0123456789 ");            // cut at the width, nothing outside
    EXPECT_EQ(scr[5 * pc::COLS + 10].attr, 0x1E);
    EXPECT_EQ(v::edscrline(d, 0, "ab", 2), v::OK);   // a short text: two cells
    EXPECT_EQ(scr[4 * pc::COLS + 10].ch, 'a');
    EXPECT_EQ(scr[4 * pc::COLS + 12].ch, ' ');
    EXPECT_EQ(v::edscrline(d, 3, "x", 1), v::SYSERR);   // three rows only
    EXPECT_EQ(v::edscrline(d, -1, "x", 1), v::SYSERR);
    EXPECT_EQ(v::edscrline(v::getdev("null"), 0, "x", 1), v::SYSERR);
    EXPECT_EQ(v::edscrline(0, 24, "con", 3), v::OK);   // the console is a window too
    EXPECT_EQ(scr[24 * pc::COLS + 2].ch, 'n');
    v::close(d);
    EXPECT_EQ(v::edscrline(d, 0, "x", 1), v::SYSERR);
}
