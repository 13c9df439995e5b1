// The shell's lexer over a table of lines.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace v = vemo;

namespace {

// Tokens of a text as strings: words as W:text, groups as (:text, operators
// as themselves, newline as \n, end as END.
std::vector<std::string> lex(const char *text) {
    auto s = std::make_unique<v::shellrec>();
    v::shreset(*s, -1, text);
    std::vector<std::string> out;
    // The bound of 200 keeps a lexer that never reports its end from hanging the test: the list
    // then simply lacks END and the comparison fails.
    for (int i = 0; i < 200; i++) {
        char *word = nullptr;
        int t = v::shtoken(*s, &word);
        // The word pointer is read only for words and groups. Any other token's value is the
        // operator's own character, so the last branch turns it into a one-character string.
        if (t == v::TOK_WORD)
            out.push_back(std::string("W:") + word);
        else if (t == '(')
            out.push_back(std::string("(:") + word);
        else if (t == v::TOK_END) {
            out.push_back("END");
            break;
        } else
            out.push_back(std::string(1, static_cast<char>(t)));
    }
    return out;
}

using toks = std::vector<std::string>;

}  // namespace

// A colon stays inside a word, while operators split words without blanks around them: ps>a:l^a:l
// gives five tokens and END.
TEST(Lexer, SplitsWordsAndOperators) {
    struct {
        const char *line;
        toks want;
    } cases[] = {
        {"echo a b\n", {"W:echo", "W:a", "W:b", "\n", "END"}},
        {"  ps\t-x  ", {"W:ps", "W:-x", "END"}},
        {"cat a:x|more", {"W:cat", "W:a:x", "|", "W:more", "END"}},
        {"ps>a:l^a:l", {"W:ps", ">", "W:a:l", "^", "W:a:l", "END"}},
        {"a;b&c", {"W:a", ";", "W:b", "&", "W:c", "END"}},
        {"x >^pipe", {"W:x", ">", "^", "W:pipe", "END"}},
        {"cat <", {"W:cat", "<", "END"}},
        {"echo x)", {"W:echo", "W:x", ")", "END"}},
    };
    for (auto &c : cases)
        EXPECT_EQ(lex(c.line), c.want) << c.line;
}

// Quotes vanish and adjoining pieces join, so x, 'a', "b" and c make the one word xabc. A quoted
// newline is text, not a token.
TEST(Lexer, QuotesKeepOperatorsAndBlanks) {
    EXPECT_EQ(lex("echo \"a;b\" 'c d'\n"), (toks{"W:echo", "W:a;b", "W:c d", "\n", "END"}));
    EXPECT_EQ(lex("x'a'\"b\"c"), (toks{"W:xabc", "END"}));
    EXPECT_EQ(lex("echo 'a\nb'"), (toks{"W:echo", "W:a\nb", "END"}));
}

// A group is one token without its outer parentheses. Inner pairs are counted, and a quoted )
// closes nothing.
TEST(Lexer, GroupsKeepTheirTextAndNesting) {
    EXPECT_EQ(lex("(echo a; echo b) > a:f"), (toks{"(:echo a; echo b", ">", "W:a:f", "END"}));
    EXPECT_EQ(lex("(a (b) ')' c)"), (toks{"(:a (b) ')' c", "END"}));
}

// The 2 is for the W: that lex() adds; of SHTOKEN bytes one goes to the terminator.
TEST(Lexer, TheTokenAreaEndsAWord) {
    std::string big(2000, 'x');
    toks t = lex(big.c_str());
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[0].size(), 2u + v::SHTOKEN - 1);
}
