// The certificate pairs a configuration text names, read before the
// configuration gate closes: while the gate is closed every request waits,
// so nothing behind it may touch a file.
#pragma once

#include <cstddef>
#include <cstdint>

class G_SOCKET;
struct g_config_pass;
struct ssl_ctx_st;

struct g_config_tls_stage {
    bool b_read_ahead;     // the pairs were read ahead; apply reads no file
    uint32_t pair;         // which pair of the text `identity` is (1 the first)
    uint32_t failed;       // pairs that did not read or check well (reported)
    ssl_ctx_st* identity;  // the last pair that read and checked well, or null
};

// Walks a copy of the decoded text (`length` characters) for its tls_cer
// and tls_key lines, forms the names as the keys will store them, and reads
// each pair (g_tls_t::read_cer), reporting those that fail as a load would.
// Only the last good pair is kept: a later pair replaces an earlier one,
// and one that fails leaves the one before in force. Nothing in force
// changes. Call g_config_tls_release afterwards.
void g_config_tls_read_ahead(const G_SOCKET& server, const char* text, size_t length,
                             g_config_tls_stage& stage);

// Lets go of a pair that the load did not use.
void g_config_tls_release(g_config_tls_stage& stage);

// A tls_cer and its tls_key are both stored: the pass's pair counter moves
// on, and the pair read ahead for it goes into force; without a read-ahead
// (pass.stage null, or not read ahead) the pair is loaded from its files
// here.
void g_config_tls_pair(g_config_pass& pass);
