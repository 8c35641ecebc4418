// The server context: cipher policy, key-exchange groups, certificate and
// key loading, host checks, and the rule that a context in use is never
// changed. Certificates are made with the openssl command in a temporary
// directory; handshakes run in memory against the server context.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/ssl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/platform/console_capture.h"
#include "tests/platform/temp_dir.h"
#include "tests/tls/test_certificates.h"
#include "tls/g_tls.h"

namespace {

// A leaf signed by its own test authority: dir/chain.crt holds the leaf
// and the authority, dir/chain.key the leaf's key.
bool make_chain(const std::string& dir) {
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    std::string cmd =
        "cd '" + dir + "' && openssl req -x509 " + ec +
        " -keyout ca.key -out ca.crt -days 30 -subj /CN=test-authority && openssl req -new " + ec +
        " -keyout chain.key -out leaf.csr -subj /CN=localhost && "
        "printf 'subjectAltName=DNS:localhost\\n' > leaf.ext && openssl x509 -req -in leaf.csr "
        "-CA ca.crt -CAkey ca.key -CAcreateserial -days 30 -extfile leaf.ext -out leaf.crt && "
        "cat leaf.crt ca.crt > chain.crt";
    return system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0;
}

// Certificates shared by every test of the file, made once.
struct pem_files {
    temp_dir dir;
    bool b_ok = false;
    pem_files() {
        b_ok = dir.ok() &&
               make_certificate(dir.path, "ec", "ec", "DNS:localhost,DNS:*.example.test") &&
               make_certificate(dir.path, "other", "ec", "DNS:other.test") &&
               make_certificate(dir.path, "rsa", "rsa", "DNS:localhost") &&
               make_certificate(dir.path, "expired", "ec", "DNS:localhost", 3) &&
               make_certificate(dir.path, "ip", "ec", "IP:::1,IP:127.0.0.1,DNS:localhost") &&
               make_chain(dir.path) &&
               dir.write_file("garbage.pem",
                              "-----BEGIN PRIVATE KEY-----\nnot base64 at all\n"
                              "-----END PRIVATE KEY-----\n") &&
               mkfifo(dir.at("fifo.pem").c_str(), 0600) == 0 &&
               mkdir(dir.at("folder.pem").c_str(), 0700) == 0;
    }
    std::string at(const std::string& name) const { return dir.at(name); }
};

pem_files& pems() {
    static pem_files files;
    return files;
}

void set_names(const std::string& cer, const std::string& key) {
    snprintf(g_tls_t::cer, g_tls_t::name_size, "%s", cer.c_str());
    snprintf(g_tls_t::key, g_tls_t::name_size, "%s", key.c_str());
}

// Every process-wide TLS setting saved and put back; each test starts
// from a fresh context without a certificate.
class TlsCtx : public ::testing::Test {
protected:
    std::string saved_cer, saved_key;
    bool saved_show_errors = false, saved_no_weak = false;

    void SetUp() override {
        ASSERT_TRUE(pems().b_ok) << "openssl could not make the test certificates";
        saved_cer = g_tls_t::cer;
        saved_key = g_tls_t::key;
        saved_show_errors = g_tls_t::show_errors;
        saved_no_weak = g_tls_t::no_weak_ciphers;
        g_tls_t::show_errors = true;
        g_tls_t::no_weak_ciphers = false;
        g_tls_t::free_ctx();
        console_capture quiet;
        ASSERT_EQ(g_tls_t::init_ctx(G_TLS_MODE_SERVER), 0);
    }
    void TearDown() override {
        g_tls_t::free_ctx();
        set_names(saved_cer, saved_key);
        g_tls_t::show_errors = saved_show_errors;
        g_tls_t::no_weak_ciphers = saved_no_weak;
    }

    // Loads one of the pairs made above, quietly; its load_cer result.
    int load(const std::string& cer, const std::string& key) {
        console_capture quiet;
        set_names(pems().at(cer), pems().at(key));
        return g_tls_t::load_cer(G_TLS_MODE_SERVER);
    }
};

std::vector<std::string> cipher_names(SSL_CTX* c, bool tls13) {
    std::vector<std::string> names;
    STACK_OF(SSL_CIPHER)* list = SSL_CTX_get_ciphers(c);
    for (int i = 0; i < sk_SSL_CIPHER_num(list); i++) {
        const SSL_CIPHER* cipher = sk_SSL_CIPHER_value(list, i);
        if ((std::string(SSL_CIPHER_get_version(cipher)) == "TLSv1.3") == tls13)
            names.push_back(SSL_CIPHER_get_name(cipher));
    }
    return names;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    for (const std::string& x : v)
        if (x == s) return true;
    return false;
}

// A client for in-memory handshakes against the server context.
struct mem_client {
    SSL_CTX* ctx = nullptr;
    SSL* client = nullptr;
    SSL* server = nullptr;

    mem_client(int version, const char* groups) {
        ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(ctx, version);
        SSL_CTX_set_max_proto_version(ctx, version);
        if (groups != nullptr) SSL_CTX_set1_groups_list(ctx, groups);
        client = SSL_new(ctx);
        SSL_set_connect_state(client);
    }
    ~mem_client() {
        SSL_free(client);
        SSL_free(server);
        SSL_CTX_free(ctx);
        ERR_clear_error();
    }

    // Pumps both sides until both are done or one fails; `from` is the
    // server SSL to use (one made from the server context when null).
    bool handshake(SSL* from = nullptr) {
        server = from != nullptr ? from : SSL_new(g_tls_t::ctx_server);
        if (server == nullptr) return false;
        BIO *a = nullptr, *b = nullptr;
        BIO_new_bio_pair(&a, 0, &b, 0);
        SSL_set_bio(client, a, a);
        SSL_set_bio(server, b, b);
        SSL_set_accept_state(server);
        for (int round = 0; round < 20; round++) {
            int rc = SSL_do_handshake(client);
            int rs = SSL_do_handshake(server);
            if (rc == 1 && rs == 1) return true;
            int ec = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(client, rc);
            int es = rs == 1 ? SSL_ERROR_NONE : SSL_get_error(server, rs);
            if ((ec != SSL_ERROR_NONE && ec != SSL_ERROR_WANT_READ) ||
                (es != SSL_ERROR_NONE && es != SSL_ERROR_WANT_READ))
                return false;
        }
        return false;
    }
};

TEST_F(TlsCtx, CreationPrintsTheLibraryVersion) {
    g_tls_t::free_ctx();
    console_capture console;
    EXPECT_EQ(g_tls_t::init_ctx(G_TLS_MODE_SERVER), 0);
    EXPECT_EQ(console.out_text(), std::string(OPENSSL_VERSION_TEXT) + "\n");
    EXPECT_NE(g_tls_t::ctx_server, nullptr);
    EXPECT_FALSE(g_tls_t::server_valid);
    EXPECT_FALSE(g_tls_t::cert_valid);
}

TEST_F(TlsCtx, CipherPolicyFollowsTheChosenRow) {
    const struct {
        const char* description;
        bool no_weak;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } rows[] = {
        {"weak ciphers allowed",
         false,
         {"ECDHE-ECDSA-CHACHA20-POLY1305", "ECDHE-RSA-AES256-GCM-SHA384",
          "ECDHE-ECDSA-AES256-SHA384", "ECDHE-RSA-AES256-SHA"},
         {"ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-RSA-AES128-SHA", "AES256-GCM-SHA384",
          "AES256-SHA"}},
        {"no weak ciphers",
         true,
         {"ECDHE-ECDSA-CHACHA20-POLY1305", "ECDHE-RSA-CHACHA20-POLY1305",
          "ECDHE-ECDSA-AES256-GCM-SHA384"},
         {"ECDHE-ECDSA-AES256-SHA384", "ECDHE-RSA-AES256-SHA", "ECDHE-ECDSA-AES256-SHA",
          "ECDHE-ECDSA-AES128-GCM-SHA256", "AES256-GCM-SHA384"}},
    };
    ASSERT_EQ(load("ec.crt", "ec.key"), 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        EXPECT_EQ(g_tls_t::set_ciphers(row.no_weak), 0u);
        EXPECT_EQ(g_tls_t::no_weak_ciphers, row.no_weak);
        SSL_CTX* c = g_tls_t::ctx_server;
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(SSL_CTX_get_min_proto_version(c), TLS1_2_VERSION);
        EXPECT_NE(SSL_CTX_get_options(c) & SSL_OP_CIPHER_SERVER_PREFERENCE, 0u);
        EXPECT_EQ(SSL_CTX_get_security_level(c), 2);
        EXPECT_EQ(cipher_names(c, true), (std::vector<std::string>{"TLS_CHACHA20_POLY1305_SHA256",
                                                                   "TLS_AES_256_GCM_SHA384"}));
        const std::vector<std::string> tls12 = cipher_names(c, false);
        for (const std::string& name : row.present)
            EXPECT_TRUE(contains(tls12, name)) << name;
        for (const std::string& name : row.absent)
            EXPECT_FALSE(contains(tls12, name)) << name;
        for (const std::string& name : tls12) {
            EXPECT_EQ(name.find("AES128"), std::string::npos) << name;
            EXPECT_EQ(name.find("CAMELLIA"), std::string::npos) << name;
        }
        // The certificate survives the change of policy.
        EXPECT_TRUE(g_tls_t::server_valid);
        mem_client client(TLS1_2_VERSION, nullptr);
        EXPECT_TRUE(client.handshake());
    }
}

TEST_F(TlsCtx, ContextCreationAppliesThePolicyInForce) {
    g_tls_t::free_ctx();
    g_tls_t::no_weak_ciphers = true;
    {
        console_capture quiet;
        ASSERT_EQ(g_tls_t::init_ctx(G_TLS_MODE_SERVER), 0);
    }
    EXPECT_FALSE(contains(cipher_names(g_tls_t::ctx_server, false), "ECDHE-RSA-AES256-SHA"));
    EXPECT_EQ(SSL_CTX_get_min_proto_version(g_tls_t::ctx_server), TLS1_2_VERSION);
}

TEST_F(TlsCtx, ProtocolsBelowTls12AreRefused) {
    ASSERT_EQ(load("ec.crt", "ec.key"), 0);
    const struct {
        int version;
        bool b_ok;
    } rows[] = {{TLS1_VERSION, false},
                {TLS1_1_VERSION, false},
                {TLS1_2_VERSION, true},
                {TLS1_3_VERSION, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        mem_client client(row.version, nullptr);
        SSL_set_security_level(client.client, 0);
        EXPECT_EQ(client.handshake(), row.b_ok);
    }
}

TEST_F(TlsCtx, GroupsFollowTheMinimumStrengthInTheirOrder) {
    const struct {
        const char* text;
        G_TLS_MIN_BITS_EC_E index;
        std::vector<int> groups;  // the server's choices, best first
    } rows[] = {
        {"384", G_TLS_MIN_BITS_EC_384, {NID_secp384r1, NID_X448, NID_secp521r1}},
        {"256",
         G_TLS_MIN_BITS_EC_256,
         {NID_X25519, NID_secp384r1, NID_X448, NID_secp521r1, NID_secp256k1}},
        {"521", G_TLS_MIN_BITS_EC_521, {NID_secp521r1}},
        {"448", G_TLS_MIN_BITS_EC_448, {NID_X448, NID_secp521r1}},
    };
    // Every group the server might pick, in the client's order of
    // preference: the reverse of the server's longest list.
    const std::vector<std::pair<int, std::string>> offered = {
        {NID_secp256k1, "secp256k1"}, {NID_secp521r1, "P-521"}, {NID_X448, "X448"},
        {NID_secp384r1, "P-384"},     {NID_X25519, "X25519"},
    };
    ASSERT_EQ(load("ec.crt", "ec.key"), 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        std::string text = row.text;
        ASSERT_EQ(g_tls_t::set_min_bits_ec(&text[0]), 0);
        EXPECT_EQ(g_tls_t::min_bits_ec, row.index);

        // TLS 1.2 lets the server choose among the client's groups: each
        // round takes the server's best and leaves it out of the next offer.
        std::vector<int> chosen;
        std::vector<std::pair<int, std::string>> left = offered;
        for (;;) {
            std::string list;
            for (const auto& g : left)
                list += (list.empty() ? "" : ":") + g.second;
            // P-256 is never chosen, but the client must name it for the
            // server's P-256 certificate to be usable in TLS 1.2.
            list += (list.empty() ? "" : ":") + std::string("P-256");
            mem_client client(TLS1_2_VERSION, list.c_str());
            if (!client.handshake()) break;
            int nid = SSL_get_negotiated_group(client.server);
            chosen.push_back(nid);
            bool b_found = false;
            for (size_t i = 0; i < left.size(); i++) {
                if (left[i].first == nid) {
                    left.erase(left.begin() + (long) i);
                    b_found = true;
                    break;
                }
            }
            if (!b_found) break;  // a group that was not offered: stop
        }
        EXPECT_EQ(chosen, row.groups);
    }
}

TEST_F(TlsCtx, UnknownStrengthTextsChangeNothing) {
    ASSERT_EQ(load("ec.crt", "ec.key"), 0);
    std::string chosen = "521";
    ASSERT_EQ(g_tls_t::set_min_bits_ec(&chosen[0]), 0);
    SSL_CTX* before = g_tls_t::ctx_server;
    const char* texts[] = {"1024", "384 ", " 384", "", "38", "3840", "256\t"};
    for (const char* t : texts) {
        SCOPED_TRACE(std::string("\"") + t + "\"");
        std::string text = t;
        text.push_back('\0');
        EXPECT_EQ(g_tls_t::set_min_bits_ec(&text[0]), -1);
        EXPECT_EQ(g_tls_t::min_bits_ec, G_TLS_MIN_BITS_EC_521);
        EXPECT_EQ(g_tls_t::ctx_server, before);
    }
    mem_client only_x25519(TLS1_3_VERSION, "X25519");
    EXPECT_FALSE(only_x25519.handshake()) << "still the 521 list";
    mem_client p521(TLS1_3_VERSION, "P-521");
    EXPECT_TRUE(p521.handshake());
}

TEST_F(TlsCtx, WithoutAContextNothingApplies) {
    g_tls_t::free_ctx();
    g_tls_t::free_ctx();  // twice is harmless
    EXPECT_EQ(g_tls_t::ctx_server, nullptr);
    std::string text = "384";
    EXPECT_EQ(g_tls_t::set_min_bits_ec(&text[0]), -1);
    EXPECT_EQ(g_tls_t::set_ciphers(true), 0u);
    EXPECT_TRUE(g_tls_t::no_weak_ciphers);
    EXPECT_EQ(load("ec.crt", "ec.key"), -1);
    EXPECT_FALSE(g_tls_t::server_valid);
    EXPECT_FALSE(g_tls_t::check_host("localhost", 9));
}

TEST_F(TlsCtx, LoadingAPairSetsTheFlagsOrSaysWhyNot) {
    const struct {
        const char* description;
        std::string cer, key;
        int result;
        bool server_valid, cert_valid;
        std::string out, err;  // the console texts, exactly
    } rows[] = {
        {"EC pair", "ec.crt", "ec.key", 0, true, true, "", ""},
        {"RSA pair", "rsa.crt", "rsa.key", 0, true, true, "", ""},
        {"certificate with its authority", "chain.crt", "chain.key", 0, true, true, "", ""},
        {"key of another EC certificate", "ec.crt", "other.key", -1, false, false, "",
         "Private key does not match the public certificate\n"},
        {"RSA key for an EC certificate", "ec.crt", "rsa.key", -1, false, false, "",
         "Private key does not match the public certificate\n"},
        {"missing certificate", "none.crt", "ec.key", -1, false, false,
         "invalid or missing certificate file\n" + pems().at("none.crt") + "\n\n", ""},
        {"a key where the certificate should be", "ec.key", "ec.key", -1, false, false,
         "invalid or missing certificate file\n" + pems().at("ec.key") + "\n\n", ""},
        {"missing key", "ec.crt", "none.key", -1, false, false,
         "invalid or missing key file\n" + pems().at("none.key") + "\n\n", ""},
        {"unreadable key", "ec.crt", "garbage.pem", -1, false, false,
         "invalid or missing key file\n" + pems().at("garbage.pem") + "\n\n", ""},
        {"expired three days ago", "expired.crt", "expired.key", 0, true, false,
         "certificate expired 3 days ago\n\n", ""},
        // Opening a FIFO for reading would wait for a writer: never opened so.
        {"a FIFO as certificate", "fifo.pem", "ec.key", -1, false, false,
         "certificate file is not a regular file\n" + pems().at("fifo.pem") + "\n\n", ""},
        {"a FIFO as key", "ec.crt", "fifo.pem", -1, false, false,
         "key file is not a regular file\n" + pems().at("fifo.pem") + "\n\n", ""},
        {"a folder as certificate", "folder.pem", "ec.key", -1, false, false,
         "certificate file is not a regular file\n" + pems().at("folder.pem") + "\n\n", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        g_tls_t::free_ctx();
        {
            console_capture quiet;
            ASSERT_EQ(g_tls_t::init_ctx(G_TLS_MODE_SERVER), 0);
        }
        console_capture console;
        set_names(pems().at(row.cer), pems().at(row.key));
        EXPECT_EQ(g_tls_t::load_cer(G_TLS_MODE_SERVER), row.result);
        EXPECT_EQ(g_tls_t::server_valid, row.server_valid);
        EXPECT_EQ(g_tls_t::cert_valid, row.cert_valid);
        EXPECT_EQ(console.out_text(), row.out);
        EXPECT_EQ(console.err_text(), row.err);
        EXPECT_EQ(ERR_peek_error(), 0u) << "no error left behind for the next OpenSSL call";
    }
}

TEST_F(TlsCtx, FailuresAreQuietUntilANameWasConfigured) {
    g_tls_t::show_errors = false;
    console_capture console;
    set_names(pems().at("none.crt"), pems().at("ec.key"));
    EXPECT_EQ(g_tls_t::load_cer(G_TLS_MODE_SERVER), -1);
    set_names(pems().at("ec.crt"), pems().at("other.key"));
    EXPECT_EQ(g_tls_t::load_cer(G_TLS_MODE_SERVER), -1);
    EXPECT_EQ(console.out_text(), "");
    EXPECT_EQ(console.err_text(), "");
    EXPECT_EQ(g_tls_t::load_cer(G_TLS_MODE_NONE), -1);
}

TEST_F(TlsCtx, AFailedReloadKeepsTheContextItsCertificateAndTheFlags) {
    ASSERT_EQ(load("ec.crt", "ec.key"), 0);
    SSL_CTX* before = g_tls_t::ctx_server;
    X509* cert = SSL_CTX_get0_certificate(before);
    const char* pairs[][2] = {
        {"rsa.crt", "none.key"}, {"none.crt", "rsa.key"}, {"rsa.crt", "ec.key"}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::string(p[0]) + " + " + p[1]);
        EXPECT_EQ(load(p[0], p[1]), -1);
        EXPECT_EQ(g_tls_t::ctx_server, before);
        EXPECT_EQ(SSL_CTX_get0_certificate(g_tls_t::ctx_server), cert);
        EXPECT_TRUE(g_tls_t::server_valid);
        EXPECT_TRUE(g_tls_t::cert_valid);
        EXPECT_TRUE(g_tls_t::check_host("a.example.test", 14));
    }
}

TEST_F(TlsCtx, AnExpiredCertificateAfterACurrentOneTurnsHostChecksOff) {
    ASSERT_EQ(load("ec.crt", "ec.key"), 0);
    ASSERT_TRUE(g_tls_t::check_host("localhost", 9));
    EXPECT_EQ(load("expired.crt", "expired.key"), 0);
    EXPECT_TRUE(g_tls_t::server_valid) << "HTTPS is still served";
    EXPECT_FALSE(g_tls_t::cert_valid);
    EXPECT_FALSE(g_tls_t::check_host("localhost", 9));
    EXPECT_EQ(load("ec.crt", "ec.key"), 0);
    EXPECT_TRUE(g_tls_t::cert_valid) << "a current one brings them back";
}

TEST_F(TlsCtx, SessionsKeepTheContextTheyWereMadeFrom) {
    ASSERT_EQ(load("ec.crt", "ec.key"), 0);
    // Made before every kind of change, used after it, when the context it
    // came from has been replaced (and, without this session, freed).
    SSL* early = SSL_new(g_tls_t::ctx_server);
    SSL_CTX* first = g_tls_t::ctx_server;
    std::string text = "384";
    ASSERT_EQ(g_tls_t::set_min_bits_ec(&text[0]), 0);
    EXPECT_EQ(g_tls_t::set_ciphers(true), 0u);
    ASSERT_EQ(load("rsa.crt", "rsa.key"), 0);
    EXPECT_NE(g_tls_t::ctx_server, first);

    mem_client old_client(TLS1_2_VERSION, "X25519:P-256");
    ASSERT_TRUE(old_client.handshake(early)) << "the old context's groups and certificate";
    X509* seen = SSL_get0_peer_certificate(old_client.client);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(X509_get0_pubkey(seen)), EVP_PKEY_EC);
    EXPECT_STREQ(SSL_get_cipher_name(old_client.client), "ECDHE-ECDSA-CHACHA20-POLY1305");

    mem_client new_client(TLS1_2_VERSION, "X25519:P-256");
    EXPECT_FALSE(new_client.handshake()) << "X25519 is below the new minimum";
    mem_client newer(TLS1_2_VERSION, "P-384:P-256");
    ASSERT_TRUE(newer.handshake());
    EXPECT_EQ(EVP_PKEY_get_base_id(X509_get0_pubkey(SSL_get0_peer_certificate(newer.client))),
              EVP_PKEY_RSA);
}

TEST_F(TlsCtx, APairReadAheadChangesNothingUntilItIsUsed) {
    ASSERT_EQ(load("ec.crt", "ec.key"), 0);
    SSL_CTX* before = g_tls_t::ctx_server;
    ssl_ctx_st* next =
        g_tls_t::read_cer(pems().at("other.crt").c_str(), pems().at("other.key").c_str());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(g_tls_t::ctx_server, before);
    EXPECT_TRUE(g_tls_t::check_host("localhost", 9));
    EXPECT_FALSE(g_tls_t::check_host("other.test", 10));

    EXPECT_EQ(g_tls_t::use_cer(next), 0);
    EXPECT_NE(g_tls_t::ctx_server, before);
    EXPECT_FALSE(g_tls_t::check_host("localhost", 9));
    EXPECT_TRUE(g_tls_t::check_host("other.test", 10));
    g_tls_t::drop_cer(nullptr);  // harmless
}

TEST_F(TlsCtx, RebuildsKeepTheWholeChain) {
    ASSERT_EQ(load("chain.crt", "chain.key"), 0);
    EXPECT_EQ(g_tls_t::set_ciphers(true), 0u);
    std::string text = "256";
    EXPECT_EQ(g_tls_t::set_min_bits_ec(&text[0]), 0);
    STACK_OF(X509)* chain = nullptr;
    SSL_CTX_get0_chain_certs(g_tls_t::ctx_server, &chain);
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(sk_X509_num(chain), 1);
    char name[256];
    X509_NAME_oneline(X509_get_subject_name(sk_X509_value(chain, 0)), name, sizeof(name));
    EXPECT_STREQ(name, "/CN=test-authority");
    mem_client client(TLS1_3_VERSION, nullptr);
    ASSERT_TRUE(client.handshake());
    EXPECT_EQ(sk_X509_num(SSL_get_peer_cert_chain(client.client)), 2)
        << "leaf and authority are sent";
}

TEST_F(TlsCtx, HostsMatchTheCertificateNames) {
    ASSERT_EQ(load("ec.crt", "ec.key"), 0);
    const struct {
        const char* host;
        size_t length;
        bool b_match;
    } rows[] = {
        {"localhost", 9, true},
        {"LocalHost", 9, true},
        {"a.example.test", 14, true},
        {"a.b.example.test", 16, false},  // a wildcard covers one label
        {"example.test", 12, false},
        {"localhost.evil", 14, false},
        {"other.test", 10, false},
        {"localhostX", 9, true},  // only the given length counts
        {"localhost", 5, false},
        {"", 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.host, row.length));
        EXPECT_EQ(g_tls_t::check_host(row.host, row.length), row.b_match);
    }
}

// A Host that is an address literal is an address, matched against the
// certificate's IP names only; in brackets it is IPv6 (RFC 3986 3.2.2).
TEST_F(TlsCtx, AddressLiteralsMatchTheCertificatesAddresses) {
    const struct {
        const char* cer;
        const char* host;
        bool b_match;
    } rows[] = {
        {"ip", "[::1]", true},     {"ip", "[0:0:0:0:0:0:0:1]", true}, {"ip", "[::2]", false},
        {"ip", "::1", false},  // without brackets it is no Host at all
        {"ip", "[::1", false},     {"ip", "[127.0.0.1]", false},      {"ip", "[]", false},
        {"ip", "127.0.0.1", true}, {"ip", "127.0.0.2", false},        {"ip", "localhost", true},
        {"ec", "[::1]", false},    {"ec", "127.0.0.1", false},        {"ec", "localhost", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.cer) + " " + row.host);
        ASSERT_EQ(load(std::string(row.cer) + ".crt", std::string(row.cer) + ".key"), 0);
        EXPECT_EQ(g_tls_t::check_host(row.host, strlen(row.host)), row.b_match);
    }
}

TEST_F(TlsCtx, HostChecksNeedACurrentCertificate) {
    EXPECT_FALSE(g_tls_t::check_host("localhost", 9)) << "no certificate";
    ASSERT_EQ(load("expired.crt", "expired.key"), 0);
    EXPECT_FALSE(g_tls_t::check_host("localhost", 9)) << "expired";
    ASSERT_EQ(load("ec.crt", "ec.key"), 0);
    EXPECT_TRUE(g_tls_t::check_host("localhost", 9));
    g_tls_t::free_ctx();
    EXPECT_FALSE(g_tls_t::check_host("localhost", 9)) << "context freed";
}

}  // namespace
