/*
 * Passes a parsed request's address and accept flags to the content code as plain values, and
 * changes the request only when its address lacks the closing slash.
 */
#include "http/g_http_map.h"

#include "http/g_http_request.h"

int g_http_map_path(g_file_path& path, g_http_request& request, bool decode) {
    int rc = path.set_url(request.address, (size_t) request.address_length, decode);
    if (rc == G_FILE_PATH_NEEDS_SLASH) request.append_address_slash();
    return rc;
}

g_file_accept g_http_accept_of(const g_http_request& request) {
    return g_file_accept{request.b_accept_br != 0, request.b_accept_gzip != 0,
                         request.b_accept_webp != 0, request.b_gzip_first != 0};
}
