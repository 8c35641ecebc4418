/*
 * Rewrites a service template in one forward walk inside a single buffer. The unread template sits
 * at the end of the block while the output grows from its start, and both passes advance the same
 * read and write pointers, so the param pass begins where the token pass stopped. The text left
 * after the last replacement is copied at the end. A failure can leave a partly written block,
 * with the length still 0.
 */
#include "service/g_service_script.h"

#include <cstring>

#include "platform/g_console.h"

// One pass: every occurrence of `key` from *read on has its value replaced.
// `copy` is where the unread template begins; output must stay below it.
static int fill_pass(const char** read, char** write, const char* copy, const char* key,
                     char marker, const char* value, size_t value_length, bool b_param) {
    const size_t key_length = strlen(key);
    // An empty key would match everywhere without ever moving on.
    const char* at = key_length != 0 ? strstr(*read, key) : nullptr;
    if (at == nullptr) {
        if (b_param) {
            g_print(L"cannot create service script: param [%s] not found in resource\n\n", key);
        } else {
            g_print(L"cannot create service script: token [%s] not found in resource\n\n", key);
        }
        return -1;
    }
    while (at != nullptr) {
        // The kept text includes the key: for "N=old;" with key "N=", marker ';' and value "ab",
        // kept is 2 and "N=ab" is written.
        const size_t kept = (size_t) (at + key_length - *read);
        // Room is measured to `copy`, not to *read, and one byte is held back for a NUL.
        if ((size_t) (copy - *write) < kept + value_length + 1) {
            g_print(L"cannot create service script: buffer too small, try a shorter name\n\n");
            return -1;
        }
        memcpy(*write, *read, kept);
        *write += kept;
        memcpy(*write, value, value_length);
        *write += value_length;

        // The old value ends at the first marker after the key. *read stops on the marker itself,
        // so a later copy carries it into the output.
        const char* end = strchr(at + key_length, marker);
        if (end == nullptr) {
            if (b_param) {
                g_print(
                    L"cannot create service script: marker [%c] after param [%s] not found in "
                    L"resource\n\n",
                    (wint_t) (unsigned char) marker, key);
            } else {
                g_print(
                    L"cannot create service script: marker [%c] after token [%s] not found in "
                    L"resource\n\n",
                    (wint_t) (unsigned char) marker, key);
            }
            return -1;
        }
        *read = end;
        at = strstr(*read, key);
    }
    return 0;
}

int g_service_script_fill(const char* tmpl, size_t template_size, const char* token,
                          const char* param, char marker, const char* value, char* block,
                          size_t block_size, size_t* length) {
    *length = 0;
    if (block_size < template_size + 1) {
        g_print(L"cannot create service script: buffer too small, try a shorter name\n\n");
        return -1;
    }
    // With a block of 100 and a template of 20, the copy starts at 79 and its NUL takes the last
    // byte, 99.
    char* copy = block + block_size - template_size - 1;
    memcpy(copy, tmpl, template_size);
    copy[template_size] = '\0';

    const char* read = copy;
    char* write = block;
    const size_t value_length = strlen(value);
    if (fill_pass(&read, &write, copy, token, marker, value, value_length, false) != 0) return -1;
    if (fill_pass(&read, &write, copy, param, marker, value, value_length, true) != 0) return -1;

    const size_t rest = strlen(read);
    if ((size_t) (copy - write) < rest + 1) {
        g_print(L"cannot create service script: buffer too small, try a shorter name\n\n");
        return -1;
    }
    memmove(write, read, rest);
    write += rest;
    *write = '\0';
    *length = (size_t) (write - block);
    return 0;
}
