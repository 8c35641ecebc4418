// What a load tells about the mistakes in a configuration file: one
// "FILE:LINE: text" line for each, and the settings exactly as the same
// file gave them before anything was told.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "content/g_res.h"
#include "server/g_config_keys.h"
#include "server/g_config_report.h"
#include "tests/server/config_fixture.h"

namespace {

// Adds an existing document root to the shared fixture, plus the two helpers that make printed and
// expected lines comparable. told takes the configuration file's path off what was printed, fill
// puts the temporary folder's path into what is written and expected, so the tables below can be
// constant although both paths differ from run to run.
class ConfigReport : public config_fixture {
protected:
    temp_dir www;

    // The lines printed into `capture` that begin with the file's path,
    // without it.
    std::vector<std::string> told(console_capture& capture) {
        std::vector<std::string> lines;
        const std::string out = capture.out_text();
        // The colon belongs to the prefix, so what remains starts with the line number: "<path>:3:
        // text" is kept as "3: text". Messages that merely mention the path further on, such as
        // the ":: configuration loaded from" line, do not begin with it and are left out.
        const std::string prefix = ini_path() + ":";
        for (size_t at = 0; at < out.size();) {
            size_t end = out.find('\n', at);
            // A last line without a line feed still counts. Its end is then out.size(), and the
            // step past it makes `at` larger than the size, which ends the loop.
            if (end == std::string::npos) end = out.size();
            const std::string line = out.substr(at, end - at);
            // compare clamps the length it takes from `line`, so a line shorter than the prefix is
            // simply unequal and nothing is read past its end.
            if (line.compare(0, prefix.size(), prefix) == 0)
                lines.push_back(line.substr(prefix.size()));
            at = end + 1;
        }
        return lines;
    }

    // Puts the temporary folder's path in place of each @WWW@; the 5 is the length of that mark.
    // The search starts again from the front after every replacement, so it comes to an end only
    // as long as the path does not contain the mark itself.
    std::string fill(std::string text) {
        for (size_t at; (at = text.find("@WWW@")) != std::string::npos;)
            text.replace(at, 5, www.path);
        return text;
    }
};

TEST_F(ConfigReport, EachMistakeIsToldOnceAtItsLineAndTheSettingsStayAsTheFileGivesThem) {
    ASSERT_TRUE(www.ok());
    // The rows that name docs need it to be a folder, or they would get a line more than they
    // expect. The names none and gone are not created here, and their rows count on that.
    ASSERT_EQ(mkdir(www.at("docs").c_str(), 0755), 0);
    // One file text with the lines it has to cause, in the order of the file. Both text and lines
    // may hold @WWW@. An empty `lines` demands silence, and a null `settings` means that the row
    // checks the messages alone.
    struct row {
        const char* description;
        std::string text;
        std::vector<std::string> lines;  // each after "FILE:"
        std::function<bool(G_SOCKET&)> settings;
    };
    // The rows run one after another against the same server object. Plain settings such as the
    // port begin at their defaults in each load, which is why a row can expect 80 after another
    // has set 8084. The document root and the virtual directories outlive a load, so a new row
    // that depends on them has to set them itself.
    const row rows[] = {
        {"a clean file says nothing",
         "root=@WWW@\r\nport=8080\r\n# a comment=1\r\n#no equals sign, nothing below it\r\n",
         {},
         [](G_SOCKET& s) { return s.port_local == 8080; }},
        {"a key mistyped, with the key it most likely meant",
         "prot=8080\r\nlist_directorys=1\r\n",
         {"1: unknown key \"prot\" (did you mean \"port\"?)",
          "2: unknown key \"list_directorys\" (did you mean \"list_directories\"?)"},
         [](G_SOCKET& s) { return s.port_local == 80 && !s.list_directories; }},
        {"blanks make another key",
         "port =8080\r\n",
         {"1: unknown key \"port \" (did you mean \"port\"?)"},
         [](G_SOCKET& s) { return s.port_local == 80; }},
        {"control bytes and broken UTF-8 of the file do not reach the terminal",
         "a\x1b[2Jb\xff\xc3\xa9=1\r\n",
         {"1: unknown key \"a?[2Jb?\xc3\xa9\""},
         nullptr},
        {"an unknown key that resembles none",
         "frobnicate=1\r\n",
         {"1: unknown key \"frobnicate\""},
         nullptr},
        {"a comment without '=' hides the key below it",
         "root=@WWW@\r\n\r\n# my server\r\nport=8080\r\n",
         {"3: \"# my server\" has no '=' and hides the key \"port\" on line 4"},
         [](G_SOCKET& s) { return s.port_local == 80; }},
        {"two lines without '=' above a key: the one right above hides it",
         "note\r\n# my server\r\nport=8080\r\n",
         {"1: \"note\" has no '=': the line is not read",
          "2: \"# my server\" has no '=' and hides the key \"port\" on line 3"},
         [](G_SOCKET& s) { return s.port_local == 80; }},
        {"comment lines that run into a comment key are comments",
         "# one\r\n# two=2\r\nport=8081\r\n",
         {},
         [](G_SOCKET& s) { return s.port_local == 8081; }},
        {"text without '=' at the end",
         "port=8082\r\nhello\r\n# bye\r\n",
         {"2: \"hello\" has no '=': the line is not read"},
         [](G_SOCKET& s) { return s.port_local == 8082; }},
        {"ports outside the range are ignored, a tail is read past",
         "port=8083\r\nport=99999\r\nport=0\r\nport=8084x\r\n",
         {"2: port \"99999\" is not a number in 1..65534: ignored",
          "3: port \"0\" is not a number in 1..65534: ignored", "4: port \"8084x\" reads as 8084"},
         [](G_SOCKET& s) { return s.port_local == 8084; }},
        {"booleans none of the forms read as false",
         "list_directories=on\r\nmin_gz=True\r\nquiet=\r\nupgrade_https=yes\r\n",
         {"1: list_directories \"on\" is not a boolean (1, 0, yes, no, true, false): it reads as "
          "false",
          "2: min_gz \"True\" is not a boolean (1, 0, yes, no, true, false): it reads as false",
          "3: quiet \"\" is not a boolean (1, 0, yes, no, true, false): it reads as false"},
         [](G_SOCKET& s) {
             // The first three values match none of the forms and read as false, each with a line.
             // The fourth, yes, is a proper form: it sets its flag and is not told.
             return !s.list_directories && !s.min_gz && !s.quiet && s.upgrade_https;
         }},
        {"time limits, counts and addresses that are none",
         "timeout_idle=abc\r\ntimeout_send=0\r\nconnections=8x\r\naddr=1.2.3\r\n",
         {"1: timeout_idle \"abc\" is not a positive number of seconds: ignored",
          "2: timeout_send \"0\" is not a positive number of seconds: ignored",
          "3: connections \"8x\" is not a whole number: ignored",
          "4: addr \"1.2.3\" is not an IPv4 or IPv6 address: ignored"},
         [](G_SOCKET& s) {
             // All four values are refused, so these are the defaults: 300 seconds, 60 seconds, 64
             // connections and an empty address.
             return s.timeout_idle_ms == 300000 && s.timeout_send_ms == 60000 &&
                    s.connections == 64 && s.addr_local[0] == '\0';
         }},
        {"a block after a key that takes none is skipped",
         "port=8085\r\n{\r\nport=9000\r\n}\r\nquiet=0\r\n",
         {"1: port takes no block: the block below it is skipped"},
         [](G_SOCKET& s) { return s.port_local == 8085 && !s.quiet; }},
        {"block keys without their block",
         "vdir=\r\next=allow\r\n",
         {"1: vdir has no block below it: nothing is set",
          "2: ext has no block below it: nothing is set"},
         nullptr},
        {"a mode that is neither allow nor block",
         "ext=alow\r\n{\r\n\ttxt\r\n}\r\n",
         {"1: ext=alow: the mode is allow or block; it reads as allow"},
         nullptr},
        {"a block without its closing line swallows the keys after it",
         "vdir=\r\n{\r\n\tdocs|@WWW@/docs\r\nport=8086\r\n",
         {"2: the block has no closing '}': it runs to the end of the file, and no key after it "
          "is read",
          "4: \"port=8086\" is not a virtual directory (name|path or name|path|user): ignored"},
         [](G_SOCKET& s) { return s.port_local == 80; }},
        {"a root that is not a folder",
         "root=@WWW@/none\r\n",
         {"1: root @WWW@/none is not a folder: every request will get 404"},
         [](G_SOCKET&) {
             // The root is stored although it is no folder. The message only announces the 404
             // answers and does not bring the old root back.
             return std::string(g_file_path::vdir.root).find("/none") != std::string::npos;
         }},
        {"virtual directories that are not folders, relative ones below the root",
         "root=@WWW@\r\nvdir=\r\n{\r\n\t# "
         "dir|path\r\n\tdocs|docs\r\n\tgone|gone\r\n\r\n\tfar|/no/such/"
         "folder|\r\n\tbroken line\r\n}\r\n",
         {"6: vdir gone: @WWW@/gone is not a folder: /gone/ will get 404",
          "8: vdir far: /no/such/folder is not a folder: /far/ will get 404",
          "9: \"broken line\" is not a virtual directory (name|path or name|path|user): ignored"},
         [](G_SOCKET&) { return g_file_path::vdir.count == 3; }},
        {"a certificate without its key loads nothing",
         "tls_cer=a.pem\r\n",
         {"1: tls_cer without a tls_key in the same file: no certificate is loaded"},
         nullptr},
        {"a curve size that is none",
         "tls_min_bits_ec=512\r\n",
         {"1: tls_min_bits_ec \"512\" is not one of 256, 384, 448, 521: ignored"},
         nullptr},
        {"an HSTS policy that is none keeps the default",
         "hsts=max-age=1; includeSubDomain\r\n",
         {"1: hsts \"max-age=1; includeSubDomain\" is not a policy (max-age=N, then "
          "includeSubDomains or preload after ';'): ignored"},
         [](G_SOCKET& s) { return s.hsts == g_http_responce::hsts_default; }},
    };
    // This load runs before any row's capture exists, so whatever it prints is not counted for a
    // row.
    start("");
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        console_capture fresh;  // this row's lines alone
        load(fill(r.text));
        std::vector<std::string> expected;
        for (const std::string& line : r.lines)
            expected.push_back(fill(line));
        // Comparing whole vectors checks the order as well, and fails on a line too many just as
        // on a missing one. The full output is added because a message without the path prefix
        // would not show up in told.
        EXPECT_EQ(told(fresh), expected) << fresh.out_text();
        // The counter has to agree with the lines and to start at zero in every load: the row with
        // two unknown keys is followed by one with a single line, which needs 1 here and not 3.
        EXPECT_EQ(server->config_warnings, expected.size());
        if (r.settings) {
            EXPECT_TRUE(r.settings(*server));
        }
    }
}

TEST_F(ConfigReport, TheBuiltInDefaultFileHasNoMistake) {
    ASSERT_TRUE(www.ok());
    const g_resource& ini = g_res::etc::g_quorvalen::g_quorvalen_ini;
    // The length comes from the resource, so the text does not have to end in a NUL.
    std::string text(reinterpret_cast<const char*>(ini.data), ini.size);
    // Makes sure that the replacement below hits the value and nothing else: 5 characters of
    // "root=", 8 of "/var/www" and the carriage return that shows the value ends there make 14.
    ASSERT_EQ(text.compare(0, 14, "root=/var/www\r"), 0);
    // The machine running the test may have no /var/www, and a root that is not a folder is itself
    // told as a mistake. The temporary folder exists, so a count of zero depends on the default
    // text alone.
    text.replace(5, 8, www.path);
    start(text);
    EXPECT_EQ(server->config_warnings, 0u) << console.out_text();
    EXPECT_TRUE(told(console).empty()) << console.out_text();
}

TEST_F(ConfigReport, AReloadTellsTheMistakesAgainAndSumsThemUp) {
    start("port=8080\r\n");
    EXPECT_TRUE(told(console).empty());
    write_config("prot=1\r\nport=99999\r\n");
    server->config_reload();
    // told reads everything captured since the start of the test. The first load was shown to add
    // nothing, so these two lines come from the reload.
    EXPECT_EQ(told(console),
              (std::vector<std::string>{"1: unknown key \"prot\" (did you mean \"port\"?)",
                                        "2: port \"99999\" is not a number in 1..65534: ignored"}));
    EXPECT_NE(
        console.out_text().find(":: configuration loaded from " + ini_path() + ", 2 warnings\n"),
        std::string::npos)
        << console.out_text();

    write_config("port=8081\r\n");
    server->config_reload();
    // The line feed directly after the path makes this the form without a count; the line of the
    // reload before goes on with ", 2 warnings" at that place.
    EXPECT_NE(console.out_text().find(":: configuration loaded from " + ini_path() + "\n"),
              std::string::npos)
        << console.out_text();
    EXPECT_EQ(server->port_local, 8081);
}

// A policy is a single 64-bit number: the age in seconds with the two flags or-ed into it. The age
// may go up to 4294967295, the largest 32-bit value, and one more is refused instead of being cut.
// Names match in either case, blanks around '=' and ';' are accepted and the age may stand in
// quotes, but one faulty part refuses the whole value.
TEST(ConfigHsts, PoliciesAreReadWholeOrNotAtAll) {
    const uint64_t sub = g_http_responce::hsts_subdomains, pre = g_http_responce::hsts_preload;
    struct row {
        const char* value;
        bool ok;
        uint64_t policy;
    } rows[] = {
        {"max-age=63072000; includeSubDomains; preload", true, 63072000 | sub | pre},
        {"max-age=31536000", true, 31536000},
        {"MAX-AGE=\"600\" ;includesubdomains", true, 600 | sub},
        {"  max-age = 0  ", true, 0},
        {"max-age=4294967295", true, 4294967295ull},
        {"max-age=4294967296", false, 0},
        {"includeSubDomains", false, 0},     // no max-age
        {"max-age=1; max-age=2", false, 0},  // twice
        {"max-age=1; preload; preload", false, 0},
        {"max-age=1;", false, 0},  // nothing after ';'
        {"max-age=1\r\nSet-Cookie: a=b", false, 0},
        {"max-age=\"1", false, 0},
        {"max-age=", false, 0},
        {"", false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value);
        // A start value that no row expects. It has to survive a refused policy, so a caller that
        // set its default beforehand keeps it.
        uint64_t policy = 12345;
        EXPECT_EQ(g_config_hsts(r.value, &policy), r.ok);
        EXPECT_EQ(policy, r.ok ? r.policy : 12345u);
    }
}

TEST(ConfigDistance, CountsEditsUpToTheLimit) {
    EXPECT_EQ(g_config_distance("port", "port", 2), 0u);
    EXPECT_EQ(g_config_distance("prot", "port", 2), 1u);  // a swap is one edit
    EXPECT_EQ(g_config_distance("por", "port", 2), 1u);
    // Two edits: the y becomes an i and an e is inserted after it. That is exactly the limit, so
    // the true distance is still returned.
    EXPECT_EQ(g_config_distance("list_directorys", "list_directories", 2), 2u);
    // Beyond the limit the result is limit + 1, whatever the real distance is. These names differ
    // by 6 in length alone, and the 40 letters below are 39 edits away, yet both give 3.
    EXPECT_EQ(g_config_distance("frobnicate", "port", 2), 3u);
    EXPECT_EQ(g_config_distance(std::string(40, 'a').c_str(), "a", 2), 3u);
}

}  // namespace
