/*
 * Checks g_dir, which reads a whole directory with find and then steps through it with next. The
 * fixture builds a small directory holding several kinds of entry, and the tests follow the object
 * through its states: closed, listed but before the first entry, on an entry, past the end, and
 * closed again. Entry details, filters, moving and failed opens are tried against the same
 * directory.
 */
#include "platform/g_dir.h"

#include "tests/platform/temp_dir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// A directory with files, a subdirectory, a symbolic link to it and a
// socket; names chosen so that byte order differs from case-blind order.
class PlatformDir : public ::testing::Test {
protected:
    // The files are created out of order, so a sorted listing cannot come from creation order. The
    // link's target is relative and resolves from the directory that holds the link.
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(dir.write_file("b.txt", "b"));
        ASSERT_TRUE(dir.write_file("a.txt", "a"));
        ASSERT_TRUE(dir.write_file("Z", "z"));
        ASSERT_EQ(mkdir(dir.at("sub").c_str(), 0755), 0);
        ASSERT_EQ(symlink("sub", dir.at("link").c_str()), 0);

        sock = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(sock, 0);
        sockaddr_un addr;
        memset(&addr, 0, sizeof(addr));
        addr.sun_family = AF_UNIX;
        std::string path = dir.at("sock");
        // sun_path is a short fixed array. Strictly less keeps room for the terminating null,
        // which the copy below includes.
        ASSERT_LT(path.size(), sizeof(addr.sun_path));
        memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(bind(sock, (sockaddr*) &addr, sizeof(addr)), 0);
    }

    void TearDown() override {
        // TearDown runs even when SetUp stopped at a failed assertion, and sock is then still -1.
        if (sock >= 0) {
            ::close(sock);
        }
    }

    // Parallel lists: dirs[i] belongs to names[i].
    struct listed {
        std::vector<std::string> names;
        std::vector<bool> dirs;
    };

    // Steps from the current position to the end, so a second call finds nothing unless rewind
    // comes between. Names are copied into strings and stay usable after the listing is closed.
    static listed list_all(g_dir& d) {
        listed out;
        while (d.next() == 0) {
            out.names.push_back(d.get_name());
            out.dirs.push_back(d.is_directory());
        }
        return out;
    }

    temp_dir dir;
    int sock = -1;
};

TEST_F(PlatformDir, ListsEverythingInByteOrder) {
    g_dir d;
    ASSERT_EQ(d.find(dir.path.c_str(), nullptr), 0);
    EXPECT_TRUE(d.b_open);
    // The six entries made in SetUp plus "." and "..".
    EXPECT_EQ(d.count, 8);

    listed all = list_all(d);

    // Byte order puts "Z" (0x5a) before "a.txt" (0x61); a case-blind sort would put it last.
    const std::vector<std::string> names = {".",     "..",   "Z",    "a.txt",
                                            "b.txt", "link", "sock", "sub"};
    // On Linux the type codes are 4 for a directory, 12 for a socket, 10 for a link and 8 for a
    // regular file. Testing bit 4 therefore accepts the first two and rejects the others.
    const std::vector<bool> dirs = {true, true, false, false, false, false, true, true};
    EXPECT_EQ(all.names, names);
    // The socket's type code shares the directory bit; a link never has it.
    EXPECT_EQ(all.dirs, dirs);
}

struct filter_case {
    const char* desc;
    int (*filter)(const dirent*);
    std::vector<std::string> names;
};

TEST_F(PlatformDir, FiltersSplitDirectoriesFromTheRest) {
    // The two filters are complements: each of the eight names appears in exactly one row, so a
    // caller that runs both sees each entry once.
    const filter_case cases[] = {
        {"directories (and the socket)", g_dir::filter_is_directory, {".", "..", "sock", "sub"}},
        {"everything else, the link included",
         g_dir::filter_is_not_directory,
         {"Z", "a.txt", "b.txt", "link"}},
    };

    for (const filter_case& c : cases) {
        SCOPED_TRACE(c.desc);
        g_dir d;
        ASSERT_EQ(d.find(dir.path.c_str(), c.filter), 0);

        EXPECT_EQ(list_all(d).names, c.names);
    }
}

TEST_F(PlatformDir, NextAfterTheLastEntry) {
    g_dir d;
    // The subdirectory is empty, and the filter removes "." and "..", which leaves a successful
    // find with no entries.
    ASSERT_EQ(d.find(dir.at("sub").c_str(), g_dir::filter_is_not_directory), 0);
    EXPECT_EQ(d.count, 0);
    // Planted so that the check below can show next clearing it: reaching the end returns -1 but
    // is not an error.
    d.error = EIO;

    EXPECT_EQ(d.next(), -1);
    EXPECT_EQ(d.entry, nullptr);
    EXPECT_EQ(d.get_name(), nullptr);
    EXPECT_FALSE(d.is_directory());
    EXPECT_EQ(d.error, 0u);
    EXPECT_EQ(d.next(), -1);
}

TEST_F(PlatformDir, NoEntryBeforeTheFirstNext) {
    g_dir d;
    ASSERT_EQ(d.find(dir.path.c_str(), nullptr), 0);

    EXPECT_EQ(d.get_name(), nullptr);
    EXPECT_FALSE(d.is_directory());
}

TEST_F(PlatformDir, SecondFindIsRefusedUntilClose) {
    g_dir d;
    ASSERT_EQ(d.find(dir.path.c_str(), nullptr), 0);
    ASSERT_EQ(d.next(), 0);

    // A refusal is -1, not an errno value, and must leave the open listing as it was.
    EXPECT_EQ(d.find(dir.at("sub").c_str(), nullptr), -1);
    EXPECT_EQ(d.count, 8);

    EXPECT_EQ(d.close(), 0);
    EXPECT_FALSE(d.b_open);
    EXPECT_EQ(d.items, nullptr);
    EXPECT_EQ(d.entry, nullptr);
    EXPECT_EQ(d.count, 0);
    // A closed object answers like an exhausted one, and closing it twice is harmless.
    EXPECT_EQ(d.next(), -1);
    EXPECT_EQ(d.close(), 0);

    ASSERT_EQ(d.find(dir.at("sub").c_str(), nullptr), 0);
    // Only "." and "..", which shows that the new listing replaced the old count of 8.
    EXPECT_EQ(d.count, 2);
}

struct find_error_case {
    const char* desc;
    std::string path;
    uint32_t error;
};

TEST_F(PlatformDir, FailedFindStaysClosedWithItsError) {
    const find_error_case cases[] = {
        {"missing directory", dir.at("missing"), ENOENT},
        {"a file, not a directory", dir.at("a.txt"), ENOTDIR},
    };

    for (const find_error_case& c : cases) {
        SCOPED_TRACE(c.desc);
        g_dir d;

        // Here find returns the errno value itself and also keeps it in error, unlike the -1 for a
        // listing that is already open.
        EXPECT_EQ(d.find(c.path.c_str(), nullptr), (int) c.error);

        EXPECT_FALSE(d.b_open);
        EXPECT_EQ(d.error, c.error);
        EXPECT_EQ(d.next(), -1);
        // Closing after a failed find succeeds and must not wipe the error, so a caller can clean
        // up first and report afterwards.
        EXPECT_EQ(d.close(), 0);
        EXPECT_EQ(d.error, c.error);
    }
}

TEST_F(PlatformDir, MoveConstructionTakesTheListing) {
    g_dir a;
    ASSERT_EQ(a.find(dir.path.c_str(), nullptr), 0);

    // The cast does the work of std::move. Afterwards the source must be closed with null items,
    // so that the list has one holder.
    g_dir b(static_cast<g_dir&&>(a));

    EXPECT_FALSE(a.b_open);
    EXPECT_EQ(a.items, nullptr);
    EXPECT_TRUE(b.b_open);
    EXPECT_EQ(list_all(b).names.size(), 8u);
}

TEST_F(PlatformDir, RewindListsTheSameEntriesAgain) {
    g_dir d;
    ASSERT_EQ(d.find(dir.path.c_str(), nullptr), 0);
    listed first = list_all(d);
    // Goes back to before the first entry, not onto it, so next has to be called before a name is
    // available.
    d.rewind();
    EXPECT_EQ(d.get_name(), nullptr);
    EXPECT_EQ(list_all(d).names, first.names);
}

// Sizes and times are read without opening the entry: a FIFO would block
// an open, a socket cannot be opened at all.
TEST_F(PlatformDir, EntryInfoAnswersForFilesAndDirectoriesOnly) {
    ASSERT_EQ(mkfifo(dir.at("fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("nowhere", dir.at("dangling").c_str()), 0);
    ASSERT_TRUE(dir.write_file("five", "12345"));
    // Access time and modification time, fixed so that the value read back is known.
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.at("five").c_str(), times, 0), 0);

    g_dir d;
    // A value other than 5, so the later check proves that the size was written.
    uint64_t size = 7;
    timespec modified = {0, 0};
    EXPECT_EQ(d.get_entry_info("five", &size, &modified), -1);  // no listing held
    ASSERT_EQ(d.find(dir.path.c_str(), nullptr), 0);

    EXPECT_EQ(d.get_entry_info("five", &size, &modified), 0);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(modified.tv_sec, 1700000000);
    // Either output may be null when the caller does not need it.
    EXPECT_EQ(d.get_entry_info("link", nullptr, nullptr), 0);  // followed to sub
    EXPECT_EQ(d.get_entry_info("sub", &size, nullptr), 0);
    // An entry that exists but is neither file nor directory gives -1. A name that leads nowhere
    // gives ENOENT, and so does a dangling link, because links are followed.
    EXPECT_EQ(d.get_entry_info("fifo", &size, nullptr), -1);
    EXPECT_EQ(d.get_entry_info("sock", &size, nullptr), -1);
    EXPECT_EQ(d.get_entry_info("dangling", &size, nullptr), ENOENT);
    EXPECT_EQ(d.get_entry_info("missing", &size, nullptr), ENOENT);

    d.close();
    // The entry still exists; the lookup fails because it needs an open listing.
    EXPECT_EQ(d.get_entry_info("five", &size, nullptr), -1);
}
