#include "engine/g_so_task.h"

#include <cstring>

#include "engine/g_access_log.h"
#include "http/g_http_map.h"
#include "http/g_http_status.h"

int G_SO_TASK::parse_request(char* data, size_t length) {
    print = false;
    if (request.resume_end == nullptr) request.reset();
    request.parse(data, length, recv_end);
    if (!request.b_ready) return 0;
    // The pressure watch may have ended this waiting connection just now.
    if (!enter_serving()) return 0;
    responce.b_https = tls.get_status() == 0;
    responce.b_private = 0;
    // Before the answer, which may rewrite the request in place.
    if (access.b_pending || g_access_log::shared.b_on.load(std::memory_order_relaxed))
        access.begin(request, responce, tls, data, data + length);
    // While clients wait for a slot, connections close after their answer
    // so that kept-alive clients take turns with them.
    if (b_pressure.load()) request.keep_alive = 0;

    if (request.b_valid) {
        if (upgrade_https_check(data, length)) {
            responce.send_302_found(request, data);
            return 0;
        }

        // The method first: a target that no path maps, such as the
        // authority of CONNECT or the * of OPTIONS, must not decide.
        if (request.method != HTTP_METHOD_GET && request.method != HTTP_METHOD_HEAD &&
            request.method != HTTP_METHOD_POST) {
            responce.send_responce(HTTP_STATUS_405, request, true);
            return 0;
        }

        responce.enter_mapping();
        int mapped = g_http_map_path(responce.path, request, true);
        if (!admit(data, mapped)) return 0;

        if (mapped != 0) {
            if (mapped == G_FILE_PATH_NEEDS_SLASH)
                responce.send_302_found(request, request.address);
            else
                responce.send_responce(HTTP_STATUS_500, request, false);
            return 0;
        }

        switch (request.method) {
            case HTTP_METHOD_GET:
            case HTTP_METHOD_HEAD:
                if (strncmp(request.address, g_http_responce::reserved_prefix,
                            g_http_responce::reserved_prefix_length) == 0)
                    responce.send_about_quorvalen(tls, request);
                else
                    responce.send_file(request);
                return 0;
            default:  // POST, the only other method left
                responce.send_about_quorvalen(tls, request);
                return 0;
        }
    }
    HTTP_STATUS refusal = request.refusal == 405   ? HTTP_STATUS_405
                          : request.refusal == 505 ? HTTP_STATUS_505
                                                   : HTTP_STATUS_400;
    responce.send_responce(refusal, request, true);
    return 0;
}

// The key of a Host name for the upgrade verdict cache: the name cut into
// 8-byte little-endian words, the bytes of every second word scrambled
// (nibbles swapped with an arithmetic shift, plus their position), all
// words XORed together. Bit 0 is left for the verdict.
uint64_t G_SO_TASK::host_key_of(const char* name, size_t length) {
    uint64_t key = 0;
    for (size_t w = 0; w < length; w += 8) {
        uint64_t word = 0;
        for (size_t k = 0; k < 8 && w + k < length; k++) {
            size_t i = w + k;
            uint8_t b = (uint8_t) name[i];
            if (i & 8) {
                int8_t s = (int8_t) b;
                b = (uint8_t) (((uint8_t) (s >> 4)) | (uint8_t) (b << 4));
                b = (uint8_t) (b + i);
            }
            word |= (uint64_t) b << (8 * k);
        }
        key ^= word;
    }
    return key;
}

bool G_SO_TASK::upgrade_https_check(char* data, size_t) {
    if (responce.b_https) return false;
    if (!upgrade_https || !request.upgrade_insecure_requests || request.host == nullptr)
        return false;
    if (request.host_length > responce.half_size) return false;
    if (request.method != HTTP_METHOD_GET && request.method != HTTP_METHOD_HEAD &&
        request.method != HTTP_METHOD_POST)
        return false;

    return https_location(data);
}

bool G_SO_TASK::https_location(char* data) {
    if (request.host == nullptr || request.host_length > responce.half_size) return false;
    // The name without the port. An IPv6 literal keeps its brackets
    // (RFC 3986 3.2.2), inside which the colons are the address's own.
    size_t name_length = 0;
    if (request.host[0] == '[') {
        while (name_length < request.host_length && request.host[name_length] != ']')
            name_length++;
        if (name_length < request.host_length) name_length++;
    } else {
        while (name_length < request.host_length && request.host[name_length] != ':')
            name_length++;
    }
    uint64_t key = host_key_of(request.host, name_length);

    bool verdict;
    if ((key ^ host_key) & ~(uint64_t) 1) {
        char saved = request.host[name_length];
        request.host[name_length] = 0;
        verdict = g_tls_t::check_host(request.host, name_length);
        request.host[name_length] = saved;
    } else {
        verdict = (host_key & 1) != 0;
    }
    host_key = (key & ~(uint64_t) 1) | (verdict ? 1 : 0);
    if (!verdict) return false;

    // The location, built in place: "https://" + Host (with the port the
    // client named: both schemes share the port) + the request target.
    if (request.query != nullptr) request.query[-1] = '?';
    char* scratch = responce.fill;
    memcpy(scratch, request.host, request.host_length);
    memmove(data + 8 + request.host_length, request.address, request.target_length);
    memcpy(data + 8, scratch, request.host_length);
    data[8 + request.host_length + request.target_length] = 0;
    memcpy(data, "https://", 8);
    return true;
}
