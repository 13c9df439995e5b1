// kprint's line ends on the teletype.

#include "harness.h"
#include "kernel/kprint.h"

using namespace vemotest;
namespace v = vemo;

class KPrint : public KernelTest {};

// The captured stream keeps a carriage return only where no line feed
// follows it, so "\r\n" in the capture is a carriage return written just
// before a carriage return and line feed: one line end, no blank line.
TEST_F(KPrint, LineEndsOnce) {
    struct {
        const char *text, *shown;
    } cases[] = {
        {"a\nb", "a\nb"},            // a line feed gets its carriage return
        {"a\rb", "a\nb"},            // a lone carriage return gets a line feed
        {"a\r", "a\n"},              // also at the end of the text
        {"a\r\nb", "a\r\nb"},        // a carriage return then a line feed: one line end
    };
    for (auto c : cases) {
        v::kprint("%s", c.text);
        EXPECT_EQ(output(), c.shown) << c.text;
    }
}
