// Points g_console_out and g_console_err at temporary files for the life of
// the object and reads back what was written. Wide text must never reach the
// real stdout of the test binary, which gtest writes narrow.
#pragma once

#include "platform/g_console.h"

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <unistd.h>

class console_capture {
public:
    console_capture()
        : saved_out(g_console_out), saved_err(g_console_err), out(tmpfile()), err(tmpfile()) {
        g_console_out = out;
        g_console_err = err;
    }

    ~console_capture() {
        g_console_out = saved_out;
        g_console_err = saved_err;
        fclose(out);
        fclose(err);
    }

    console_capture(const console_capture&) = delete;
    console_capture& operator=(const console_capture&) = delete;

    std::string out_text() { return contents(out); }
    std::string err_text() { return contents(err); }

private:
    FILE* saved_out;
    FILE* saved_err;
    FILE* out;
    FILE* err;

    // Through the descriptor: a wide-oriented stream must not be read narrow.
    static std::string contents(FILE* f) {
        fflush(f);
        std::string text;
        char buf[4096];
        off_t pos = 0;
        ssize_t n;
        while ((n = pread(fileno(f), buf, sizeof(buf), pos)) > 0) {
            text.append(buf, (size_t) n);
            pos += n;
        }
        return text;
    }
};
