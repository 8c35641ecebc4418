// The door of the locked folders: a request mapped into one is answered
// only for a user the folder names, with a password checked against the
// users file, and never over plain HTTP while a certificate could carry it.
//
// The verdict is taken from the mapped folder before the file system is
// looked at, so a locked path answers the same whether or not its file
// exists. Everything that reads the tables happens inside the mapping
// section; the slow hash runs outside it, on copies, so that a reload
// never waits for a verification.
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <sys/socket.h>

#include "content/g_res.h"
#include "engine/g_auth.h"
#include "engine/g_so_task.h"
#include "http/g_auth_basic.h"
#include "platform/g_console.h"
#include "platform/g_time.h"

namespace {

// The peer of the connection, for the guessing limit.
g_auth_addr peer_of(int so, char* text, size_t room) {
    sockaddr_storage sa;
    socklen_t length = sizeof sa;
    memset(&sa, 0, sizeof sa);
    text[0] = '\0';
    if (getpeername(so, (sockaddr*) &sa, &length) != 0) sa.ss_family = AF_UNSPEC;
    g_auth_addr addr = g_auth_addr_of((const sockaddr*) &sa);
    // An IPv4 peer of the dual-stack socket reads as IPv4.
    static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (memcmp(addr.bytes, mapped, sizeof mapped) == 0)
        inet_ntop(AF_INET, addr.bytes + 12, text, (socklen_t) room);
    else
        inet_ntop(AF_INET6, addr.bytes, text, (socklen_t) room);
    return addr;
}

}  // namespace

bool G_SO_TASK::refuse_locked(HTTP_STATUS status) {
    // Browsers ask every site for its icon: the server's own stands in for
    // a locked root's, whether or not the root holds one.
    if (status == HTTP_STATUS_401 && strcmp(request.address, "/favicon.ico") == 0 &&
        (request.method == HTTP_METHOD_GET || request.method == HTTP_METHOD_HEAD)) {
        responce.send_resource(request, g_res::quorvalen_ico);
        return false;
    }
    responce.send_locked(request, status, realm, realm_length);
    return false;
}

bool G_SO_TASK::admit(char* data, int mapped) {
    const bool b_own = strncmp(request.address, g_http_responce::reserved_prefix,
                               g_http_responce::reserved_prefix_length) == 0;
    const g_file_path& path = responce.path;
    const g_lock_rule* rule = nullptr;
    if (mapped >= 0 && !b_own) {
        // /name without its '/' is the folder itself.
        const bool b_folder = mapped == G_FILE_PATH_NEEDS_SLASH;
        rule = g_file_path::locks.rule_of(path.entry, g_file_path::vdir, b_folder ? "/" : path.url,
                                          b_folder ? 1 : (size_t) path.url_length);
    }
    if (rule == nullptr || !rule->b_locked()) {
        responce.leave_mapping();
        return true;
    }

    responce.b_private = 1;
    realm_length = rule->realm_length < sizeof realm ? rule->realm_length : sizeof realm - 1;
    memcpy(realm, rule->realm, realm_length);
    realm[realm_length] = '\0';

    if (!responce.b_https && g_tls_t::cert_valid.load()) {
        // The password would cross the network in the clear: the client is
        // sent to HTTPS first, and credentials it sent anyway are not looked
        // at.
        responce.leave_mapping();
        if (https_location(data)) {
            responce.send_302_found(request, data);
            return false;
        }
        return refuse_locked(HTTP_STATUS_403);
    }

    if (request.authorization == nullptr || request.authorization_length > G_AUTH_VALUE_MAX) {
        responce.leave_mapping();
        return refuse_locked(HTTP_STATUS_401);
    }
    uint8_t digest[G_AUTH_DIGEST_SIZE];
    g_auth::cache.digest(request.authorization, (size_t) request.authorization_length, digest);
    const uint64_t now = (uint64_t) G_TIME::monotonic_ms();
    const int32_t known = g_auth::cache.find(digest, now);
    if (known >= 0 && (size_t) known < g_auth::users.count) {
        const bool b_allowed = rule->allows(known);
        const g_user_item& user = g_auth::users.items[known];
        if (b_allowed) access.set_user(user.name, strlen(user.name));
        responce.leave_mapping();
        return b_allowed ? true : refuse_locked(HTTP_STATUS_401);
    }

    char decoded[G_AUTH_DECODED_ROOM];
    g_auth_credentials credentials;
    if (g_auth_basic_decode(request.authorization, (size_t) request.authorization_length, decoded,
                            sizeof decoded, &credentials) != G_AUTH_BASIC_OK) {
        responce.leave_mapping();
        return refuse_locked(HTTP_STATUS_401);
    }
    // What the verification needs, copied while the tables hold still: an
    // unknown name, or one whose hash was refused, is checked against a
    // stand-in of the same cost, so that the time of the answer does not
    // tell which names exist.
    const uint32_t generation = g_auth::cache.generation();
    const g_user_item* user = g_auth::users.find(credentials.name);
    const bool b_real = user != nullptr && user->hash != nullptr;
    const int32_t number = user != nullptr ? (int32_t) g_auth::users.index_of(user) : -1;
    const bool b_allowed = b_real && rule->allows(number);
    const char* hash = b_real ? user->hash : g_auth::users.stand_in;
    char hash_copy[256];
    const size_t hash_length = hash != nullptr ? strlen(hash) : 0;
    const bool b_hash = hash != nullptr && hash_length < sizeof hash_copy;
    if (b_hash) memcpy(hash_copy, hash, hash_length + 1);
    responce.leave_mapping();

    char peer[64];
    const g_auth_addr addr = peer_of(tls.so_conn.load(), peer, sizeof peer);
    bool b_match = false;
    if (!g_auth::guard.blocked(addr, now)) {
        // Guesses spread over many addresses pass the per-address limit: in
        // their storm one check runs at a time, and a request waits for it
        // briefly, so that they cost the server one core and hold no slot
        // for long. Credentials verified before pass from the table.
        const bool b_storm = g_auth::guard.storm(now);
        int verdict = G_VERIFY_MISMATCH;
        if (b_hash)
            verdict = g_auth::verify.verify(credentials.password, hash_copy,
                                            b_storm ? g_auth::storm_wait_ms : g_auth::wait_ms,
                                            b_storm ? 1 : 0);
        if (verdict == G_VERIFY_BUSY) {
            OPENSSL_cleanse(decoded, sizeof decoded);
            return refuse_locked(HTTP_STATUS_503);
        }
        b_match = verdict == G_VERIFY_MATCH && b_real;
        bool b_storm_began = false;
        if (!b_match && g_auth::guard.fail(addr, now, &b_storm_began))
            g_print(
                L"!! %u failed passwords from %s within %u s: its attempts get 401 without "
                L"a check until that time has passed\n",
                (unsigned) g_auth::guard.limit, peer, (unsigned) (g_auth::guard.window_ms / 1000));
        if (b_storm_began)
            g_print(
                L"!! %u or more failed passwords a second from all addresses: one check at a "
                L"time until %u s pass without\n",
                (unsigned) g_auth::guard.storm_rate, (unsigned) (g_auth::guard.storm_ms / 1000));
    }
    if (b_match) {
        // A load since the lookup has emptied the table: the old verdict
        // then stays out of it.
        g_auth::cache.insert(digest, number, now, generation);
        if (b_allowed) access.set_user(credentials.name, credentials.name_length);
    }
    OPENSSL_cleanse(decoded, sizeof decoded);
    return b_match && b_allowed ? true : refuse_locked(HTTP_STATUS_401);
}
