// Where the configuration file is found, when it is created from the
// built-in default, and that its encodings all give the same settings.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "content/g_res.h"
#include "server/g_options.h"
#include "tests/server/config_fixture.h"

namespace {

// Builds servers against files in a temporary directory and checks which path the loader settles
// on, whether the built-in default is written there, and which settings come out. A test steers
// the search before it constructs G_SOCKET, through the program path override, the service name,
// the daemon flag, argv[0], the options or the working directory, since the constructor does the
// first load. Later loads go through config(), directly or by the fixture's load(). Results are
// read from three places: the server's fields, the process-wide tables and the file on disk. The
// last test feeds one text in several encodings and compares the settings as text.
const g_resource& default_ini = g_res::etc::g_quorvalen::g_quorvalen_ini;

std::string default_text() {
    // Built from the size, so it does not rely on a NUL behind the resource's bytes.
    return std::string(reinterpret_cast<const char*>(default_ini.data), default_ini.size);
}

// Runs the test in `path` as working directory, going back afterwards.
class working_directory {
public:
    explicit working_directory(const std::string& path) {
        // An empty `saved` marks that the old directory is unknown, and the destructor then stays
        // where it is.
        if (getcwd(saved, sizeof(saved)) == nullptr) saved[0] = '\0';
        b_changed = chdir(path.c_str()) == 0;
    }
    // The object is a local of the test body, so this runs before TearDown() and before the
    // temporary directory is removed. The empty branch only consumes the result of chdir, as a
    // destructor has no good way to report a failure.
    ~working_directory() {
        if (saved[0] != '\0' && chdir(saved) != 0) {
        }
    }
    bool ok() const { return b_changed; }

private:
    char saved[4096];
    bool b_changed;
};

using ConfigLocation = config_fixture;

TEST_F(ConfigLocation, FirstStartCreatesTheDefaultBesideTheExecutable) {
    // The values expected below belong to this very text, so a changed default file stops the test
    // here and they have to be gone through again.
    ASSERT_EQ(default_ini.size, 1384u);
    // Set before the load, so that the check at the end shows the default file does not switch it
    // on.
    g_tls_t::show_errors = false;
    const std::string cer = g_tls_t::cer;
    server = std::make_unique<G_SOCKET>(program);
    ASSERT_TRUE(server->b_running);

    EXPECT_EQ(read_whole_file(ini_path()), default_text());
    EXPECT_EQ(std::string(server->config_path), ini_path());
    // The length counts the slash: for a directory "/tmp/x" it is 7, and the file name starts at
    // that offset.
    EXPECT_EQ(server->config_dir_length, dir.path.size() + 1);
    // The mask can only be read by setting it, so it is set to 0 and put back at once. The mode
    // expected below follows from it: 022 leaves 0644, 077 leaves 0600.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(ini_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);

    // What the default file sets: root, port, the upgrade (off without a
    // certificate), an empty virtual-directory table and the allow list.
    EXPECT_EQ(root(), "/var/www");
    EXPECT_EQ(server->port_local, 80);
    EXPECT_TRUE(server->upgrade_https);
    EXPECT_FALSE(G_SO_TASK::upgrade_https);
    EXPECT_FALSE(server->upgrade_hsts);
    EXPECT_FALSE(server->list_directories);
    EXPECT_FALSE(server->min_gz);
    EXPECT_EQ(g_file_path::vdir.count, 0u);
    EXPECT_FALSE(g_file_path::ext_filter.b_block);
    EXPECT_FALSE(g_file_path::ext_filter.b_block_no_ext);
    EXPECT_EQ(g_file_path::ext_filter.count, 182u);
    // With b_block false the list names what is let through, so a listed extension passes and an
    // unlisted one, the empty one included, is refused.
    for (const char* allowed : {"css", "woff2", "wmf", "wma", "wmv", "ttf", "xlsx", "torrent",
                                "zip", "wim", "vhdl", "pcapng", "001"}) {
        EXPECT_TRUE(g_file_path::ext_filter.filter(allowed)) << allowed;
    }
    for (const char* refused : {"pem", "key", "p7b", "php", "sh", ""}) {
        EXPECT_FALSE(g_file_path::ext_filter.filter(refused)) << refused;
    }
    // The certificate lines are commented out.
    EXPECT_EQ(std::string(g_tls_t::cer), cer);
    EXPECT_FALSE(g_tls_t::show_errors);
    EXPECT_FALSE(g_tls_t::no_weak_ciphers);
}

TEST_F(ConfigLocation, AnExistingFileIsReadAndLeftAsItIs) {
    start("port=81\r\n");
    EXPECT_EQ(server->port_local, 81);
    EXPECT_EQ(read_whole_file(ini_path()), "port=81\r\n");
}

// -c: that file alone, its folder for relative certificate names, read
// again by a reload; the file of the daemon name is neither read nor made.
TEST_F(ConfigLocation, AFileNamedOnTheCommandLineIsTheOneUsed) {
    ASSERT_EQ(mkdir(dir.at("site").c_str(), 0755), 0);
    ASSERT_TRUE(dir.write_file("site/a.ini", "port=83\r\n"));
    g_options options = {};
    // The path goes in through the options, while the override still points at `exe` in the parent
    // folder; the folder of the file named here has to win.
    strcpy(options.config, dir.at("site/a.ini").c_str());
    server = std::make_unique<G_SOCKET>(program, &options);
    ASSERT_TRUE(server->b_running);
    EXPECT_EQ(std::string(server->config_path), dir.at("site/a.ini"));
    EXPECT_EQ(server->port_local, 83);
    EXPECT_EQ(read_whole_file(ini_path()), "<missing>");

    // a.pem does not exist and has no key beside it, yet the load returns 0 and the name is still
    // recorded, with the folder "site/" put before it.
    ASSERT_TRUE(dir.write_file("site/a.ini", "port=84\r\ntls_cer=a.pem\r\n"));
    EXPECT_EQ(server->config(program), 0);
    EXPECT_EQ(server->port_local, 84);
    EXPECT_EQ(std::string(g_tls_t::cer), dir.at("site/a.pem"));
}

// Options that serve a folder at once read the file of the daemon name
// when there is one, never create it, and win over it at every load.
TEST_F(ConfigLocation, ServerOptionsReadTheNamedFileButNeverCreateIt) {
    // Zeroed options have an empty config path, so the file is looked for by the daemon name; only
    // the port and the listing are set here.
    g_options options = {};
    options.port = 8085;
    options.b_list = true;
    server = std::make_unique<G_SOCKET>(program, &options);
    ASSERT_TRUE(server->b_running);
    EXPECT_EQ(read_whole_file(ini_path()), "<missing>");
    EXPECT_EQ(server->port_local, 8085);
    EXPECT_TRUE(g_http_responce::list_directories);

    server.reset();
    // The port and the listing contradict the options and must lose. The options say nothing of
    // min_gz, so that value can only come from the file and proves it was read.
    write_config("port=81\r\nlist_directories=0\r\nmin_gz=1\r\n");
    server = std::make_unique<G_SOCKET>(program, &options);
    EXPECT_EQ(server->port_local, 8085);
    EXPECT_TRUE(g_http_responce::list_directories);
    EXPECT_TRUE(g_file_path::min_gz) << "the file was read";
    // config() is not given the options again, so the server has to have kept them from its
    // construction.
    EXPECT_EQ(load("port=82\r\n"), 0);
    EXPECT_EQ(server->port_local, 8085);
    EXPECT_TRUE(g_http_responce::list_directories);
}

TEST_F(ConfigLocation, TheDaemonNameNamesTheFile) {
    // Changed before the server is built, as the constructor already looks for the file.
    // ini_path() still names quorvalen.ini, which must not appear.
    strcpy(g_service.name, "other");
    ASSERT_TRUE(dir.write_file("other.ini", "port=82\r\n"));
    server = std::make_unique<G_SOCKET>(program);
    EXPECT_EQ(std::string(server->config_path), dir.at("other.ini"));
    EXPECT_EQ(server->port_local, 82);
    EXPECT_EQ(read_whole_file(ini_path()), "<missing>");
}

TEST_F(ConfigLocation, AnInstalledProgramOrADaemonUsesTheSystemDirectory) {
    // This test writes to the real /etc, so it only runs where that is allowed, usually as root.
    if (access("/etc", W_OK) != 0) GTEST_SKIP() << "/etc is not writable here";
    // Remembered so that the directory is removed at the end only if it was not there before;
    // rmdir also refuses a directory that still holds files.
    const bool had_dir = access("/etc/g_quorvalen", F_OK) == 0;
    // The last row keeps the program in the temporary directory, so the daemon flag alone has to
    // lead to /etc.
    const struct {
        const char* description;
        std::string exe;
        bool daemon;
    } cases[] = {
        {"installed in /usr/local/bin", "/usr/local/bin/g_quorvalen", false},
        {"below /usr/local/bin", "/usr/local/bin/sub/g_quorvalen", false},
        {"a daemon anywhere", exe, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // The process id keeps the name apart from a real configuration and from a test run going
        // on at the same time.
        std::string name = "g_config_test_" + std::to_string(getpid());
        strcpy(g_service.name, name.c_str());
        const std::string path = "/etc/g_quorvalen/" + name + ".ini";
        // A file left by an earlier run with the same process id would be read as it is, and the
        // creation would go untested.
        unlink(path.c_str());
        g_config_exe_path_override = c.exe.c_str();
        g_service.b_daemon = c.daemon;

        server = std::make_unique<G_SOCKET>(program);
        EXPECT_EQ(std::string(server->config_path), path);
        // 17 characters, the closing slash included.
        EXPECT_EQ(server->config_dir_length, strlen("/etc/g_quorvalen/"));
        EXPECT_EQ(read_whole_file(path), default_text());
        server.reset();
        unlink(path.c_str());
    }
    if (!had_dir) rmdir("/etc/g_quorvalen");
}

TEST_F(ConfigLocation, WithoutTheProgramsOwnPathTheStartPathIsUsed) {
    // The folder has to exist beforehand. It differs from the folder of `exe`, so a file found in
    // it can only have come from the start path.
    ASSERT_EQ(mkdir(dir.at("sub").c_str(), 0755), 0);
    g_config_exe_path_override = "";
    std::string started = dir.at("sub") + "/g_quorvalen";
    // A NUL-terminated array of char, the form in which a program receives argv[0].
    std::vector<char> argv0(started.begin(), started.end());
    argv0.push_back('\0');
    server = std::make_unique<G_SOCKET>(argv0.data());
    EXPECT_EQ(std::string(server->config_path), dir.at("sub") + "/quorvalen.ini");
    EXPECT_EQ(read_whole_file(dir.at("sub") + "/quorvalen.ini"), default_text());
    EXPECT_EQ(server->program_path, argv0.data());
}

TEST_F(ConfigLocation, AStartPathWithoutDirectoryMeansTheWorkingDirectory) {
    working_directory cwd(dir.path);
    ASSERT_TRUE(cwd.ok());
    g_config_exe_path_override = "";
    char argv0[] = "g_quorvalen";
    server = std::make_unique<G_SOCKET>(argv0);
    EXPECT_STREQ(server->config_path, "quorvalen.ini");
    EXPECT_EQ(server->config_dir_length, 0u);
    // ini_path() is absolute and config_path relative; both name the same file because the working
    // directory is the temporary one.
    EXPECT_EQ(read_whole_file(ini_path()), default_text());

    // Without a directory a relative certificate name stays relative.
    load("tls_cer=a.pem\r\n");
    EXPECT_STREQ(g_tls_t::cer, "a.pem");
}

TEST_F(ConfigLocation, WithoutAnyPathNothingIsCreatedAndReloadsGiveTheDefaults) {
    working_directory cwd(dir.path);
    ASSERT_TRUE(cwd.ok());
    g_config_exe_path_override = "";
    // Neither an own path nor an argv[0] is left. The working directory is the temporary one, so
    // ini_path() is where a file would turn up if one were made.
    server = std::make_unique<G_SOCKET>(nullptr);
    ASSERT_TRUE(server->b_running);
    EXPECT_STREQ(server->config_path, "");
    EXPECT_EQ(read_whole_file(ini_path()), "<missing>");
    EXPECT_EQ(server->port_local, 80);

    // A file that appears later is not looked for again.
    EXPECT_EQ(load("port=81\r\n"), 0);
    EXPECT_EQ(server->port_local, 80);
}

TEST_F(ConfigLocation, AFileInTheWorkingDirectoryIsStillFoundWithoutAnyPath) {
    working_directory cwd(dir.path);
    ASSERT_TRUE(cwd.ok());
    g_config_exe_path_override = "";
    // Written before the server is built, which is the whole difference from the test above: there
    // the file comes after the first load and is ignored.
    write_config("port=83\r\n");
    server = std::make_unique<G_SOCKET>(nullptr);
    EXPECT_STREQ(server->config_path, "quorvalen.ini");
    EXPECT_EQ(server->port_local, 83);
}

TEST_F(ConfigLocation, ANameThatDoesNotFitTheDirectoryStandsAlone) {
    working_directory cwd(dir.path);
    ASSERT_TRUE(cwd.ok());
    // 65535 characters of room: the directory takes all but 100 of them.
    std::string long_exe = "/" + std::string(65434, 'd') + "/g_quorvalen";
    g_config_exe_path_override = long_exe.c_str();
    // The directory with its slash takes 65436 characters and the name with ".ini" 204, together
    // 65640, which is more than 65535. The bare name is then tried in the working directory, where
    // the file lies.
    std::string name(200, 'n');
    strcpy(g_service.name, name.c_str());
    ASSERT_TRUE(dir.write_file(name + ".ini", "port=84\r\n"));
    server = std::make_unique<G_SOCKET>(program);
    EXPECT_EQ(std::string(server->config_path), name + ".ini");
    EXPECT_EQ(server->port_local, 84);
}

TEST_F(ConfigLocation, ANameThatDoesNotFitIsNeverCreated) {
    working_directory cwd(dir.path);
    ASSERT_TRUE(cwd.ok());
    std::string long_exe = "/" + std::string(65434, 'd') + "/g_quorvalen";
    g_config_exe_path_override = long_exe.c_str();
    std::string name(200, 'n');
    strcpy(g_service.name, name.c_str());
    // The lengths are those of the test above, but no file waits in the working directory. The
    // bare name is good for finding a file, not for making one, so the path stays empty.
    server = std::make_unique<G_SOCKET>(program);
    EXPECT_STREQ(server->config_path, "");
    EXPECT_EQ(read_whole_file(dir.at(name + ".ini")), "<missing>");
}

TEST_F(ConfigLocation, ADirectoryThatCannotHoldTheFileLeavesTheDefaults) {
    exe = dir.path + "/missing/g_quorvalen";
    // The assignment may have moved the string's buffer, so the override is set again. The folder
    // "missing" does not exist and no file can be made in it, yet the server must still run.
    g_config_exe_path_override = exe.c_str();
    server = std::make_unique<G_SOCKET>(program);
    ASSERT_TRUE(server->b_running);
    EXPECT_STREQ(server->config_path, "");
    EXPECT_EQ(server->port_local, 80);
    EXPECT_EQ(server->connections, 64);
}

TEST_F(ConfigLocation, AReloadNeverCreatesTheFile) {
    start("port=81\r\nupgrade_https=1\r\n");
    ASSERT_EQ(unlink(ini_path().c_str()), 0);
    EXPECT_EQ(server->config(program), 0);
    EXPECT_EQ(server->port_local, 80);
    // This tells the built-in defaults from the built-in default file: that file switches the
    // upgrade on, as the first test shows, while a load without a file leaves it off.
    EXPECT_FALSE(server->upgrade_https);
    EXPECT_EQ(read_whole_file(ini_path()), "<missing>");
    // The path is kept although the file is gone, which is what lets the next reload find it
    // again.
    EXPECT_EQ(std::string(server->config_path), ini_path());

    // Back again: the next reload reads it.
    EXPECT_EQ(load("port=85\r\n"), 0);
    EXPECT_EQ(server->port_local, 85);
}

TEST_F(ConfigLocation, AnEmptyOrUnreadableFileGivesTheDefaults) {
    start("port=81\r\n");
    EXPECT_EQ(load(""), 0);
    EXPECT_EQ(server->port_local, 80);
    // Moves the port away from 80 first; otherwise the check after the next load would pass on
    // what the empty file left behind.
    load("port=81\r\n");
    ASSERT_EQ(unlink(ini_path().c_str()), 0);
    ASSERT_EQ(mkdir(ini_path().c_str(), 0755), 0);  // opens, but cannot be read
    EXPECT_EQ(server->config(program), 0);
    EXPECT_EQ(server->port_local, 80);
}

// UTF-8 to UTF-16 with a byte-order mark, in either byte order.
std::string utf16_with_mark(const std::string& s, bool big_endian) {
    std::u16string units;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char) s[i];
        uint32_t cp;
        // The lead byte alone gives the length of the sequence, and nothing is checked, so the
        // input must be valid UTF-8. For CF 89, n is 2 and the code point is (0x0F << 6) | 0x09 =
        // 0x3C9.
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < n; k++)
            cp = (cp << 6) | ((unsigned char) s[i + k] & 0x3F);
        i += n;
        // Code points above 0xFFFF need two units. For 0x1F600 the rest is 0xF600, whose upper
        // bits 0x3D give 0xD83D and whose lower bits 0x200 give 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units.push_back((char16_t) (0xD800 + (cp >> 10)));
            units.push_back((char16_t) (0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back((char16_t) cp);
        }
    }
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    // The bytes are split by hand, so the result does not depend on the machine's byte order. A CR
    // becomes 0D 00 in little-endian and 00 0D in big-endian order.
    for (char16_t u : units) {
        char lo = (char) (u & 0xFF), hi = (char) (u >> 8);
        out += big_endian ? hi : lo;
        out += big_endian ? lo : hi;
    }
    return out;
}

// The settings a load gives, as one comparable text.
std::string settings_of(const G_SOCKET& s) {
    // Only the first three values come from `s`. The others are process-wide, so the text
    // describes the latest load and has to be taken right after it.
    std::string t = "port=" + std::to_string(s.port_local) +
                    " https=" + std::to_string(s.upgrade_https) +
                    " dirs=" + std::to_string(s.list_directories) +
                    " root=" + std::string(g_file_path::vdir.root, g_file_path::vdir.root_length) +
                    " block=" + std::to_string(g_file_path::ext_filter.b_block) + " ext=";
    // Entries are listed in table order, so the same entries in another order count as a
    // difference.
    for (uint64_t i = 0; i < g_file_path::ext_filter.count; i++)
        t += std::string(g_file_path::ext_filter.items[i]) + ",";
    t += " vdir=";
    for (uint64_t i = 0; i < g_file_path::vdir.count; i++)
        t += std::string(g_file_path::vdir.items[i].name) + "|" + g_file_path::vdir.items[i].path +
             ",";
    return t;
}

TEST_F(ConfigLocation, EveryEncodingGivesTheSameSettings) {
    start("");
    // The second text brings characters of two and of four bytes, the latter needing a surrogate
    // pair in UTF-16, and fills the root, the virtual directories and a block list.
    const std::string texts[] = {
        default_text(),
        "root=/srv/\xCF\x89\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1\r\nport=8081\r\nlist_directories=1\r\n"
        "vdir=\r\n{\r\n\t\xC3\xA4|/m/\xF0\x9F\x98\x80\r\n\tb|rel\r\n}\r\next=block\r\n{\r\n\tpem "
        "key\r\n}\r\n",
    };
    for (const std::string& text : texts) {
        load(text);
        // The expectation is whatever the plain 8-bit text gives, so this test proves that the
        // encodings agree, not that the values are right.
        const std::string expected = settings_of(*server);
        const struct {
            const char* description;
            std::string bytes;
        } cases[] = {
            {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + text},
            {"UTF-16 little-endian", utf16_with_mark(text, false)},
            {"UTF-16 big-endian", utf16_with_mark(text, true)},
            {"8-bit again", text},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.description);
            // Changes the port, the root, the directories and the list in between, so a load that
            // silently did nothing cannot pass on the settings of the one before.
            load(
                "port=1\r\nroot=/elsewhere\r\nvdir=\r\n{\r\nz|/"
                "z\r\n}\r\next=allow\r\n{\r\nzz\r\n}\r\n");
            load(c.bytes);
            EXPECT_EQ(settings_of(*server), expected);
        }
    }
}

}  // namespace
