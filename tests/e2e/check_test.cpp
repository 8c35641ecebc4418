// The operator is told every mistake of the configuration file, at start,
// at each reload and in the check mode (-t), which reads what a start would
// read, binds nothing and creates nothing.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/e2e_support.h"
#include "tests/platform/text_file.h"
#include "tests/tls/test_certificates.h"

using namespace e2e;

namespace {

bool exists(const std::string& path) {
    struct stat st;
    // stat follows links and fails for any reason alike, so a dangling link or an unreadable
    // parent also reads as absent.
    return stat(path.c_str(), &st) == 0;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string replaced(std::string text, const std::string& key, const std::string& value) {
    // Every search starts again from the beginning, so `value` must not contain `key` or the loop
    // would not end. With "/t/q.ini" for "@INI@", the text "@INI@:1: root" becomes "/t/q.ini:1:
    // root".
    for (size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), value);
    return text;
}

TEST(CheckMode, TellsEveryMistakeAndExitsByThemWithoutBindingOrCreating) {
    temp_folder files;
    files.write("www/a.txt", "a");
    // Two unrelated pairs, so that the certificate of one can be set against the key of the other:
    // both files are readable then, and only the match fails.
    ASSERT_TRUE(make_certificate(files.path(), "good", "ec", "DNS:localhost") &&
                make_certificate(files.path(), "other", "ec", "DNS:other.test"));
    const std::string www = files.path() + "/www";
    const std::string pem = files.path() + "/";
    const std::string other = files.write("other.ini", "root=" + www + "\r\nport=8080\r\n");
    const std::string users =
        files.write("users.txt", "# MD5 crypt\nalice:$1$saltsalt$qjXMvbEw8oaL.CzflDugX/\n");
    // `lines` are texts the output must contain, in no particular order. In the -c row the file
    // beside the binary holds the bad key "prot", so exit status 0 there shows that it was not
    // read.
    struct row {
        const char* description;
        std::string config;  // quorvalen.ini beside the binary
        std::vector<std::string> args;
        int status;
        std::vector<std::string> lines;  // @INI@: the checked file's path
    } rows[] = {
        {"a good file",
         "root=" + www + "\r\nport=8080\r\n",
         {"-t"},
         0,
         {":: the configuration @INI@ is fine\n"}},
        {"a file with mistakes",
         "root=" + www + "/none\r\n# my server\r\nport=8080\r\nlist_directories=on\r\n",
         {"--test"},
         1,
         {"@INI@:1: root " + www + "/none is not a folder: every request will get 404\n",
          "@INI@:2: \"# my server\" has no '=' and hides the key \"port\" on line 3\n",
          "@INI@:4: list_directories \"on\" is not a boolean",
          "!! the configuration @INI@ has 3 problems\n"}},
        {"the file -c names, not the one beside the binary",
         "prot=1\r\n",
         {"-t", "-c", other},
         0,
         {":: the configuration " + other + " is fine\n"}},
        {"a certificate and its key",
         "root=" + www + "\r\ntls_cer=" + pem + "good.crt\r\ntls_key=" + pem + "good.key\r\n",
         {"-t"},
         0,
         {":: the configuration @INI@ is fine\n"}},
        {"a key that is not the certificate's",
         "root=" + www + "\r\ntls_cer=" + pem + "good.crt\r\ntls_key=" + pem + "other.key\r\n",
         {"-t"},
         1,
         {"!! the configuration @INI@ has 1 problem\n"}},
        {"a certificate that is not there",
         "root=" + www + "\r\ntls_cer=" + pem + "none.crt\r\ntls_key=" + pem + "good.key\r\n",
         {"-t"},
         1,
         {"!! the configuration @INI@ has 1 problem\n"}},
        // A hash the server does not take is a mistake; the hash is never shown.
        {"a users file with a hash of an old kind",
         "root=" + www + "\r\nusers=" + users + "\r\nvdir=\r\n{\r\nw|" + www + "|alice\r\n}\r\n",
         {"-t"},
         1,
         {users + ":2: user \"alice\"", "!! the configuration @INI@ has 1 problem\n"}},
        {"a locked folder without a users file",
         "root=" + www + "\r\nvdir=\r\n{\r\nw|" + www + "|alice\r\n}\r\n",
         {"-t"},
         1,
         {"@INI@:4: vdir \"w\" is locked, but no users file is named (users=)"}},
        // Root looks the user up as a start would; others ignore the key.
        {"a user that does not exist",
         "root=" + www + "\r\nuser=g_no_such_user_x\r\n",
         {"-t"},
         geteuid() == 0 ? 1 : 0,
         {geteuid() == 0 ? "!! user=g_no_such_user_x cannot be used"
                         : ":: user=g_no_such_user_x is ignored"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        server_process p;
        ASSERT_TRUE(p.start(0, "", r.args, r.config));
        // The process has to end by itself within the limit; one that went on to serve would not.
        EXPECT_EQ(p.wait_exit(10000), r.status) << p.out();
        // Only the -c row has more than one argument, and there the messages name the other file.
        const std::string ini = r.args.size() > 1 ? other : p.dir() + "/quorvalen.ini";
        for (const std::string& line : r.lines)
            EXPECT_TRUE(has(p.out(), replaced(line, "@INI@", ini))) << line << "\n" << p.out();
        EXPECT_FALSE(has(p.out(), ":: bind(")) << p.out();
        EXPECT_FALSE(has(p.out(), "waiting for client")) << p.out();
        // A piece of alice's hash from the users file. It is looked for on every row, though only
        // one row reads that file.
        EXPECT_FALSE(has(p.out(), "qjXMvbEw")) << p.out();
    }
}

TEST(CheckMode, AMissingFileIsCheckedAsTheBuiltInDefaultAndNotWritten) {
    server_process p;
    ASSERT_TRUE(p.start_fresh(0, "", {"-t"}));
    // The default serves /var/www, which this machine may lack: that is the
    // one mistake the check may tell.
    const int status = p.wait_exit(10000);
    const std::string ini = p.dir() + "/quorvalen.ini";
    EXPECT_TRUE(has(p.out(), ":: " + ini +
                                 " does not exist: a start writes the built-in default there, "
                                 "checked here\n"))
        << p.out();
    if (exists("/var/www")) {
        EXPECT_EQ(status, 0) << p.out();
    } else {
        EXPECT_EQ(status, 1) << p.out();
        EXPECT_TRUE(has(p.out(), ini + ":1: root /var/www is not a folder")) << p.out();
    }
    // Checked after the process has ended, so a late write could not slip past.
    EXPECT_FALSE(exists(ini));
    EXPECT_FALSE(has(p.out(), ":: bind(")) << p.out();

    // With settings on the command line a start reads no missing file, and
    // neither does its check.
    temp_folder www;
    server_process quick;
    ASSERT_TRUE(quick.start_fresh(0, "", {"-t", "-r", www.path(), "-p", "8080"}));
    // Holds even where /var/www is missing: the root comes from -r, and the built-in default is
    // not consulted.
    EXPECT_EQ(quick.wait_exit(10000), 0) << quick.out();
    EXPECT_TRUE(has(quick.out(), ":: " + quick.dir() +
                                     "/quorvalen.ini does not exist: a start with these options "
                                     "reads no file\n"))
        << quick.out();
    EXPECT_FALSE(exists(quick.dir() + "/quorvalen.ini"));
}

TEST(ConfigWarnings, AStartTellsTheMistakesAndServesAsTheFileSaysAndAReloadTellsThemAgain) {
    temp_folder www;
    www.write("a.txt", "root a");
    const int port = free_port();
    server_process server;
    // The line numbers expected below come from this text: root is 1, port 2, prot 3 and min_gz 4.
    // The port is given here and not to start(), so the server must have read the file to be
    // reachable.
    const std::string text =
        "root=" + www.path() + "\r\nport=" + std::to_string(port) + "\r\nprot=1\r\nmin_gz=on\r\n";
    ASSERT_TRUE(server.start(0, "", {}, text));
    ASSERT_TRUE(server.wait_for_output("waiting for client connection")) << server.out();
    const std::string ini = server.dir() + "/quorvalen.ini";
    EXPECT_TRUE(has(server.out(), ini + ":3: unknown key \"prot\" (did you mean \"port\"?)\n"))
        << server.out();
    EXPECT_TRUE(has(server.out(), ini + ":4: min_gz \"on\" is not a boolean")) << server.out();
    // Told before the server binds, so that they stand above its start lines.
    EXPECT_LT(server.out().find(ini + ":3:"), server.out().find(":: bind(")) << server.out();

    // A request made by hand to the port from the file: the two mistakes are told, but the good
    // lines still take effect.
    client c;
    http_response r;
    ASSERT_TRUE(c.connect_to(port));
    ASSERT_TRUE(c.send_all("GET /a.txt HTTP/1.1\r\nHost: t\r\n\r\n"));
    ASSERT_TRUE(c.read_response(r));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "root a");

    ASSERT_TRUE(server.replace_config(text + "timeout_idle=soon\r\n"));
    ASSERT_TRUE(server.reload());
    // The added line is the fifth, and the two old mistakes are counted again with it, which makes
    // three. The count in the awaited text keeps the output of the start from satisfying the wait.
    ASSERT_TRUE(server.wait_for_output(":: configuration loaded from " + ini + ", 3 warnings\n"))
        << server.out();
    EXPECT_TRUE(has(server.out(), ini + ":5: timeout_idle \"soon\" is not a positive number"))
        << server.out();
    ASSERT_TRUE(
        server.replace_config("root=" + www.path() + "\r\nport=" + std::to_string(port) + "\r\n"));
    ASSERT_TRUE(server.reload());
    // Here the path is followed directly by the line break, which only a load without warnings
    // prints. The earlier load line goes on with a comma and its count, so it can't match.
    ASSERT_TRUE(server.wait_for_output(":: configuration loaded from " + ini + "\n"))
        << server.out();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

}  // namespace
