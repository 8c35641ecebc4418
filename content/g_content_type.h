// Media types the server names in Content-Type, the extension table that
// picks one for a file, and the charset texts of the text encodings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/g_text.h"

// Index into HTTP_CONTENT_TYPE_ARR and HTTP_CONTENT_TYPE_LABELS, one
// enumerator per row of content/g_content_types.inc. The order is part of
// the contract: the listing picks its icons by ranges, from
// HTTP_CONTENT_TYPE_AUDIO_AAC the audio icon, from HTTP_CONTENT_TYPE_FONT_OTF
// the image icon (fonts included), from HTTP_CONTENT_TYPE_MESSAGE_HTTP the
// text icon (messages included), from HTTP_CONTENT_TYPE_VIDEO_AVI the video
// icon, and the default icon below them all. 0 is never sent: it marks a path
// refused by the extension filter.
enum HTTP_CONTENT_TYPE : uint32_t {
#define G_TYPE(name, text) HTTP_CONTENT_TYPE_##name,
#include "content/g_content_types.inc"
#undef G_TYPE
    HTTP_CONTENT_TYPE_LENGTH
};

// A type of the configuration's own: a `types` row whose media type is none
// of the enumeration's. Its text travels beside the value (g_file_path::
// own_type), since the table it came from may be replaced by a reload.
inline constexpr uint32_t HTTP_CONTENT_TYPE_OWN = 0x10000;

// Media type text written after "Content-Type: ", indexed by HTTP_CONTENT_TYPE;
// an empty string follows the last one.
extern const char* const HTTP_CONTENT_TYPE_ARR[HTTP_CONTENT_TYPE_LENGTH + 1];

// Each enumerator's own name as text, for diagnostics; an empty string follows
// the last one.
extern const char* const HTTP_CONTENT_TYPE_LABELS[HTTP_CONTENT_TYPE_LENGTH + 1];

// Lower-case extensions without their '.', in strict strcmp order (unsigned
// bytes), and the HTTP_CONTENT_TYPE of each at the same index.
inline constexpr size_t FILE_EXT_LENGTH = 204;
inline constexpr size_t FILE_EXT_MAP_LENGTH = 204;
extern const char* const FILE_EXT_ARR[FILE_EXT_LENGTH];
extern const uint32_t FILE_EXT_MAP_ARR[FILE_EXT_MAP_LENGTH];

// Charset parameter text of each TXT_ENCODING (platform/g_text.h). The entry
// of TXT_ENCODING_ANSI is nullptr: no charset parameter is written for it.
extern const char* const TXT_ENCODING_ARR[TXT_ENCODING_LENGTH];

// Each TXT_ENCODING enumerator's own name as text.
extern const char* const TXT_ENCODING_LABELS[TXT_ENCODING_LENGTH];

// HTTP_CONTENT_TYPE of `extension` (lower-case, without the '.', exact byte
// comparison); HTTP_CONTENT_TYPE_APPLICATION_OCTET_STREAM when it is not in
// the table, empty or null. Callers lower-case first: capitals never match.
uint32_t get_http_content_type(const char* extension);

// What the listing shows a file as: its icon, and the player that takes it.
enum G_MEDIA_KIND : uint8_t {
    G_MEDIA_KIND_OTHER = 0,
    G_MEDIA_KIND_AUDIO,
    G_MEDIA_KIND_IMAGE,
    G_MEDIA_KIND_TEXT,
    G_MEDIA_KIND_VIDEO,
};

// The media type text of `type`: its HTTP_CONTENT_TYPE_ARR entry, `own_text`
// for HTTP_CONTENT_TYPE_OWN, "" for anything else or a null own text.
const char* g_media_type_text(uint32_t type, const char* own_text);

// The kind of a type by its top-level name, as the enumeration's ranges have
// it: audio, image, text and video; font with the images and message with
// the texts; everything else (and the blocked pseudo-type) other.
G_MEDIA_KIND g_media_kind(uint32_t type, const char* own_text);

// Whether answers of the type name the charset their bytes show: text/*,
// JavaScript, JSON and XML, with every +json and +xml type (SVG among them).
bool g_media_is_text(uint32_t type, const char* own_text);
