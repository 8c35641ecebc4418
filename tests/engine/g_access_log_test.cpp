// The access log's writer with real files: lines reach the file within the
// flush time, a full ring drops lines and the file then tells how many,
// a reopen finishes the old file before the new one gets lines, the file
// is appended to with mode 0640, and a path that cannot be opened leaves
// the log off until a later open works.
#include "engine/g_access_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "engine/g_access_line.h"
#include "tests/platform/console_capture.h"
#include "tests/platform/temp_dir.h"
#include "tests/platform/text_file.h"
#include "tests/platform/wait_until.h"

namespace {

bool push_line(g_access_log& log, const std::string& text) {
    const char* pieces[2] = {text.data(), "\n"};
    const size_t lengths[2] = {text.size(), 1};
    return log.push(pieces, lengths, 2);
}

// Generous: the writer flushes once a second, and the machine may be busy.
const int wait_ms = 10000;

bool file_has(const std::string& path, const std::string& text) {
    return wait_until([&] { return read_text(path).find(text) != std::string::npos; }, wait_ms);
}

TEST(AccessLog, LinesReachTheFileWithoutAWakeUp) {
    temp_dir dir;
    console_capture console;
    g_access_log log;
    ASSERT_EQ(log.init(1 << 16), 0);
    ASSERT_EQ(log.start(), 0);
    ASSERT_EQ(log.open(dir.at("a.log").c_str()), 0);
    EXPECT_TRUE(log.b_on);
    // One short line fills no half of the ring: only the flush time brings it.
    ASSERT_TRUE(push_line(log, "one"));
    EXPECT_TRUE(file_has(dir.at("a.log"), "one\n"));
    log.close();
    EXPECT_FALSE(log.b_on);
    EXPECT_EQ(read_text(dir.at("a.log")), "one\n");
}

TEST(AccessLog, AFullRingDropsLinesAndTheFileTellsHowMany) {
    // No writer runs while the ring is filled, so which lines fit and how
    // many are dropped is exact; then the writer empties the ring and the
    // next line brings the count in before it.
    const uint64_t drop_counts[] = {1, 3};
    for (uint64_t drops : drop_counts) {
        SCOPED_TRACE(drops);
        temp_dir dir;
        console_capture console;
        g_access_log log;
        ASSERT_EQ(log.init(2 * G_ACCESS_LINE_MAX), 0);
        ASSERT_EQ(log.open(dir.at("a.log").c_str()), 0);
        const std::string line(99, 'a');
        std::string expected;
        while (push_line(log, line))
            expected += line + "\n";
        for (uint64_t k = 1; k < drops; k++)
            EXPECT_FALSE(push_line(log, line));
        EXPECT_EQ(log.dropped_total.load(), drops);

        // Once the writer has emptied the ring, the count goes in, either on
        // its own or before the next line: the file ends the same.
        ASSERT_EQ(log.start(), 0);
        ASSERT_TRUE(wait_until([&] { return read_text(dir.at("a.log")).size() >= expected.size(); },
                               wait_ms));
        ASSERT_TRUE(push_line(log, "after"));
        expected += std::to_string(drops) + " lines dropped\nafter\n";
        log.close();
        EXPECT_EQ(read_text(dir.at("a.log")), expected);
    }
}

TEST(AccessLog, DropsWithNoLineAfterThemAreStillReported) {
    temp_dir dir;
    console_capture console;
    g_access_log log;
    ASSERT_EQ(log.init(2 * G_ACCESS_LINE_MAX), 0);
    ASSERT_EQ(log.open(dir.at("a.log").c_str()), 0);
    const std::string line(2 * G_ACCESS_LINE_MAX - 1, 'z');
    ASSERT_TRUE(push_line(log, line));
    EXPECT_FALSE(push_line(log, "lost"));
    ASSERT_EQ(log.start(), 0);
    EXPECT_TRUE(file_has(dir.at("a.log"), "1 lines dropped\n"));
    log.close();
    EXPECT_EQ(read_text(dir.at("a.log")), line + "\n1 lines dropped\n");
}

TEST(AccessLog, AReopenFinishesTheOldFileFirst) {
    temp_dir dir;
    console_capture console;
    g_access_log log;
    ASSERT_EQ(log.init(1 << 16), 0);
    ASSERT_EQ(log.start(), 0);
    const std::string path = dir.at("a.log");
    ASSERT_EQ(log.open(path.c_str()), 0);
    ASSERT_TRUE(push_line(log, "written before the move"));
    ASSERT_TRUE(file_has(path, "before the move"));
    // Rotation: the file is moved away; lines made before the reopen, even
    // if not yet written, still belong to it.
    ASSERT_EQ(rename(path.c_str(), dir.at("a.log.1").c_str()), 0);
    ASSERT_TRUE(push_line(log, "made before the reopen"));
    ASSERT_EQ(log.open(path.c_str()), 0);
    ASSERT_TRUE(push_line(log, "made after the reopen"));
    log.close();
    EXPECT_EQ(read_text(dir.at("a.log.1")), "written before the move\nmade before the reopen\n");
    EXPECT_EQ(read_text(path), "made after the reopen\n");
}

TEST(AccessLog, AppendsWithMode0640) {
    temp_dir dir;
    console_capture console;
    const std::string path = dir.at("a.log");
    ASSERT_TRUE(dir.write_file("a.log", "kept\n"));
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    mode_t saved = umask(022);
    g_access_log log;
    ASSERT_EQ(log.init(1 << 16), 0);
    ASSERT_EQ(log.start(), 0);
    ASSERT_EQ(log.open(path.c_str()), 0);
    ASSERT_EQ(log.open(dir.at("new.log").c_str()), 0);
    ASSERT_TRUE(push_line(log, "new"));
    ASSERT_EQ(log.open(path.c_str()), 0);
    ASSERT_TRUE(push_line(log, "appended"));
    log.close();
    umask(saved);
    EXPECT_EQ(read_text(path), "kept\nappended\n");  // never truncated
    struct stat st;
    ASSERT_EQ(stat(dir.at("new.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // an existing file keeps its mode
}

TEST(AccessLog, APathThatCannotBeOpenedLeavesTheLogOffUntilAnOpenWorks) {
    temp_dir dir;
    console_capture console;
    g_access_log log;
    ASSERT_EQ(log.configure(dir.at("a.log").c_str()), 0);
    ASSERT_TRUE(push_line(log, "first"));
    const std::string missing = dir.at("no/such/folder/a.log");
    EXPECT_EQ(log.configure(missing.c_str()), ENOENT);
    EXPECT_FALSE(log.b_on);
    EXPECT_EQ(log.error, ENOENT);
    std::string out = console.out_text();
    EXPECT_NE(out.find("!! access log: cannot open " + missing), std::string::npos) << out;
    EXPECT_NE(out.find("^ERROR: 2,"), std::string::npos) << out;
    // The old file was finished and let go.
    EXPECT_TRUE(file_has(dir.at("a.log"), "first\n"));
    ASSERT_EQ(log.configure(dir.at("b.log").c_str()), 0);
    EXPECT_TRUE(log.b_on);
    ASSERT_TRUE(push_line(log, "second"));
    EXPECT_EQ(log.configure(""), 0);
    EXPECT_FALSE(log.b_on);
    log.close();
    EXPECT_EQ(read_text(dir.at("b.log")), "second\n");
    EXPECT_EQ(read_text(dir.at("a.log")), "first\n");
}

}  // namespace
