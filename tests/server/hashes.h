// Password hashes for the tests, made and checked with libxcrypt as the
// users files' tools make them.
#pragma once

#include <crypt.h>

#include <memory>
#include <string>

// A hash of `password` with a fresh salt of the kind `prefix` ("$y$",
// "$2b$", "$6$", "$1$"...) at `cost` (0: libxcrypt's default); "" when
// libxcrypt refuses.
inline std::string make_hash(const char* prefix, unsigned long cost, const char* password) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn(prefix, cost, nullptr, 0, setting, (int) sizeof(setting)) == nullptr)
        return "";
    // 32 KiB: off the stack.
    std::unique_ptr<crypt_data> data(new crypt_data());
    const char* hash = crypt_rn(password, setting, data.get(), (int) sizeof(crypt_data));
    return hash != nullptr ? hash : "";
}

// `hash` is of `password`.
inline bool hash_matches(const std::string& hash, const std::string& password) {
    std::unique_ptr<crypt_data> data(new crypt_data());
    const char* out =
        crypt_rn(password.c_str(), hash.c_str(), data.get(), (int) sizeof(crypt_data));
    return out != nullptr && hash == out;
}
