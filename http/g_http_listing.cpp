// The directory listing page: written straight into the send buffer, in one
// piece with a Content-Length when it fits a half, otherwise in chunks of one
// half each (RFC 9112, 7.1).
//
// Entry names are whatever the file system holds, so every name is escaped
// for the place it lands in: percent-encoded in the href (a '#', '?' or ':'
// in a name would otherwise turn the link into a fragment, a query or a
// scheme), HTML-escaped in the text.
#include <cerrno>
#include <cstring>
#include <dirent.h>

#include "content/g_content_type.h"
#include "content/g_file_path.h"
#include "content/g_file_reader.h"
#include "content/g_folder_lock.h"
#include "content/g_res.h"
#include "content/g_resource.h"
#include "content/g_vdir.h"
#include "http/g_gzip_stream.h"
#include "http/g_html_escape.h"
#include "http/g_http_blink.h"
#include "http/g_http_request.h"
#include "http/g_http_responce.h"
#include "platform/g_dir.h"
#include "platform/g_text.h"
#include "platform/g_time.h"

namespace {

template <size_t N>
constexpr size_t literal_length(const char (&)[N]) {
    return N - 1;
}

const char page_head_a[] = "<!DOCTYPE html><html><head>";
// The built-ins are named with their content tag ("?v=" and 8 hex digits,
// content/g_resource.h), which answers let caches keep for a year: a page
// can only ever load the script, style sheet and icons of its own build,
// since other bytes have another tag and so another address.
const char page_debug_a[] = "<script type=\"text/javascript\" src=\"/quorvalen/lib-debug.js";
const char page_debug_b[] = "\"></script>";
const char page_head_b[] = "<script type=\"text/javascript\" src=\"/quorvalen/media.js";
const char page_head_b2[] = "\"></script><link href=\"/quorvalen/theme.css";
const char page_head_b3[] =
    "\" rel=\"stylesheet\" type=\"text/css\" />"
    "<meta name=\"viewport\" content=\"width=576, initial-scale=1.0, minimum-scale=1.0, "
    "maximum-scale=1.0, user-scalable=0\" />"
    "<meta name=\"format-detection\" content=\"date=no\" />"
    "<meta name=\"format-detection\" content=\"telephone=no\" />" G_HTTP_BLINK_SCRIPT "<title>";
const char page_head_c[] = "</title></head><body><h1>";
const char page_head_d[] = "</h1><table id=\"files\" cellpadding=\"0\" cellspacing=\"0\">";

const char row_a[] = "<tr class=\"st_item ";
const char row_even[] = "st_even";
const char row_odd[] = "st_odd";
const char row_b[] = "\"><td><a class=\"st_u st_block\" name=\"links\" href=\"";
// A file's link names its media type, which the page's script reads to
// choose the player (HTML, 4.6.2: the type attribute of a hyperlink).
const char row_type[] = "\" type=\"";
const char row_c[] =
    "\"><table cellpadding=\"0\" cellspacing=\"0\" class=\"st_w100\"><tr>"
    "<td class=\"st_icon_box\"><img class=\"st_icon st_block\" src=\"/quorvalen/icon.16/";
const char row_d[] = "\" srcset=\"/quorvalen/icon.32/";
const char row_e[] = " 2x\"/></td><td class=\"st_right_8\">";
const char row_f[] =
    "</td><td class=\"st_visit_td\"><div class=\"st_visit\"></div></td></tr></table></a></td>"
    "<td class=\"st_u st_right_4 st_size\">";
const char row_size_unit[] = "</td><td class=\"st_u st_right_4\">";
const char row_size_end[] = "</td>";
const char row_no_size[] = "&nbsp;</td><td class=\"st_u\">&nbsp;</td>";
const char row_date[] = "<td class=\"st_u st_right_2 st_date\" name=\"dates\">";
const char row_end[] = "</td></tr>";

const char separator_row[] = "<tr><td class=\"st_separator\" colspan=\"4\"></td></tr>";
const char footer_rows[] =
    "<tr><td class=\"st_about\" colspan=\"4\"><h3>Copyright &copy; the g_quorvalen authors"
    " &middot; <a id=\"" G_HTTP_BLINK_ID
    "\" class=\"st_quorvalen\" href=\"/quorvalen\">"
    "quorvalen web server</a></h3></td></tr></table></body></html>";

// An entry's icon in the two sizes.
struct icon_pair {
    const g_resource* small;  // icon.16
    const g_resource* large;  // icon.32, for screens of twice the density
};

// End of the body in chunked mode: the last chunk's CR LF, the zero chunk
// and the empty trailer.
const char chunked_end[] = "\r\n0\r\n\r\n";

// A row, or any other piece, is written only when this much stays free
// behind it: the end of the body (or a chunk's CR LF) must still fit.
constexpr size_t tail_room = literal_length(chunked_end);
// Before each row the half is sent when no more than this is left.
constexpr size_t flush_threshold = 1023;
// Hex digits of a chunk size (uint32toxn writes at most eight).
constexpr size_t chunk_digits_max = 8;

// An icon's name and tag in a row, "name?v=tag": the names are a few
// bytes ("g-folder-h.png" the longest), and put_icon holds them to this.
constexpr size_t icon_name_max = 32;
constexpr size_t icon_length_max = icon_name_max + 3 + G_RESOURCE_TAG_ROOM - 1;

// Widest pieces of a row whose text varies: the digits of a size and a date
// with its NUL (both writers want room for the NUL).
constexpr size_t u64_digits_room = 21;

icon_pair icon_of(bool b_directory, G_MEDIA_KIND kind) {
    namespace s16 = g_res::quorvalen::icon_16;
    namespace s32 = g_res::quorvalen::icon_32;
    if (b_directory) return {&s16::g_folder_h_png, &s32::g_folder_h_png};
    switch (kind) {
        case G_MEDIA_KIND_AUDIO:
            return {&s16::audio_png, &s32::audio_png};
        case G_MEDIA_KIND_IMAGE:
            return {&s16::img_png, &s32::img_png};
        case G_MEDIA_KIND_TEXT:
            return {&s16::text_png, &s32::text_png};
        case G_MEDIA_KIND_VIDEO:
            return {&s16::video_png, &s32::video_png};
        case G_MEDIA_KIND_OTHER:
            break;
    }
    return {&s16::_0_default_png, &s32::_0_default_png};
}

// RFC 3986, 2.3: only unreserved bytes stand for themselves in the href.
bool is_unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

size_t url_encoded_length(const char* text) {
    size_t n = 0;
    for (const unsigned char* s = (const unsigned char*) text; *s != '\0'; ++s) {
        n += is_unreserved(*s) ? 1 : 3;
    }
    return n;
}

// Writes `text` percent-encoded at p, which has url_encoded_length bytes.
char* url_encode(char* p, const char* text) {
    static const char hex[] = "0123456789ABCDEF";
    for (const unsigned char* s = (const unsigned char*) text; *s != '\0'; ++s) {
        if (is_unreserved(*s)) {
            *p++ = (char) *s;
        } else {
            *p++ = '%';
            *p++ = hex[*s >> 4];
            *p++ = hex[*s & 15];
        }
    }
    return p;
}

bool is_hidden(const char* name) {
    return name[0] == '\0' || (name[0] == '.' && name[1] == '\0') ||
           (name[0] == '.' && name[1] == '_') || strncmp(name, ".DS_", 4) == 0;
}

// The page body. Plain: in the half at fill, from fill + header_area up to
// p, which never comes closer than tail_room to p_end. Coded (gzip): the
// plain bytes gather in the coder's stage, and their coded form goes into
// the half from fill + header_area up to `out`.
class listing_page {
public:
    g_http_responce& r;
    g_http_request& request;
    char* p;
    char* p_end;
    bool b_header_sent = false;  // chunked mode: the header went out with a chunk
    bool b_abort = false;
    // A request without a version gets the page bare, with neither header
    // nor chunk framing; full halves then go out as they are.
    bool b_bare;
    bool b_bare_sent = false;
    bool result = false;          // send_directory's result once room() refused
    g_gzip_stream* gz = nullptr;  // set: the page is coded
    char* out = nullptr;
    char* out_end = nullptr;

    listing_page(g_http_responce& responce, g_http_request& req)
        : r(responce),
          request(req),
          p(responce.fill + g_http_responce::header_area),
          p_end(responce.fill + responce.half_size),
          b_bare(req.protocol == HTTP_PROTOCOL_NONE) {}

    // Codes the page from here on: the plain bytes go to the stage.
    void code_with(g_gzip_stream& coder) {
        gz = &coder;
        out = r.fill + g_http_responce::header_area;
        out_end = r.fill + r.half_size - tail_room;
        p = coder.stage;
        p_end = coder.stage + g_gzip_stream::stage_size;
    }

    char* data() const { return gz != nullptr ? gz->stage : r.fill + g_http_responce::header_area; }
    size_t left() const { return (size_t) (p_end - p); }
    bool fits(size_t n) const { return left() >= tail_room && n <= left() - tail_room; }

    // Makes room for a piece of n bytes, sending the half first when the
    // piece does not fit or no more than `threshold` bytes are left. False
    // when the producer must stop; `result` is then the answer.
    bool room(size_t n, size_t threshold) {
        if (fits(n) && left() > threshold) return true;
        if (p != data()) {
            if (!flush()) return false;
        }
        if (fits(n)) return true;
        // Not even an empty half holds the piece.
        r.error = ENOBUFS;
        fail();
        return false;
    }

    // Ends the answer after an error: a 500 while nothing has left,
    // else a cut body, which only closing the connection can tell.
    void fail() {
        if (!b_header_sent && !b_bare_sent) {
            r.send_responce(HTTP_STATUS_500, request, false);
        } else {
            request.keep_alive = 0;
        }
        result = false;
    }

    void put(const char* text, size_t n) {
        memcpy(p, text, n);
        p += n;
    }
    template <size_t N>
    void put(const char (&text)[N]) {
        put(text, N - 1);
    }

    // Writes a resource's name and its tag; its room has been made.
    void put_icon(const g_resource& icon) {
        put(icon.name, strnlen(icon.name, icon_name_max));
        put_tag(icon);
    }
    void put_tag(const g_resource& resource) {
        put("?v=", 3);
        put(resource.tag, strnlen(resource.tag, sizeof resource.tag - 1));
    }
    bool put_tagged(const g_resource& resource) {
        if (!room(3 + sizeof resource.tag, 0)) return false;
        put_tag(resource);
        return true;
    }

    // Writes `text` HTML-escaped at p; its room has been made.
    void put_escaped(const char* text) { p = g_html_escape(p, text); }

    // Writes the title escaped, making its room first.
    bool put_title(const char* title) {
        if (!room(g_html_escaped_length(title), 0)) return false;
        put_escaped(title);
        return true;
    }

    // Puts a fixed piece with its room check.
    template <size_t N>
    bool put_piece(const char (&text)[N]) {
        if (!room(N - 1, 0)) return false;
        put(text);
        return true;
    }

    // Sends the half as it stands and goes on in the other one; a coded
    // page first hands the stage to the coder, sending each half it fills.
    bool flush() {
        if (gz != nullptr) return code(false);
        if (!b_bare) {
            bool b = r.switch_to_chunked_encoding(request, p, p_end, HTTP_STATUS_200, b_header_sent,
                                                  b_abort, "utf-8");
            if (b_abort) {
                result = b;
                return false;
            }
            return true;
        }
        if (request.method == HTTP_METHOD_HEAD) {
            // No header to answer with, and no body either.
            result = true;
            return false;
        }
        b_bare_sent = true;
        if (!r.send_packet(data(), (size_t) (p - data()), request)) {
            result = false;
            return false;
        }
        p = data();
        p_end = r.fill + r.half_size;
        return true;
    }

    // Codes the stage into the half, sending each half it fills as a
    // chunk; `finish` ends the coded stream. The stage is empty after.
    bool code(bool finish) {
        gz->feed(gz->stage, (size_t) (p - gz->stage), finish);
        for (;;) {
            int rc = gz->drain(&out, out_end);
            if (rc < 0) {
                r.error = gz->error;
                fail();
                return false;
            }
            if (rc == 0) break;
            char* half_end = r.fill + r.half_size;
            bool b = r.switch_to_chunked_encoding(request, out, half_end, HTTP_STATUS_200,
                                                  b_header_sent, b_abort, "utf-8");
            if (b_abort) {
                result = b;
                return false;
            }
            out_end = half_end - tail_room;
        }
        p = gz->stage;
        return true;
    }
};

// Upper bound of one row's bytes for a name and a media type with these
// escaped lengths.
size_t row_length_max(size_t encoded, size_t escaped, size_t type_escaped) {
    return literal_length(row_a) + literal_length(row_even) + literal_length(row_b) + encoded + 1 +
           literal_length(row_type) + type_escaped + literal_length(row_c) + 2 * icon_length_max +
           literal_length(row_d) + literal_length(row_e) + escaped + literal_length(row_f) +
           u64_digits_room + literal_length(row_size_unit) + 1 + literal_length(row_size_end) +
           literal_length(row_no_size) + literal_length(row_date) + G_DATE_G2_ROOM +
           literal_length(row_end);
}

// Size shown in a row: the number and its unit (binary multiples). A unit
// is taken only when the number would otherwise pass 8192 of the smaller
// one; gigabytes are the last unit.
void size_and_unit(uint64_t size, uint64_t* number, char* unit) {
    *unit = ' ';
    if (size > 8589934592ull) {
        size >>= 30;
        *unit = 'G';
    }
    if (size > 8388608ull) {
        size >>= 20;
        *unit = 'M';
    }
    if (size > 8192ull) {
        size >>= 10;
        *unit = 'K';
    }
    *number = size;
}

// Writes one row; room(row_length_max) has been made. The size and time
// come from a stat relative to the listed directory: opening every file
// for them cost three system calls an entry (and a FIFO would block).
void put_row(listing_page& page, g_dir& dir, const char* name, bool b_directory, const char* type,
             G_MEDIA_KIND kind, bool b_odd) {
    const icon_pair icon = icon_of(b_directory, kind);

    page.put(row_a);
    if (b_odd)
        page.put(row_odd);
    else
        page.put(row_even);
    page.put(row_b);
    page.p = url_encode(page.p, name);
    if (b_directory) {
        page.put("/", 1);
    } else {
        page.put(row_type);
        page.put_escaped(type);
    }
    page.put(row_c);
    page.put_icon(*icon.small);
    page.put(row_d);
    page.put_icon(*icon.large);
    page.put(row_e);
    page.put_escaped(name);
    page.put(row_f);

    uint64_t size = 0;
    timespec modified{0, 0};
    bool b_info = !b_directory && dir.get_entry_info(name, &size, &modified) == 0;
    if (b_info) {
        uint64_t number;
        char unit;
        size_and_unit(size, &number, &unit);
        APPEND_CHAR_U64(page.p, u64_digits_room, number);
        page.put(row_size_unit);
        page.put(&unit, 1);
        page.put(row_size_end);
    } else {
        page.put(row_no_size);
    }

    page.put(row_date);
    if (b_info) {
        g_date_gmt date(&modified);
        if (date.b_valid) page.p += date.to_string_g2(page.p, G_DATE_G2_ROOM);
    }
    page.put(row_end);
}

// The virtual directories that the root listing shows as folders among its
// own: those whose folder is open, in the order alphasort gives the real
// ones (strcoll), merged into them. A real folder of a virtual
// directory's name is left out: the address leads to the virtual one.
class vdir_rows {
public:
    explicit vdir_rows(const g_file_path& path)
        : table(g_file_path::vdir),
          b_on(path.entry == nullptr && path.url_length == 1 && table.count != 0) {
        advance();
    }

    bool shadows(const char* name) const { return b_on && table.find(name) != nullptr; }

    // Writes the rows that sort before `name`, or all that are left for
    // null. False when the page must stop (page.result is the answer).
    bool put_before(listing_page& page, g_dir& dir, const char* name, bool& b_odd) {
        while (next != nullptr && (name == nullptr || strcoll(next->name, name) < 0)) {
            const char* v = next->name;
            size_t need = row_length_max(url_encoded_length(v), g_html_escaped_length(v), 0);
            if (!page.room(need, flush_threshold)) return false;
            put_row(page, dir, v, true, "", G_MEDIA_KIND_OTHER, b_odd);
            b_odd = !b_odd;
            last = v;
            advance();
        }
        return true;
    }

private:
    const g_vdir_t& table;
    const bool b_on;
    const char* last = nullptr;  // the name of the row written last
    const g_vdir_item_t* next = nullptr;

    bool shown(const g_vdir_item_t& item) const {
        if (is_hidden(item.name)) return false;
        const g_lock_rule* rule = g_file_path::locks.rule_of(&item, table, "/", 1);
        return rule == nullptr || !rule->b_locked();
    }

    // The first shown entry after `last`: a few virtual directories at
    // most, so a scan costs less than sorting them in a buffer.
    void advance() {
        next = nullptr;
        if (!b_on) return;
        for (uint64_t i = 0; i < table.count; ++i) {
            const g_vdir_item_t& item = table.items[i];
            if ((last != nullptr && strcoll(item.name, last) <= 0) ||
                (next != nullptr && strcoll(item.name, next->name) >= 0) || !shown(item)) {
                continue;
            }
            next = &item;
        }
    }
};

// Title of the page: the last segment of the URL part with its '/', or "/".
const char* title_of(const g_file_path& path) {
    const char* url = path.url;
    size_t n = (size_t) path.url_length;
    if (n <= 1) return url;
    size_t i = n - 1;  // the trailing '/'
    while (i > 0 && url[i - 1] != '/')
        --i;
    return url + i;
}

// Redirects /dir to /dir/ (or /dir?q to /dir/?q), extending the address in
// place. The byte this needs behind the target's NUL is the blank before
// the version, or the line end of a request without one (which closes its
// connection, so no request that follows can be hit).
void redirect_with_slash(g_http_responce& r, g_http_request& request) {
    request.append_address_slash();
    r.send_302_found(request, request.address);
}

}  // namespace

bool g_http_responce::send_directory(g_http_request& request, g_file_reader& reader) {
    // The reader holds the directory open while it is listed by name.
    (void) reader;
    b_br = b_gzip = 0;

    if (path.end == nullptr || path.url_length == 0 || path.end[-1] != '/') {
        redirect_with_slash(*this, request);
        return false;
    }

    // One enumeration serves both passes: each pass takes its kind from the
    // same sorted list, so the order is that of two filtered scans.
    g_dir dir;
    if (dir.find(path.buffer, nullptr) != 0 || dir.count == 0) {
        send_responce(HTTP_STATUS_403, request, false);
        return false;
    }

    if (fill == nullptr || half_size <= header_area) {
        error = ENOBUFS;
        send_responce(HTTP_STATUS_500, request, false);
        return false;
    }
    listing_page page(*this, request);
    const char* title = title_of(path);
    // Coded for clients that take gzip; a range counts bytes of the plain
    // page, and a request without a version has no header to say so.
    if (request.b_accept_gzip && !page.b_bare && request.range_unit != HTTP_RANGE_BYTES &&
        page_gzip.init() == 0 && page_gzip.reset() == 0) {
        page.code_with(page_gzip);
        b_gzip = 1;
    }

    if (!page.put_piece(page_head_a)) return page.result;
    namespace res = g_res::quorvalen;
    if (request.debug && (!page.put_piece(page_debug_a) || !page.put_tagged(res::lib_debug_js) ||
                          !page.put_piece(page_debug_b))) {
        return page.result;
    }
    if (!page.put_piece(page_head_b) || !page.put_tagged(res::media_js) ||
        !page.put_piece(page_head_b2) || !page.put_tagged(res::theme_css) ||
        !page.put_piece(page_head_b3) || !page.put_title(title) || !page.put_piece(page_head_c) ||
        !page.put_title(title) || !page.put_piece(page_head_d)) {
        return page.result;
    }

    // Classifies entry names only; its buffer is never used.
    g_file_path names;
    vdir_rows vdirs(path);
    for (int pass = 0; pass < 2; ++pass) {
        const bool b_directories = pass == 0;
        if (pass == 1) dir.rewind();
        bool b_odd = false;
        while (dir.next() == 0) {
            const char* name = dir.get_name();
            if (name == nullptr || dir.is_directory() != b_directories || is_hidden(name)) {
                continue;
            }
            if (b_directories) {
                if (!vdirs.put_before(page, dir, name, b_odd)) return page.result;
                if (vdirs.shadows(name)) continue;
            }
            const char* type = "";
            G_MEDIA_KIND kind = G_MEDIA_KIND_OTHER;
            if (!b_directories) {
                names.detect_content_type_quick(dir.entry->d_name);
                if (names.content_type == HTTP_CONTENT_TYPE_ACCESS_BLOCKED) continue;
                type = g_media_type_text(names.content_type, names.own_type);
                kind = g_media_kind(names.content_type, names.own_type);
            }
            size_t need = row_length_max(url_encoded_length(name), g_html_escaped_length(name),
                                         g_html_escaped_length(type));
            if (!page.room(need, flush_threshold)) return page.result;
            put_row(page, dir, name, b_directories, type, kind, b_odd);
            b_odd = !b_odd;
        }
        if (pass == 0 &&
            (!vdirs.put_before(page, dir, nullptr, b_odd) || !page.put_piece(separator_row))) {
            return page.result;
        }
    }
    dir.close();
    if (!page.put_piece(footer_rows)) return page.result;
    if (page.gz != nullptr && !page.code(true)) return page.result;

    char* data = fill + header_area;
    char* end = page.gz != nullptr ? page.out : page.p;
    size_t length = (size_t) (end - data);

    if (page.b_bare) {
        if (request.method == HTTP_METHOD_HEAD) return true;
        return send_packet(data, length, request);
    }

    if (page.b_header_sent) {
        // The last chunk, its size line in front (in the room the header
        // area keeps) and the end of the body behind it.
        char digits[chunk_digits_max + 1];
        size_t digits_length = (size_t) (uint32toxn(digits, (uint32_t) length) - digits);
        char* block = data - 2 - digits_length;
        memcpy(block, digits, digits_length);
        data[-2] = '\r';
        data[-1] = '\n';
        memcpy(end, chunked_end, literal_length(chunked_end));
        return send_packet(block, (size_t) (end + literal_length(chunked_end) - block), request);
    }

    HTTP_STATUS status = HTTP_STATUS_200;
    const bool b_range = request.range_unit == HTTP_RANGE_BYTES;
    if (b_range) {
        status = correct_range(&request.range_start, length, request.range_suffix != 0);
        if (status == HTTP_STATUS_416) {
            send_range_not_satisfiable(request, length);
            return false;
        }
    }
    g_header_fields fields;
    fields.status = status;
    fields.content_type = HTTP_CONTENT_TYPE_TEXT_HTML;
    fields.length = length;
    fields.keep_alive = request.keep_alive != 0;
    // Ranges are of the plain page: a coded one does not offer them.
    fields.range = page.gz != nullptr ? nullptr : &request.range_start;
    fields.charset = "utf-8";
    fields.cache = b_private ? G_CACHE_PRIVATE : G_CACHE_NO_CACHE;
    fields.vary = G_VARY_ACCEPT_ENCODING;
    size_t header_length = build_header(fill, header_area, fields);
    b_gzip = 0;
    if (header_length == 0) {
        send_responce(HTTP_STATUS_500, request, false);
        return false;
    }
    if (request.method == HTTP_METHOD_HEAD) return send_packet(fill, header_length, request);

    char* body = data;
    size_t body_length = length;
    if (b_range && status != HTTP_STATUS_200) {
        body = data + request.range_start;
        body_length = (size_t) (request.range_end - request.range_start + 1);
    }
    char* block = body - header_length;
    memmove(block, fill, header_length);
    return send_packet(block, header_length + body_length, request);
}
