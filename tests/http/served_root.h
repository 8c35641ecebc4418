// A response slot over a fresh document root, with a thread that plays its
// write thread: the ground the tests that serve files from a folder share.
// Files are served silently and without variants unless a test turns them
// on; the settings go back to their defaults after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "content/g_file_path.h"
#include "http/g_http_responce.h"
#include "platform/g_file.h"
#include "tests/http/fake_write_thread.h"
#include "tests/http/response_text.h"
#include "tests/platform/temp_dir.h"

class served_root : public ::testing::Test {
public:
    static constexpr size_t half = 262144;  // half of the default send buffer

protected:
    temp_dir root;
    std::vector<char> send_buffer = std::vector<char>(2 * half);
    std::vector<char> path_buffer = std::vector<char>(4096);
    g_http_responce responce;
    fake_write_thread writer{responce};
    request_text rt;

    void SetUp() override {
        ASSERT_TRUE(root.ok());
        saved_silent = g_file::default_silent;
        g_file::default_silent = true;
        g_file_path::vdir.root_length = 0;
        ASSERT_EQ(0, g_file_path::vdir.set_root(root.path.c_str()));
        g_file_path::min_gz = false;
        responce.assign_send_buffer(send_buffer.data(), send_buffer.size());
        responce.path.assign_address_buffer(path_buffer.data(), path_buffer.size());
    }

    void TearDown() override {
        g_file_path::min_gz = false;
        g_file_path::vdir.root_length = 0;
        g_file_path::vdir.root[0] = '\0';
        g_file::default_silent = saved_silent;
    }

private:
    bool saved_silent = false;
};
