// The process-wide server context: certificate, key, cipher policy and
// key-exchange groups.
//
// OpenSSL reads a context's settings (its cipher list among them) during
// the handshakes of the sessions made from it, so a context that sessions
// may use is never changed. Each change builds a complete context beside
// the current one and swaps it in under ctx_lock, which new_server_ssl and
// check_host take too; SSL_new holds a reference to its context, so the
// old context is freed when its last session ends.
#include "tls/g_tls.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <pthread.h>

#include "platform/g_console.h"
#include "platform/g_file.h"
#include "platform/g_text.h"

ssl_ctx_st* g_tls_t::ctx_server = nullptr;
std::atomic<bool> g_tls_t::server_valid{false};
std::atomic<bool> g_tls_t::cert_valid{false};
bool g_tls_t::show_errors = false;
bool g_tls_t::no_weak_ciphers = false;
G_TLS_MIN_BITS_EC_E g_tls_t::min_bits_ec = G_TLS_MIN_BITS_EC_256;
// The built-in default PEM name: never loaded on its own, since the loader
// stores both names of a pair before it loads them.
char g_tls_t::cer[g_tls_t::name_size] = "quorvalen.tls.pem";
char g_tls_t::key[g_tls_t::name_size] = "quorvalen.tls.pem";

const char* const g_tls_t::MIN_BITS_EC_ARR[g_tls_t::MIN_BITS_EC_LENGTH] = {"256", "384", "448",
                                                                           "521"};

const char* const g_tls_t::tls_1_2_cipher_list[2] = {
    "CHACHA20:ECDHE+AESGCM:ECDHE+SHA384:ECDHE+SHA1:!CAMELLIA:!AES128",
    "CHACHA20:ECDHE+AESGCM:!CBC:!SHA1:!CAMELLIA:!AES128",
};
const char* const g_tls_t::tls_1_3_cipher_list[2] = {
    "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384",
    "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384",
};

// Key-exchange groups per minimum strength, in order of preference. The
// 256-bit list ends with secp256k1, not prime256v1.
static const int groups_256[] = {NID_X25519, NID_secp384r1, NID_X448, NID_secp521r1, NID_secp256k1};
static const int groups_384[] = {NID_secp384r1, NID_X448, NID_secp521r1};
static const int groups_448[] = {NID_X448, NID_secp521r1};
static const int groups_521[] = {NID_secp521r1};
static const int* const groups[g_tls_t::MIN_BITS_EC_LENGTH] = {groups_256, groups_384, groups_448,
                                                               groups_521};
static const size_t count[g_tls_t::MIN_BITS_EC_LENGTH] = {5, 3, 2, 1};

static_assert(NID_X25519 == 1034 && NID_X448 == 1035 && NID_secp256k1 == 714 &&
                  NID_secp384r1 == 715 && NID_secp521r1 == 716,
              "group numbers as OpenSSL 3 has them");

namespace {

// What the current context was built with.
struct ctx_settings {
    int no_weak;           // cipher pair in force; -1 without a context
    unsigned cipher_bits;  // set_ciphers result of that build
    int groups;            // index of the group list in force; -1 OpenSSL's defaults
};

// Guards g_tls_t::ctx_server, `in_force` and the two flags as one state.
pthread_rwlock_t ctx_lock = PTHREAD_RWLOCK_INITIALIZER;
ctx_settings in_force = {-1, 0, -1};

// The current context with a reference of the caller's own (null when there
// is none), and the settings it was built with.
SSL_CTX* ctx_acquire(ctx_settings* settings) {
    pthread_rwlock_rdlock(&ctx_lock);
    SSL_CTX* c = g_tls_t::ctx_server;
    if (c != nullptr) SSL_CTX_up_ref(c);
    *settings = in_force;
    pthread_rwlock_unlock(&ctx_lock);
    return c;
}

// Makes `fresh` the current context if `expected` still is (nothing else
// swapped or freed it meanwhile). cert_state -1 keeps both flags, 0 or 1
// marks a certificate loaded, current or not. `fresh` is the caller's no
// longer: adopted, or freed.
bool ctx_publish(SSL_CTX* expected, SSL_CTX* fresh, const ctx_settings& settings, int cert_state) {
    pthread_rwlock_wrlock(&ctx_lock);
    SSL_CTX* old = g_tls_t::ctx_server;
    const bool b_swap = old == expected;
    if (b_swap) {
        g_tls_t::ctx_server = fresh;
        in_force = settings;
        if (cert_state >= 0) {
            g_tls_t::server_valid = true;
            g_tls_t::cert_valid = cert_state == 1;
        }
    }
    pthread_rwlock_unlock(&ctx_lock);
    SSL_CTX_free(b_swap ? old : fresh);
    return b_swap;
}

unsigned apply_ciphers(SSL_CTX* c, int no_weak_flag) {
    const int no_weak = no_weak_flag > 0 ? 1 : 0;
    unsigned bits = 0;
    if (SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION) != 1) bits |= 1u;
    if (SSL_CTX_set_cipher_list(c, g_tls_t::tls_1_2_cipher_list[no_weak]) != 1) bits |= 2u;
    if (SSL_CTX_set_ciphersuites(c, g_tls_t::tls_1_3_cipher_list[no_weak]) != 1) bits |= 4u;
    SSL_CTX_set_options(c, SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_security_level(c, 2);
    return bits;
}

// A new context with `settings` applied, carrying the certificate chain and
// key of `identity` when that has them. Null when OpenSSL refuses the
// context, the group list or the copy. settings->cipher_bits is filled in.
SSL_CTX* ctx_build(ctx_settings* settings, SSL_CTX* identity) {
    SSL_CTX* c = SSL_CTX_new(TLS_server_method());
    if (c == nullptr) return nullptr;
    settings->cipher_bits = apply_ciphers(c, settings->no_weak);
    bool b_ok = true;
    if (settings->groups >= 0) {
        const int i = settings->groups;
        b_ok = SSL_CTX_set1_groups(c, groups[i], count[i]) == 1;
    }
    X509* x = identity != nullptr ? SSL_CTX_get0_certificate(identity) : nullptr;
    if (b_ok && x != nullptr) {
        STACK_OF(X509)* chain = nullptr;
        SSL_CTX_get0_chain_certs(identity, &chain);
        EVP_PKEY* pkey = SSL_CTX_get0_privatekey(identity);
        b_ok = SSL_CTX_use_certificate(c, x) == 1 &&
               (chain == nullptr || SSL_CTX_set1_chain(c, chain) == 1) && pkey != nullptr &&
               SSL_CTX_use_PrivateKey(c, pkey) == 1;
    }
    if (!b_ok) {
        SSL_CTX_free(c);
        c = nullptr;
    }
    return c;
}

// A key file is never asked for a pass phrase: there is no one to type it
// (the server may run as a daemon, and reloads run on their own thread).
int no_pass_phrase(char*, int, int, void*) {
    return 0;
}

// Certificate and key files are small; anything larger is not one of them.
constexpr uint64_t pem_size_max = 1u << 20;

// The whole file `name` in a memory BIO, read without ever waiting on the
// file itself (see read_cer); null, reported as `what` when show_errors is
// set, when it is not a regular file or cannot be read.
BIO* read_pem(const char* name, const char* what) {
    g_file file;
    file.b_silent = true;
    int rc = file.open(name, 0, 0, O_NONBLOCK, G_FILE_MODE_DEFAULT);
    if (rc == 0 && file.get_info() == nullptr) rc = (int) file.error;
    if (rc == ENOENT) {
        // Missing: the same words as for a file that holds no such thing.
        if (g_tls_t::show_errors) g_print(L"invalid or missing %s file\n%s\n\n", what, name);
        return nullptr;
    }
    if (rc != 0) {
        if (g_tls_t::show_errors)
            g_print(L"cannot read %s file: %s\n%s\n\n", what, strerror(rc), name);
        return nullptr;
    }
    if (!file.b_regular || file.size > pem_size_max) {
        if (g_tls_t::show_errors) {
            g_print(L"%s file is %s\n%s\n\n", what,
                    file.b_regular ? "too large" : "not a regular file", name);
        }
        return nullptr;
    }
    BIO* in = BIO_new(BIO_s_mem());
    char* data = static_cast<char*>(malloc((size_t) file.size + 1));
    size_t n = 0;
    bool b_failed = in == nullptr || data == nullptr;
    while (!b_failed && n < file.size) {
        size_t got = file.read(data + n, (size_t) file.size - n);
        if (got == (size_t) -1) b_failed = true;
        if (got == 0 || got == (size_t) -1) break;
        n += got;
    }
    if (!b_failed && n > 0 && BIO_write(in, data, (int) n) != (int) n) b_failed = true;
    if (data != nullptr) OPENSSL_cleanse(data, (size_t) file.size + 1);
    free(data);
    if (b_failed) {
        if (g_tls_t::show_errors)
            g_print(L"cannot read %s file: %s\n%s\n\n", what, strerror((int) file.error), name);
        BIO_free(in);
        return nullptr;
    }
    return in;
}

// The first certificate of `in` as the context's own, every further one as
// its chain: what SSL_CTX_use_certificate_chain_file does with a file name.
bool use_chain(SSL_CTX* c, BIO* in) {
    X509* x = PEM_read_bio_X509_AUX(in, nullptr, no_pass_phrase, nullptr);
    if (x == nullptr) return false;
    bool b_ok = SSL_CTX_use_certificate(c, x) == 1 && SSL_CTX_clear_chain_certs(c) == 1;
    X509_free(x);
    while (b_ok) {
        X509* ca = PEM_read_bio_X509(in, nullptr, no_pass_phrase, nullptr);
        if (ca == nullptr) break;
        if (SSL_CTX_add0_chain_cert(c, ca) != 1) {
            X509_free(ca);
            b_ok = false;
        }
    }
    if (!b_ok) return false;
    // The end of the text is the one error that is no error.
    unsigned long e = ERR_peek_last_error();
    if (e != 0 && !(ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE))
        return false;
    ERR_clear_error();
    return true;
}

// True when the certificate's not-after time lies ahead; prints how long
// ago it passed otherwise.
bool cert_current(SSL_CTX* c) {
    X509* x = SSL_CTX_get0_certificate(c);
    if (x == nullptr) return false;
    const ASN1_TIME* not_after = X509_get0_notAfter(x);
    int day = 0, sec = 0;
    if (not_after == nullptr || ASN1_TIME_diff(&day, &sec, nullptr, not_after) != 1) return false;
    if (day > 0 || sec > 0) return true;
    g_print(L"certificate expired %i days ago\n\n", -day);
    return false;
}

}  // namespace

int g_tls_t::init_ctx(G_TLS_MODE_E mode) {
    if ((mode & G_TLS_MODE_SERVER) == 0 || server_valid) return 0;
    g_print(L"%s\n", OPENSSL_VERSION_TEXT);
    cert_valid = false;
    ctx_settings settings = {no_weak_ciphers ? 1 : 0, 0, -1};
    SSL_CTX* fresh = ctx_build(&settings, nullptr);
    if (fresh == nullptr) {
        ERR_clear_error();
        g_print(L"cannot create server SSL context\n\n");
        return -1;
    }
    pthread_rwlock_wrlock(&ctx_lock);
    SSL_CTX* old = ctx_server;
    ctx_server = fresh;
    in_force = settings;
    pthread_rwlock_unlock(&ctx_lock);
    SSL_CTX_free(old);
    ERR_clear_error();
    return 0;
}

void g_tls_t::free_ctx() {
    pthread_rwlock_wrlock(&ctx_lock);
    server_valid = false;
    cert_valid = false;
    SSL_CTX* old = ctx_server;
    ctx_server = nullptr;
    in_force = {-1, 0, -1};
    pthread_rwlock_unlock(&ctx_lock);
    SSL_CTX_free(old);
}

ssl_st* g_tls_t::new_server_ssl() {
    pthread_rwlock_rdlock(&ctx_lock);
    SSL* s = ctx_server != nullptr ? SSL_new(ctx_server) : nullptr;
    pthread_rwlock_unlock(&ctx_lock);
    return s;
}

bool g_tls_t::check_host(const char* host, size_t length) {
    // OpenSSL reads a length of 0 as "up to the NUL"; no name is empty.
    if (!cert_valid || host == nullptr || length == 0) return false;
    // An address is matched against the certificate's IP addresses, never
    // its DNS names (RFC 6125 1.7.2): "[::1]" as a Host header writes an
    // IPv6 one (RFC 3986 3.2.2), a dotted quad an IPv4 one.
    char literal[64];
    const char* ip = nullptr;
    if (host[0] == '[') {
        if (length < 3 || host[length - 1] != ']' || length - 2 >= sizeof(literal)) return false;
        memcpy(literal, host + 1, length - 2);
        literal[length - 2] = '\0';
        unsigned char bytes[16];
        if (inet_pton(AF_INET6, literal, bytes) != 1) return false;
        ip = literal;
    } else if (length < sizeof(literal)) {
        memcpy(literal, host, length);
        literal[length] = '\0';
        unsigned char bytes[4];
        if (inet_pton(AF_INET, literal, bytes) == 1) ip = literal;
    }
    pthread_rwlock_rdlock(&ctx_lock);
    X509* x = ctx_server != nullptr ? SSL_CTX_get0_certificate(ctx_server) : nullptr;
    bool b_match = false;
    if (x != nullptr) {
        b_match = ip != nullptr ? X509_check_ip_asc(x, ip, 0) == 1
                                : X509_check_host(x, host, length, 0, nullptr) == 1;
    }
    pthread_rwlock_unlock(&ctx_lock);
    return b_match;
}

int g_tls_t::load_cer(G_TLS_MODE_E mode) {
    if ((mode & G_TLS_MODE_SERVER) == 0) return -1;
    // Without a context there is nothing the pair could go into: the files
    // are not even read.
    ctx_settings settings;
    SSL_CTX* live = ctx_acquire(&settings);
    if (live == nullptr) return -1;
    SSL_CTX_free(live);
    SSL_CTX* identity = read_cer(cer, key);
    return identity != nullptr ? use_cer(identity) : -1;
}

SSL_CTX* g_tls_t::read_cer(const char* cer_name, const char* key_name) {
    SSL_CTX* identity = nullptr;
    EVP_PKEY* pkey = nullptr;
    BIO* in = read_pem(cer_name, "certificate");
    if (in == nullptr) goto done;
    identity = SSL_CTX_new(TLS_server_method());
    if (identity == nullptr || !use_chain(identity, in)) {
        if (show_errors) g_print(L"invalid or missing certificate file\n%s\n\n", cer_name);
        goto fail;
    }
    BIO_free(in);
    // The key is read apart from the context so that a key of another
    // certificate is told from an unreadable file: OpenSSL refuses both
    // alike when the context already holds a certificate.
    in = read_pem(key_name, "key");
    if (in == nullptr) goto fail;
    pkey = PEM_read_bio_PrivateKey(in, nullptr, no_pass_phrase, nullptr);
    if (pkey == nullptr) {
        if (show_errors) g_print(L"invalid or missing key file\n%s\n\n", key_name);
        goto fail;
    }
    if (X509_check_private_key(SSL_CTX_get0_certificate(identity), pkey) != 1) {
        if (show_errors) g_print_err(L"Private key does not match the public certificate\n");
        goto fail;
    }
    if (SSL_CTX_use_PrivateKey(identity, pkey) <= 0) {
        if (show_errors) g_print(L"invalid or missing key file\n%s\n\n", key_name);
        goto fail;
    }
    if (SSL_CTX_check_private_key(identity) != 1) {
        if (show_errors) g_print_err(L"Private key does not match the public certificate\n");
        goto fail;
    }
    goto done;

fail:
    SSL_CTX_free(identity);
    identity = nullptr;
done:
    BIO_free(in);
    EVP_PKEY_free(pkey);
    ERR_clear_error();
    return identity;
}

int g_tls_t::use_cer(SSL_CTX* identity) {
    if (identity == nullptr) return -1;
    ctx_settings settings;
    SSL_CTX* live = ctx_acquire(&settings);
    int result = -1;
    SSL_CTX* fresh = live != nullptr ? ctx_build(&settings, identity) : nullptr;
    // The flags describe the certificate now in use: an expired one, even
    // after a current one, serves HTTPS but no longer vouches for hosts.
    if (fresh != nullptr && ctx_publish(live, fresh, settings, cert_current(fresh) ? 1 : 0))
        result = 0;
    SSL_CTX_free(identity);
    SSL_CTX_free(live);
    ERR_clear_error();
    return result;
}

void g_tls_t::drop_cer(SSL_CTX* identity) {
    SSL_CTX_free(identity);
}

unsigned g_tls_t::set_ciphers(bool no_weak) {
    no_weak_ciphers = no_weak;
    ctx_settings settings;
    SSL_CTX* live = ctx_acquire(&settings);
    if (live == nullptr) return 0;

    unsigned bits = settings.cipher_bits;
    if (settings.no_weak != (no_weak ? 1 : 0)) {
        settings.no_weak = no_weak ? 1 : 0;
        SSL_CTX* fresh = ctx_build(&settings, live);
        if (fresh == nullptr) {
            bits = 7u;
        } else {
            bits = settings.cipher_bits;
            ctx_publish(live, fresh, settings, -1);
        }
    }
    SSL_CTX_free(live);
    ERR_clear_error();
    return bits;
}

int g_tls_t::set_min_bits_ec(char* text) {
    if (text == nullptr) return -1;
    const size_t i = g_bin_search_string(MIN_BITS_EC_ARR, MIN_BITS_EC_LENGTH, text);
    if (i >= MIN_BITS_EC_LENGTH) return -1;
    min_bits_ec = (G_TLS_MIN_BITS_EC_E) i;

    ctx_settings settings;
    SSL_CTX* live = ctx_acquire(&settings);
    if (live == nullptr) return -1;
    int result = 0;
    if (settings.groups != (int) i) {
        settings.groups = (int) i;
        SSL_CTX* fresh = ctx_build(&settings, live);
        if (fresh == nullptr || !ctx_publish(live, fresh, settings, -1)) result = -1;
    }
    SSL_CTX_free(live);
    ERR_clear_error();
    return result;
}
