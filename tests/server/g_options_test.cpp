// The command line of a foreground server: every form of every option, the
// errors, and the usage text that the same table drives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "server/g_options.h"
#include "tests/platform/temp_dir.h"
#include "tests/server/parse_options.h"

namespace {

// Gives each test its own temporary folder holding a small a.ini, so that --root and --config can
// point at a real directory and a real regular file. Their paths are known only at run time, so
// the tables below write DIR and INI and have them replaced before parsing.
class Options : public ::testing::Test {
protected:
    temp_dir dir;
    std::string ini;

    void SetUp() override {
        // A failed ASSERT here makes googletest skip the test body, so no row runs against a
        // folder or file that is not there.
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(dir.write_file("a.ini", "port=81\n"));
        ini = dir.at("a.ini");
    }
};

TEST_F(Options, EveryOptionInEveryForm) {
    // The fields after args are what the parsed g_options must hold. A port of 0 means that none
    // was given, which works because 0 is refused as a value. A null addr differs from "": the row
    // with --addr and an empty argument expects an address that was given and is empty.
    const struct {
        const char* description;
        std::vector<std::string> args;
        const char* root;  // "DIR": the temporary folder
        uint16_t port;
        const char* addr;  // null: not given
        bool b_list;
        bool b_config;
        bool b_help;
        bool b_version;
    } rows[] = {
        {"nothing", {}, "", 0, nullptr, false, false, false, false},
        {"short flags", {"-h", "-V"}, "", 0, nullptr, false, false, true, true},
        {"long flags", {"--help", "--version"}, "", 0, nullptr, false, false, true, true},
        {"values as next arguments",
         {"-r", "DIR", "-p", "8080", "-a", "127.0.0.1", "-l"},
         "DIR",
         8080,
         "127.0.0.1",
         true,
         false,
         false,
         false},
        {"long values, either order",
         {"--list", "--port", "9", "--addr", "", "--root", "DIR"},
         "DIR",
         9,
         "",
         true,
         false,
         false,
         false},
        {"the = form",
         {"--port=65534", "--root=DIR", "--addr=10.0.0.1"},
         "DIR",
         65534,
         "10.0.0.1",
         false,
         false,
         false,
         false},
        {"a value right after the letter",
         {"-p1", "-rDIR"},
         "DIR",
         1,
         nullptr,
         false,
         false,
         false,
         false},
        {"a later value wins",
         {"-p", "81", "--port=82"},
         "",
         82,
         nullptr,
         false,
         false,
         false,
         false},
        {"a configuration file", {"-c", "INI"}, "", 0, nullptr, false, true, false, false},
        {"a configuration file, long", {"--config=INI"}, "", 0, nullptr, false, true, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        std::vector<std::string> args = row.args;
        for (std::string& a : args) {
            // The token is searched for, not compared, because it may be glued to its option: with
            // the folder /tmp/x, -rDIR becomes -r/tmp/x and --root=DIR becomes --root=/tmp/x. Both
            // tokens are three characters long, hence the 3.
            for (const char* token : {"DIR", "INI"}) {
                const size_t at = a.find(token);
                if (at != std::string::npos) a.replace(at, 3, token[0] == 'D' ? dir.path : ini);
            }
        }
        // A new object for each row, so that no value is left over from the row before.
        g_options o;
        ASSERT_EQ(parse(args, o), G_OPTIONS_OK) << o.message;
        EXPECT_EQ(std::string(o.root), std::string(row.root) == "DIR" ? dir.path : "");
        EXPECT_EQ(o.port, row.port);
        // b_addr is what tells an empty address from none; the text itself is compared only when
        // an address was given.
        EXPECT_EQ(o.b_addr, row.addr != nullptr);
        if (row.addr != nullptr) {
            EXPECT_STREQ(o.addr, row.addr);
        }
        EXPECT_EQ(o.b_list, row.b_list);
        EXPECT_EQ(std::string(o.config), row.b_config ? ini : "");
        EXPECT_EQ(o.b_help, row.b_help);
        EXPECT_EQ(o.b_version, row.b_version);
        // -h and -V on their own do not ask for a server; a root, a port, an address, --list or a
        // configuration file does. The address counts by being given, not by its text, so the test
        // is for null.
        EXPECT_EQ(o.b_server(), row.root[0] != '\0' || row.port != 0 || row.addr != nullptr ||
                                    row.b_list || row.b_config);
    }
}

TEST_F(Options, AccessLogIsKeptAsAFullPath) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    const std::string here = std::string(cwd) + "/";
    // A relative path is stored behind the working directory, so from /w the argument logs/a.log
    // is kept as /w/logs/a.log. An absolute one is stored as it stands, and of two the later wins.
    const struct {
        std::vector<std::string> args;
        std::string stored;
    } rows[] = {
        {{"--access-log", "a.log"}, here + "a.log"},
        {{"--access-log=logs/a.log"}, here + "logs/a.log"},
        {{"--access-log", "/var/log/q/a.log"}, "/var/log/q/a.log"},
        {{"--access-log=/x.log", "--access-log=/y.log"}, "/y.log"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[0]);
        g_options o;
        ASSERT_EQ(parse(row.args, o), G_OPTIONS_OK) << o.message;
        EXPECT_EQ(std::string(o.access_log), row.stored);
        // An access log alone is enough to ask for a server.
        EXPECT_TRUE(o.b_server());
    }
}

TEST_F(Options, ErrorsNameWhatWasWrong) {
    // G_OPTIONS_UNKNOWN goes with an argument that matches no option, which includes a flag given
    // a value and a shortened name. G_OPTIONS_BAD goes with a known option whose value is missing
    // or refused. The messages are compared whole, with their line end.
    const struct {
        const char* description;
        std::vector<std::string> args;
        int result;
        std::string message;
    } rows[] = {
        {"unknown long", {"--bogus"}, G_OPTIONS_UNKNOWN, "unknown option --bogus\n"},
        {"unknown short", {"-x"}, G_OPTIONS_UNKNOWN, "unknown option -x\n"},
        {"a word", {"serve"}, G_OPTIONS_UNKNOWN, "unknown option serve\n"},
        {"a lone dash", {"-"}, G_OPTIONS_UNKNOWN, "unknown option -\n"},
        {"a lone double dash", {"--"}, G_OPTIONS_UNKNOWN, "unknown option --\n"},
        {"a value for a flag", {"--list=1"}, G_OPTIONS_UNKNOWN, "unknown option --list=1\n"},
        {"a prefix of a name", {"--po=8080"}, G_OPTIONS_UNKNOWN, "unknown option --po=8080\n"},
        {"after good ones", {"-p", "8080", "-z"}, G_OPTIONS_UNKNOWN, "unknown option -z\n"},
        {"missing value", {"--port"}, G_OPTIONS_BAD, "the option --port needs a value: N\n"},
        {"port 0", {"-p", "0"}, G_OPTIONS_BAD, "the port 0 is not a number in 1..65534\n"},
        {"port 65535",
         {"-p", "65535"},
         G_OPTIONS_BAD,
         "the port 65535 is not a number in 1..65534\n"},
        {"port with text",
         {"-p", "80x"},
         G_OPTIONS_BAD,
         "the port 80x is not a number in 1..65534\n"},
        {"negative port",
         {"--port=-1"},
         G_OPTIONS_BAD,
         "the port -1 is not a number in 1..65534\n"},
        {"empty port", {"--port="}, G_OPTIONS_BAD, "the port  is not a number in 1..65534\n"},
        {"root missing",
         {"-r", "/nonexistent/www"},
         G_OPTIONS_BAD,
         "the root /nonexistent/www is not a directory\n"},
        {"root a file", {"-r", "INI"}, G_OPTIONS_BAD, "the root INI is not a directory\n"},
        {"address",
         {"-a", "localhost"},
         G_OPTIONS_BAD,
         "the address localhost is not an IPv4 or IPv6 address\n"},
        {"config missing",
         {"-c", "/nonexistent/a.ini"},
         G_OPTIONS_BAD,
         "cannot read the configuration file /nonexistent/a.ini: No such file or directory\n"},
        {"config a folder",
         {"-c", "/tmp"},
         G_OPTIONS_BAD,
         "cannot read the configuration file /tmp: not a regular file\n"},
        {"access log without a path",
         {"--access-log="},
         G_OPTIONS_BAD,
         "the access log needs a path\n"},
        {"access log missing value",
         {"--access-log"},
         G_OPTIONS_BAD,
         "the option --access-log needs a value: PATH\n"},
        {"access log too long",
         {"--access-log", "/" + std::string(4100, 'l')},
         G_OPTIONS_BAD,
         "the access log path /" + std::string(4100, 'l') + " is too long\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        std::vector<std::string> args = row.args;
        std::string message = row.message;
        // Puts the real path of a.ini into the last argument and into the expected message, so
        // that the two agree. args.back() needs a row with at least one argument, which holds for
        // the rows above.
        for (std::string* s : {&args.back(), &message}) {
            const size_t at = s->find("INI");
            if (at != std::string::npos) s->replace(at, 3, ini);
        }
        g_options o;
        // Not an ASSERT: if the result differs, the message is still compared and shows what the
        // parser objected to.
        EXPECT_EQ(parse(args, o), row.result);
        EXPECT_EQ(std::string(o.message), message);
    }
}

TEST(OptionsText, UsageShowsEveryRowOfTheTable) {
    char text[4096];
    // n counts the text without its terminating NUL; the two calls with n and n + 1 at the end
    // rely on that.
    const size_t n = g_options_usage(text, sizeof(text));
    ASSERT_GT(n, 0u);
    const std::string usage(text, n);
    EXPECT_EQ(usage.rfind("usage: g_quorvalen [options]\n", 0), 0u) << usage;
    for (size_t i = 0; i < G_OPTION_LENGTH; i++) {
        const g_option& o = G_OPTION_ARR[i];
        // Rebuilds the left column of the usage from the table: letter p, name port and value name
        // N give -p, --port N. An option with no letter starts with its long name.
        std::string left = o.letter != '\0' ? std::string("-") + o.letter + ", --" + o.name
                                            : std::string("--") + o.name;
        if (o.value_name != nullptr) left += std::string(" ") + o.value_name;
        // The two blanks in front and the one behind make the whole column match, so a name that
        // is the start of a longer one is not found inside it. The help is then searched from that
        // place on, not from the top.
        const size_t at = usage.find("  " + left + " ");
        ASSERT_NE(at, std::string::npos) << left << "\n" << usage;
        EXPECT_NE(usage.find(o.help, at), std::string::npos) << o.name;
    }
    EXPECT_NE(usage.find("-dh"), std::string::npos) << "points to the daemon commands";
    // Too small a buffer gives nothing rather than a cut text.
    EXPECT_EQ(g_options_usage(text, n), 0u);
    // n bytes hold the text but not its NUL, so the call fails and leaves an empty string; one
    // byte more is enough.
    EXPECT_STREQ(text, "");
    EXPECT_EQ(g_options_usage(text, n + 1), n);
}

TEST(OptionsText, VersionIsOneLineWithTheOpenSslItRunsWith) {
    char line[512];
    const size_t n = g_options_version(line, sizeof(line));
    const std::string text(line, n);
    EXPECT_EQ(text.rfind("g_quorvalen ", 0), 0u) << text;
    EXPECT_NE(text.find(", OpenSSL 3."), std::string::npos) << text;
    // The first line end must be the last character, which makes it exactly one line. For an empty
    // text both sides would be npos and agree, so the check of the first word above is needed too.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
}

}  // namespace
