// A server object whose configuration file lives in a temporary directory
// of the test, with every process-wide setting the loader writes saved
// before and put back after.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "content/g_file_path.h"
#include "engine/g_auth.h"
#include "engine/g_so_task.h"
#include "http/g_http_responce.h"
#include "server/g_config_location.h"
#include "server/g_socket.h"
#include "service/g_linux_service.h"
#include "tests/platform/console_capture.h"
#include "tests/platform/temp_dir.h"
#include "tls/g_tls.h"

// Reads a whole file; "<missing>" when it cannot be opened.
inline std::string read_whole_file(const std::string& path) {
    // On Linux fopen also opens a directory for reading, and the first fread then fails, so a
    // directory gives an empty string and not "<missing>".
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return "<missing>";
    std::string s;
    char buf[4096];
    size_t n;
    // Appended by count, not as a C string, so NUL bytes in the file survive, for example those of
    // UTF-16 text.
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

// SetUp() must have run before a G_SOCKET is built, because the constructor does the first load
// and that load already writes the process-wide settings. A test either calls start() or changes
// the override, the service name or the files first and then fills `server` itself. A further
// global that the loader writes needs a line in both SetUp() and TearDown(), or its value leaks
// into the next test.
class config_fixture : public ::testing::Test {
protected:
    temp_dir dir;
    console_capture console;
    // g_config_exe_path_override points into this string, so a test that assigns it anew must also
    // set the override again.
    std::string exe;  // the program path the loader is shown
    std::unique_ptr<G_SOCKET> server;
    char program[32] = "/nonexistent/g_quorvalen";  // argv[0]

    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        saved_override = g_config_exe_path_override;
        exe = dir.path + "/g_quorvalen";
        g_config_exe_path_override = exe.c_str();
        saved_daemon = g_service.b_daemon;
        g_service.b_daemon = false;
        memcpy(saved_name, g_service.name, sizeof(saved_name));
        // The service name gives the file its name, so this is what makes ini_path() the path the
        // loader looks for.
        strcpy(g_service.name, "quorvalen");

        saved_root.assign(g_file_path::vdir.root, g_file_path::vdir.root_length);
        saved_block = g_file_path::ext_filter.b_block;
        saved_block_no_ext = g_file_path::ext_filter.b_block_no_ext;
        saved_cer = g_tls_t::cer;
        saved_key = g_tls_t::key;
        saved_show_errors = g_tls_t::show_errors;
        saved_no_weak = g_tls_t::no_weak_ciphers;
        saved_cert_valid = g_tls_t::cert_valid;
        saved_upgrade_https = G_SO_TASK::upgrade_https;
        saved_upgrade_hsts = g_http_responce::upgrade_hsts;
        saved_hsts = g_http_responce::hsts;
        saved_list_directories = g_http_responce::list_directories;
        saved_min_gz = g_file_path::min_gz;
        for (size_t i = 0; i < limit_count; i++)
            saved_limits[i] = limits()[i]->load();
    }

    void TearDown() override {
        // The server goes first, before the tables and settings it works with are closed or put
        // back.
        server.reset();
        // Needed before the fixture ends, as the override may still point into `exe`.
        g_config_exe_path_override = saved_override;
        g_service.b_daemon = saved_daemon;
        memcpy(g_service.name, saved_name, sizeof(saved_name));

        g_file_path::vdir.close();
        // The locks point into the table just freed.
        g_file_path::locks.close();
        g_auth::users.close();
        // An empty saved root is restored by these two lines alone; set_root() is called only for
        // a root that has text.
        g_file_path::vdir.root_length = 0;
        g_file_path::vdir.root[0] = '\0';
        if (!saved_root.empty()) g_file_path::vdir.set_root(saved_root.c_str());
        g_file_path::ext_filter.close();
        g_file_path::types.close();
        // Set after close(), so the saved flags hold whatever close() does to them. The entries of
        // the tables are not saved: the next test starts with closed tables.
        g_file_path::ext_filter.b_block = saved_block;
        g_file_path::ext_filter.b_block_no_ext = saved_block_no_ext;
        strcpy(g_tls_t::cer, saved_cer.c_str());
        strcpy(g_tls_t::key, saved_key.c_str());
        g_tls_t::show_errors = saved_show_errors;
        g_tls_t::no_weak_ciphers = saved_no_weak;
        g_tls_t::cert_valid = saved_cert_valid;
        G_SO_TASK::upgrade_https = saved_upgrade_https;
        g_http_responce::upgrade_hsts = saved_upgrade_hsts;
        g_http_responce::hsts = saved_hsts;
        g_http_responce::list_directories = saved_list_directories;
        g_file_path::min_gz = saved_min_gz;
        for (size_t i = 0; i < limit_count; i++)
            limits()[i]->store(saved_limits[i]);
    }

    std::string ini_path() const { return dir.at("quorvalen.ini"); }
    // A failed ASSERT leaves only this function, not the caller, so start() and load() go on with
    // the file as it was.
    void write_config(const std::string& text) {
        ASSERT_TRUE(dir.write_file("quorvalen.ini", text));
    }

    // Writes the file and builds the server, whose first load reads it.
    void start(const std::string& text) {
        write_config(text);
        // The new server is built before the assignment destroys an old one; a test that wants
        // only one alive at a time resets `server` first.
        server = std::make_unique<G_SOCKET>(program);
        ASSERT_TRUE(server->b_running);
        // No start reads the settings here, so a reload need not wait for one.
        server->b_serving = true;
    }
    // Rewrites the file and loads it again, as a reload does.
    int load(const std::string& text) {
        write_config(text);
        // Runs the load directly on the test's own thread and hands back its result, so the
        // settings can be checked as soon as it returns.
        return server->config(program);
    }

    std::string root() const {
        return std::string(g_file_path::vdir.root, g_file_path::vdir.root_length);
    }

private:
    // Must equal the number of addresses in limits(): a larger count would leave null pointers
    // that SetUp() dereferences.
    static constexpr size_t limit_count = 5;
    static std::atomic<uint32_t>* const* limits() {
        static std::atomic<uint32_t>* const all[limit_count] = {
            &G_SO_TASK::limit_detect_ms, &G_SO_TASK::limit_request_ms, &G_SO_TASK::limit_first_ms,
            &G_SO_TASK::limit_idle_ms, &G_SO_TASK::limit_send_ms};
        return all;
    }
    uint32_t saved_limits[limit_count] = {};
    const char* saved_override = nullptr;
    bool saved_daemon = false;
    // Sized by the field itself, so the copies in both directions stay within bounds.
    char saved_name[sizeof(g_service.name)] = {};
    std::string saved_root;
    bool saved_block = false;
    bool saved_block_no_ext = false;
    std::string saved_cer;
    std::string saved_key;
    bool saved_show_errors = false;
    bool saved_no_weak = false;
    bool saved_cert_valid = false;
    bool saved_upgrade_https = false;
    bool saved_upgrade_hsts = false;
    uint64_t saved_hsts = 0;
    bool saved_list_directories = false;
    bool saved_min_gz = false;
};
