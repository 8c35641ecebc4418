// Media types of the configuration's own (its `types` block): extensions
// looked up before the built-in table. A row names either one of the
// enumeration's types, which then behaves in every way as if the built-in
// table had it, or a type the enumeration lacks (HTTP_CONTENT_TYPE_OWN),
// whose text is kept in the row.
//
// The one table lives in g_file_path::types and is written only by the
// configuration loader while no connection is mapping a path.
#pragma once

#include <cstddef>
#include <cstdint>

class g_media_types_t {
public:
    // The mapping looks at no more than 14 characters after a name's last '.'.
    static constexpr size_t ext_size = 15;
    // A media type with its NUL.
    static constexpr size_t text_size = 128;

    struct item {
        char ext[ext_size];    // lower-case, without the '.'
        uint32_t type;         // HTTP_CONTENT_TYPE, or HTTP_CONTENT_TYPE_OWN
        char text[text_size];  // the media type, lower-case
    };

    item* items = nullptr;  // heap, in strict strcmp order of ext
    uint32_t count = 0;
    uint32_t room = 0;  // items allocated

    // All zero, so a static instance is ready before main without running code.
    constexpr g_media_types_t() = default;
    // Frees the table.
    ~g_media_types_t();

    g_media_types_t(const g_media_types_t&) = delete;
    g_media_types_t& operator=(const g_media_types_t&) = delete;

    // Adds the row ext → type, both `length` bytes long (not NUL-ended);
    // one leading '.' of the extension is dropped and both are lower-cased.
    // 0 for a new extension; EEXIST when the row replaced one of the same
    // extension; EINVAL when the extension is empty, longer than 14 bytes or
    // holds a blank, a control byte, '.', '/', '\' or '|'; EILSEQ when the
    // type is not type/subtype of RFC 6838's restricted names (a letter or
    // digit first, then letters, digits and !#$&-^_.+; no parameters), or
    // longer than text_size - 1; ENOMEM. Nothing changes unless 0 or EEXIST.
    int add(const char* ext, size_t ext_length, const char* type, size_t type_length);

    // The row of `ext` (lower-case, without the '.'), or null.
    const item* find(const char* ext) const;

    // Frees the table; count = 0.
    void close();
};
