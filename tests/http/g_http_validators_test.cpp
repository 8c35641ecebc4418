/*
 * Checks how conditional request headers are decided and how the entity tags they are compared
 * with are built. Rows of header values are copied one at a time into a request, which is
 * evaluated against a set of validators: those of a file, none at all, or those of a g_resource.
 * The file table first requires the generated tag to equal the constant that its rows quote, so
 * the rows rest on the format the tag builder produces. The tag tests change one input at a time
 * and compare the results, and each also tries a buffer that is too small.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "content/g_resource.h"
#include "http/g_http_request.h"
#include "http/g_http_validators.h"

namespace {

// 2019-06-23 05:01:18 UTC, as a file of 1000 bytes would carry it.
const timespec k_mtime{1561266078, 123456789};
// The second of k_mtime and its two neighbours. One second either way is the smallest step an HTTP
// date can express, so these three pin the exact boundary of each date comparison.
const char k_date[] = "sun, 23 jun 2019 05:01:18 gmt";
const char k_date_earlier[] = "sun, 23 jun 2019 05:01:17 gmt";
const char k_date_later[] = "sun, 23 jun 2019 05:01:19 gmt";
// Lower-case hex of the size, the seconds and the nanoseconds of k_mtime: 1000 is 3e8, 1561266078
// is 5d0f079e and 123456789 is 75bcd15. The quotes belong to the tag; a row that leaves them out
// does not match.
const char k_tag[] = "\"3e8-5d0f079e.75bcd15\"";

constexpr G_PRECONDITION_E PASS = G_PRECONDITION_PASS;
// Expected only in rows that ask for a range and whose If-Range does not match.
constexpr G_PRECONDITION_E WHOLE = G_PRECONDITION_WHOLE;
constexpr G_PRECONDITION_E N304 = G_PRECONDITION_NOT_MODIFIED;
constexpr G_PRECONDITION_E F412 = G_PRECONDITION_FAILED;

// One request and its expected outcome. A null pointer means that the header is absent, while ""
// means that it was sent empty; the If-Modified-Since rows rely on the difference. b_range says
// whether a Range came along, without which If-Range has no effect.
struct condition_case {
    const char* description;
    const char* if_match;
    const char* if_unmodified_since;
    const char* if_none_match;
    const char* if_modified_since;
    const char* if_range;
    bool b_range;
    G_PRECONDITION_E expected;
};

// Header values as the parser leaves them: lower case.
const condition_case k_file_cases[] = {
    {"no conditions", nullptr, nullptr, nullptr, nullptr, nullptr, false, PASS},
    {"a range alone", nullptr, nullptr, nullptr, nullptr, nullptr, true, PASS},

    // If-Match: strong comparison.
    {"If-Match of the tag", k_tag, nullptr, nullptr, nullptr, nullptr, false, PASS},
    {"If-Match *", "*", nullptr, nullptr, nullptr, nullptr, false, PASS},
    {"If-Match in a list", "\"a\", \"3e8-5d0f079e.75bcd15\"", nullptr, nullptr, nullptr, nullptr,
     false, PASS},
    {"If-Match of another tag", "\"other\"", nullptr, nullptr, nullptr, nullptr, false, F412},
    {"If-Match of the weak tag", "w/\"3e8-5d0f079e.75bcd15\"", nullptr, nullptr, nullptr, nullptr,
     false, F412},
    {"If-Match of a tag cut short", "\"3e8-5d0f079e.75bcd1", nullptr, nullptr, nullptr, nullptr,
     false, F412},
    {"If-Match failing outranks If-None-Match", "\"other\"", nullptr, k_tag, nullptr, nullptr,
     false, F412},

    // If-Unmodified-Since: compared as instants, looked at only without If-Match.
    {"unmodified since that second", nullptr, k_date, nullptr, nullptr, nullptr, false, PASS},
    {"unmodified since a later second", nullptr, k_date_later, nullptr, nullptr, nullptr, false,
     PASS},
    {"modified after the date", nullptr, k_date_earlier, nullptr, nullptr, nullptr, false, F412},
    {"If-Unmodified-Since not a date: ignored", nullptr, "yesterday", nullptr, nullptr, nullptr,
     false, PASS},
    {"If-Match passing hides If-Unmodified-Since", k_tag, k_date_earlier, nullptr, nullptr, nullptr,
     false, PASS},

    // If-None-Match: weak comparison; it hides If-Modified-Since.
    {"If-None-Match of the tag", nullptr, nullptr, k_tag, nullptr, nullptr, false, N304},
    {"If-None-Match of the weak tag", nullptr, nullptr, "w/\"3e8-5d0f079e.75bcd15\"", nullptr,
     nullptr, false, N304},
    {"If-None-Match in a list", nullptr, nullptr, "\"x\" ,w/\"y\", \"3e8-5d0f079e.75bcd15\"",
     nullptr, nullptr, false, N304},
    {"If-None-Match *", nullptr, nullptr, "*", nullptr, nullptr, false, N304},
    {"If-None-Match of another tag", nullptr, nullptr, "\"other\"", nullptr, nullptr, false, PASS},
    {"If-None-Match not a tag list", nullptr, nullptr, "3e8-5d0f079e.75bcd15", nullptr, nullptr,
     false, PASS},
    {"If-None-Match differing hides a matching date", nullptr, nullptr, "\"other\"", k_date,
     nullptr, false, PASS},
    {"If-None-Match with a range: 304 first", nullptr, nullptr, k_tag, nullptr, nullptr, true,
     N304},

    // If-Modified-Since: the Last-Modified text echoed.
    {"If-Modified-Since echoed", nullptr, nullptr, nullptr, k_date, nullptr, false, N304},
    {"If-Modified-Since with a length parameter", nullptr, nullptr, nullptr,
     "sun, 23 jun 2019 05:01:18 gmt; length=42", nullptr, false, N304},
    {"If-Modified-Since one second later", nullptr, nullptr, nullptr, k_date_later, nullptr, false,
     PASS},
    {"If-Modified-Since cut short", nullptr, nullptr, nullptr, "sun, 23 jun 2019 05:01", nullptr,
     false, PASS},
    {"If-Modified-Since empty", nullptr, nullptr, nullptr, "", nullptr, false, PASS},

    // If-Range: strong tag or the exact date; only with a Range.
    {"If-Range of the tag", nullptr, nullptr, nullptr, nullptr, k_tag, true, PASS},
    {"If-Range of another tag", nullptr, nullptr, nullptr, nullptr, "\"other\"", true, WHOLE},
    {"If-Range of the weak tag", nullptr, nullptr, nullptr, nullptr, "w/\"3e8-5d0f079e.75bcd15\"",
     true, WHOLE},
    {"If-Range of the date", nullptr, nullptr, nullptr, nullptr, k_date, true, PASS},
    {"If-Range of another date", nullptr, nullptr, nullptr, nullptr, k_date_later, true, WHOLE},
    {"If-Range of the date with more after it", nullptr, nullptr, nullptr, nullptr,
     "sun, 23 jun 2019 05:01:18 gmt x", true, WHOLE},
    {"If-Range without a Range is ignored", nullptr, nullptr, nullptr, nullptr, "\"other\"", false,
     PASS},
    {"If-Range after a passing If-Match", k_tag, nullptr, nullptr, nullptr, "\"other\"", true,
     WHOLE},
};

// Loads one row into the request. The reset comes first so that nothing of the previous row
// survives, since the callers use one request for a whole table.
void set_request(g_http_request& r, const condition_case& c) {
    r.reset();
    r.method = HTTP_METHOD_GET;
    r.protocol = HTTP_PROTOCOL_HTTP_1_1;
    // The casts drop const only to fit the field type. The pointers lead to string literals, which
    // must not be written, so a request filled here is good for evaluation but not for parsing in
    // place.
    r.if_match = (char*) c.if_match;
    r.if_unmodified_since = (char*) c.if_unmodified_since;
    r.if_none_match = (char*) c.if_none_match;
    r.if_modified_since = (char*) c.if_modified_since;
    r.if_range = (char*) c.if_range;
    r.range_unit = c.b_range ? HTTP_RANGE_BYTES : HTTP_RANGE_NONE;
}

// The expected values depend on precedence as well as on matching. A failing If-Match gives 412
// even beside a matching If-None-Match, whereas a passing one lets evaluation go on: in the last
// row k_tag passes and the differing If-Range still turns the result into WHOLE.
TEST(HttpPreconditions, EvaluatedInTheirOrderForAFile) {
    char tag[G_ETAG_ROOM];
    // Fatal checks, because with another tag format nearly every tag row would fail and hide the
    // one cause.
    ASSERT_NE(g_etag_of_file(tag, sizeof tag, 1000, &k_mtime, G_ETAG_PLAIN), 0u);
    ASSERT_STREQ(tag, k_tag);
    g_validators v;
    v.etag = tag;
    // Lower case, like the header values, because If-Modified-Since and If-Range are compared with
    // this as text.
    v.last_modified = k_date;
    // Whole seconds only. The file's extra 123456789 ns are dropped, so a date of 05:01:18 still
    // counts as unmodified, and 05:01:17 is the first that fails.
    v.modified = k_mtime.tv_sec;
    g_http_request r;
    for (const condition_case& c : k_file_cases) {
        SCOPED_TRACE(c.description);
        set_request(r, c);
        EXPECT_EQ(g_evaluate_preconditions(r, v), c.expected);
    }
}

// Without validators nothing matches: a listing is never 304, and a tag
// condition cannot pass.
TEST(HttpPreconditions, NothingMatchesWithoutValidators) {
    // PASS for If-None-Match and If-Modified-Since means a normal answer, since nothing matched.
    // The same lack of a match fails If-Match with 412, and makes If-Range give up the range.
    const condition_case cases[] = {
        {"If-None-Match of a tag", nullptr, nullptr, k_tag, nullptr, nullptr, false, PASS},
        {"If-Modified-Since", nullptr, nullptr, nullptr, k_date, nullptr, false, PASS},
        {"If-Match of a tag", k_tag, nullptr, nullptr, nullptr, nullptr, false, F412},
        {"If-Range of a tag", nullptr, nullptr, nullptr, nullptr, k_tag, true, WHOLE},
        {"If-Range of a date", nullptr, nullptr, nullptr, nullptr, k_date, true, WHOLE},
    };
    // Left as constructed: no tag and no date is set.
    g_validators none;
    g_http_request r;
    for (const condition_case& c : cases) {
        SCOPED_TRACE(c.description);
        set_request(r, c);
        EXPECT_EQ(g_evaluate_preconditions(r, none), c.expected);
    }
}

// A resource's date must be echoed exactly, with nothing after it.
TEST(HttpPreconditions, ResourceDateIsComparedWhole) {
    g_resource res{};
    strcpy(res.date, "Mon, 07 Feb 2022 15:59:01 GMT");
    // The date is kept in two spellings; the lower-case one is the one comparable with a parsed
    // header.
    strcpy(res.date_lower, "mon, 07 feb 2022 15:59:01 gmt");
    res.size = 2048;
    strcpy(res.tag, "0a1b2c3d");
    char tag[G_ETAG_ROOM];
    ASSERT_NE(g_etag_of_resource(tag, sizeof tag, res, G_ETAG_PLAIN), 0u);
    g_validators v;
    v.etag = tag;
    v.last_modified = res.date_lower;
    // Turns off the tolerance for text after the date. The suffix "; length=42" gives 304 in the
    // file table, where this flag is not set, and PASS here.
    v.b_exact_date = true;
    const condition_case cases[] = {
        {"the stored date", nullptr, nullptr, nullptr, "mon, 07 feb 2022 15:59:01 gmt", nullptr,
         false, N304},
        {"with a parameter", nullptr, nullptr, nullptr, "mon, 07 feb 2022 15:59:01 gmt; length=42",
         nullptr, false, PASS},
        {"prefix only", nullptr, nullptr, nullptr, "mon, 07 feb 2022", nullptr, false, PASS},
        {"its own tag", nullptr, nullptr, tag, nullptr, nullptr, false, N304},
    };
    g_http_request r;
    for (const condition_case& c : cases) {
        SCOPED_TRACE(c.description);
        set_request(r, c);
        EXPECT_EQ(g_evaluate_preconditions(r, v), c.expected);
    }
}

// What changes a file's content changes its tag; each copy has its own.
TEST(HttpEtag, DiffersWithSizeTimeAndCopy) {
    // Uses EXPECT because a fatal assertion returns without a value, which a lambda returning a
    // string cannot do.
    auto tag = [](uint64_t size, timespec t, G_ETAG_VARIANT_E variant) {
        char out[G_ETAG_ROOM];
        EXPECT_NE(g_etag_of_file(out, sizeof out, size, &t, variant), 0u);
        return std::string(out);
    };
    const std::string base = tag(1000, k_mtime, G_ETAG_PLAIN);
    // From here each line changes a single input against base, so a failure names the input that
    // the tag ignores.
    EXPECT_NE(tag(1001, k_mtime, G_ETAG_PLAIN), base);
    EXPECT_NE(tag(1000, {k_mtime.tv_sec + 1, k_mtime.tv_nsec}, G_ETAG_PLAIN), base);
    // One nanosecond is enough, so two writes within the same second still give different tags
    // when the file system records the fraction.
    EXPECT_NE(tag(1000, {k_mtime.tv_sec, k_mtime.tv_nsec + 1}, G_ETAG_PLAIN), base);
    EXPECT_NE(tag(1000, k_mtime, G_ETAG_GZ), base);
    EXPECT_NE(tag(1000, k_mtime, G_ETAG_BR), tag(1000, k_mtime, G_ETAG_GZ));
    EXPECT_NE(tag(1000, k_mtime, G_ETAG_WEBP), base);
    // Lower case only: the parser lower-cases what the client echoes.
    const std::string widest = tag(UINT64_MAX, {INT64_MAX, 999999999}, G_ETAG_WEBP);
    for (char ch : widest)
        EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << widest;
    // Strictly less, because the terminating null needs a byte of G_ETAG_ROOM too.
    EXPECT_LT(widest.size(), G_ETAG_ROOM);
    // Even a size of 1 needs about twenty characters with this time. The builder must answer 0
    // instead of a shortened tag, which could match the wrong version.
    char small[8];
    EXPECT_EQ(g_etag_of_file(small, sizeof small, 1, &k_mtime, G_ETAG_PLAIN), 0u);
}

// A resource's tag follows its bytes (size and content tag), not its file
// time, and each copy has its own.
TEST(HttpEtag, ResourceTagFollowsTheBytesAndTheCopy) {
    g_resource res{};
    strcpy(res.date, "Mon, 07 Feb 2022 15:59:01 GMT");
    res.size = 0x2d;
    strcpy(res.tag, "7ebe7b73");
    auto tag = [](const g_resource& r, G_ETAG_VARIANT_E variant) {
        char out[G_ETAG_ROOM];
        return g_etag_of_resource(out, sizeof out, r, variant) != 0 ? std::string(out)
                                                                    : std::string("<none>");
    };
    // The size 0x2d appears in hex after an "r", then the content tag, then the suffix of the
    // copy; the plain copy has no suffix.
    EXPECT_EQ(tag(res, G_ETAG_PLAIN), "\"r2d-7ebe7b73\"");
    EXPECT_EQ(tag(res, G_ETAG_BR), "\"r2d-7ebe7b73-br\"");
    EXPECT_EQ(tag(res, G_ETAG_GZ), "\"r2d-7ebe7b73-gz\"");

    g_resource other_time = res;
    // Only the date differs, and the tag must stay equal: the same bytes under a new file time
    // remain valid in a client's cache.
    strcpy(other_time.date, "Tue, 08 Feb 2022 15:59:01 GMT");
    EXPECT_EQ(tag(other_time, G_ETAG_PLAIN), tag(res, G_ETAG_PLAIN));
    g_resource other_bytes = res;
    strcpy(other_bytes.tag, "7ebe7b74");
    EXPECT_NE(tag(other_bytes, G_ETAG_PLAIN), tag(res, G_ETAG_PLAIN));
    g_resource other_size = res;
    other_size.size = 0x2e;
    EXPECT_NE(tag(other_size, G_ETAG_PLAIN), tag(res, G_ETAG_PLAIN));

    // No tag rather than one that two versions could share.
    g_resource untagged = res;
    // An empty content tag would leave only the size to tell versions apart.
    untagged.tag[0] = '\0';
    EXPECT_EQ(tag(untagged, G_ETAG_PLAIN), "<none>");
    // This variant is refused for a resource even though its content tag is present.
    EXPECT_EQ(tag(res, G_ETAG_WEBP), "<none>");
    g_resource widest = res;
    widest.size = UINT32_MAX;
    // Sized by the literal, which includes the terminating null: 23 characters and 24 bytes.
    // UINT32_MAX gives the full eight digits, so this is the longest size part.
    char exact[sizeof "\"rffffffff-7ebe7b73-br\""];
    // With 24 bytes the tag just fits and 23 is returned, the length without the null. With 23
    // bytes the null has no place and the result is 0.
    EXPECT_EQ(g_etag_of_resource(exact, sizeof exact, widest, G_ETAG_BR), sizeof exact - 1);
    EXPECT_EQ(g_etag_of_resource(exact, sizeof exact - 1, widest, G_ETAG_BR), 0u);
}

}  // namespace
