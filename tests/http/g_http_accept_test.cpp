#include <gtest/gtest.h>

#include "http/g_http_accept.h"

namespace {

struct accept_case {
    const char* value;  // lower-cased, as the parser hands it over
    bool br, gzip, gzip_first;
};

// RFC 9110, 12.5.3: weights, "*", identity, blanks; the old substring
// match took "gzip;q=0" and "xbrx" as accepting.
const accept_case k_accept_cases[] = {
    {nullptr, false, false, false},
    {"", false, false, false},
    {"gzip", false, true, true},
    {"br", true, false, false},
    {"gzip, deflate, br, zstd", true, true, false},
    {"gzip;q=0", false, false, false},
    {"gzip; q=0, br", true, false, false},
    {"gzip;q=0.000", false, false, false},
    {"gzip;q=0.001", false, true, true},
    {"br;q=0.5, gzip", true, true, true},
    {"br;q=1.0, gzip;q=0.999", true, true, false},
    {"br;q=0.8,gzip;q=0.8", true, true, false},  // a tie goes to br
    {"  gzip \t;\tq=0.5 ,, br;q=0.4  ", true, true, true},
    {"x-gzip", false, true, true},
    {"*", true, true, false},
    {"*;q=0", false, false, false},
    {"*;q=0, gzip", false, true, true},
    {"br;q=0, *", false, true, true},
    {"identity", false, false, false},
    {"identity;q=0", false, false, false},
    {"identity;q=0, gzip;q=0.1", false, true, true},
    // A client that rates the plain bytes above a coding gets them.
    {"gzip;q=0.5, identity", false, false, false},
    {"gzip;q=0.5, *", true, false, false},  // br comes under "*", at 1
    {"gzip, identity;q=0.5", false, true, true},
    // Not valid syntax: the member is skipped, the rest still counts.
    {"gzip;q=2, br", true, false, false},
    {"gzip;q=1.5", false, false, false},
    {"gzip;q=0.5000", false, false, false},
    {"gzip;level=9", false, false, false},
    {"gzip;q", false, false, false},
    {"xbrx, gzipped", false, false, false},
    {"deflate, compress", false, false, false},
    // The later of two members for one coding holds.
    {"gzip, gzip;q=0", false, false, false},
};

TEST(HttpAccept, ReadsAcceptEncodingByItsWeights) {
    for (const accept_case& c : k_accept_cases) {
        SCOPED_TRACE(c.value == nullptr ? "(none)" : c.value);
        g_accept_codings a = g_parse_accept_encoding(c.value);
        EXPECT_EQ(a.b_br != 0, c.br);
        EXPECT_EQ(a.b_gzip != 0, c.gzip);
        EXPECT_EQ(a.b_gzip_first != 0, c.gzip_first);
    }
}

}  // namespace
