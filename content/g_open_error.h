// What a failed open of a requested name says about that name. The file
// reader lets its index search pass only over names that are not there,
// and the answer to the request follows from the kind
// (http/g_http_open_error.h).
#pragma once

#include <cstdint>

enum G_OPEN_ERROR_E : uint8_t {
    // Nothing this server would serve is there: no such name, a name no
    // file system takes, a directory where a file was wanted, or an object
    // the server refuses (no permission, a link loop, a FIFO or device).
    G_OPEN_ABSENT = 0,
    // The file may well be there, but the process or the host is short of
    // descriptors or memory for a moment, or a lease holds the file back:
    // the same open is likely to succeed a little later.
    G_OPEN_SHORTAGE = 1,
    // Anything else: the disk or the file system failed, or the server
    // opened the name in a way it should not have. Trying again is no help.
    G_OPEN_FAULT = 2,
};

// The kind of `error`, an errno value of a failed open or of the fstat
// behind it, as the file reader records them (0 is no failure and comes
// out a fault, as any number the table does not know).
G_OPEN_ERROR_E g_open_error_kind(uint32_t error);
