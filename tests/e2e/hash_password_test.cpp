// g_quorvalen --hash-password NAME as a script runs it: the password on
// standard input, one users file line on standard output whose hash
// libxcrypt checks, nothing bound and no file written; a name no users file
// can hold is a command-line mistake.
#include <gtest/gtest.h>

#include <crypt.h>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/platform/text_file.h"

using namespace e2e;

namespace {

bool hash_of(const std::string& hash, const std::string& password) {
    std::unique_ptr<crypt_data> data(new crypt_data());
    const char* out = crypt_rn(password.c_str(), hash.c_str(), data.get(), (int) sizeof(crypt_data));
    return out != nullptr && hash == out;
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    return names;
}

// A copy of the binary alone in a folder of its own, so that anything it
// writes beside itself shows.
class HashPasswordCommand : public ::testing::Test {
protected:
    temp_folder folder;
    temp_folder scratch;  // the input and the error side, away from the binary
    std::string binary;

    void SetUp() override {
        binary = folder.path() + "/g_quorvalen";
        int status = -1;
        run_command(std::string("cp '") + G_SERVER_BINARY + "' '" + binary + "'", &status);
        ASSERT_EQ(status, 0);
    }

    // Runs the copy from its folder with `input` on standard input; its
    // standard output, standard error in *err and the exit status.
    std::string run(const std::string& input_file, const std::string& args, std::string* err,
                    int* status) {
        const std::string err_file = scratch.path() + "/err";
        const std::string out = run_command("cd '" + folder.path() + "' && ./g_quorvalen " +
                                                args + " < " + input_file + " 2> " + err_file,
                                            status);
        *err = read_text(err_file);
        return out;
    }
};

TEST_F(HashPasswordCommand, ThePasswordOnStandardInputGivesALineWhoseHashChecks) {
    const std::string input = scratch.write("in", "correct horse battery\n");
    std::string err;
    int status = -1;
    const std::string out = run(input, "--hash-password alice", &err, &status);
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err, "");
    ASSERT_EQ(out.rfind("alice:$y$", 0), 0u) << out;
    ASSERT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
    const std::string hash = out.substr(6, out.size() - 7);
    EXPECT_TRUE(hash_of(hash, "correct horse battery"));
    EXPECT_FALSE(hash_of(hash, "correct horse battery\n"));
    EXPECT_FALSE(hash_of(hash, "wrong"));
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"g_quorvalen"})
        << "nothing is written beside the binary";
}

TEST_F(HashPasswordCommand, NoPasswordExitsOneWithNothingOnStandardOutput) {
    std::string err;
    int status = -1;
    EXPECT_EQ(run("/dev/null", "--hash-password alice", &err, &status), "");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "g_quorvalen: an empty password is not taken\n");
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"g_quorvalen"});
}

TEST_F(HashPasswordCommand, ANameNoUsersFileCanHoldExitsTwoWithNothingOnStandardOutput) {
    const struct {
        const char* args;
        const char* message;
    } rows[] = {
        {"--hash-password 'a:b'",
         "g_quorvalen: the user name of --hash-password holds a ':', which ends a name in a users "
         "file\n"},
        {"--hash-password ''", "g_quorvalen: the user name of --hash-password is empty\n"},
        {"--hash-password \"$(printf 'a\\tb')\"",
         "g_quorvalen: the user name of --hash-password holds a control byte\n"},
        {"--hash-password \"$(printf '%0256d' 0)\"",
         "g_quorvalen: the user name of --hash-password is longer than 255 bytes\n"},
        {"--hash-password", "g_quorvalen: the option --hash-password needs a value: NAME\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args);
        std::string err;
        int status = -1;
        EXPECT_EQ(run("/dev/null", row.args, &err, &status), "");
        EXPECT_EQ(status, 2);
        EXPECT_EQ(err, row.message);
    }
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"g_quorvalen"});
}

}  // namespace
