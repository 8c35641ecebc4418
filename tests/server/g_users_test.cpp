// A users file: which lines give a user with a hash that works, which keep
// the user with none, which give nothing, and what each one tells at its
// line, never with the hash in it; and a load that never waits on a FIFO
// or reads a file of a size a users file does not have.
#include <gtest/gtest.h>

#include <cerrno>
#include <crypt.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "server/g_config_report.h"
#include "server/g_users.h"
#include "tests/platform/console_capture.h"
#include "tests/platform/temp_dir.h"

using namespace std::string_literals;

namespace {

// A hash of `password` made by libxcrypt with a fresh salt of `prefix`.
std::string make_hash(const char* prefix, unsigned long cost, const char* password) {
    // A null pointer and a length of 0 for the random bytes let libxcrypt fetch its own, so the
    // hash differs from run to run. A cost of 0 takes the default of the kind. If no salt can be
    // made the result is empty, which TheHashesOfTheTestsAreOfTheirKinds turns into a failure.
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn(prefix, cost, nullptr, 0, setting, (int) sizeof(setting)) == nullptr)
        return "";
    // crypt_data is tens of kilobytes large, so it lives on the heap; the parentheses zero it
    // before its first use.
    std::unique_ptr<crypt_data> data(new crypt_data());
    const char* hash = crypt_rn(password, setting, data.get(), (int) sizeof(crypt_data));
    // hash points into *data, and the returned string copies it before data is freed. A null from
    // crypt_rn becomes an empty string.
    return hash != nullptr ? hash : "";
}

// The hashes the rows use, by the placeholder that stands for each.
struct hash_kind {
    // The @ on both sides keeps one placeholder from matching inside another: @Y@ does not occur
    // in @2Y@, nor @B@ in @B2@.
    const char* placeholder;
    std::string hash;
};

// The table of kinds is made once for the whole suite and shared by its tests, which only read it.
// The report is an ordinary member and so is new for each test.
class Users : public ::testing::Test {
protected:
    static std::vector<hash_kind>* kinds;

    static void SetUpTestSuite() {
        // The hashes made here have a password each, and the two $2b$ ones differ in cost as well,
        // so a mix-up between two entries shows as a wrong hash. Costs of 4 and 5 are the lowest
        // bcrypt allows and keep the suite quick.
        kinds = new std::vector<hash_kind>{
            {"@Y@", make_hash("$y$", 0, "pw-y")},
            {"@B@", make_hash("$2b$", 4, "pw-b")},
            {"@B2@", make_hash("$2b$", 5, "pw-b2")},
            {"@2Y@", "$2y$04$abcdefghijklmnopqrstuu5kJ2AmIJm1bAC9pNv4lVwWBeTy6c/6S"},
            {"@S6@", make_hash("$6$", 0, "pw-6")},
            {"@MD5@", make_hash("$1$", 0, "pw-md5")},
            {"@S256@", make_hash("$5$", 0, "pw-256")},
            {"@DES@", "abJnggxhB/yWI"},
            {"@APR1@", "$apr1$Kx3vEBbW$OnLoh9dJqb0JvCU4Djm2M/"},
            {"@SHA@", "{SHA}qUqP5cyxm6YcTAhz05Hph5gvu9M="},
            {"@PLAIN@", "hunter22"},
        };
    }
    static void TearDownTestSuite() {
        // Set back to null so that the freed table cannot be used; SetUpTestSuite makes a new one
        // if the tests are repeated.
        delete kinds;
        kinds = nullptr;
    }

    static std::string hash_of(const std::string& placeholder) {
        for (const hash_kind& k : *kinds)
            if (placeholder == k.placeholder) return k.hash;
        return "";
    }

    static std::string fill(std::string text) {
        for (const hash_kind& k : *kinds) {
            // Searches from the start again after each replacement. This ends because no hash in
            // the table contains an @, so a replacement cannot bring a placeholder back.
            for (size_t at; (at = text.find(k.placeholder)) != std::string::npos;)
                text.replace(at, strlen(k.placeholder), k.hash);
        }
        return text;
    }

    g_config_report report{"users.txt", 0, true};

    // The lines told into `capture` for users.txt, without "users.txt:".
    static std::vector<std::string> told(console_capture& capture) {
        std::vector<std::string> lines;
        const std::string out = capture.out_text();
        // Cuts the output at its line ends. A last line without one runs to the end of the output;
        // at then becomes size + 1 and the loop stops.
        for (size_t at = 0; at < out.size();) {
            size_t end = out.find('\n', at);
            if (end == std::string::npos) end = out.size();
            const std::string line = out.substr(at, end - at);
            // The prefix is 10 characters long, so "users.txt:2: an empty user name" is kept as
            // "2: an empty user name". Lines without the prefix are dropped.
            if (line.rfind("users.txt:", 0) == 0) lines.push_back(line.substr(10));
            at = end + 1;
        }
        return lines;
    }

    // No eight bytes in a row of any hash (or the whole of a shorter one)
    // reach the console.
    static void expect_no_hash_in(const std::string& out) {
        for (const hash_kind& k : *kinds) {
            // A hash of 13 characters gives six windows, starting at 0 to 5, and one of exactly 8
            // gives one. The hashes must not be empty: a window of 0 bytes would be found in any
            // output.
            const size_t window = k.hash.size() < 8 ? k.hash.size() : 8;
            for (size_t i = 0; i + window <= k.hash.size(); i++)
                ASSERT_EQ(out.find(k.hash.substr(i, window)), std::string::npos)
                    << k.placeholder << " shows in:\n"
                    << out;
        }
    }
};

// Stays null until SetUpTestSuite runs, so tests outside the fixture cannot use hash_of or fill.
std::vector<hash_kind>* Users::kinds = nullptr;

TEST_F(Users, TheHashesOfTheTestsAreOfTheirKinds) {
    // An empty hash means that libxcrypt could not make one of that kind; the rows of the other
    // tests would then hold lines without a hash.
    for (const hash_kind& k : *kinds)
        ASSERT_FALSE(k.hash.empty()) << k.placeholder;
    EXPECT_EQ(hash_of("@Y@").rfind("$y$", 0), 0u);
    EXPECT_EQ(hash_of("@B@").rfind("$2b$04$", 0), 0u);
    EXPECT_EQ(hash_of("@MD5@").rfind("$1$", 0), 0u);
}

TEST_F(Users, EachLineGivesATakenUserARefusedOneOrNoneAndTellsWhy) {
    // An entry: name, the placeholder of its hash ("" for a refused one),
    // its line.
    struct entry {
        std::string name;
        std::string hash;
        uint32_t line;
    };
    // A row is a file and what it must give. The entries stand in byte order of their names, since
    // items is sorted that way, while line keeps the place in the file.
    struct row {
        const char* description;
        std::string text;
        std::vector<entry> entries;      // in name order
        std::vector<std::string> lines;  // each after "users.txt:"
    };
    // The start of the message for an old kind that is recognised but refused. Rows built on it
    // end with advice on making a new hash; those built on unknown do not.
    const std::string legacy =
        ": its hash is of an old kind that is not taken (SHA-256, MD5 or DES "
        "crypt): ";
    const std::string unknown =
        ": its hash is not one this system can check (Apache's $apr1$ or "
        "{SHA}, plain text, or damaged): ";
    const std::string long_name(255, 'n');
    const row rows[] = {
        {"the kinds libxcrypt takes",
         "yes:@Y@\nbee:@B@\nbey:@2Y@\nsix:@S6@\n",
         {{"bee", "@B@", 2}, {"bey", "@2Y@", 3}, {"six", "@S6@", 4}, {"yes", "@Y@", 1}},
         {}},
        {"legacy kinds keep the user without a password",
         "md:@MD5@\nsha:@S256@\ndes:@DES@\n",
         {{"des", "", 3}, {"md", "", 1}, {"sha", "", 2}},
         {"1: user \"md\"" + legacy +
              "md has no password that works; make one with --hash-password or htpasswd -B",
          "2: user \"sha\"" + legacy +
              "sha has no password that works; make one with --hash-password or htpasswd -B",
          "3: user \"des\"" + legacy +
              "des has no password that works; make one with --hash-password or htpasswd -B"}},
        {"kinds libxcrypt cannot check, and plain text",
         "apr:@APR1@\nsha1:@SHA@\nplain:@PLAIN@\nnone:\nshort:ab\n",
         {{"apr", "", 1}, {"none", "", 4}, {"plain", "", 3}, {"sha1", "", 2}, {"short", "", 5}},
         {"1: user \"apr\"" + unknown + "apr has no password that works",
          "2: user \"sha1\"" + unknown + "sha1 has no password that works",
          "3: user \"plain\"" + unknown + "plain has no password that works",
          "4: user \"none\"" + unknown + "none has no password that works",
          "5: user \"short\"" + unknown + "short has no password that works"}},
        {"comments, blank lines, CR LF and a last line without a line end",
         "# users\r\n\r\n   \r\n\t# indented\r\n#carol:@B@\r\nalice:@B@\r\n\r\nbob:@S6@",
         {{"alice", "@B@", 6}, {"bob", "@S6@", 8}},
         {}},
        {"blanks after the hash are an editor's, not the hash's",
         "alice:@B@  \t\r\n",
         {{"alice", "@B@", 1}},
         {}},
        {"malformed lines give no entry",
         "just-a-word\n:@B@\n" + long_name +
             "n:@B@\na\x01"
             "b:@B@\nc:@B@ x:y\nd:\xc3\xa9t\xc3\xa9\n",
         {},
         {"1: no ':' between a user name and its hash: the line is ignored",
          "2: an empty user name: the line is ignored",
          "3: a user name longer than 255 bytes: the line is ignored",
          "4: a user name with a control byte: the line is ignored",
          "5: user \"c\": its hash holds a byte that no hash has (a control byte, ':' or one "
          "outside ASCII): the line is ignored",
          "6: user \"d\": its hash holds a byte that no hash has (a control byte, ':' or one "
          "outside ASCII): the line is ignored"}},
        {"a name of 255 bytes, and one in UTF-8",
         long_name + ":@B@\nj\xc3\xbcrgen:@S6@\n",
         {{"j\xc3\xbcrgen", "@S6@", 2}, {long_name, "@B@", 1}},
         {}},
        {"a NUL byte in a name or in a hash",
         "a\0b:@B@\nc:@B@\0\nok:@B@\n"s,
         {{"ok", "@B@", 3}},
         {"1: a user name with a control byte: the line is ignored",
          "2: user \"c\": its hash holds a byte that no hash has (a control byte, ':' or one "
          "outside ASCII): the line is ignored"}},
        {"the first line of a name wins, also over a taken hash",
         "bob:@B@\nann:@MD5@\nbob:@S6@\nann:@B2@\nbob:@MD5@\n",
         {{"ann", "", 2}, {"bob", "@B@", 1}},
         {"2: user \"ann\"" + legacy +
              "ann has no password that works; make one with --hash-password or htpasswd -B",
          "3: user \"bob\" is named again (first on line 1): this line is ignored",
          "4: user \"ann\" is named again (first on line 2): this line is ignored",
          "5: user \"bob\" is named again (first on line 1): this line is ignored"}},
        {"names are bytes: case and blanks make other names",
         "Alice:@B@\nalice:@S6@\n alice:@B2@\n",
         {{" alice", "@B2@", 3}, {"Alice", "@B@", 1}, {"alice", "@S6@", 2}},
         {}},
        {"an empty file", "", {}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        g_users_t users;
        console_capture capture;
        // The report lasts for the whole test, so its count is cleared to be compared with the
        // lines of this row alone.
        report.warnings = 0;
        const std::string text = fill(r.text);
        // set returns the number of users whose hash was taken, while count also includes those
        // kept without one: the row of legacy kinds gives 0 taken and a count of 3.
        const size_t taken = users.set(text.data(), text.size(), &report);
        EXPECT_EQ(users.error, 0);
        size_t expect_taken = 0;
        ASSERT_EQ(users.count, r.entries.size());
        for (size_t i = 0; i < r.entries.size(); i++) {
            const entry& e = r.entries[i];
            const g_user_item& item = users.items[i];
            EXPECT_EQ(std::string(item.name), e.name);
            EXPECT_EQ(item.line, e.line) << e.name;
            // A refused user stays in the table with a null hash, so find can tell it from a name
            // that is not there.
            if (e.hash.empty()) {
                EXPECT_EQ(item.hash, nullptr) << e.name;
            } else {
                expect_taken++;
                ASSERT_NE(item.hash, nullptr) << e.name;
                EXPECT_EQ(std::string(item.hash), hash_of(e.hash)) << e.name;
            }
            EXPECT_EQ(users.find(e.name.c_str()), &item) << e.name;
        }
        EXPECT_EQ(taken, expect_taken);
        EXPECT_EQ(told(capture), r.lines);
        EXPECT_EQ(report.warnings, r.lines.size());
        const std::string out = capture.out_text() + capture.err_text();
        expect_no_hash_in(out);
    }
}

TEST_F(Users, WithoutAReportNothingIsTold) {
    g_users_t users;
    console_capture capture;
    // One refused user, one malformed line and one repeated name, each of which would be told to a
    // report. md keeps its first line, so the table has one entry and no taken hash.
    const std::string text = fill("md:@MD5@\nbad\nmd:@B@\n");
    EXPECT_EQ(users.set(text.data(), text.size(), nullptr), 0u);
    EXPECT_EQ(users.count, 1u);
    EXPECT_EQ(capture.out_text() + capture.err_text(), "");
}

TEST_F(Users, FindTakesExactlyTheNameAndTheTableIsSorted) {
    g_users_t users;
    std::string text;
    // Some names are the start of others (al, alice, alice2), and one pair differs only in case.
    // In byte order Bob comes first, as capitals sort before small letters.
    const char* names[] = {"mallory", "alice", "zoe", "bob", "Bob", "carol", "alice2", "al"};
    for (const char* n : names)
        text += std::string(n) + ":" + hash_of("@B@") + "\n";
    ASSERT_EQ(users.set(text.data(), text.size(), nullptr), 8u);
    // Strictly less, which also rules out two entries with one name.
    for (size_t i = 1; i < users.count; i++)
        EXPECT_LT(strcmp(users.items[i - 1].name, users.items[i].name), 0) << i;
    for (const char* n : names) {
        const g_user_item* item = users.find(n);
        ASSERT_NE(item, nullptr) << n;
        EXPECT_STREQ(item->name, n);
        EXPECT_EQ(&users.items[users.index_of(item)], item);
    }
    // Misses beyond both ends and in between: A sorts before Bob, zz after zoe, and ali and alice3
    // lie next to real names. An empty name and a null pointer find nothing either.
    const char* absent[] = {"", "ali", "alice3", "ALICE", "alice ", "zz", "A", nullptr};
    for (const char* n : absent)
        EXPECT_EQ(users.find(n), nullptr) << (n != nullptr ? n : "null");
    g_users_t empty;
    EXPECT_EQ(empty.find("alice"), nullptr);
}

TEST_F(Users, TheStandInIsTheFirstTakenHashOfTheFile) {
    // The order is that of the file, not of the names: in the first row zed sorts after al in the
    // table but comes first in the text, and its hash is the one chosen. Refused and malformed
    // lines are passed over.
    const struct {
        const char* text;
        const char* stand_in;  // placeholder; null: none
    } rows[] = {
        {"zed:@S6@\nal:@B@\n", "@S6@"},
        {"md:@MD5@\nbad line\nyes:@Y@\nbee:@B@\n", "@Y@"},
        {"md:@MD5@\napr:@APR1@\n", nullptr},
        // The taken hash is on a line that is ignored.
        {"a:@MD5@\na:@B@\n", nullptr},
        {"# only a comment\n", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        g_users_t users;
        const std::string text = fill(row.text);
        users.set(text.data(), text.size(), nullptr);
        if (row.stand_in == nullptr) {
            EXPECT_EQ(users.stand_in, nullptr);
        } else {
            ASSERT_NE(users.stand_in, nullptr);
            EXPECT_EQ(std::string(users.stand_in), hash_of(row.stand_in));
        }
    }
}

TEST_F(Users, SetReplacesSwapExchangesCloseEmpties) {
    g_users_t a, b;
    const std::string one = fill("alice:@B@\nbob:@MD5@\n");
    const std::string two = fill("carol:@S6@\n");
    ASSERT_EQ(a.set(one.data(), one.size(), nullptr), 1u);
    ASSERT_EQ(a.set(two.data(), two.size(), nullptr), 1u);
    EXPECT_EQ(a.find("alice"), nullptr);
    ASSERT_NE(a.find("carol"), nullptr);
    ASSERT_EQ(b.set(one.data(), one.size(), nullptr), 1u);
    b.error = ENOENT;
    a.swap(b);
    EXPECT_EQ(a.count, 2u);
    EXPECT_NE(a.find("alice"), nullptr);
    EXPECT_EQ(a.error, ENOENT);
    EXPECT_EQ(std::string(a.stand_in), hash_of("@B@"));
    EXPECT_EQ(b.count, 1u);
    EXPECT_NE(b.find("carol"), nullptr);
    EXPECT_EQ(b.error, 0);
    a.close();
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.items, nullptr);
    EXPECT_EQ(a.stand_in, nullptr);
    EXPECT_EQ(a.error, 0);
    EXPECT_EQ(a.find("alice"), nullptr);
    // The table does not lean on the caller's bytes.
    std::string three = fill("dave:@B@\n");
    ASSERT_EQ(a.set(three.data(), three.size(), nullptr), 1u);
    // Overwrites the bytes that set was given with as many x's, so an entry that pointed into them
    // would no longer read as dave or hold its hash.
    three.assign(three.size(), 'x');
    ASSERT_NE(a.find("dave"), nullptr);
    EXPECT_EQ(std::string(a.find("dave")->hash), hash_of("@B@"));
}

TEST_F(Users, LoadReadsARegularFileAndTellsItsLinesByItsPath) {
    temp_dir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.write_file("users", fill("alice:@B@\r\nmd:@MD5@\r\n")));
    const std::string path = dir.at("users");
    report.path = path.c_str();
    g_users_t users;
    console_capture capture;
    ASSERT_EQ(users.load(path.c_str(), &report), 0);
    EXPECT_EQ(users.error, 0);
    EXPECT_EQ(users.count, 2u);
    ASSERT_NE(users.find("alice"), nullptr);
    EXPECT_EQ(std::string(users.find("alice")->hash), hash_of("@B@"));
    const std::string out = capture.out_text();
    EXPECT_EQ(out.rfind(path + ":2: user \"md\": its hash is of an old kind", 0), 0u) << out;
    expect_no_hash_in(out);
}

TEST_F(Users, LoadRefusesWhatIsNoRegularFileOfAUsersFileSizeWithoutWaitingOrTelling) {
    temp_dir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(mkdir(dir.at("folder").c_str(), 0755), 0);
    // No writer ever opens it: a blocking open would wait for one for ever.
    ASSERT_EQ(mkfifo(dir.at("fifo").c_str(), 0644), 0);
    // Two characters in front, G_USERS_FILE_MAX - 3 x's and the line end add up to exactly the
    // limit. The file "full" has this size and loads; "largest" has two bytes more and gives
    // EFBIG.
    const std::string comment = "# " + std::string(G_USERS_FILE_MAX - 3, 'x') + "\n";
    ASSERT_EQ(comment.size(), G_USERS_FILE_MAX);
    ASSERT_TRUE(dir.write_file("largest", comment + "al"));
    ASSERT_TRUE(dir.write_file("full", comment));
    ASSERT_TRUE(dir.write_file("locked", fill("alice:@B@\n")));
    // Mode 0 lets no one read, but root is not held to it, so the expected result depends on the
    // effective user.
    ASSERT_EQ(chmod(dir.at("locked").c_str(), 0), 0);
    const struct {
        const char* name;
        int error;
    } rows[] = {
        {"missing", ENOENT},
        {"folder", EINVAL},
        {"fifo", EINVAL},
        {"largest", EFBIG},
        {"locked", geteuid() == 0 ? 0 : EACCES},  // root reads it all the same
        {"full", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_users_t users;
        // Starts with a filled table, to show that a failed load empties it and does not leave the
        // old users in force.
        const std::string before = fill("old:@B@\n");
        ASSERT_EQ(users.set(before.data(), before.size(), nullptr), 1u);
        const std::string path = dir.at(row.name);
        report.path = path.c_str();
        console_capture capture;
        EXPECT_EQ(users.load(path.c_str(), &report), row.error);
        EXPECT_EQ(users.error, row.error);
        EXPECT_EQ(users.find("old"), nullptr) << "the table before is gone";
        if (row.error != 0) {
            EXPECT_EQ(users.count, 0u);
            EXPECT_EQ(users.stand_in, nullptr);
        }
        // The rows that load are silent too: "full" holds one comment, and "locked", when root
        // reads it, one good line.
        EXPECT_EQ(capture.out_text() + capture.err_text(), "");
    }
    g_users_t users;
    EXPECT_EQ(users.load(nullptr, &report), EINVAL);
}

TEST(UsersHash, TakenAreTheKindsLibxcryptCallsSound) {
    // The decision goes by kind: $y$, $2b$, $2y$ and $6$ are taken, while $5$, $1$ and DES crypt
    // are not. The $6$ row is taken although abc is far shorter than a real SHA-512 result, so a
    // true answer does not mean that the hash is complete.
    const struct {
        const char* hash;
        bool b_taken;
    } rows[] = {
        {"$y$j9T$F5Jx5fExrKuPp53xLKQ..1$X3DX6M94c7o.9agCG9G317fhZg9SqC.5i5rd.RhAtQ7", true},
        {"$2b$10$abcdefghijklmnopqrstuu5kJ2AmIJm1bAC9pNv4lVwWBeTy6c/6S", true},
        {"$2y$10$abcdefghijklmnopqrstuu5kJ2AmIJm1bAC9pNv4lVwWBeTy6c/6S", true},
        {"$6$saltsalt$abc", true},
        {"$5$saltsalt$abc", false},
        {"$1$saltsalt$abc", false},
        {"abJnggxhB/yWI", false},
        {"$apr1$Kx3vEBbW$OnLoh9dJqb0JvCU4Djm2M/", false},
        {"{SHA}qUqP5cyxm6YcTAhz05Hph5gvu9M=", false},
        {"secret", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(g_users_hash_taken(row.hash), row.b_taken) << (row.hash ? row.hash : "null");
}

TEST(UsersName, ANameIsOneTo255BytesWithoutAColonOrAControlByte) {
    const struct {
        // std::string keeps the length, so the name with a NUL inside reaches the check as 3 bytes
        // and not as a lone a. The limit is in bytes, so a letter outside ASCII uses up more than
        // one. The delete character 0x7f counts as a control byte.
        std::string name;
        bool b_ok;
    } rows[] = {
        {"alice", true},
        {"j\xc3\xbcrgen", true},
        {"with space", true},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"", false},
        {"a:b", false},
        {"a\tb", false},
        {"a\x7f", false},
        {"a\rb", false},
        {"a\0b"s, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(g_users_name_ok(row.name.data(), row.name.size()), row.b_ok) << row.name;
    // A null pointer is refused even when the length given with it is not 0.
    EXPECT_FALSE(g_users_name_ok(nullptr, 3));
}

}  // namespace
