// Accept-Encoding (RFC 9110, 12.5.3): which of the codings this server can
// send a client takes, and which it rates higher.
#pragma once

#include <cstdint>

struct g_accept_codings {
    uint8_t b_br;          // br has a weight above 0
    uint8_t b_gzip;        // gzip (or x-gzip) has a weight above 0
    uint8_t b_gzip_first;  // gzip is rated strictly above br
};

// Reads an Accept-Encoding value, already lower-cased: a list of codings,
// each with an optional ";q=" weight, "*" standing for every coding not
// named. A coding is taken when its weight is above 0 and not below that
// of identity, when the client names identity (or "*") with a weight: a
// client that rates the plain bytes higher gets them. Members that are not
// valid syntax are skipped; null or an empty value takes no coding, which
// is what clients that send no Accept-Encoding get too.
g_accept_codings g_parse_accept_encoding(const char* value);
