/*
 * Checks how g_http_map_path treats a request whose address names a virtual directory without its
 * closing slash, and that its other results leave the request's address as it was. request_text
 * lays out the bytes as they stand after parsing, the fixture HttpMap fills the static
 * g_file_path::vdir, and each row gets a fresh path, buffer and request. The redirect is made in
 * place, so the tests look at the returned code, at the pointers and lengths in the request, and
 * at the marked bytes behind the line end.
 */
#include "http/g_http_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "content/g_file_path.h"
#include "http/g_http_request.h"

namespace {

// A request as the parser leaves it in the receive buffer: the address, the
// NUL written over '?', the query and its NUL, then the line end that
// follows the target. Bytes behind the line end are marked so that a write
// past it shows.
class request_text {
public:
    std::vector<char> raw;
    g_http_request request;
    size_t line_end;  // index of the one byte a redirect may overwrite

    request_text(const std::string& address, const char* query) {
        size_t qlen = query != nullptr ? strlen(query) : 0;
        // For "/media" and "a=1" this makes 6 + 1 + 4 + 8 = 19 bytes: a NUL at 6, the query at 7
        // to 9, its NUL at 10, line_end at 11 and seven marks at 12 to 18.
        raw.assign(address.size() + 1 + (query != nullptr ? qlen + 1 : 0) + 8, '#');
        memcpy(raw.data(), address.data(), address.size());
        raw[address.size()] = '\0';
        request.reset();
        request.address = raw.data();
        request.address_length = address.size();
        line_end = address.size() + 1;
        if (query != nullptr) {
            char* q = raw.data() + address.size() + 1;
            memcpy(q, query, qlen + 1);
            request.query = q;
            request.query_length = qlen;
            line_end += qlen + 1;
        }
        raw[line_end] = '\n';
    }
    // request holds pointers into raw, so a copy would still point into the vector of the object
    // it was copied from.
    request_text(const request_text&) = delete;
    request_text& operator=(const request_text&) = delete;

    bool untouched_behind_line_end() const {
        for (size_t i = line_end + 1; i < raw.size(); ++i) {
            if (raw[i] != '#') {
                return false;
            }
        }
        return true;
    }
};

class HttpMap : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, g_file_path::vdir.set_root("/srv/www"));
        ASSERT_EQ(0, g_file_path::vdir.set("media|/vol/media\nshare|pub/share\n"));
    }
    // vdir is static and outlives the test, so the root is emptied by hand for whatever test runs
    // next.
    void TearDown() override {
        g_file_path::vdir.close();
        g_file_path::vdir.root_length = 0;
        g_file_path::vdir.root[0] = '\0';
    }
};

TEST_F(HttpMap, VirtualDirectoryWithoutSlashExtendsTheAddress) {
    struct row {
        const char* description;
        const char* address;
        const char* query;
        const char* extended;
        const char* query_after;
    };
    const row rows[] = {
        {"no query", "/media", nullptr, "/media/", nullptr},
        {"with query", "/media", "a=1", "/media/?a=1", "a=1"},
        {"empty query", "/media", "", "/media/?", ""},
        {"relative entry", "/share", nullptr, "/share/", nullptr},
        {"encoded name, raw address kept", "/med%69a", "x", "/med%69a/?x", "x"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        std::vector<char> mem(256);
        g_file_path p;
        p.assign_address_buffer(mem.data(), mem.size());
        request_text rt(r.address, r.query);

        EXPECT_EQ(G_FILE_PATH_NEEDS_SLASH, g_http_map_path(p, rt.request, true));
        EXPECT_EQ(strlen(r.address) + 1, rt.request.address_length);
        // The address and the query now read as one text.
        EXPECT_STREQ(r.extended, rt.request.address);
        if (r.query_after != nullptr) {
            ASSERT_NE(nullptr, rt.request.query);
            // In "/media/?a=1" the slash takes byte 6 and '?' byte 7, so the query moves from 7 to
            // 8 and its NUL lands on 11, the line end.
            EXPECT_EQ(rt.request.address + rt.request.address_length + 1, rt.request.query);
            EXPECT_STREQ(r.query_after, rt.request.query);
            EXPECT_EQ(strlen(r.query_after), rt.request.query_length);
        } else {
            EXPECT_EQ(nullptr, rt.request.query);
        }
        EXPECT_TRUE(rt.untouched_behind_line_end());
    }
}

TEST_F(HttpMap, OtherOutcomesLeaveTheRequestAlone) {
    struct row {
        const char* description;
        // A std::string because one row has a NUL inside: its explicit length of 8 keeps the "x"
        // that a plain literal would lose.
        std::string address;
        int rc;
    };
    const row rows[] = {
        {"mapped below the root", "/a/b", 0},
        {"mapped below a virtual directory", "/media/x", 0},
        {"a raw NUL after the name is no directory", std::string("/media\0x", 8), 0},
        {"refused", "abc", -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.description);
        std::vector<char> mem(256);
        g_file_path p;
        p.assign_address_buffer(mem.data(), mem.size());
        request_text rt(r.address, "q");

        EXPECT_EQ(r.rc, g_http_map_path(p, rt.request, true));
        EXPECT_EQ(r.address.size(), rt.request.address_length);
        EXPECT_EQ(0, memcmp(rt.raw.data(), r.address.data(), r.address.size()));
        // A redirect would have written the slash over this NUL.
        EXPECT_EQ('\0', rt.raw[r.address.size()]);
        EXPECT_TRUE(rt.untouched_behind_line_end());
    }
}

}  // namespace
