// Locked folders from the real binary: who gets which answer on every path
// that reaches a folder, with no, wrong and right credentials; the move to
// HTTPS; a changed password after a reload; the access log's user field;
// the guessing limit.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/server/hashes.h"
#include "tests/tls/test_certificates.h"

namespace {

using e2e::base64;
using e2e::basic;
using e2e::client;
using e2e::http_response;
using e2e::run_command;
using e2e::server_process;
using e2e::temp_folder;

// A hash of `password` of the kind `prefix` ("$2b$", "$6$", "$y$"), at a
// low cost where the kind has one: the tests check answers, not strength.
std::string hash_of(const std::string& password, const char* prefix) {
    // Only "$2b$" gets the explicit cost of 5; every other prefix passes 0. The comparison is of
    // the whole prefix, so the caller must give it with both dollar signs.
    return make_hash(prefix, strcmp(prefix, "$2b$") == 0 ? 5 : 0, password.c_str());
}

// One request on a fresh connection from `from` (a loopback address: the
// guessing limit counts per address); the response, and on `kept` whether
// the connection took a second request after it.
http_response ask(int port, const std::string& target, const std::string& headers,
                  bool b_head = false, bool* kept = nullptr, const char* from = nullptr) {
    // A failed connect or an unreadable response does not fail the test here: a
    // default-constructed response comes back, and the caller's check of the status has to catch
    // it.
    http_response r;
    client c;
    if (!c.connect_to(port, 2000, from)) return r;
    const std::string method = b_head ? "HEAD " : "GET ";
    // `headers` must be empty or whole lines each ending in CR LF, because the blank line that
    // ends the request is appended directly after it.
    c.send_all(method + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
    // The reader has to know about HEAD: such a response may announce a Content-Length although no
    // body follows, and waiting for that body would stall.
    if (!c.read_response(r, b_head)) return http_response{};
    // The probe counts a connection as kept only if /open.txt answers 200 on it, so `kept` makes
    // sense only against a server that serves that file without a password. On the early returns
    // above `*kept` is left as it was, so callers set it to false first.
    if (kept != nullptr) {
        http_response again;
        *kept = c.send_all("HEAD /open.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") &&
                c.read_response(again, true) && again.status == 200;
    }
    return r;
}

// A server with an open folder, a locked one, one below the root, one
// locked to a name the users file lacks, and users of three hash kinds.
class LockedFolders : public ::testing::Test {
protected:
    // Declared before the server and therefore destroyed after it: the folder outlives the object
    // whose process serves from it.
    temp_folder files;
    server_process server;

    void SetUp() override {
        files.write("www/open.txt", "open file\n");
        files.write("www/share/docs/secret.txt", "docs secret\n");
        files.write("www/share/docs/sub/a.txt", "a\n");
        files.write("private/secret.txt", "0123456789private\n");
        files.write("private/sub/b.txt", "b\n");
        files.write("ghost/x.txt", "x\n");
        write_users(hash_of("alice-pw", "$2b$"));
        const std::string f = files.path();
        // The users file must be written before this start. "open" is given as ghost/.., which is
        // the temporary folder itself, so /open/private/secret.txt reaches the locked folder
        // through an open one. "docs" is a relative path and lies below www, which makes it
        // reachable both as /docs/ and as /share/docs/. An entry without a third field has no user
        // list and is open.
        ASSERT_TRUE(server.start(e2e::free_port(), "quiet=1", {},
                                 "root=" + f + "/www\r\nusers=" + f +
                                     "/users.txt\r\nvdir=\r\n{\r\n"
                                     "open|" +
                                     f +
                                     "/ghost/..\r\n"
                                     "private|" +
                                     f +
                                     "/private|alice,bob\r\n"
                                     "docs|share/docs|alice\r\n"
                                     "ghost|" +
                                     f + "/ghost|nobody\r\n}\r\n"));
        ASSERT_TRUE(server.wait_for_output(":: waiting for client connection"));
    }

    // Rewrites the whole file. Bob and carol are hashed again from the same passwords, so only
    // alice's credentials differ between calls; a running server is told of the change by a
    // reload.
    void write_users(const std::string& alice_hash) {
        files.write("users.txt", "# who may read\r\nalice:" + alice_hash +
                                     "\r\nbob:" + hash_of("bob-pw", "$6$") +
                                     "\r\ncarol:" + hash_of("carol-pw", "$y$") + "\n");
    }
};

// Runs each target three times, with no, wrong and right credentials. The wrong ones pair alice
// with bob's password, so both halves exist in the users file but do not belong together.
TEST_F(LockedFolders, EachPathAnswersByTheFolderItLandsIn) {
    const std::string right = basic("alice", "alice-pw");
    const std::string wrong = basic("alice", "bob-pw");
    const std::string carol = basic("carol", "carol-pw");  // a user the folders do not name
    struct row {
        const char* target;
        const char* extra;  // further request header lines
        int none, with_wrong, with_right;
        const char* realm;  // of the 401; "" when the folder is open
    } rows[] = {
        // The open root and an open virtual directory ignore credentials.
        {"/open.txt", "", 200, 200, 200, ""},
        {"/missing.txt", "", 404, 404, 404, ""},
        {"/open/private/secret.txt", "", 401, 401, 200, "private"},
        // A locked virtual directory: nothing tells whether a file exists.
        {"/private/secret.txt", "", 401, 401, 200, "private"},
        {"/private/missing.txt", "", 401, 401, 404, "private"},
        {"/private", "", 401, 401, 302, "private"},
        {"/private/sub", "", 401, 401, 404, "private"},
        {"/private/secret.txt", "Range: bytes=0-9\r\n", 401, 401, 206, "private"},
        {"/private/secret.txt", "Range: bytes=900-\r\n", 401, 401, 416, "private"},
        {"/private/secret.txt", "If-None-Match: *\r\n", 401, 401, 304, "private"},
        // The same folder below the root is locked by the same users.
        {"/docs/secret.txt", "", 401, 401, 200, "docs"},
        {"/share/docs/secret.txt", "", 401, 401, 200, "docs"},
        {"/share/docs/sub/a.txt", "", 401, 401, 200, "docs"},
        {"/share/./docs/../docs/secret.txt", "", 401, 401, 200, "docs"},
        {"/share/%64ocs/secret.txt", "", 401, 401, 200, "docs"},
        {"/share/docs", "", 401, 401, 404, "docs"},
        // A folder whose one user the file lacks opens for no one.
        {"/ghost/x.txt", "", 401, 401, 401, "ghost"},
        // The server's own resources stay open.
        {"/quorvalen/", "", 200, 200, 200, ""},
    };
    int row_number = 0;
    for (const row& r : rows) {
        // Both arrays share the index k: 0 is none, 1 wrong, 2 right. The row with Range bytes=0-9
        // thus expects 401, 401 and then 206.
        const int expected[3] = {r.none, r.with_wrong, r.with_right};
        const std::string creds[3] = {"", wrong, right};
        // Each row's wrong password from an address of its own, so that
        // none reaches the guessing limit.
        const std::string from = "127.0.1." + std::to_string(++row_number);
        for (int k = 0; k < 3; k++) {
            SCOPED_TRACE(std::string(r.target) + " " + r.extra + " credentials " +
                         (k == 0   ? "none"
                          : k == 1 ? "wrong"
                                   : "right"));
            bool kept = false;
            // Credentials and the row's extra lines are each complete header lines or empty, so
            // they can simply be joined.
            http_response a =
                ask(server.port(), r.target, creds[k] + r.extra, false, &kept, from.c_str());
            EXPECT_EQ(expected[k], a.status);
            if (a.status == 401) {
                // The realm is the name of the locked virtual directory even when the request came
                // by another path: /share/docs/secret.txt asks for "docs", and
                // /open/private/secret.txt for "private".
                EXPECT_EQ(std::string("Basic realm=\"") + r.realm + "\", charset=\"UTF-8\"",
                          a.header("www-authenticate"));
                EXPECT_TRUE(kept) << "a 401 keeps the connection";
                // These headers would tell a stranger about the file behind the lock. For
                // bytes=900- the signed-in user gets 416, and a Content-Range on the 401 could
                // give away the size of 18 bytes; an ETag would show that the file exists, a
                // Location that /private is a folder.
                EXPECT_EQ("", a.header("content-range"));
                EXPECT_EQ("", a.header("etag"));
                EXPECT_EQ("", a.header("location"));
            } else {
                // Holds for the errors and redirects too: a 404, 302 or 416 given to a signed-in
                // user must not ask for the password again.
                EXPECT_EQ("", a.header("www-authenticate"));
            }
        }
    }
    // HEAD gets the same header without the page; a user the folder does
    // not name gets 401 with the right password.
    http_response head = ask(server.port(), "/private/secret.txt", "", true);
    EXPECT_EQ(401, head.status);
    EXPECT_EQ("", head.body);
    // The length is that of the page a GET would have received, although HEAD sends none of it.
    EXPECT_NE("0", head.header("content-length"));
    // Carol is in the users file and her password is right, so this 401 can only come from the
    // folder's own list. Bob shows the same between two folders: "private" names him, "docs" does
    // not.
    EXPECT_EQ(401, ask(server.port(), "/private/secret.txt", carol).status);
    EXPECT_EQ(200, ask(server.port(), "/private/secret.txt", basic("bob", "bob-pw")).status);
    EXPECT_EQ(401, ask(server.port(), "/docs/secret.txt", basic("bob", "bob-pw")).status);
    EXPECT_EQ("0123456789private\n", ask(server.port(), "/private/secret.txt", right).body);
    // Both notices concern the configuration: one folder reachable under a second path, and a
    // folder locked to a name without a password entry.
    EXPECT_NE(std::string::npos,
              server.out().find("vdir \"docs\" is also reached as /share/docs/"));
    EXPECT_NE(std::string::npos, server.out().find("user \"nobody\" is not in the users file"));
}

TEST_F(LockedFolders, MalformedCredentialsGet401) {
    // The row with the NUL needs its explicit length: "alice:alice-pw" is 14 characters, the NUL
    // and the x make 16. Built from the bare literal, the string would end at the NUL and hold the
    // right password. The last row is the valid one and must stay last, since the checks below
    // pick it by position.
    const std::string rows[] = {
        "Authorization: Bearer abc\r\n",
        "Authorization: Basic\r\n",
        "Authorization: Basic !!!!\r\n",
        "Authorization: Basic " + base64("no colon") + "\r\n",
        "Authorization: Basic " + base64(":alice-pw") + "\r\n",
        "Authorization: Basic " + base64(std::string("alice:alice-pw\0x", 16)) + "\r\n",
        "Authorization: Basic " + base64("alice:alice-pw\x7f") + "\r\n",
        "Authorization: Basic " + base64("alice:" + std::string(1000, 'a')) + "\r\n",
        // Base64 is case-sensitive: the value is read as sent.
        "authorization: basic " + base64("alice:alice-pw") + "\r\n",
    };
    // Stops before the last of the nine rows, so i runs from 0 to 7. Even if each refusal counted
    // as a failed password, eight stay below the ten that GuessingIsLimitedPerAddress needs for
    // its limit.
    for (size_t i = 0; i + 1 < sizeof rows / sizeof *rows; i++)
        EXPECT_EQ(401, ask(server.port(), "/private/secret.txt", rows[i]).status) << rows[i];
    // Index 8 is the row with lower-case header and scheme names. It is also the proof that the
    // refusals before it were due to the malformed values and not to a server that refuses
    // everyone.
    EXPECT_EQ(200, ask(server.port(), "/private/secret.txt", rows[8]).status)
        << "scheme and header names are case-insensitive";
    EXPECT_TRUE(server.running());
}

TEST_F(LockedFolders, AChangedPasswordStopsWorkingAtTheReload) {
    const std::string old_pw = basic("alice", "alice-pw");
    // This success matters beyond its status: it makes the old password a verified one, so the
    // later 401 shows that a remembered success does not survive the load.
    ASSERT_EQ(200, ask(server.port(), "/private/secret.txt", old_pw).status);
    // The new hash is also of another kind, "$y$" in place of "$2b$", so the reload has to take
    // over more than a changed value.
    write_users(hash_of("new-pw", "$y$"));
    ASSERT_TRUE(server.reload());
    // Without this wait the next request could still be answered under the old configuration.
    ASSERT_TRUE(server.wait_for_count(":: configuration loaded", 1));
    EXPECT_EQ(401, ask(server.port(), "/private/secret.txt", old_pw).status)
        << "the verified table is emptied at the load";
    EXPECT_EQ(200, ask(server.port(), "/private/secret.txt", basic("alice", "new-pw")).status);
}

TEST_F(LockedFolders, GuessingIsLimitedPerAddress) {
    const std::string right = basic("alice", "alice-pw");
    // Has to come before the guesses: it verifies alice's password while the address is still
    // below the limit, and the 200 further down depends on it.
    ASSERT_EQ(200, ask(server.port(), "/private/secret.txt", right).status);
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(401, ask(server.port(), "/private/secret.txt", basic("alice", "guess")).status);
    ASSERT_TRUE(server.wait_for_output("10 failed passwords from 127.0.0.1"));
    // A password not yet verified is refused unchecked; one verified before
    // the guessing still passes.
    EXPECT_EQ(401, ask(server.port(), "/private/secret.txt", basic("bob", "bob-pw")).status);
    EXPECT_EQ(200, ask(server.port(), "/private/secret.txt", right).status);
    // The answers are not checked here; these guesses only give the server five more occasions to
    // write a second message.
    for (int i = 0; i < 5; i++)
        ask(server.port(), "/private/secret.txt", basic("alice", "guess"));
    // The text searched for leaves out the leading number, so a further message with another
    // count, such as 15, would be counted as well.
    EXPECT_EQ(1u, [&] {
        size_t n = 0;
        const std::string out = server.out();
        for (size_t at = out.find("failed passwords from 127.0.0.1"); at != std::string::npos;
             at = out.find("failed passwords from 127.0.0.1", at + 1))
            n++;
        return n;
    }()) << "one line per address and minute";
}

TEST(LockedRoot, TheRootLocksAllButTheServersOwnFiles) {
    temp_folder files;
    files.write("www/index.html", "<p>home</p>\n");
    files.write("www/pub/a.txt", "a\n");
    files.write("users.txt", "alice:" + hash_of("pw", "$2b$") + "\n");
    server_process server;
    // "pub" lies inside the locked root but has no user list of its own, so it tests that the
    // root's lock does not spread to a virtual directory. root_users=* lets in alice without
    // naming her.
    ASSERT_TRUE(server.start(e2e::free_port(), "quiet=1", {},
                             "root=" + files.path() + "/www\r\nusers=" + files.path() +
                                 "/users.txt\r\nroot_users=*\r\nvdir=\r\n{\r\npub|pub\r\n}\r\n"));
    ASSERT_TRUE(server.wait_for_output(":: waiting for client connection"));
    const std::string right = basic("alice", "pw");
    EXPECT_EQ(401, ask(server.port(), "/", "").status);
    // 401 and not 404: without a password the root does not tell which files exist.
    EXPECT_EQ(401, ask(server.port(), "/missing", "").status);
    EXPECT_EQ(200, ask(server.port(), "/", right).status);
    EXPECT_EQ(200, ask(server.port(), "/pub/a.txt", "").status) << "an open vdir stays open";
    EXPECT_EQ(200, ask(server.port(), "/favicon.ico", "").status) << "the built-in icon";
    EXPECT_EQ(200, ask(server.port(), "/quorvalen/", "").status);
    // The root has no virtual directory name to serve as realm, so the challenge carries a fixed
    // one.
    http_response r = ask(server.port(), "/", "");
    EXPECT_EQ("Basic realm=\"quorvalen\", charset=\"UTF-8\"", r.header("www-authenticate"));
    // This server has passwords but no certificate. LockedTls checks the opposite: with a
    // certificate the warning is absent.
    EXPECT_NE(std::string::npos, server.out().find("passwords travel in the clear"));
}

TEST(LockedAccessLog, TheUserFieldNamesWhoSignedIn) {
    temp_folder files;
    files.write("www/a.txt", "a\n");
    // The quote in the name is deliberate: it would end a quoted log field early, so it shows
    // whether the user field is escaped.
    files.write("users.txt", "al\"ice:" + hash_of("pw", "$2b$") + "\n");
    server_process server;
    const std::string log = files.path() + "/access.log";
    ASSERT_TRUE(server.start(e2e::free_port(), "quiet=1", {},
                             "root=" + files.path() + "/www\r\nusers=" + files.path() +
                                 "/users.txt\r\nroot_users=*\r\naccess_log=" + log + "\r\n"));
    ASSERT_TRUE(server.wait_for_output(":: waiting for client connection"));
    ASSERT_EQ(200, ask(server.port(), "/a.txt", basic("al\"ice", "pw")).status);
    ASSERT_EQ(401, ask(server.port(), "/a.txt", basic("al\"ice", "nope")).status);
    // Stopping comes before reading: once the process has ended, both connections have ended too
    // and their lines are in the file.
    ASSERT_EQ(0, server.stop(SIGTERM));
    // Each line is written when its connection ends: in either order.
    std::ifstream in(log);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    // The closing quote of the request line is part of the search, so 200 is matched as the status
    // and not as a number elsewhere. The other line is then found by comparing addresses, not
    // contents.
    const std::string& signed_in = first.find("\" 200 ") != std::string::npos ? first : second;
    const std::string& refused = &signed_in == &first ? second : first;
    // In the file the name reads al\"ice, with one backslash before the quote.
    EXPECT_NE(std::string::npos, signed_in.find("127.0.0.1 - al\\\"ice [")) << signed_in;
    // The refused request did send a name, yet the field is a dash: only a name whose password was
    // accepted is logged.
    EXPECT_NE(std::string::npos, refused.find("127.0.0.1 - - [")) << refused;
    EXPECT_NE(std::string::npos, refused.find("\" 401 ")) << refused;
    // Neither the credentials header may reach the access log nor a password hash the server's
    // output.
    EXPECT_EQ(std::string::npos, (first + second).find("Authorization"));
    EXPECT_EQ(std::string::npos, server.out().find("$2b$"));
}

// One port takes both plain HTTP and HTTPS here, which is why the redirect goes to the same port
// number the request came in on.
TEST(LockedTls, PlainRequestsGoToHttpsBeforeAnyPasswordIsAsked) {
    temp_folder files;
    ASSERT_TRUE(make_certificate(files.path(), "cert", "ec", "DNS:localhost"));
    files.write("www/open.txt", "open\n");
    files.write("private/secret.txt", "secret\n");
    files.write("users.txt", "alice:" + hash_of("pw", "$2b$") + "\n");
    const std::string f = files.path();
    server_process server;
    ASSERT_TRUE(server.start(e2e::free_port(), "quiet=1", {},
                             "root=" + f + "/www\r\nusers=" + f + "/users.txt\r\ntls_cer=" + f +
                                 "/cert.crt\r\ntls_key=" + f + "/cert.key\r\nvdir=\r\n{\r\n" +
                                 "private|" + f + "/private|alice\r\n}\r\n"));
    ASSERT_TRUE(server.wait_for_output(":: waiting for client connection"));
    const int port = server.port();
    const std::string p = std::to_string(port);

    // The certificate is made for localhost alone. That host is redirected whether or not
    // credentials came along; other.test gets 403 and no Location. The % stands for the port,
    // which is known only at run time.
    struct row {
        const char* host;
        const char* creds;
        int status;
        const char* location;
    } rows[] = {
        {"localhost", "", 302, "https://localhost:%/private/secret.txt?x=1"},
        {"localhost", "alice:pw", 302, "https://localhost:%/private/secret.txt?x=1"},
        {"other.test", "alice:pw", 403, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.host) + " " + r.creds);
        client c;
        ASSERT_TRUE(c.connect_to(port));
        std::string creds =
            r.creds[0] != '\0' ? "Authorization: Basic " + base64(r.creds) + "\r\n" : "";
        // The Host header carries the port as a browser would send it, and the query has to
        // survive into the redirect.
        c.send_all("GET /private/secret.txt?x=1 HTTP/1.1\r\nHost: " + std::string(r.host) + ":" +
                   p + "\r\n" + creds + "\r\n");
        http_response a;
        ASSERT_TRUE(c.read_response(a));
        EXPECT_EQ(r.status, a.status);
        std::string location = r.location;
        if (location.find('%') != std::string::npos) location.replace(location.find('%'), 1, p);
        EXPECT_EQ(location, a.header("location"));
        // A challenge on plain HTTP would make the client send its password unencrypted, so not
        // even the 403 may carry one.
        EXPECT_EQ("", a.header("www-authenticate"));
        if (r.status == 403) {
            EXPECT_NE(std::string::npos, a.body.find("https://"));
        }
    }
    EXPECT_EQ(200, ask(port, "/open.txt", "").status) << "open folders stay on plain HTTP";

    // Over HTTPS the folder asks, and takes the right password.
    const std::string curl = "curl -sk -o /dev/null -w '%{http_code}' --resolve localhost:" + p +
                             ":127.0.0.1 https://localhost:" + p + "/private/secret.txt";
    // The body is discarded and only the status code printed, so the command's whole output can be
    // compared. -k accepts the test's own certificate.
    EXPECT_EQ("401", run_command(curl));
    EXPECT_EQ("401", run_command(curl + " -u alice:wrong"));
    EXPECT_EQ("200", run_command(curl + " -u alice:pw"));
    EXPECT_EQ(std::string::npos, server.out().find("passwords travel in the clear"));
}

}  // namespace
