// --hash-password NAME: the name the option takes, the one line a script's
// password gives, and a terminal asked twice with its echo off and back on
// however the typing ends; each printed hash checked with libxcrypt.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <crypt.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "server/g_hash_password.h"
#include "server/g_options.h"
#include "tests/server/hashes.h"
#include "tests/server/parse_options.h"

using namespace std::string_literals;

namespace {

// The hash of a "NAME:HASH\n" line, or "" when the line has another shape.
std::string hash_in(const std::string& line, const std::string& name) {
    const std::string head = name + ":$y$";
    // Besides the prefix, the line needs at least one byte of hash and a single newline, at its
    // very end, so a second line of output also counts as a wrong shape.
    if (line.rfind(head, 0) != 0 || line.size() < head.size() + 2 || line.back() != '\n' ||
        line.find('\n') != line.size() - 1)
        return "";
    // Skips the name and its colon and leaves off the newline: "alice:$y$abc\n" has 13 bytes, so
    // 13 - 5 - 2 = 6 bytes from offset 6 give "$y$abc".
    return line.substr(name.size() + 1, line.size() - name.size() - 2);
}

// One end of a pipe that a test reads as text.
class reader {
public:
    // Borrowed: the reader never closes it, so the pipe or terminal it came from must outlive the
    // reading.
    int fd = -1;
    std::string text;

    // Reads what is there now, without waiting.
    void take() {
        char buf[4096];
        ssize_t n;
        // Both the end of the input (0) and an empty non-blocking descriptor (-1) end the loop. On
        // a blocking descriptor with its write end open, this would hang.
        while ((n = read(fd, buf, sizeof(buf))) > 0)
            text.append(buf, (size_t) n);
    }
    // Waits until the text holds `part`; false after ms.
    bool wait_for(const std::string& part, int ms = 30000) {
        // The deadline is fixed once on the steady clock, so neither repeated wakeups nor a change
        // of the system time stretch the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            take();
            // The search covers all text gathered so far, so a part that arrived during an earlier
            // wait is found at once.
            if (text.find(part) != std::string::npos) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            // The result is not needed: after data, a timeout or an interruption, the loop reads
            // again and checks the clock itself.
            poll(&p, 1, (int) left.count());
        }
    }
};

// A pipe whose read end does not block.
struct pipe_ends {
    int r = -1, w = -1;
    pipe_ends() {
        int fds[2];
        if (pipe(fds) == 0) {
            r = fds[0];
            w = fds[1];
            // Only the read end is changed; writes to the pipe still block when it is full.
            fcntl(r, F_SETFL, O_NONBLOCK);
        }
    }
    ~pipe_ends() {
        close_write();
        if (r >= 0) close(r);
    }
    void close_write() {
        if (w >= 0) close(w);
        // Marks the end as closed, so that the destructor's call after an explicit one does not
        // close a descriptor number that may since belong to something else.
        w = -1;
    }
};

struct run_result {
    int status;
    std::string out;
    std::string err;
};

// The command on `input` from a pipe, as from a script.
run_result run_piped(const char* name, const std::string& input) {
    pipe_ends in, out, err;
    // Clears the O_NONBLOCK set by pipe_ends, so the command gets a blocking input like the one a
    // script gives it.
    fcntl(in.r, F_SETFL, 0);
    // Everything is written before the command starts on this same thread, so the input must fit
    // into the pipe's buffer; a larger one would block here for good.
    EXPECT_EQ(write(in.w, input.data(), input.size()), (ssize_t) input.size());
    // Without this close, the rows that have no newline would leave the command waiting for more
    // instead of meeting the end of the input.
    in.close_write();
    run_result r;
    r.status = g_hash_password_io(name, in.r, out.w, err.w, false);
    out.close_write();
    err.close_write();
    reader o{out.r, ""}, e{err.r, ""};
    o.take();
    e.take();
    r.out = o.text;
    r.err = e.text;
    return r;
}

TEST(HashPassword, OneLineOfAScriptGivesTheLineOfAUsersFile) {
    const std::string longest(G_HASH_PASSWORD_MAX, 'p');
    const struct {
        const char* description;
        std::string input;
        std::string password;  // what the hash is of
        const char* message;   // null: taken; else the error side after "g_quorvalen: "
    } rows[] = {
        {"a line", "correct horse\n", "correct horse", nullptr},
        {"a line of CR LF", "s3cret\r\n", "s3cret", nullptr},
        {"no line end", "s3cret", "s3cret", nullptr},
        {"only the first line is the password", "first\nsecond\n", "first", nullptr},
        {"blanks are the password's own", " a b \n", " a b ", nullptr},
        {"the longest password", longest + "\n", longest, nullptr},
        {"nothing", "", "", "an empty password is not taken\n"},
        {"an empty line", "\n", "", "an empty password is not taken\n"},
        {"an empty line of CR LF", "\r\n", "", "an empty password is not taken\n"},
        {"one byte too long", longest + "p\n", "", "the password is longer than 511 bytes\n"},
        {"a NUL byte", "ab\0cd\n"s, "", "the password holds a NUL byte\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        const run_result r = run_piped("alice", row.input);
        if (row.message != nullptr) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, std::string("g_quorvalen: ") + row.message);
            continue;
        }
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::string hash = hash_in(r.out, "alice");
        ASSERT_FALSE(hash.empty()) << r.out;
        EXPECT_TRUE(hash_matches(hash, row.password));
        // A hash that accepted more than its own password would still pass the check above, so a
        // longer and an unrelated password are tried too.
        EXPECT_FALSE(hash_matches(hash, row.password + "x"));
        EXPECT_FALSE(hash_matches(hash, "wrong"));
    }
}

TEST(HashPassword, EachLineHasASaltOfItsOwn) {
    const run_result a = run_piped("bob", "same\n");
    const run_result b = run_piped("bob", "same\n");
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_NE(a.out, b.out);
    // The second hash must verify as well: the lines may differ only in a way that still leaves
    // each one usable.
    EXPECT_TRUE(hash_matches(hash_in(b.out, "bob"), "same"));
}

TEST(HashPassword, ANameNoUsersFileLineCanHoldIsRefusedBeforeAnythingIsRead) {
    // One name for each rule: empty, a colon, one byte over the limit, and two with control bytes,
    // the last of them a terminal escape sequence.
    const std::string names[] = {"", "a:b", std::string(256, 'n'), "a\tb", "a\x1b[2J"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const run_result r = run_piped(name.c_str(), "pw\n");
        // Status 2 tells a refused name from a refused password, which gives 1.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "g_quorvalen: a user name must be 1 to 255 bytes without ':' or control "
                  "bytes\n");
    }
    // The longest name allowed, one byte shorter than the one refused above, fixes the limit from
    // both sides.
    const run_result r = run_piped(std::string(255, 'n').c_str(), "pw\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(hash_matches(hash_in(r.out, std::string(255, 'n')), "pw"));
}

// A pseudo-terminal whose slave side stands for the standard input of a
// person at a shell.
class HashPasswordTerminal : public ::testing::Test {
protected:
    // The test types and looks at the master; the command reads from the slave. Both start at -1
    // because TearDown also runs after a SetUp that failed halfway.
    int master = -1, slave = -1;
    termios before{};

    void SetUp() override {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process. The slave can be opened only after grantpt and unlockpt.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        ASSERT_NE(before.c_lflag & ECHO, 0u) << "a fresh terminal echoes";
    }
    void TearDown() override {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }

    void type(const std::string& text) {
        // Bytes written to the master reach the slave as typed input, so the terminal's line
        // editing, end-of-file character and echo all apply to them.
        ASSERT_EQ(write(master, text.data(), text.size()), (ssize_t) text.size());
    }

    bool echo_on() {
        termios now{};
        // A failed tcgetattr also counts as no echo.
        return tcgetattr(slave, &now) == 0 && (now.c_lflag & ECHO) != 0;
    }

    // What the terminal showed: its echo of the typing.
    std::string shown() {
        // Reading drains the master, so each call returns only what was shown since the last one.
        // The descriptor stays non-blocking afterwards.
        fcntl(master, F_SETFL, O_NONBLOCK);
        reader r{master, ""};
        r.take();
        return r.text;
    }
};

TEST_F(HashPasswordTerminal, APasswordIsAskedTwiceWithoutEchoAndTheEchoComesBack) {
    // The end-of-file character comes from the settings saved in SetUp, so the table has to be
    // built inside the test. In the first row the newline after "again: " comes from the command,
    // since the typed one is not echoed.
    const struct {
        const char* description;
        std::string first;
        const char* again;  // null: not asked again
        int status;
        const char* message;  // at the end of the error side
    } rows[] = {
        {"the same twice", "tty-secret\n", "tty-secret\n", 0, "again: \n"},
        {"two that differ", "tty-secret\n", "tty-secreT\n", 1,
         "g_quorvalen: the two passwords differ\n"},
        {"an empty line", "\n", nullptr, 1, "g_quorvalen: an empty password is not taken\n"},
        {"the end of the input", std::string(1, (char) before.c_cc[VEOF]), nullptr, 1,
         "g_quorvalen: an empty password is not taken\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        pipe_ends out, err;
        reader prompts{err.r, ""};
        int status = -1;
        // The command blocks until something is typed, so it needs a thread of its own. Until the
        // join, the test must not return: destroying a joinable std::thread ends the process. That
        // is why only EXPECT checks stand in between.
        std::thread command(
            [&] { status = g_hash_password_io("alice", slave, out.w, err.w, true); });
        // Typing has to wait for the prompt. Anything sent while the echo is still on would be
        // shown by the terminal and fail the check further down.
        EXPECT_TRUE(prompts.wait_for("password for alice: "));
        EXPECT_FALSE(echo_on()) << "the echo is off before the prompt shows";
        type(row.first);
        if (row.again != nullptr) {
            EXPECT_TRUE(prompts.wait_for("again: "));
            EXPECT_FALSE(echo_on());
            type(row.again);
        }
        // Only after the join may status be read and the write ends be closed; before it the
        // command is still using them.
        command.join();
        out.close_write();
        err.close_write();
        prompts.take();
        reader line{out.r, ""};
        line.take();
        EXPECT_EQ(status, row.status);
        EXPECT_TRUE(echo_on()) << "the echo is back";
        termios after{};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        // The whole set of local flags is compared, so a command that restored the echo but left
        // another of these flags changed would fail here.
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        const std::string message = row.message;
        // Guards the unsigned subtraction below: with a shorter text it would wrap around, and
        // substr would throw instead of reporting a failure.
        ASSERT_GE(prompts.text.size(), message.size()) << prompts.text;
        EXPECT_EQ(prompts.text.substr(prompts.text.size() - message.size()), message);
        EXPECT_EQ(prompts.text.find("tty-secret"), std::string::npos);
        EXPECT_EQ(shown().find("tty-secret"), std::string::npos) << "the typing was not echoed";
        if (row.status == 0) {
            EXPECT_TRUE(hash_matches(hash_in(line.text, "alice"), "tty-secret")) << line.text;
        } else {
            EXPECT_EQ(line.text, "");
        }
    }
}

TEST_F(HashPasswordTerminal, ATerminalWhoseEchoCannotBeTurnedOffIsNotAsked) {
    // A pipe is no terminal: the echo cannot be turned off, and the command
    // must not read a password that would show.
    pipe_ends in, out, err;
    // The last argument claims a terminal although the input is a pipe. The write end stays open
    // but empty, and the read end does not block, so even a command that did read would not hang
    // the test.
    EXPECT_EQ(g_hash_password_io("alice", in.r, out.w, err.w, true), 1);
    out.close_write();
    err.close_write();
    reader e{err.r, ""};
    e.take();
    // Searching backwards from position 0 makes this a test of the prefix alone; the reason that
    // follows it is not compared.
    EXPECT_EQ(e.text.rfind("g_quorvalen: cannot turn the terminal's echo off: ", 0), 0u) << e.text;
}

TEST(HashPasswordOption, TakesANameAUsersFileLineCanHold) {
    // Length is counted in bytes, with 255 taken and 256 refused. The two bytes C3 BC lie above
    // the ASCII range and are accepted, while 7F counts as a control byte just like the tab.
    const struct {
        std::vector<std::string> args;
        int result;
        std::string name;     // G_OPTIONS_OK: hash_user
        const char* message;  // otherwise
    } rows[] = {
        {{"--hash-password", "alice"}, G_OPTIONS_OK, "alice", ""},
        {{"--hash-password=bob"}, G_OPTIONS_OK, "bob", ""},
        {{"--hash-password", "j\xc3\xbcrgen"}, G_OPTIONS_OK, "j\xc3\xbcrgen", ""},
        {{"--hash-password", std::string(255, 'n')}, G_OPTIONS_OK, std::string(255, 'n'), ""},
        {{"--hash-password", std::string(256, 'n')},
         G_OPTIONS_BAD,
         "",
         "the user name of --hash-password is longer than 255 bytes\n"},
        {{"--hash-password", ""}, G_OPTIONS_BAD, "", "the user name of --hash-password is empty\n"},
        {{"--hash-password=a:b"},
         G_OPTIONS_BAD,
         "",
         "the user name of --hash-password holds a ':', which ends a name in a users file\n"},
        {{"--hash-password", "a\tb"},
         G_OPTIONS_BAD,
         "",
         "the user name of --hash-password holds a control byte\n"},
        {{"--hash-password", "a\x7f"},
         G_OPTIONS_BAD,
         "",
         "the user name of --hash-password holds a control byte\n"},
        {{"--hash-password"},
         G_OPTIONS_BAD,
         "",
         "the option --hash-password needs a value: NAME\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.back());
        g_options o;
        EXPECT_EQ(parse(row.args, o), row.result);
        if (row.result == G_OPTIONS_OK) {
            EXPECT_TRUE(o.b_hash_password);
            EXPECT_EQ(std::string(o.hash_user), row.name);
            EXPECT_FALSE(o.b_server()) << "no server runs";
        } else {
            // A refused value must leave the flag unset, so that a caller looking at the flag does
            // not go on to ask for a password.
            EXPECT_FALSE(o.b_hash_password);
            EXPECT_EQ(std::string(o.message), row.message);
        }
    }
}

}  // namespace
