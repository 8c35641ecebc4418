#include "http/g_http_request.h"
#include "http/g_http_responce.h"
#include "http/g_http_status.h"

int g_http_responce::send_about_quorvalen(g_tls_t&, g_http_request& request) {
    if (request.method == HTTP_METHOD_POST) send_responce(HTTP_STATUS_405, request, true);
    else send_responce(HTTP_STATUS_404, request, false);
    return 0;
}
