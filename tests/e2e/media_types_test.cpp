// The Content-Type the real server sends for the files people keep in site
// and media folders, with the types of a configuration's own block, loaded
// at the start and again at a reload.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/e2e/e2e_support.h"

using namespace e2e;

namespace {

struct type_row {
    const char* path;
    const char* content_type;
};

void check_types(int port, const type_row* rows, size_t n) {
    for (size_t i = 0; i < n; i++) {
        SCOPED_TRACE(rows[i].path);
        http_response r = fetch(port, rows[i].path);
        EXPECT_EQ(r.status, 200) << r.head;
        EXPECT_EQ(r.header("content-type"), rows[i].content_type) << r.head;
    }
}

TEST(MediaTypes, TheServerNamesEachTypeAndTheTypesBlockAddsAndOverrides) {
    temp_folder www;
    const char* const names[] = {"m.mjs", "a.wasm", "t.opus", "t.flac", "s.vtt",
                                 "s.srt", "r.md",   "d.csv",  "p.m3u8", "w.webmanifest",
                                 "t.mka", "i.jxl",  "v.ts",   "x.dsf"};
    for (const char* name : names)
        www.write(name, "WEBVTT\n");
    www.write("latin1.txt",
              "Gr\xFC\xDF"
              "e\n");
    www.write("utf8.txt",
              "Gr\xC3\xBC\xC3\x9F"
              "e\n");

    server_process server;
    const int port = free_port();
    const std::string own_types =
        "types=\r\n{\r\n\tdsf|audio/dsf\r\n\tts|text/plain\r\n\tbad row\r\n}\r\n";
    ASSERT_TRUE(server.start(port, "root=" + www.path(), {}, own_types));
    ASSERT_TRUE(server.wait_for_output("waiting for client connection"));
    EXPECT_NE(server.out().find("quorvalen.ini:5: \"bad row\" is not a type (ext|media/type): "
                                "ignored"),
              std::string::npos)
        << server.out();

    const type_row at_start[] = {
        {"/m.mjs", "text/javascript; charset=utf-8"},
        {"/a.wasm", "application/wasm"},
        {"/t.opus", "audio/ogg"},
        {"/t.flac", "audio/flac"},
        {"/s.vtt", "text/vtt; charset=utf-8"},
        {"/s.srt", "application/x-subrip"},
        {"/r.md", "text/markdown; charset=utf-8"},
        {"/d.csv", "text/csv; charset=utf-8"},
        {"/p.m3u8", "application/vnd.apple.mpegurl"},
        {"/w.webmanifest", "application/manifest+json; charset=utf-8"},
        {"/t.mka", "audio/x-matroska"},
        {"/i.jxl", "image/jxl"},
        {"/v.ts", "text/plain; charset=utf-8"},  // overridden
        {"/x.dsf", "audio/dsf"},                 // added
        {"/latin1.txt", "text/plain"},
        {"/utf8.txt", "text/plain; charset=utf-8"},
        {"/utf8.txt?download", "application/octet-stream"},
    };
    check_types(port, at_start, sizeof at_start / sizeof *at_start);

    // A reload builds the table from the file as it is then.
    ASSERT_TRUE(server.replace_config("types=\r\n{\r\n\tdsf|audio/x-dsf\r\n}\r\n"));
    ASSERT_TRUE(server.reload());
    ASSERT_TRUE(server.wait_for_output(":: configuration loaded from"));
    const type_row after_reload[] = {
        {"/v.ts", "video/mp2t"},
        {"/x.dsf", "audio/x-dsf"},
    };
    check_types(port, after_reload, sizeof after_reload / sizeof *after_reload);
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

}  // namespace
