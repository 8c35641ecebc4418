/*
 * Checks the console printing functions by the text that reaches each stream and by their return
 * values. A console_capture stands in for both streams during a test, so wide output stays off the
 * test binary's stdout.
 */
#include "platform/g_console.h"

#include "tests/platform/console_capture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

TEST(PlatformConsole, PrintWritesFormattedTextToItsOwnStream) {
    console_capture cap;

    // The result counts characters including the newline: 3 + 4 + 1 + 2 + 1 = 11.
    EXPECT_EQ(g_print(L":: %ls %d\n", L"port", 80), 11);
    // In a wide format %s takes a narrow string and %ls a wide one.
    EXPECT_EQ(g_print_err(L"!! %s %u\n", "bad", 7u), 9);

    EXPECT_EQ(cap.out_text(), ":: port 80\n");
    EXPECT_EQ(cap.err_text(), "!! bad 7\n");
}

struct inline_case {
    const char* desc;
    int error;
    const wchar_t* text;
    std::string expected_head;  // followed by strerror(error) and "\n\n"
};

TEST(PlatformConsole, PrintFormatInlineReportsTextAndError) {
    const inline_case cases[] = {
        {"text then the error line", 2, L"!! open(/x) failed",
         "!! open(/x) failed\n   ^ERROR: 2, "},
        {"null text prints only the error line", 13, nullptr, "   ^ERROR: 13, "},
        {"empty text prints an empty line first", 2, L"", "\n   ^ERROR: 2, "},
        {"negative error printed unsigned", -1, L"x", "x\n   ^ERROR: 4294967295, "},
    };

    for (const inline_case& c : cases) {
        SCOPED_TRACE(c.desc);
        // A new capture for each row, since the text read back starts at the beginning of the
        // file.
        console_capture cap;

        EXPECT_EQ(print_format_inline(c.error, c.text), c.error);

        EXPECT_EQ(cap.out_text(), c.expected_head + strerror(c.error) + "\n\n");
        EXPECT_EQ(cap.err_text(), "");
    }
}

// Spells out the message, which the table above only compares with strerror itself.
TEST(PlatformConsole, PrintFormatInlineErrorTwoIsNoSuchFile) {
    console_capture cap;

    EXPECT_EQ(print_format_inline(2, L"text"), 2);

    EXPECT_EQ(cap.out_text(), "text\n   ^ERROR: 2, No such file or directory\n\n");
}
