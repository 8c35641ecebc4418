// Text helpers of the response-side tests: a request parsed in place, as
// the connection leaves it, and a response's status, headers and body taken
// apart again.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "http/g_http_request.h"

class request_text {
public:
    std::vector<char> raw = std::vector<char>(16384);
    g_http_request request;

    bool parse(const std::string& text) {
        memcpy(raw.data(), text.data(), text.size());
        raw[text.size()] = '\0';
        request.reset();
        return request.parse(raw.data(), text.size(), raw.data() + raw.size());
    }
};

struct response {
    bool b_ok = false;   // an HTTP/1.1 status line and a header block ending in CR LF CR LF
    std::string status;  // "200 OK"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of `name`, or "<absent>".
    std::string get(const std::string& name) const {
        for (const auto& h : headers) {
            if (h.first == name) return h.second;
        }
        return "<absent>";
    }
    size_t count(const std::string& name) const {
        size_t n = 0;
        for (const auto& h : headers)
            n += h.first == name;
        return n;
    }
};

// Replaces the 29-character date of each Date, Expires and Last-Modified
// line by "<now>", so that a whole header can be compared byte for byte.
inline std::string mark_dates(std::string s) {
    for (const std::string name : {"\r\nDate: ", "\r\nExpires: ", "\r\nLast-Modified: "}) {
        size_t at = s.find(name);
        if (at == std::string::npos) continue;
        at += name.size();
        if (at + 31 <= s.size() && s.compare(at + 29, 2, "\r\n") == 0 &&
            s.compare(at + 25, 4, " GMT") == 0) {
            s.replace(at, 29, "<now>");
        }
    }
    return s;
}

inline response parse_response(const std::string& bytes) {
    response r;
    size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos || bytes.rfind("HTTP/1.1 ", 0) != 0) return r;
    size_t line_end = bytes.find("\r\n");
    r.status = bytes.substr(9, line_end - 9);
    for (size_t at = line_end + 2; at < end + 2;) {
        size_t next = bytes.find("\r\n", at);
        std::string line = bytes.substr(at, next - at);
        size_t colon = line.find(": ");
        if (colon == std::string::npos) return r;
        r.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        at = next + 2;
    }
    r.body = bytes.substr(end + 4);
    r.b_ok = true;
    return r;
}
