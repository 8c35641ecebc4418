/*
 * Checks who may read a URL once folder locks have been built from a table of virtual directories,
 * a document root and a list of users. LockFixture owns the directory table, the lock table and
 * the messages the load gives out; build has to run before who, which asks for the rule of one
 * request and writes it as a short text. The tests then compare texts such as "0@docs" and the
 * collected warnings. The last two tests leave the fixture aside and call the rule check and the
 * path canonicalisation directly.
 */
#include "content/g_folder_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Users alice=0, bob=1, carol=2.
int32_t find_user(const void*, const char* name, size_t length) {
    // The position in this array is the user number that the expected texts show, so a new order
    // here changes them.
    static const char* const names[] = {"alice", "bob", "carol"};
    // The name comes with a length and need not end in NUL, so lengths are compared first and
    // memcmp then stays inside both strings.
    for (int32_t i = 0; i < 3; i++)
        if (strlen(names[i]) == length && memcmp(names[i], name, length) == 0) return i;
    // Names such as dave and erin end here; -1 is what makes the load report them as not in the
    // users file.
    return -1;
}

struct LockFixture {
    // Declared before locks and so destroyed after it; who also hands entries of this table to
    // locks for every lookup.
    std::unique_ptr<g_vdir_t> vdir = std::make_unique<g_vdir_t>();
    g_folder_lock_t locks;
    std::vector<std::string> warnings, notes;
    // The context is this very object, so a fixture must not be copied or moved: the callbacks
    // would go on writing to the old one. The lambdas capture nothing, which lets them convert to
    // plain function pointers.
    g_lock_notes sink = {
        this,
        [](void* c, uint32_t line, const char* text) {
            // The table line goes in front of the text; a message about the document root carries
            // 0.
            static_cast<LockFixture*>(c)->warnings.push_back(std::to_string(line) + ": " + text);
        },
        [](void* c, const char* text) { static_cast<LockFixture*>(c)->notes.push_back(text); }};

    // A failed ASSERT_EQ leaves only this function, not the test that called it. With b_file false
    // the lookup function is still passed, so the flag alone says that there is no users file.
    void build(const char* root, const char* block, const char* root_users, bool b_file = true) {
        vdir->set_root(root);
        vdir->set(block);
        g_lock_users users = {find_user, nullptr, b_file, "no users file is named (users=)"};
        ASSERT_EQ(0, locks.build(*vdir, root_users, "site", users, &sink));
    }

    // Who may read `url` reached through `name` (null: the root): "open",
    // "*", "nobody" or the users' numbers, then '@' and the realm.
    std::string who(const char* name, const char* url) {
        // An unknown name gets a text of its own, so a misspelt name in a test cannot pass for an
        // open folder.
        const g_vdir_item_t* entry = name != nullptr ? vdir->find(name) : nullptr;
        if (name != nullptr && entry == nullptr) return "no such vdir";
        const g_lock_rule* rule = locks.rule_of(entry, *vdir, url, strlen(url));
        // No rule at all and a rule that locks nothing both count as open.
        if (rule == nullptr || !rule->b_locked()) return "open";
        std::string s;
        if (rule->kind == G_LOCK_ALL) {
            s = "*";
        } else if (rule->user_count == 0) {
            // A list without users is closed to everyone, the opposite of open, and must not be
            // printed as an empty text.
            s = "nobody";
        } else {
            for (uint32_t i = 0; i < rule->user_count; i++)
                s += (i ? "," : "") + std::to_string(rule->users[i]);
        }
        return s + "@" + std::string(rule->realm, rule->realm_length);
    }
};

TEST(FolderLock, EverythingOpenGivesNoRule) {
    LockFixture f;
    // Neither the two directories nor the root name a user, so not even the flag for any lock may
    // be set.
    f.build("/srv/www", "docs|share/docs\npub|/srv/pub||\n", "");
    EXPECT_FALSE(f.locks.b_any_lock);
    EXPECT_EQ("open", f.who(nullptr, "/share/docs/a"));
    EXPECT_EQ("open", f.who("docs", "/"));
    EXPECT_TRUE(f.warnings.empty());
}

struct LockCase {
    const char* name;  // vdir the request goes through; null: the root
    const char* url;
    const char* expected;
};

// The checks are not fatal, so one run shows every failing case, each with its directory and URL.
void expect_cases(LockFixture& f, const std::vector<LockCase>& cases) {
    for (const LockCase& c : cases)
        EXPECT_EQ(c.expected, f.who(c.name, c.url))
            << (c.name != nullptr ? c.name : "(root)") << " " << c.url;
}

TEST(FolderLock, ALockedFolderIsLockedOnEveryPathThatReachesIt) {
    LockFixture f;
    // docs lies below the root; all holds the root; deep lies inside docs.
    f.build("/srv/www",
            "docs|share/docs|alice\n"
            "all|/srv\n"
            "deep|/srv/www/share/docs/deep|bob, carol\n"
            "same|/srv/www/share/./docs/\n",
            "");
    // Each request is judged by the folder it ends in. Through "all", /www/share/docs/a becomes
    // /srv/www/share/docs/a, which lies in docs and needs alice; docsx only begins with the same
    // letters and stays open.
    expect_cases(f, {
                        {"docs", "/", "0@docs"},
                        {"docs", "/a/b.txt", "0@docs"},
                        {nullptr, "/share/docs", "0@docs"},
                        {nullptr, "/share/docs/a.txt", "0@docs"},
                        {nullptr, "/share/docsx/a.txt", "open"},
                        {nullptr, "/share", "open"},
                        {nullptr, "/index.html", "open"},
                        {"all", "/www/share/docs/a", "0@docs"},
                        {"all", "/www/share/a", "open"},
                        // The same folder under another name needs the same user.
                        {"same", "/a", "0@docs"},
                        // The deepest folder decides.
                        {"docs", "/deep/x", "1,2@deep"},
                        {nullptr, "/share/docs/deep", "1,2@deep"},
                        {"deep", "/", "1,2@deep"},
                    });
    EXPECT_TRUE(f.warnings.empty());
    // Looks for the one note that matters and leaves room for others.
    bool b_told = false;
    for (const std::string& n : f.notes)
        if (n.find("vdir \"docs\" is also reached as /share/docs/ through the document root") !=
            std::string::npos)
            b_told = true;
    EXPECT_TRUE(b_told) << "the load says where else a locked folder is reached";
}

TEST(FolderLock, TheRootLocksWhatNoVirtualDirectoryHolds) {
    LockFixture f;
    // The root is locked for any signed-in user, yet pub, which names no users, stays open even
    // when it is reached through the root as /pub. The root rule covers only what no directory of
    // the table holds.
    f.build("/srv/www/", "pub|pub\nother|/elsewhere\nmine|/srv/www/mine|bob\n", "*");
    expect_cases(f, {
                        {nullptr, "/", "*@site"},
                        {nullptr, "/a.txt", "*@site"},
                        {"pub", "/a.txt", "open"},
                        {nullptr, "/pub/a.txt", "open"},
                        {"other", "/x", "open"},
                        {"mine", "/x", "1@mine"},
                        {nullptr, "/mine/x", "1@mine"},
                    });
}

TEST(FolderLock, LinesOfOneNameNeedTheUsersOfAll) {
    LockFixture f;
    // The user lists of equal names are intersected: alice,bob with bob leaves user 1, while alice
    // with carol leaves no one, so the name is closed rather than open.
    f.build("/srv/www", "two|/a|alice,bob\ntwo|/b|bob\nthree|/c|alice\nthree|/d|carol\n", "");
    // A lookup finds either line of a name; the answer is the same.
    EXPECT_EQ("1@two", f.who("two", "/x"));
    EXPECT_EQ("nobody@three", f.who("three", "/x"));
}

TEST(FolderLock, NamesTheFileLacksAreToldAndNeverOpenTheFolder) {
    LockFixture f;
    f.build("/srv/www", "# comment\nsome|/s|alice, dave\nnone|/n|dave,erin\n", "");
    EXPECT_EQ("0@some", f.who("some", "/"));
    EXPECT_EQ("nobody@none", f.who("none", "/"));
    // Told in the table's order, which is not the file's.
    const std::vector<std::string> expected = {
        "2: vdir \"some\": user \"dave\" is not in the users file",
        "3: vdir \"none\": user \"dave\" is not in the users file",
        "3: vdir \"none\": user \"erin\" is not in the users file",
        "3: vdir \"none\": no user it names can sign in: it answers 401 to everyone"};
    // The equal count together with a search for each text rules out extra messages without fixing
    // their order.
    EXPECT_EQ(expected.size(), f.warnings.size());
    for (const std::string& w : expected)
        EXPECT_NE(f.warnings.end(), std::find(f.warnings.begin(), f.warnings.end(), w)) << w;
}

TEST(FolderLock, WithoutAUsersFileEveryLockIsClosed) {
    LockFixture f;
    // Even "*" closes here, since nobody can sign in. Three locks give three warnings, the root's
    // first; c has no lock and gives none.
    f.build("/srv/www", "a|/a|alice\nb|/b|*\nc|/c\n", "bob", false);
    EXPECT_EQ("nobody@a", f.who("a", "/"));
    EXPECT_EQ("nobody@b", f.who("b", "/"));
    EXPECT_EQ("nobody@site", f.who(nullptr, "/"));
    EXPECT_EQ("open", f.who("c", "/"));
    ASSERT_EQ(3u, f.warnings.size());
    EXPECT_EQ(
        "0: the document root is locked, but no users file is named (users=): it answers "
        "401 to everyone",
        f.warnings[0]);
}

TEST(FolderLock, AllowsReadsTheRule) {
    // In ascending order; the checks below ask for a middle entry, the last one and a number in a
    // gap.
    const uint32_t list[] = {1, 4, 9};
    const g_lock_rule open = {G_LOCK_OPEN, 0, nullptr, "", 0};
    const g_lock_rule all = {G_LOCK_ALL, 0, nullptr, "", 0};
    const g_lock_rule some = {G_LOCK_LIST, 3, list, "", 0};
    // User -1, the number of an unknown name, passes the open rule alone. User 0 is a real user,
    // so "all" must let it in.
    EXPECT_TRUE(open.allows(-1));
    EXPECT_FALSE(all.allows(-1));
    EXPECT_TRUE(all.allows(0));
    EXPECT_TRUE(some.allows(4));
    EXPECT_TRUE(some.allows(9));
    EXPECT_FALSE(some.allows(5));
    EXPECT_FALSE(some.allows(-1));
}

TEST(FolderLock, CanonicalFolders) {
    const struct {
        const char* in;
        // The canonical form has a leading slash and no trailing one, which makes the file system
        // root the empty string; ".." cannot climb above it.
        const char* out;
    } cases[] = {
        {"/", ""},
        {"/srv/www/", "/srv/www"},
        {"//srv//www", "/srv/www"},
        {"/srv/./www", "/srv/www"},
        {"/srv/x/../www", "/srv/www"},
        {"/../..", ""},
        {"srv", "/srv"},
    };
    for (const auto& c : cases) {
        char out[64];
        // The failure value is ruled out before out is read.
        ASSERT_NE((size_t) -1, g_folder_lock_t::canonical(c.in, strlen(c.in), out, sizeof out));
        EXPECT_STREQ(c.out, out) << c.in;
    }
    // "/abcd" needs six bytes with its NUL and there are four: the call must fail, since a
    // shortened path would name another folder.
    char small[4];
    EXPECT_EQ((size_t) -1, g_folder_lock_t::canonical("/abcd", 5, small, sizeof small));
}

}  // namespace
