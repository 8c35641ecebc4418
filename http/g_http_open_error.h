// The answer to a request whose file could not be opened, decided by the
// open's error number (g_file_reader::error) alone, and the console line
// that tells the operator about the failures worth knowing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "http/g_http_status.h"
#include "http/g_line_limiter.h"

class g_http_request;
class g_http_responce;

struct g_open_answer {
    HTTP_STATUS status;  // 404, 503 or 500
    bool b_report;       // worth a console line
};

// By g_open_error_kind: a name that is not there (or is refused) gets "404
// Not Found", unreported; a shortage (EMFILE, ENFILE, ENOMEM, EAGAIN)
// "503 Service Unavailable"; anything else "500 Internal Server Error".
// Both of the latter are reported.
g_open_answer g_http_open_answer(uint32_t error);

// The console lines of open failures: one per error number and minute.
extern g_line_limiter g_open_error_lines;

// Hands off the error page of g_http_open_answer(error) for `request`,
// whose mapped path is r.path: a 503 carries "Retry-After: 1". Like every
// error page it carries Date and "Cache-Control: no-store", and a HEAD
// gets the header alone. A 404 keeps keep_alive, a 503 and a 500 clear it.
// A reported error first prints, when g_open_error_lines lets its number
// through now, "!! cannot open PATH, answered STATUS (this error is shown
// once a minute)" and the error's "   ^ERROR" line. Returns the bytes
// handed off; 0 when nothing was sent.
size_t g_http_send_open_error(g_http_responce& r, g_http_request& request, uint32_t error);
