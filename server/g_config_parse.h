// The line grammar of the configuration text: key=value lines, each
// optionally followed by a block of lines between a '{' line and a '}' line.
//
// The key runs from the first character that is not a line end up to the
// next '=', wherever that is: a line without '=' joins the following lines
// into one (unknown) key, which is how comment lines drop out. The value
// runs to the line end (a CR before the LF is dropped). A block follows when
// the very next line is a '{' alone; it ends before a '}' alone on its line,
// or at the end of the text.
#pragma once

// One key line cut out of the text: NUL-terminated strings inside it.
struct g_config_line {
    char* key;  // exactly as written, blanks included
    char* value;
    char* block;  // the lines of the block with their line ends; null when none
};

// Cuts the next key line (and its block) out of the text at `cursor`, which
// ends at `end` (no NUL before it), writing NULs into it; `cursor` moves to
// what follows. False, with `line` untouched, when no key is left.
bool g_config_next_line(char*& cursor, const char* end, g_config_line& line);
