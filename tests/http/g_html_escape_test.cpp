#include <gtest/gtest.h>

#include <string>

#include "http/g_html_escape.h"

namespace {

// Every page escapes with these rules: the five characters that end an
// attribute of either quote or open markup, and nothing else.
TEST(HtmlEscape, EscapesTheFiveCharactersAndNothingElse) {
    struct escape_case {
        const char* text;
        const char* escaped;
    };
    const escape_case cases[] = {
        {"", ""},
        {"plain name.txt", "plain name.txt"},
        {"a&b", "a&amp;b"},
        {"<script>", "&lt;script&gt;"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"it's", "it&#39;s"},
        {"&amp;", "&amp;amp;"},  // already escaped text is escaped again
        {"'\"<>&", "&#39;&quot;&lt;&gt;&amp;"},
        {"caf\xc3\xa9 \xe2\x82\xac %20 #?", "caf\xc3\xa9 \xe2\x82\xac %20 #?"},
    };
    for (const escape_case& c : cases) {
        SCOPED_TRACE(c.text);
        const size_t n = g_html_escaped_length(c.text);
        EXPECT_EQ(n, strlen(c.escaped));
        std::string out(n + 1, '#');
        char* end = g_html_escape(&out[0], c.text);
        EXPECT_EQ((size_t) (end - out.data()), n);
        EXPECT_EQ(out[n], '#');  // nothing past the measured room
        EXPECT_EQ(out.substr(0, n), c.escaped);
    }
}

}  // namespace
