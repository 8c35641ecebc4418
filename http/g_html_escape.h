// HTML escaping of outside text (file names, media types, addresses) for
// the pages the server writes: the same five characters in every place,
// so that text is safe in element content and in attributes quoted with
// either quote.
#pragma once

#include <cstddef>

// Bytes of `text` once escaped.
size_t g_html_escaped_length(const char* text);

// Writes `text` escaped at p, which must have g_html_escaped_length(text)
// bytes of room; returns the end. No terminator is written.
char* g_html_escape(char* p, const char* text);
