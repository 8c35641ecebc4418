// The users, root_users and vdir user keys as a load reads them: which
// users file is put in force, what each folder then asks for, and what the
// load tells when a lock cannot be opened.
#include <string>
#include <sys/stat.h>

#include "engine/g_auth.h"
#include "tests/server/config_fixture.h"
#include "tests/server/hashes.h"

namespace {

class ConfigUsers : public config_fixture {
protected:
    // Who may read `url` through vdir `name` (null: the root): "open", or
    // the kind and the number of users.
    std::string who(const char* name, const char* url) {
        const g_vdir_item_t* entry = name != nullptr ? g_file_path::vdir.find(name) : nullptr;
        const g_lock_rule* rule =
            g_file_path::locks.rule_of(entry, g_file_path::vdir, url, strlen(url));
        if (rule == nullptr || !rule->b_locked()) return "open";
        if (rule->kind == G_LOCK_ALL) return "*";
        return std::to_string(rule->user_count) + " users";
    }
};

TEST_F(ConfigUsers, TheUsersFileBesideTheConfigurationLocksWhatTheFieldsName) {
    ASSERT_TRUE(dir.write_file("users.txt", "alice:" + make_hash("$2b$", 4, "a") +
                                                "\nbob:" + make_hash("$2b$", 4, "b") + "\n"));
    for (const char* folder : {"two", "one", "open"})
        ASSERT_EQ(0, mkdir(dir.at(folder).c_str(), 0755));
    start("root=" + dir.path +
          "\r\nusers=users.txt\r\nroot_users=*\r\nvdir=\r\n{\r\n"
          "two|two| alice , bob \r\none|one|bob\r\nopen|open|\r\n}\r\n");
    EXPECT_EQ(dir.at("users.txt"), server->users_file);
    EXPECT_STREQ("*", server->root_users);
    EXPECT_EQ(2u, g_auth::users.count);
    EXPECT_EQ("*", who(nullptr, "/x"));
    EXPECT_EQ("2 users", who("two", "/"));
    EXPECT_EQ("1 users", who("one", "/a/b"));
    EXPECT_EQ("open", who("open", "/"));
    EXPECT_EQ(0u, server->config_warnings) << console.out_text();

    // A load without the keys opens everything and forgets the users.
    const uint32_t generation = g_auth::cache.generation();
    load("root=" + dir.path + "\r\nvdir=\r\n{\r\nopen|open\r\n}\r\n");
    EXPECT_EQ(0u, g_auth::users.count);
    EXPECT_EQ("open", who(nullptr, "/x"));
    EXPECT_NE(generation, g_auth::cache.generation()) << "every load empties the verified table";
}

TEST_F(ConfigUsers, ALockThatCannotBeOpenedIsToldAndAnswers401ToEveryone) {
    const struct {
        const char* description;
        std::string users_line;  // the users key, or none
        std::string users_text;  // the file's text; "" writes none
        std::string told;        // a line the load must print
        uint32_t warnings;
        const char* who;  // what the folder asks for: no one can sign in to it
    } cases[] = {
        {"no users key", "", "", ": vdir \"locked\" is locked, but no users file is named (users=)",
         1, "0 users"},
        {"the file is missing", "users=missing.txt\r\n", "",
         "cannot be read (No such file or directory): it answers 401 to everyone", 1, "0 users"},
        {"a name the file lacks", "users=users.txt\r\n",
         "carol:" + make_hash("$2b$", 4, "c") + "\n",
         "vdir \"locked\": user \"alice\" is not in the users file", 2, "0 users"},
        // alice is named, and has no password that works.
        {"a hash of a kind not taken", "users=users.txt\r\n",
         "alice:$1$abcdefgh$abcdefghijklmnopqrstuv\n", "users.txt:1: user \"alice\"", 1, "1 users"},
    };
    ASSERT_EQ(0, mkdir(dir.at("locked").c_str(), 0755));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        if (!c.users_text.empty()) {
            ASSERT_TRUE(dir.write_file("users.txt", c.users_text));
        }
        const size_t mark = console.out_text().size();
        const std::string text = "root=" + dir.path + "\r\n" + c.users_line +
                                 "vdir=\r\n{\r\nlocked|locked|alice\r\n}\r\n";
        if (server == nullptr)
            start(text);
        else
            load(text);
        const std::string told = console.out_text().substr(mark);
        EXPECT_NE(std::string::npos, told.find(c.told)) << told;
        EXPECT_EQ(c.warnings, server->config_warnings) << told;
        EXPECT_EQ(c.who, who("locked", "/")) << "never open";
        EXPECT_EQ(std::string::npos, told.find("abcdefgh")) << "no hash is shown";
    }
}

}  // namespace
