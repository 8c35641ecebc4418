// g_quorvalen --hash-password NAME: makes a users file line for NAME from a
// password typed twice on the terminal, or one line of standard input
// (from a script), with a yescrypt hash at libxcrypt's default cost. Only
// the line goes to standard output, so `>> users` appends it.
#pragma once

#include <cstddef>

// Longest password read, in bytes: the most libxcrypt hashes
// (CRYPT_MAX_PASSPHRASE_SIZE less its NUL). A longer line is refused, not
// cut.
constexpr size_t G_HASH_PASSWORD_MAX = 511;

// The command on the process's own standard input, output and error; a
// terminal on standard input is asked without echo. Its exit status.
int g_hash_password_run(const char* name);

// The command on given descriptors: the password from `in` (b_terminal:
// asked twice with the echo off and prompts on `err`, the echo restored
// however the reading ends), "NAME:HASH" and a line end on `out`, messages
// on `err`. 0 when the line was written; 1 for an empty password, two that
// differ, or a failed read, hash or write; 2 for a name no users file line
// can hold. The password is wiped from memory before it returns.
int g_hash_password_io(const char* name, int in, int out, int err, bool b_terminal);
