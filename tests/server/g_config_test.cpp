// The configuration keys and their value types, applied by a whole load of
// the file, and what every load does at its end.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "content/g_content_type.h"
#include "engine/g_access_log.h"
#include "platform/g_text.h"
#include "server/g_config_keys.h"
#include "tests/platform/console_capture.h"
#include "tests/server/config_fixture.h"

namespace {

// Points the configuration file of every server object the test binary
// builds at a directory of its own, holding an empty file, so that no test
// writes beside the binary or into /etc and other suites see the defaults.
class config_location_environment : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/g_config_env_XXXXXX";
        // Without a directory the override stays unset and `dir` stays empty, which is what
        // TearDown looks at before it removes anything.
        if (mkdtemp(tmpl) == nullptr) return;
        dir = tmpl;
        // No file of this name is created. Only its directory matters: the configuration file made
        // on the next line stands beside it.
        exe = dir + "/g_quorvalen";
        FILE* f = fopen((dir + "/quorvalen.ini").c_str(), "wb");
        if (f != nullptr) fclose(f);
        // The override keeps a bare pointer into `exe`. That is why the string is a member: it has
        // to live, unchanged, for as long as any test may build a server object.
        g_config_exe_path_override = exe.c_str();
        g_service.b_daemon = false;
    }
    void TearDown() override {
        // An empty name means that SetUp made no directory, so there is no override to take back
        // and nothing to delete.
        if (dir.empty()) return;
        // Taken back before this object and its string go away, so that the pointer is not left
        // dangling.
        g_config_exe_path_override = nullptr;
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) {
        }
    }

private:
    std::string dir;
    std::string exe;
};

::testing::Environment* const location_environment =
    ::testing::AddGlobalTestEnvironment(new config_location_environment);

// The order itself is checked when the table is compiled; this shows that
// the lookup finds each row by its exact name and nothing else.
TEST(ConfigKeyTable, EveryRowIsFoundByItsExactName) {
    // An empty table would let the loop below pass without a single check.
    ASSERT_GT(CONFIG_KEY_LENGTH, 0u);
    for (size_t i = 0; i < CONFIG_KEY_LENGTH; i++) {
        const char* name = CONFIG_KEY_ARR[i].name;
        SCOPED_TRACE(name);
        // Compares addresses, not names: the lookup has to return the row of the table itself, and
        // a second row with the same name would fail here.
        EXPECT_EQ(g_config_find_key(name), &CONFIG_KEY_ARR[i]);
        const std::string longer = std::string(name) + "x";
        // The name without its last character. Together with the longer one it shows that a common
        // beginning is not enough for a match, in either direction.
        const std::string shorter = std::string(name, strlen(name) - 1);
        std::string upper = name;
        // The cast matters because toupper is undefined for a negative char other than EOF.
        upper[0] = (char) toupper((unsigned char) upper[0]);
        for (const std::string& miss : {longer, shorter, upper, " " + std::string(name)}) {
            const g_config_key* found = g_config_find_key(miss.c_str());
            // A near miss may happen to be the full name of another row. A hit is therefore
            // accepted when the row found is called exactly what was asked for, and only an
            // inexact match fails.
            EXPECT_TRUE(found == nullptr || strcmp(found->name, miss.c_str()) == 0) << miss;
        }
    }
    // The empty name sorts before any other, and the two below lie toward the two ends of the
    // alphabet. A search over sorted rows has to stop there without running off the table.
    EXPECT_EQ(g_config_find_key(""), nullptr);
    EXPECT_EQ(g_config_find_key("aaa"), nullptr);
    EXPECT_EQ(g_config_find_key("zzz"), nullptr);
}

// A row whose kind names a member it lacks would write through a null
// member pointer on the first load that uses it.
TEST(ConfigKeyTable, EveryRowHasWhatItsKindReads) {
    for (size_t i = 0; i < CONFIG_KEY_LENGTH; i++) {
        const g_config_key& k = CONFIG_KEY_ARR[i];
        SCOPED_TRACE(k.name);
        // Each comparison works in both directions: the member must be set when the kind reads it,
        // and must be null when the kind does not. A row with a member left over from another kind
        // fails as well.
        EXPECT_EQ(k.flag != nullptr, k.value == G_CONFIG_VALUE_BOOL);
        // Ports and counts share one member, since both are stored as a 16-bit number; they differ
        // in how the text is read.
        EXPECT_EQ(k.number != nullptr,
                  k.value == G_CONFIG_VALUE_PORT || k.value == G_CONFIG_VALUE_COUNT);
        EXPECT_EQ(k.ms != nullptr, k.value == G_CONFIG_VALUE_SECONDS);
        EXPECT_EQ(k.text != nullptr, k.value == G_CONFIG_VALUE_ADDR);
        EXPECT_EQ(k.apply != nullptr, k.value == G_CONFIG_VALUE_CALL);
    }
}

TEST(ConfigValues, SecondsAllowAFractionAndArePositive) {
    // The result is in whole milliseconds and a rest is rounded up: 1.0005 seconds are 1000.5 ms
    // and give 1001. The largest whole number is 4294967, which makes 4294967000 ms, while 4294968
    // would pass the 32-bit maximum of 4294967295. 4294967.001 is refused too, although 4294967001
    // would still fit.
    const struct {
        const char* value;
        bool ok;
        uint32_t ms;
    } cases[] = {
        {"1", true, 1000},
        {"2.5", true, 2500},
        {"0.25", true, 250},
        {".5", true, 500},
        {"3.", true, 3000},
        {"300", true, 300000},
        {"0.001", true, 1},
        {"0.0001", true, 1},  // below a millisecond: rounded up, never 0
        {"1.0005", true, 1001},
        {"4294967", true, 4294967000u},
        {"0", false, 0},
        {"0.0", false, 0},
        {"0.0000", false, 0},
        {"", false, 0},
        {".", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1s", false, 0},
        {"1,5", false, 0},
        {"1.2.3", false, 0},
        {"4294967.001", false, 0},
        {"4294968", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // 77 is the result of no case, so finding it afterwards proves that a refused value wrote
        // nothing.
        uint32_t ms = 77;
        EXPECT_EQ(g_config_seconds(c.value, &ms), c.ok);
        EXPECT_EQ(ms, c.ok ? c.ms : 77u);
    }
}

TEST(ConfigValues, CountsAreDigitsAlone) {
    // A number too large for 16 bits is accepted and held at 65535, so 65536 does not wrap round
    // to 0. A sign, a blank or a tail refuses the value, unlike a port, where "8080x" still reads
    // as 8080.
    const struct {
        const char* value;
        bool ok;
        uint16_t count;
    } cases[] = {
        {"8", true, 8},         {"0", true, 0},         {"64", true, 64},
        {"65535", true, 65535}, {"65536", true, 65535}, {"99999999999999", true, 65535},
        {"", false, 0},         {"-1", false, 0},       {"8x", false, 0},
        {" 8", false, 0},       {"x", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        uint16_t count = 77;
        EXPECT_EQ(g_config_count(c.value, &count), c.ok);
        EXPECT_EQ(count, c.ok ? c.count : 77);
    }
}

TEST(ConfigValues, AddressesAreEmptyOrOfEitherFamily) {
    // Brackets are accepted around an IPv6 address, but only as a pair and with nothing behind
    // them, so a port cannot be given here. The empty text is valid: it stands for every
    // interface. Names like localhost are refused, as the value has to be a numeric address.
    const struct {
        std::string value;
        bool ok;
    } cases[] = {
        {"", true},
        {"127.0.0.1", true},
        {"0.0.0.0", true},
        {"10.1.2.3", true},
        {"127.0.0.256", false},
        {"127.0.0", false},
        {"localhost", false},
        {" 127.0.0.1", false},
        {"127.0.0.1 ", false},
        {"1.2.3.4x", false},
        {std::string(64, '1'), false},
        {"::1", true},
        {"[::1]", true},
        {"::", true},
        {"[::]", true},
        {"2001:db8::7", true},
        {"[::1]:80", false},
        {"[::1", false},
        {":::", false},
        {"::1 ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        char out[G_CONFIG_ADDR_SIZE] = "unchanged";
        EXPECT_EQ(g_config_addr(c.value.c_str(), out), c.ok);
        // An accepted address is stored as it was written, brackets included, and a refused one
        // leaves the buffer alone.
        EXPECT_EQ(std::string(out), c.ok ? c.value : "unchanged");
    }
}

using ConfigKeys = config_fixture;

TEST_F(ConfigKeys, PortTakesTheLeadingNumberInOneTo65534) {
    start("");
    // Leading blanks and a plus sign are taken and a tail is dropped. The range has to be checked
    // before the number is narrowed to 16 bits: 100000 would otherwise become 100000 - 65536 =
    // 34464, which looks like a good port.
    const struct {
        const char* value;
        uint16_t port;
    } cases[] = {
        {"8081", 8081},  {"1", 1},           {"65534", 65534},
        {"8080x", 8080}, {" 81", 81},        {"+82", 82},
        {"65535", 80},   {"0", 80},          {"-81", 80},
        {"", 80},        {"abc", 80},        {"x8080", 80},
        {"100000", 80},  {"4294967376", 80}, {"99999999999999999999", 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("port=") + c.value);
        EXPECT_EQ(load(std::string("port=") + c.value + "\r\n"), 0);
        // Each load begins with port 80, so a refused value shows up as 80 and not as the port of
        // the case before.
        EXPECT_EQ(server->port_local, c.port);
    }
}

TEST_F(ConfigKeys, BooleansAreTrueOnlyByTheirFirstCharacter) {
    start("");
    // One of the characters 1, +, t and y at the front makes the value true, whatever follows, so
    // "1 # on" is true. Case counts and blanks are not skipped: "Yes" and " 1" are false.
    const struct {
        const char* value;
        bool on;
    } values[] = {
        {"1", true},   {"+", true},      {"t", true},    {"true", true},   {"y", true},
        {"yes", true}, {"1 # on", true}, {"Yes", false}, {"True", false},  {"on", false},
        {"0", false},  {"", false},      {"n", false},   {"false", false}, {" 1", false},
    };
    struct key_case {
        const char* key;
        std::function<bool()> field;
        std::function<bool()> copy;  // the process-wide copy, where there is one
    };
    // upgrade_https and upgrade_hsts are listed without a copy because theirs also depends on a
    // valid certificate; UpgradeFollowsTheSettingOnlyWithAValidCertificate covers them.
    const key_case keys[] = {
        {"list_directories", [&] { return server->list_directories; },
         [] { return g_http_responce::list_directories.load(); }},
        {"min_gz", [&] { return server->min_gz; }, [] { return g_file_path::min_gz.load(); }},
        {"upgrade_https", [&] { return server->upgrade_https; }, nullptr},
        {"upgrade_hsts", [&] { return server->upgrade_hsts; }, nullptr},
        {"quiet", [&] { return server->quiet; }, nullptr},
        {"print", [&] { return server->print; }, nullptr},
        {"verbose", [&] { return server->verbose; }, nullptr},
    };
    for (const key_case& k : keys) {
        // Runs all 15 values against each of the 7 keys, 105 loads in all. True and false values
        // both occur, so a key whose default is true is tested as well as one whose default is
        // false.
        for (const auto& v : values) {
            std::string line = std::string(k.key) + "=" + v.value;
            SCOPED_TRACE(line);
            load(line + "\r\n");
            EXPECT_EQ(k.field(), v.on);
            // An empty function is false here, and calling it would throw.
            if (k.copy) {
                EXPECT_EQ(k.copy(), v.on);
            }
        }
    }
}

TEST_F(ConfigKeys, KeysAreExactAndCaseSensitive) {
    start("");
    // A name is everything in front of the '=', blanks and tabs included, so "port " and " port"
    // are other keys. A line without '=' takes the key below it along, which leaves the port at
    // 80. An unknown key with an '=', such as user in a build that ignores it or "# port", harms
    // only its own line. Of two equal keys the later one wins.
    const struct {
        const char* text;
        uint16_t port;
    } cases[] = {
        {"port=81\r\n", 81},
        {"Port=81\r\n", 80},
        {"port =81\r\n", 80},
        {" port=81\r\n", 80},
        {"\tport=81\r\n", 80},
        {"ports=81\r\n", 80},
        {"user=nobody\r\nport=81\r\n", 81},
        {"# note without equals\r\nport=81\r\n", 80},
        {"# port=81\r\n", 80},
        {"port=81\r\nport=82\r\n", 82},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        load(c.text);
        EXPECT_EQ(server->port_local, c.port);
    }
}

TEST_F(ConfigKeys, EveryLoadStartsFromTheDefaults) {
    start("");
    // Without a valid certificate the load would leave both upgrade copies false, and the two
    // expectations on them below could not hold.
    g_tls_t::cert_valid = true;
    load("port=81\r\nlist_directories=1\r\nmin_gz=1\r\nupgrade_https=1\r\nupgrade_hsts=1\r\n");
    EXPECT_EQ(server->port_local, 81);
    EXPECT_TRUE(G_SO_TASK::upgrade_https);
    EXPECT_TRUE(g_http_responce::upgrade_hsts);
    EXPECT_TRUE(g_http_responce::list_directories);
    EXPECT_TRUE(g_file_path::min_gz);

    // The lines removed and the file loaded again: each setting falls back.
    load("# emptied\r\n");
    EXPECT_EQ(server->port_local, 80);
    EXPECT_FALSE(server->upgrade_https);
    EXPECT_FALSE(G_SO_TASK::upgrade_https);
    EXPECT_FALSE(g_http_responce::upgrade_hsts);
    EXPECT_FALSE(g_http_responce::list_directories);
    EXPECT_FALSE(g_file_path::min_gz);
}

// Each limit reaches the slots' copy; a value not a positive number leaves
// the default, and a load without the key goes back to it.
TEST_F(ConfigKeys, TimeLimitsReachTheSlotsAndFallBackToTheirDefaults) {
    start("");
    const struct {
        const char* key;
        // A pointer to member lets one loop read a different field of the server for each key. It
        // is applied to the object only after the load, where the expectation is made.
        uint32_t G_SOCKET::*field;
        std::atomic<uint32_t>* copy;
        uint32_t fallback;
    } keys[] = {
        {"timeout_detect", &G_SOCKET::timeout_detect_ms, &G_SO_TASK::limit_detect_ms, 1000},
        {"timeout_request", &G_SOCKET::timeout_request_ms, &G_SO_TASK::limit_request_ms, 15000},
        {"timeout_first", &G_SOCKET::timeout_first_ms, &G_SO_TASK::limit_first_ms, 30000},
        {"timeout_idle", &G_SOCKET::timeout_idle_ms, &G_SO_TASK::limit_idle_ms, 300000},
        {"timeout_send", &G_SOCKET::timeout_send_ms, &G_SO_TASK::limit_send_ms, 60000},
        {"rate_window", &G_SOCKET::rate_window_ms, &G_SO_TASK::rate_window_ms, 1000},
    };
    const struct {
        const char* value;
        uint32_t ms;  // 0: the default
    } values[] = {{"2.5", 2500}, {"7", 7000}, {"0.05", 50}, {"0", 0}, {"-3", 0}, {"abc", 0}};
    for (const auto& k : keys) {
        for (const auto& v : values) {
            const std::string line = std::string(k.key) + "=" + v.value;
            SCOPED_TRACE(line);
            load(line + "\r\n");
            // Zero marks a refused value in the table. It cannot clash with a real result, since a
            // limit of 0 ms is never accepted.
            const uint32_t expected = v.ms != 0 ? v.ms : k.fallback;
            EXPECT_EQ((*server).*k.field, expected);
            EXPECT_EQ(k.copy->load(), expected);
        }
        // The last value of the loop above was refused and has already left the default, so a load
        // without the key would prove nothing by itself. Setting 4 seconds first, which is no
        // key's default, makes the return to the default visible.
        load(std::string(k.key) + "=4\r\n");
        load("# the key is gone\r\n");
        EXPECT_EQ(k.copy->load(), k.fallback) << k.key;
    }
}

// The span a floor's worth keeps an answer over is never shorter than the
// window a rate is taken over, whichever key comes first; a span set
// shorter is told at its line.
TEST_F(ConfigKeys, RateSpanIsAtLeastTheWindow) {
    start("");
    // The default span is 8 seconds, eight times the default window of 1 second.
    EXPECT_EQ(G_SO_TASK::rate_span_ms.load(), 8000u);
    const struct {
        const char* text;
        uint32_t span_ms;  // what the slots take
        const char* told;  // "": nothing about rate_span
    } rows[] = {
        {"rate_span=20\r\n", 20000, ""},
        {"rate_span=0.5\r\n", 1000,
         ":1: rate_span 0.500 s is shorter than rate_window 1.000 s: it reads as rate_window\n"},
        {"rate_span=3\r\nrate_window=4\r\n", 4000,
         ":1: rate_span 3.000 s is shorter than rate_window 4.000 s: it reads as rate_window\n"},
        {"rate_window=12\r\n", 12000, ""},
        {"rate_window=0.3\r\nrate_span=0.3\r\n", 300, ""},
        {"rate_span=soon\r\n", 8000,
         ":1: rate_span \"soon\" is not a positive number of seconds: ignored\n"},
        {"port=81\r\n", 8000, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // The capture grows over the whole test. Remembering its size here limits the search below
        // to what this row's load printed.
        const size_t before = console.out_text().size();
        load(row.text);
        EXPECT_EQ(G_SO_TASK::rate_span_ms.load(), row.span_ms);
        const std::string told = console.out_text().substr(before);
        if (row.told[0] != '\0')
            EXPECT_NE(told.find(row.told), std::string::npos) << told;
        else
            EXPECT_EQ(told.find("rate_span"), std::string::npos) << told;
    }
}

// The media type a file name gets under the loaded settings, as a request
// path would.
static std::string type_of(const char* name) {
    g_file_path names;
    // The name is copied into a writable buffer of its own; one longer than 63 characters would be
    // cut.
    char text[64];
    snprintf(text, sizeof text, "%s", name);
    names.detect_content_type_quick(text);
    return g_media_type_text(names.content_type, names.own_type);
}

TEST_F(ConfigKeys, TypesBlockAddsAndOverridesAtEachLoad) {
    start(
        "port=81\r\n"
        "types=\r\n"
        "{\r\n"
        "\t# ext|media/type\r\n"
        "\tdsf|audio/dsf\r\n"
        "\t.TS | text/plain\r\n"
        "\r\n"
        "\tmd|text/x-markdown\r\n"
        "\tmd|text/markdown\r\n"
        "\tno bar here\r\n"
        "\ttar.gz|application/gzip\r\n"
        "\tsrt|text/plain; charset=latin1\r\n"
        "\tabcdefghijklmno|a/b\r\n"
        "}\r\n"
        "list_directories=1\r\n");
    const std::string told = console.out_text();
    const char* const warnings[] = {
        ":9: the extension md has a row above: this one holds\n",
        ":10: \"no bar here\" is not a type (ext|media/type): ignored\n",
        ":11: \"tar.gz\" is not an extension (1 to 14 characters, no blank, '.', '/', '\\' or "
        "'|'): ignored\n",
        ":12: \"text/plain; charset=latin1\" is not a media type (type/subtype of letters, digits "
        "and !#$&-^_.+, no parameters): ignored\n",
        ":13: \"abcdefghijklmno\" is not an extension",
    };
    for (const char* w : warnings)
        EXPECT_NE(told.find(w), std::string::npos) << w << "\nin:\n" << told;
    // The key after the block was read.
    EXPECT_TRUE(g_http_responce::list_directories);

    // The row ".TS | text/plain" answers for b.ts, so the leading dot, the case and the blanks
    // round the bar do not matter. The refused srt row leaves the built-in type in force, and the
    // refused tar.gz row does not change gz. Of the two md rows the later one holds.
    struct row {
        const char* name;
        const char* type;
    } const rows[] = {
        {"a.dsf", "audio/dsf"},    {"b.ts", "text/plain"},
        {"c.md", "text/markdown"}, {"d.srt", "application/x-subrip"},
        {"e.mp3", "audio/mpeg"},   {"f.gz", "application/x-gzip"},
    };
    for (const row& r : rows)
        EXPECT_EQ(type_of(r.name), r.type) << r.name;

    // Each load builds the table anew: rows that are gone are gone.
    load("types=\r\n{\r\n\tmp3|audio/x-own\r\n}\r\n");
    // dsf has no built-in type, so without its row it falls to the general one. ts does have one,
    // which the row had only covered and which now shows again.
    EXPECT_EQ(type_of("a.dsf"), "application/octet-stream");
    EXPECT_EQ(type_of("b.ts"), "video/mp2t");
    EXPECT_EQ(type_of("e.mp3"), "audio/x-own");
    load("port=81\r\n");
    EXPECT_EQ(type_of("e.mp3"), "audio/mpeg");
    // A file without the types key also empties the table; the rows do not outlive the load as the
    // virtual directories do.
    EXPECT_EQ(g_file_path::types.count, 0u);

    const size_t before = console.out_text().size();
    load("types=\r\nport=82\r\n");
    // The search starts at the size remembered above, so a message from an earlier load of this
    // test cannot satisfy it.
    EXPECT_NE(console.out_text().find(":1: types has no block below it: nothing is set", before),
              std::string::npos)
        << console.out_text().substr(before);
}

TEST_F(ConfigKeys, UserIsKeptAsWrittenAndGoesWithItsLine) {
    start("");
    EXPECT_STREQ(server->user, "");
    // The text is stored without being looked up or split at the colon. 255 characters are the
    // most that fit. With 256 the line is refused as a whole, and the name given by an earlier
    // line of the same file stays, whereas an empty value does clear it.
    const struct {
        std::string text;
        std::string user;
    } rows[] = {
        {"user=www-data\r\n", "www-data"},
        {"user=4000:4001\r\n", "4000:4001"},
        {"user=nobody:nogroup\r\nuser=\r\n", ""},
        {"# user=nobody\r\nport=81\r\n", ""},  // the built-in default's comment
        {"user=" + std::string(255, 'u') + "\r\n", std::string(255, 'u')},
        {"user=www-data\r\nuser=" + std::string(256, 'u') + "\r\n", "www-data"},
        {"port=81\r\n", ""},  // a load without the key starts from none
    };
    for (const auto& row : rows) {
        // The longest row would put more than 250 equal letters into every failure message.
        SCOPED_TRACE(row.text.substr(0, 40));
        load(row.text);
        EXPECT_EQ(std::string(server->user), row.user);
    }
}

// The floor rate of a full pool, in bytes a second: 0 turns it off, a value
// that is not a count leaves the default.
TEST_F(ConfigKeys, RateFloorReachesTheSlotsAndFallsBackToItsDefault) {
    start("");
    EXPECT_EQ(G_SO_TASK::floor_bps.load(), 1024u);
    // The value is read as a count, digits alone: "1.5" and "-5" are refused and leave 1024, while
    // "99999" is held at 65535. The 0 is a setting of its own here and must not be confused with a
    // refused value.
    const struct {
        const char* value;
        uint32_t bps;
    } values[] = {{"2048", 2048}, {"0", 0},      {"1", 1},        {"abc", 1024},
                  {"-5", 1024},   {"1.5", 1024}, {"99999", 65535}};
    for (const auto& v : values) {
        SCOPED_TRACE(v.value);
        load(std::string("rate_floor=") + v.value + "\r\n");
        EXPECT_EQ(server->rate_floor, v.bps);
        EXPECT_EQ(G_SO_TASK::floor_bps.load(), v.bps);
    }
    load("# the key is gone\r\n");
    EXPECT_EQ(G_SO_TASK::floor_bps.load(), 1024u);
}

TEST_F(ConfigKeys, AddrAndConnectionsAreSettings) {
    start("");
    EXPECT_STREQ(server->addr_local, "");
    load("addr=127.0.0.1\r\nconnections=8\r\n");
    EXPECT_STREQ(server->addr_local, "127.0.0.1");
    EXPECT_EQ(server->connections, 8);
    // A refused value keeps what the load has reached so far, not what the load before had. The
    // address stays the one from the line above it, but connections goes to the default of 64 and
    // not to the 8 set by the previous file.
    load("addr=127.0.0.1\r\naddr=not an address\r\nconnections=many\r\n");
    EXPECT_STREQ(server->addr_local, "127.0.0.1") << "a malformed value is ignored";
    EXPECT_EQ(server->connections, 64);
    load("addr=127.0.0.1\r\naddr=\r\nconnections=100\r\n");
    EXPECT_STREQ(server->addr_local, "") << "empty: every interface";
    // The value 100 is a valid count and is taken first; the bound of 64 is applied at the end of
    // the load.
    EXPECT_EQ(server->connections, 64);
    load("");
    EXPECT_STREQ(server->addr_local, "");
}

TEST_F(ConfigKeys, UpgradeFollowsTheSettingOnlyWithAValidCertificate) {
    start("");
    const struct {
        const char* description;
        bool cert_valid;
        const char* text;
        bool https;
        bool hsts;
    } cases[] = {
        {"no certificate, both asked for", false, "upgrade_https=1\r\nupgrade_hsts=1\r\n", false,
         false},
        {"valid certificate, both asked for", true, "upgrade_https=1\r\nupgrade_hsts=1\r\n", true,
         true},
        {"valid certificate, upgrade only", true, "upgrade_https=1\r\n", true, false},
        {"valid certificate, HSTS only", true, "upgrade_hsts=yes\r\n", false, true},
        {"valid certificate, neither", true, "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // Set by hand, so no certificate file is needed. It has to be set before the load, because
        // the load combines it with the two keys into the process-wide flags.
        g_tls_t::cert_valid = c.cert_valid;
        load(c.text);
        EXPECT_EQ(G_SO_TASK::upgrade_https, c.https);
        EXPECT_EQ(g_http_responce::upgrade_hsts, c.hsts);
    }
}

TEST_F(ConfigKeys, RootIsReplacedByANonEmptyValueAndKeptOtherwise) {
    start("root=/srv/a\r\n");
    EXPECT_EQ(root(), "/srv/a");

    // The order of the cases matters. The root outlives a load, so the two that expect /srv/a to
    // be kept have to run before the first one that replaces it.
    const struct {
        const char* description;
        std::string text;
        std::string root;
    } cases[] = {
        {"empty value", "root=\r\n", "/srv/a"},
        {"no root key", "port=81\r\n", "/srv/a"},
        {"used as written, trailing '/' kept", "root=/srv/b/\r\n", "/srv/b/"},
        {"blanks are part of it", "root= /srv/c \r\n", " /srv/c "},
        {"the last one wins", "root=/srv/d\r\nroot=/srv/e\r\n", "/srv/e"},
        {"65535 characters fit", "root=/" + std::string(65534, 'r') + "\r\n",
         "/" + std::string(65534, 'r')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        load(c.text);
        EXPECT_EQ(root().size(), c.root.size());
        // Compared as a plain condition, with only the first 80 characters in the message;
        // EXPECT_EQ would print a root of 65535 characters twice.
        EXPECT_TRUE(root() == c.root) << "root begins " << root().substr(0, 80);
    }
}

TEST_F(ConfigKeys, RootTooLongIsRefusedWhole) {
    start("root=/srv/a\r\n");
    // With the slash the value has 65536 characters, one more than the longest root accepted in
    // the test above. It is not shortened to fit, since a cut path would name another folder.
    load("root=/" + std::string(65535, 'r') + "\r\nport=81\r\n");
    EXPECT_EQ(root(), "/srv/a");
    EXPECT_EQ(server->port_local, 81) << "the keys after it still apply";
    EXPECT_NE(console.out_text().find(ini_path() +
                                      ":1: root is too long: the document root stays /srv/a\n"),
              std::string::npos)
        << console.out_text();
}

TEST_F(ConfigKeys, AnUnsetRootBecomesVarWww) {
    // The root is shared by the whole process and an earlier test may have left one. Length and
    // text are both cleared, so that the load finds none and has to fall back.
    g_file_path::vdir.root_length = 0;
    g_file_path::vdir.root[0] = '\0';
    start("port=81\r\n");
    EXPECT_EQ(root(), "/var/www");
    // The fallback is now an ordinary root, and an empty value leaves it in place.
    load("root=\r\n");
    EXPECT_EQ(root(), "/var/www");
}

TEST_F(ConfigKeys, VdirBlockReplacesTheTableAndNothingElseTouchesIt) {
    start("vdir=\r\n{\r\n\tmedia|/Volumes/Media\r\n\tdocs|share/docs|web\r\n}\r\n");
    ASSERT_EQ(g_file_path::vdir.count, 2u);
    const g_vdir_item_t* media = g_file_path::vdir.find("media");
    ASSERT_NE(media, nullptr);
    EXPECT_STREQ(media->path, "/Volumes/Media");
    const g_vdir_item_t* docs = g_file_path::vdir.find("docs");
    ASSERT_NE(docs, nullptr);
    // The path share/docs does not start with a slash, which marks the entry as relative, to be
    // looked up below the document root. The third field of the row is the user.
    EXPECT_TRUE(docs->b_relative);
    EXPECT_STREQ(docs->user, "web");

    // The cases build on one another: the first three expect the two entries loaded by start, so
    // they must run before a block replaces them. A block belongs to its key only if the brace is
    // on the very next line. An empty block is not the same as a missing one, since it does
    // replace the table, by nothing.
    const struct {
        const char* description;
        const char* text;
        uint64_t count;
        const char* name;  // an entry that must be there, or null
    } cases[] = {
        {"vdir key without a block changes nothing", "vdir=\r\nport=81\r\n", 2, "media"},
        {"the vdir block removed from the file: the table stays", "port=81\r\n", 2, "docs"},
        {"a block after an empty line is no block", "vdir=\r\n\r\n{\r\nx|/x\r\n}\r\n", 2, "media"},
        {"a new block replaces the table", "vdir=\r\n{\r\nx|/x\r\n}\r\n", 1, "x"},
        {"the last block wins", "vdir=\r\n{\r\na|/a\r\n}\r\nvdir=\r\n{\r\nb|/b\r\n}\r\n", 1, "b"},
        {"a block of comments empties the table", "vdir=\r\n{\r\n\t# dir|path|[user]\r\n}\r\n", 0,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        load(c.text);
        EXPECT_EQ(g_file_path::vdir.count, c.count);
        // A null name marks the case that leaves the table empty, where there is no entry to look
        // for.
        if (c.name != nullptr) {
            EXPECT_NE(g_file_path::vdir.find(c.name), nullptr);
        }
    }
}

TEST_F(ConfigKeys, VdirBlockWithoutClosingLineRunsToTheEnd) {
    start("vdir=\r\n{\r\na|/a\r\nport=81\r\nb|/b\r\n");
    // Every line after the brace is taken as a row. "port=81" has no bar and is no entry, so a and
    // b are the two that count, and b shows that the rows after it are still read.
    EXPECT_EQ(g_file_path::vdir.count, 2u);
    EXPECT_EQ(server->port_local, 80) << "no key after the open block is read";
}

TEST_F(ConfigKeys, ExtModeAndBlock) {
    start("");
    // The order of the cases matters, as the list outlives a load. "without a block nothing
    // changes" expects the blocking list with one entry that the case before it left, which also
    // shows that the mode is not applied without its block. A block under an unknown key such as
    // "# ext" is skipped together with it. The count is the number of extensions, several of which
    // may stand on one line.
    const struct {
        const char* description;
        const char* text;
        bool block;
        uint64_t count;
    } cases[] = {
        {"allow", "ext=allow\r\n{\r\n\tcss js\r\n}\r\n", false, 2},
        {"1 allows", "ext=1\r\n{\r\ncss\r\n}\r\n", false, 1},
        {"yes allows", "ext=yes\r\n{\r\ncss\r\n}\r\n", false, 1},
        {"block", "ext=block\r\n{\r\nkey p7b pem\r\n}\r\n", true, 3},
        {"0 blocks", "ext=0\r\n{\r\nkey\r\n}\r\n", true, 1},
        {"no blocks", "ext=no\r\n{\r\nkey\r\n}\r\n", true, 1},
        {"empty mode blocks", "ext=\r\n{\r\nkey\r\n}\r\n", true, 1},
        {"without a block nothing changes", "ext=allow\r\nport=81\r\n", true, 1},
        {"a commented ext key takes its block with it", "# ext=allow\r\n{\r\ncss js\r\n}\r\n", true,
         1},
        {"the last block wins", "ext=allow\r\n{\r\ncss\r\n}\r\next=block\r\n{\r\nexe so\r\n}\r\n",
         true, 2},
        {"a block without tokens turns the list off", "ext=allow\r\n{\r\n\t# nothing\r\n}\r\n",
         false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        load(c.text);
        EXPECT_EQ(g_file_path::ext_filter.b_block, c.block);
        EXPECT_EQ(g_file_path::ext_filter.count, c.count);
    }
}

TEST_F(ConfigKeys, ExtNoExtSetsItsFlagAndTakesABlockLikeExt) {
    start("ext_no_ext=block\r\n");
    EXPECT_TRUE(g_file_path::ext_filter.b_block_no_ext);
    // Unlike the plain settings, this flag is not put back to a default by a load.
    load("port=81\r\n");
    EXPECT_TRUE(g_file_path::ext_filter.b_block_no_ext) << "nothing clears it but the key";
    load("ext_no_ext=allow\r\n");
    EXPECT_FALSE(g_file_path::ext_filter.b_block_no_ext);
    // The value is used twice when a block follows: it sets the flag for names without an
    // extension and becomes the mode of the list in the block.
    load("ext_no_ext=0\r\n{\r\nexe\r\n}\r\n");
    EXPECT_TRUE(g_file_path::ext_filter.b_block_no_ext);
    EXPECT_TRUE(g_file_path::ext_filter.b_block);
    // filter returns true for an extension that may be served. In blocking mode the listed exe is
    // turned away and css, which is not in the list, passes.
    EXPECT_FALSE(g_file_path::ext_filter.filter("exe"));
    EXPECT_TRUE(g_file_path::ext_filter.filter("css"));
}

TEST_F(ConfigKeys, TlsNamesAreJoinedToTheConfigurationDirectory) {
    start("");
    const std::string base = dir.path + "/";
    // With the directory in front and the NUL, 65536 bytes fit and 65537 do not.
    const std::string longest_joined(65536 - base.size() - 1, 'j');
    const std::string too_long_to_join(65536 - base.size(), 'n');
    // A name is used as written when it begins with a slash or a backslash or has a ':' anywhere,
    // which covers drive letters. Any other name is relative and gets the directory in front. When
    // the joined name would not fit, the name alone is stored; it is not cut.
    const struct {
        const char* description;
        std::string value;
        std::string stored;
    } cases[] = {
        {"relative name", "a.pem", base + "a.pem"},
        {"relative with a directory", "tls/a.pem", base + "tls/a.pem"},
        {"absolute", "/x/a.pem", "/x/a.pem"},
        {"with a drive letter", "c:/a.pem", "c:/a.pem"},
        {"a ':' anywhere", "a:b.pem", "a:b.pem"},
        {"backslash first", "\\x\\a.pem", "\\x\\a.pem"},
        {"the longest name that can be joined", longest_joined, base + longest_joined},
        {"too long to join: used as written", too_long_to_join, too_long_to_join},
    };
    for (const auto& c : cases) {
        for (bool cer : {true, false}) {
            SCOPED_TRACE(std::string(c.description) + (cer ? " (tls_cer)" : " (tls_key)"));
            // Cleared for each case, so that the last expectation shows that storing a name sets
            // it again.
            g_tls_t::show_errors = false;
            load(std::string(cer ? "tls_cer=" : "tls_key=") + c.value + "\r\n");
            const std::string stored = cer ? g_tls_t::cer : g_tls_t::key;
            EXPECT_EQ(stored.size(), c.stored.size());
            // As with the long roots, a plain condition keeps names of up to 65535 characters out
            // of the failure message.
            EXPECT_TRUE(stored == c.stored) << "stored begins " << stored.substr(0, 80);
            EXPECT_TRUE(g_tls_t::show_errors);
        }
    }
}

TEST_F(ConfigKeys, AccessLogIsJoinedToTheConfigurationDirectoryAndOpenedByEveryLoad) {
    // Hides the fixture's member of the same name inside this test, so the search at the end looks
    // at what was printed from here on.
    console_capture console;
    start("");
    const std::string base = dir.path + "/";
    const struct {
        const char* description;
        std::string text;
        std::string stored;
        bool on;
    } cases[] = {
        {"relative name", "access_log=access.log\r\n", base + "access.log", true},
        {"absolute", "access_log=" + base + "abs.log\r\n", base + "abs.log", true},
        {"a folder that does not exist", "access_log=no/such/a.log\r\n", base + "no/such/a.log",
         false},
        {"empty: no log", "access_log=\r\n", "", false},
        {"absent: no log, whatever the load before", "port=81\r\n", "", false},
        {"too long for the path", "access_log=/" + std::string(5000, 'l') + "\r\n", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // Turns the log on before each case. Otherwise the cases that expect no log could pass
        // just because none had been open.
        load("access_log=access.log\r\n");
        load(c.text);
        // The path is stored even when the file cannot be opened, as for the missing folder; b_on
        // is what tells whether there is a log.
        EXPECT_EQ(std::string(server->access_log), c.stored);
        EXPECT_EQ(g_access_log::shared.b_on.load(), c.on);
        if (c.on) {
            EXPECT_EQ(access(c.stored.c_str(), F_OK), 0);
        }
    }
    // The message is checked once after the loop because a single case, the path of 5001
    // characters, can cause it.
    EXPECT_NE(console.out_text().find(":1: access_log is too long: no access log\n"),
              std::string::npos)
        << console.out_text();
}

TEST_F(ConfigKeys, TlsNameTooLongLeavesTheOldName) {
    start("tls_cer=a.pem\r\ntls_key=b.pem\r\n");
    const std::string cer = g_tls_t::cer, key = g_tls_t::key;
    // Cleared after the good names were loaded, so that its state at the end belongs to the
    // refused names alone.
    g_tls_t::show_errors = false;
    // 65536 characters with the slash. The NUL would make it 65537 bytes, and since the name is
    // absolute there is no shorter form to fall back on.
    const std::string long_name = "/" + std::string(65535, 'n');
    load("tls_cer=" + long_name + "\r\ntls_key=" + long_name + "\r\n");
    EXPECT_EQ(std::string(g_tls_t::cer), cer);
    EXPECT_EQ(std::string(g_tls_t::key), key);
    // A refused name does not set the flag again, in contrast to the stored ones in
    // TlsNamesAreJoinedToTheConfigurationDirectory.
    EXPECT_FALSE(g_tls_t::show_errors);
    std::string out = console.out_text();
    EXPECT_NE(out.find("g_tls_t::cer too long\n"), std::string::npos);
    EXPECT_NE(out.find("g_tls_t::key too long\n"), std::string::npos);
}

TEST_F(ConfigKeys, TlsNameWithoutConfigurationDirectoryIsUsedAsWritten) {
    char name[g_tls_t::name_size];
    strcpy(name, "old");
    EXPECT_TRUE(g_config_store_tls_name(name, "a.pem", "", 0));
    EXPECT_STREQ(name, "a.pem");
    // The last argument is how much of the configuration path is put in front: the first 7
    // characters of "/etc/q/x.ini" are "/etc/q/", slash included, which gives "/etc/q/a.pem". A
    // length of 0, as in the call above, leaves the name as written.
    EXPECT_TRUE(g_config_store_tls_name(name, "a.pem", "/etc/q/x.ini", 7));
    EXPECT_STREQ(name, "/etc/q/a.pem");
}

TEST_F(ConfigKeys, ACertificateLoadsOnceBothNamesAreStoredInOneLoad) {
    start("");
    const std::string base = dir.path + "/";
    // A load is due as soon as a certificate and a key have both been stored, in either order, and
    // uses them up: the next one needs a new pair. A lone certificate after a pair therefore
    // changes the stored name without loading again. An empty `cer` in the table means that the
    // stored name must not change.
    const struct {
        const char* description;
        std::string text;
        uint32_t loads;
        std::string cer;
    } cases[] = {
        {"certificate alone", "tls_cer=a.pem\n", 0, "a.pem"},
        {"key alone", "tls_key=k.pem\n", 0, ""},
        {"certificate then key", "tls_cer=a.pem\ntls_key=k.pem\n", 1, "a.pem"},
        {"key then certificate", "tls_key=k.pem\ntls_cer=a.pem\n", 1, "a.pem"},
        {"two certificates then a key: the second loads",
         "tls_cer=a.pem\ntls_cer=b.pem\ntls_key=k.pem\n", 1, "b.pem"},
        {"two pairs load twice", "tls_cer=a.pem\ntls_key=k.pem\ntls_cer=b.pem\ntls_key=l.pem\n", 2,
         "b.pem"},
        {"a pair and a lone certificate", "tls_cer=a.pem\ntls_key=k.pem\ntls_cer=c.pem\n", 1,
         "c.pem"},
        {"a refused name does not count",
         "tls_cer=/" + std::string(65535, 'n') + "\ntls_key=k.pem\n", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // The name is process-wide and would still hold the certificate of the case before, so a
        // fixed text is put there to recognise a name that was not written.
        strcpy(g_tls_t::cer, "unchanged");
        // A fresh pass for each case, as for a load of its own: the load counter must start at
        // zero, and a key seen in one case must not complete the pair of the next.
        g_config_pass pass = {};
        // The function takes a pointer it may write through, so it gets a copy and the table stays
        // as it is.
        std::string text = c.text;
        g_config_apply_text(*server, &text[0], text.size(), pass);
        EXPECT_EQ(pass.cer_loads, c.loads);
        EXPECT_EQ(std::string(g_tls_t::cer), c.cer.empty() ? "unchanged" : base + c.cer);
    }
}

TEST_F(ConfigKeys, NoWeakCiphersIsAppliedAtTheEndOfEveryLoad) {
    start("tls_no_weak_ciphers=yes\r\n");
    EXPECT_TRUE(g_tls_t::no_weak_ciphers);
    load("port=81\r\n");
    // In contrast to the document root, which stays when its line is gone, this setting is
    // switched off again.
    EXPECT_FALSE(g_tls_t::no_weak_ciphers) << "absent means false";
    load("tls_no_weak_ciphers=1\r\n");
    EXPECT_TRUE(g_tls_t::no_weak_ciphers);
    load("tls_no_weak_ciphers=no\r\n");
    EXPECT_FALSE(g_tls_t::no_weak_ciphers);
}

TEST_F(ConfigKeys, ConnectionsAreBoundedToOneTo64) {
    start("connections=0\r\n");
    // Zero asks for the default number; it does not mean that no connection is accepted.
    EXPECT_EQ(server->connections, 64);

    // Zero becomes 64 for a listening server and 1 for one that does not listen, in both cases
    // without a message. Only a number above 64 is reported as reduced, so 64 itself is quiet.
    const struct {
        const char* description;
        uint16_t connections;
        bool listen;
        uint16_t bounded;
        bool message;
    } cases[] = {
        {"0 listening", 0, true, 64, false},
        {"0 not listening", 0, false, 1, false},
        {"1", 1, true, 1, false},
        {"64", 64, true, 64, false},
        {"65", 65, true, 64, true},
        {"1000", 1000, true, 64, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        size_t before = console.out_text().size();
        server->connections = c.connections;
        server->listen = c.listen;
        // Called directly, because a whole load would first put the fields set above back to their
        // defaults.
        server->config_finish(false);
        EXPECT_EQ(server->connections, c.bounded);
        std::string printed = console.out_text().substr(before);
        // The whole output of the call is compared, so the cases without a message must print
        // nothing at all.
        EXPECT_EQ(printed, c.message
                               ? "!! G_SOCKET::config()  number of connections reduced to: 64\n\n"
                               : "");
    }
}

// The result of config_finish is 0 for a usable configuration and -1 otherwise. Listening needs a
// local port other than 0. Without listening the local port does not help, and a remote address
// has to come with its port.
TEST_F(ConfigKeys, UsableOnlyWhenListeningOnAPortOrWithARemote) {
    start("");
    const struct {
        const char* description;
        bool listen;
        uint16_t port_local;
        const char* addr_remote;
        uint16_t port_remote;
        int result;
    } cases[] = {
        {"listening on a port", true, 80, "", 0, 0},
        {"listening on port 0", true, 0, "", 0, -1},
        {"not listening", false, 80, "", 0, -1},
        {"not listening, remote set", false, 80, "127.0.0.1", 8, 0},
        {"remote without port", false, 80, "127.0.0.1", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        server->listen = c.listen;
        server->port_local = c.port_local;
        strcpy(server->addr_remote, c.addr_remote);
        server->port_remote = c.port_remote;
        EXPECT_EQ(server->config_finish(false), c.result);
    }
}

TEST_F(ConfigKeys, PrintOnceSwitchesPrintOn) {
    start("");
    EXPECT_FALSE(server->print);
    server->print_once = true;
    // print_once acts on print only when a load is finished, so the switch becomes visible after
    // this call and not when it is set.
    server->config_finish(false);
    EXPECT_TRUE(server->print);
    // The next load clears the request as well as the flag, so the printing does not carry over.
    load("");
    EXPECT_FALSE(server->print_once);
    EXPECT_FALSE(server->print);
}

TEST_F(ConfigKeys, EveryLoadClearsTheHostKeysOfTheSlotsInUse) {
    start("");
    for (G_SO_TASK& t : server->tasks)
        t.host_key = 0x4243;
    // Without a connections key the load uses 64 slots, and no slot may keep the mark set above.
    load("port=81\r\n");
    for (const G_SO_TASK& t : server->tasks)
        EXPECT_EQ(t.host_key, 0u) << "slot " << t.id;

    for (G_SO_TASK& t : server->tasks)
        t.host_key = 0x4243;
    load("connections=8\r\n");
    // With 8 connections only the slots with id 0 to 7 are in use and cleared. The others keep
    // their mark, which shows that the load does not touch slots beyond the number in use.
    for (const G_SO_TASK& t : server->tasks)
        EXPECT_EQ(t.host_key, t.id < 8 ? 0u : 0x4243u) << "slot " << t.id;
}

TEST_F(ConfigKeys, VerbosePrintsTheConfigBlock) {
    start("root=/srv/v\r\n");
    EXPECT_EQ(console.out_text().find(":: config ::"), std::string::npos) << "quiet unless verbose";
    load("verbose=1\r\nport=8081\r\nroot=/srv/v\r\n");
    // Only the block: the TLS library's version line may come before it.
    std::string out = console.out_text();
    size_t at = out.find(":: config ::");
    ASSERT_NE(at, std::string::npos) << out;
    // The comparison runs to the end of the capture, so the block also has to be the last thing
    // the load prints. Values the file does not name appear with their defaults: quiet is 1 and
    // connections is 64.
    EXPECT_EQ(out.substr(at),
              ":: config ::\n"
              "  print:0, print_once:0, listen:1, write:1, connections:64\n"
              "  verbose:1, quiet:1, packet_length_rw:65536 524288\n"
              "  so_type:1, so_protocol:6, addr_local  :8081, addr_remote :0\n"
              "  root:/srv/v\n"
              ":: ------ ::\n\n");
}

}  // namespace
