/*
 * Checks what a client and the console get when a file cannot be opened. The first test pins the
 * table from error number to status and report flag; the fixture OpenErrorPage then sends whole
 * answers, first by handing error numbers to g_http_send_open_error and then by provoking real
 * failures under send_file. Its tests share one path: parse_and_map prepares the request and the
 * path, the answer is taken from writer, and the console text is compared with line_of.
 * g_open_error_lines carries the once-a-minute state between answers, so it has to be cleared
 * wherever a line is expected again.
 */
#include "http/g_http_open_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "content/g_file_path.h"
#include "content/g_res.h"
#include "http/g_http_map.h"
#include "http/g_http_request.h"
#include "http/g_http_responce.h"
#include "platform/g_file.h"
#include "tests/http/fake_write_thread.h"
#include "tests/http/response_text.h"
#include "tests/http/served_root.h"
#include "tests/platform/console_capture.h"
#include "tests/platform/fd_limit.h"
#include "tests/platform/file_lease.h"
#include "tests/platform/temp_dir.h"

namespace {

TEST(HttpOpenAnswer, EveryErrorNumber) {
    struct row {
        const char* name;
        uint32_t error;
        HTTP_STATUS status;
        bool b_report;
    };
    // The rows form three groups: names that cannot be served give a silent 404, passing shortages
    // give 503, and what is left gives 500. The last two rows pin that zero and an unknown number
    // also end in the 500 group.
    const row rows[] = {
        {"ENOENT", ENOENT, HTTP_STATUS_404, false},
        {"ENOTDIR", ENOTDIR, HTTP_STATUS_404, false},
        {"EACCES", EACCES, HTTP_STATUS_404, false},
        {"EPERM", EPERM, HTTP_STATUS_404, false},
        {"ELOOP", ELOOP, HTTP_STATUS_404, false},
        {"ENAMETOOLONG", ENAMETOOLONG, HTTP_STATUS_404, false},
        {"EISDIR", EISDIR, HTTP_STATUS_404, false},
        {"EMFILE", EMFILE, HTTP_STATUS_503, true},
        {"ENFILE", ENFILE, HTTP_STATUS_503, true},
        {"ENOMEM", ENOMEM, HTTP_STATUS_503, true},
        {"EAGAIN", EAGAIN, HTTP_STATUS_503, true},
        {"EIO", EIO, HTTP_STATUS_500, true},
        {"EINVAL", EINVAL, HTTP_STATUS_500, true},
        {"EOVERFLOW", EOVERFLOW, HTTP_STATUS_500, true},
        {"EFBIG", EFBIG, HTTP_STATUS_500, true},
        {"ESTALE", ESTALE, HTTP_STATUS_500, true},
        {"EINTR", EINTR, HTTP_STATUS_500, true},
        // The reader turns these into EACCES; seen raw, they are faults.
        {"ENXIO", ENXIO, HTTP_STATUS_500, true},
        {"EOPNOTSUPP", EOPNOTSUPP, HTTP_STATUS_500, true},
        {"no error", 0, HTTP_STATUS_500, true},
        {"a number no host has", 100000, HTTP_STATUS_500, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const g_open_answer a = g_http_open_answer(r.error);
        // Comparing the status texts instead of the enum values makes a failure readable. The
        // std::string on one side forces a comparison of content; two char pointers would be
        // compared by address.
        EXPECT_EQ(HTTP_STATUS_ARR[r.status], std::string(HTTP_STATUS_ARR[a.status]));
        EXPECT_EQ(r.b_report, a.b_report);
    }
}

// The expected body is built from the server's own two page halves, so a change of their wording
// does not break the tests; only the message between them is checked here.
std::string html_page(const std::string& message) {
    return std::string(g_http_responce::about_html_a, g_http_responce::about_html_length_a) +
           message +
           std::string(g_http_responce::about_html_b, g_http_responce::about_html_length_b);
}

// The console report of `error` for the file `path`, answered `status`.
std::string line_of(const std::string& path, const char* status, int error) {
    // Must match the console byte for byte, blank line at the end included. With EMFILE on Linux
    // the second line reads "   ^ERROR: 24, Too many open files".
    return "!! cannot open " + path + ", answered " + status +
           " (this error is shown once a minute)\n   ^ERROR: " + std::to_string(error) + ", " +
           strerror(error) + "\n\n";
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search goes on one byte after each hit, so overlapping matches count as well: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class OpenErrorPage : public served_root {
protected:
    void SetUp() override {
        served_root::SetUp();
        // A failed ASSERT leaves only the function it stands in, so without this check the set-up
        // would go on with a root that was not made.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(root.write_file("small.txt", "small"));
        // The state is global to the process: an EMFILE reported by an earlier test within the
        // minute would silence the line expected here.
        g_open_error_lines.clear();
    }
    void TearDown() override {
        g_open_error_lines.clear();
        served_root::TearDown();
    }

    static std::string request(const std::string& address, const char* method = "GET") {
        return std::string(method) + " " + address +
               " HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n\r\n";
    }
    // Leaves responce.path and rt.request ready for an answer. The ASSERTs end only this helper,
    // so a caller carries on after a failure; the streamed text tells which request it was.
    void parse_and_map(const std::string& text) {
        ASSERT_TRUE(rt.parse(text)) << text;
        ASSERT_EQ(0, g_http_map_path(responce.path, rt.request, true)) << text;
    }
};

// Each answer is a whole error page of the server: Date and no-store like
// every other, Retry-After only on the 503, the connection closed after
// anything but a 404, and a console report for anything but a 404.
TEST_F(OpenErrorPage, StatusHeaderConnectionAndLine) {
    struct row {
        const char* description;
        uint32_t error;
        const char* method;
        const char* status;
        const char* retry_after;  // "<absent>" for none
        bool keep_alive;
        bool b_line;
    };
    const row rows[] = {
        {"not there", ENOENT, "GET", "404 Not Found", "<absent>", true, false},
        {"refused", EACCES, "GET", "404 Not Found", "<absent>", true, false},
        {"no descriptor left", EMFILE, "GET", "503 Service Unavailable", "1", false, true},
        {"no descriptor left, HEAD", EMFILE, "HEAD", "503 Service Unavailable", "1", false, true},
        {"no descriptor left on the host", ENFILE, "GET", "503 Service Unavailable", "1", false,
         true},
        {"no memory", ENOMEM, "GET", "503 Service Unavailable", "1", false, true},
        {"a disk error", EIO, "GET", "500 Internal Server Error", "<absent>", false, true},
        {"a disk error, HEAD", EIO, "HEAD", "500 Internal Server Error", "<absent>", false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        // EMFILE and EIO stand in two rows each, for GET and HEAD, and both rows expect a line.
        // Without clearing, the second one would fall within the minute and print nothing.
        g_open_error_lines.clear();
        parse_and_map(request("/small.txt", r.method));
        console_capture console;
        const size_t handed = g_http_send_open_error(responce, rt.request, r.error);
        const std::string out = writer.take();
        // The returned size has to cover exactly what reached the writer, for HEAD the header
        // alone.
        EXPECT_EQ(out.size(), handed);

        const response resp = parse_response(out);
        ASSERT_TRUE(resp.b_ok) << out;
        EXPECT_EQ(r.status, resp.status);
        EXPECT_EQ(r.retry_after, resp.get("Retry-After"));
        EXPECT_EQ(r.keep_alive ? "keep-alive" : "close", resp.get("Connection"));
        // The flag in the request must agree with the Connection header just sent, or the client
        // would be told one thing and the connection do another.
        EXPECT_EQ(r.keep_alive, rt.request.keep_alive != 0);
        EXPECT_EQ("no-store", resp.get("Cache-Control"));
        EXPECT_NE("<absent>", resp.get("Date"));
        EXPECT_EQ("<absent>", resp.get("Last-Modified"));
        EXPECT_EQ("text/html", resp.get("Content-Type"));
        const std::string page = html_page(resp.status);
        // For HEAD the length is still that of the page GET would send, although the body checked
        // below is empty.
        EXPECT_EQ(std::to_string(page.size()), resp.get("Content-Length"));
        EXPECT_EQ(strcmp(r.method, "HEAD") == 0 ? "" : page, resp.body);

        const std::string line = line_of(root.at("small.txt"), r.status, (int) r.error);
        EXPECT_EQ(r.b_line ? line : "", console.out_text());
    }
}

// Once per error number and minute: a storm of one error prints one line,
// another error its own.
TEST_F(OpenErrorPage, OneLinePerErrorNumberAMinute) {
    // One capture spans all the answers and nothing is cleared between them. Eight errors go in
    // and three lines come out: EMFILE and EIO repeat, and ENOENT is not reported.
    console_capture console;
    for (uint32_t error : {EMFILE, EMFILE, ENOENT, EIO, EMFILE, ENFILE, EIO, ENOENT}) {
        parse_and_map(request("/small.txt"));
        g_http_send_open_error(responce, rt.request, error);
        writer.take();
    }
    const std::string out = console.out_text();
    const std::string path = root.at("small.txt");
    // EMFILE and ENFILE share the status 503 but get a line each, so the limit goes by error
    // number and not by status.
    EXPECT_EQ(1u, occurrences(out, line_of(path, "503 Service Unavailable", EMFILE))) << out;
    EXPECT_EQ(1u, occurrences(out, line_of(path, "503 Service Unavailable", ENFILE))) << out;
    EXPECT_EQ(1u, occurrences(out, line_of(path, "500 Internal Server Error", EIO))) << out;
    // The total catches a line the exact searches above would miss, such as one for ENOENT.
    EXPECT_EQ(3u, occurrences(out, "!! cannot open ")) << out;
}

// The real open failures through send_file, the favicon's fallback among them.
TEST_F(OpenErrorPage, ThroughSendFile) {
    enum cause { NONE, NO_DESCRIPTOR, LEASE, FIFO };
    struct row {
        const char* description;
        cause why;
        const char* address;
        const char* status;
        const char* content_type;
        const char* line;  // the path the console names after the root, or null
        int error;
    };
    const row rows[] = {
        {"no descriptor left", NO_DESCRIPTOR, "/small.txt", "503 Service Unavailable", "text/html",
         "/small.txt", EMFILE},
        {"no descriptor left for a missing icon", NO_DESCRIPTOR, "/favicon.ico",
         "503 Service Unavailable", "text/html", "/favicon.ico", EMFILE},
        {"a missing icon is the server's own", NONE, "/favicon.ico", "200 OK", "image/x-icon",
         nullptr, 0},
        {"a file held by a lease", LEASE, "/small.txt", "503 Service Unavailable", "text/html",
         "/small.txt", EAGAIN},
        {"a FIFO is not there", FIFO, "/pipe.txt", "404 Not Found", "text/html", nullptr, 0},
        {"control bytes of a name are not printed", NO_DESCRIPTOR, "/a%0A%0D%7Fb.txt",
         "503 Service Unavailable", "text/html", "/a???b.txt", EMFILE},
    };
    ASSERT_EQ(0, mkfifo(root.at("pipe.txt").c_str(), 0644));
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        g_open_error_lines.clear();
        parse_and_map(request(r.address));
        console_capture console;
        std::unique_ptr<file_lease> lease;
        if (r.why == LEASE) {
            // On Linux a non-blocking open of a file under a conflicting lease fails with
            // EWOULDBLOCK, the same number as EAGAIN. Where no lease can be had, GTEST_SKIP leaves
            // the whole test, later rows included.
            lease.reset(new file_lease(root.at("small.txt")));
            if (!lease->ok()) GTEST_SKIP() << "the file system takes no leases";
        }
        bool b_sent = true;
        bool b_limited = true;
        {
            // The inner block destroys the limit right after send_file, so that the parsing and
            // the checks below run without it. b_limited carries the result of ok() out, as the
            // object is gone by the time it is asserted.
            std::unique_ptr<descriptor_limit> none;
            if (r.why == NO_DESCRIPTOR) {
                none.reset(new descriptor_limit(0));
                b_limited = none->ok();
            }
            b_sent = responce.send_file(rt.request);
        }
        lease.reset();
        ASSERT_TRUE(b_limited);
        const response resp = parse_response(writer.take());
        ASSERT_TRUE(resp.b_ok);
        EXPECT_EQ(r.status, resp.status);
        EXPECT_EQ(r.content_type, resp.get("Content-Type"));
        // send_file reports true just for the row it could serve, the built-in icon; an error page
        // that was sent in full still counts as false.
        EXPECT_EQ(r.why == NONE, b_sent);
        const std::string expected =
            r.line == nullptr ? "" : line_of(root.path + r.line, r.status, r.error);
        EXPECT_EQ(expected, console.out_text());
    }
}

}  // namespace
