// The request side of content mapping: content/ maps bytes and opens files
// and knows nothing of requests, so what it needs is read off the request
// here, and what it asks of the request is done here.
#pragma once

#include "content/g_file_path.h"
#include "content/g_file_reader.h"

class g_http_request;

// Maps the request's address into `path` (g_file_path::set_url). When the
// address names a virtual directory without its '/' the request's address is
// extended in place to /name/ (or /name/?query), ready for the redirect, and
// G_FILE_PATH_NEEDS_SLASH is returned; the move needs the one byte behind
// the address's (or query's) terminator that the request's line end
// provides. 0 = mapped; -1 = refused.
int g_http_map_path(g_file_path& path, g_http_request& request, bool decode);

// The accept flags of the request, for a file reader.
g_file_accept g_http_accept_of(const g_http_request& request);
