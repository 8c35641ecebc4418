/*
 * Exercises g_file, a wrapper around a file descriptor, on real files in a temporary directory:
 * opening, reading, writing, seeking, truncating, locking, moving and closing. Most failing calls
 * are expected to return an errno value or -1 and to leave the code in the object's error field,
 * which the tests read next to the return value. An object holds one descriptor at a time, so a
 * second open is refused until close() or a move has released the first. Two static switches,
 * default_silent and disallow_stdio, affect all objects, so the fixture saves, sets and restores
 * them around each test.
 */
#include "platform/g_file.h"

#include "platform/g_file_host.h"
#include "tests/platform/console_capture.h"
#include "tests/platform/temp_dir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class PlatformFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        // Both switches are static and would leak into later tests, so their values are kept for
        // TearDown.
        saved_silent = g_file::default_silent;
        saved_stdio = g_file::disallow_stdio;
        g_file::default_silent = true;
        g_file::disallow_stdio = true;
    }

    void TearDown() override {
        g_file::default_silent = saved_silent;
        g_file::disallow_stdio = saved_stdio;
    }

    // Reads through a descriptor of its own, so the result shows what is in the file and not what
    // a g_file believes. A file that can't be opened gives an empty string.
    std::string read_back(const std::string& name) {
        std::string text;
        int fd = ::open(dir.at(name).c_str(), O_RDONLY);
        char buf[256];
        ssize_t n;
        // Goes on until read() returns 0 at the end of the file or -1 on an error, so files longer
        // than the buffer are read in pieces.
        while (fd >= 0 && (n = ::read(fd, buf, sizeof(buf))) > 0) {
            text.append(buf, (size_t) n);
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return text;
    }

    temp_dir dir;
    bool saved_silent = false;
    bool saved_stdio = false;
};

TEST_F(PlatformFile, StartsClosedWithTheDefaultSilence) {
    // The default is taken when an object is constructed: loud keeps false although the switch
    // changes right after it.
    g_file::default_silent = false;
    g_file loud;
    g_file::default_silent = true;
    g_file quiet;

    EXPECT_EQ(loud.fd, -1);
    EXPECT_FALSE(loud.b_open);
    EXPECT_FALSE(loud.b_silent);
    EXPECT_TRUE(quiet.b_silent);
    EXPECT_EQ(quiet.error, 0u);
    EXPECT_EQ(quiet.size, 0u);
}

TEST_F(PlatformFile, OpenMissingFileKeepsTheError) {
    g_file f;

    // The second argument is the access mode, 0 to read, 1 to write and 2 for both. After it come
    // the open flags, the extra G_FILE_ attributes and the permissions for a newly created file.
    EXPECT_EQ(f.open(dir.at("missing").c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), ENOENT);

    EXPECT_EQ(f.error, (uint32_t) ENOENT);
    EXPECT_FALSE(f.b_open);
    EXPECT_EQ(f.fd, -1);
    EXPECT_EQ(f.close(), -1);
}

TEST_F(PlatformFile, FailedOpenIsReportedOnlyWhenNotSilent) {
    console_capture cap;
    std::string missing = dir.at("missing");
    g_file quiet;
    g_file loud;
    loud.b_silent = false;

    EXPECT_EQ(quiet.open(missing.c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), ENOENT);
    // Checked before the loud open, because the capture collects the output of both.
    EXPECT_EQ(cap.out_text(), "");

    EXPECT_EQ(loud.open(missing.c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), ENOENT);
    EXPECT_EQ(cap.out_text(),
              "!! open: " + missing + "\n   ^ERROR: 2, " + strerror(ENOENT) + "\n\n");
}

TEST_F(PlatformFile, SecondOpenIsRefusedAndLeavesTheFileOpen) {
    ASSERT_TRUE(dir.write_file("a", "first"));
    ASSERT_TRUE(dir.write_file("b", "second"));
    g_file f;
    ASSERT_EQ(f.open(dir.at("a").c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), 0);
    int fd = f.fd;

    // -1 and not an errno value: the object itself refuses, since taking a new descriptor would
    // lose the one it holds.
    EXPECT_EQ(f.open(dir.at("b").c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), -1);

    EXPECT_EQ(f.fd, fd);
    char buf[16] = {};
    // Getting "first" shows that the descriptor still refers to file a, at its start.
    EXPECT_EQ(f.read(buf, sizeof(buf)), 5u);
    EXPECT_STREQ(buf, "first");
}

TEST_F(PlatformFile, CreateWriteReadBack) {
    // The umask removes permission bits from new files, so it is fixed to make the mode checked
    // below predictable. It belongs to the whole process and is put back at the end.
    mode_t saved_umask = umask(022);
    std::string path = dir.at("new");
    g_file f;

    ASSERT_EQ(f.open(path.c_str(), 2, O_CREAT | O_TRUNC, 0, G_FILE_MODE_DEFAULT), 0);
    EXPECT_EQ(f.write("hello", 5), 5);
    // The write left the position at 5, so without going back the read would find the end of the
    // file.
    EXPECT_EQ(f.seek(0, SEEK_SET), 0);
    // Zeroed and larger than the text, so that the bytes read end in a terminator for the string
    // comparison.
    char buf[16] = {};
    EXPECT_EQ(f.read(buf, sizeof(buf)), 5u);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(f.read(buf, sizeof(buf)), 0u);  // end of file
    EXPECT_EQ(f.close(), 0);
    EXPECT_EQ(f.close(), -1);
    EXPECT_EQ(f.fd, -1);

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    umask(saved_umask);
}

TEST_F(PlatformFile, CreateUsesTheGivenMode) {
    mode_t saved_umask = umask(022);
    std::string path = dir.at("pid");
    g_file f;

    ASSERT_EQ(f.open(path.c_str(), 2, O_CREAT | O_TRUNC, 0, 0640), 0);

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // 0640 has none of the bits in the umask 022, so the mode arrives unchanged.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    umask(saved_umask);
}

TEST_F(PlatformFile, TruncatingOpenEmptiesAnExistingFile) {
    ASSERT_TRUE(dir.write_file("cfg", "old content"));
    g_file f;

    ASSERT_EQ(f.open(dir.at("cfg").c_str(), 1, O_CREAT | O_TRUNC, 0, G_FILE_MODE_DEFAULT), 0);
    EXPECT_EQ(f.write("new", 3), 3);
    f.close();

    EXPECT_EQ(read_back("cfg"), "new");
}

TEST_F(PlatformFile, ExclusiveCreateOfAnExistingFileFallsBackToOpeningIt) {
    ASSERT_TRUE(dir.write_file("x", "kept"));
    g_file f;

    // O_EXCL makes a plain open() fail with EEXIST here; g_file is expected to open the existing
    // file instead and keep its content.
    EXPECT_EQ(f.open(dir.at("x").c_str(), 0, O_CREAT | O_EXCL, 0, G_FILE_MODE_DEFAULT), 0);

    char buf[8] = {};
    EXPECT_EQ(f.read(buf, sizeof(buf)), 4u);
    EXPECT_STREQ(buf, "kept");
}

TEST_F(PlatformFile, LargeFileOpenReadsLikeAPlainOne) {
    ASSERT_TRUE(dir.write_file("big", "0123456789"));
    g_file f;

    ASSERT_EQ(f.open(dir.at("big").c_str(), 0, 0, G_FILE_LARGE, G_FILE_MODE_DEFAULT), 0);

    char buf[16] = {};
    EXPECT_EQ(f.read(buf, sizeof(buf)), 10u);
    EXPECT_STREQ(buf, "0123456789");
    // The refusal of a second open has to hold for large-file requests too.
    EXPECT_EQ(f.open(dir.at("big").c_str(), 0, 0, G_FILE_LARGE, G_FILE_MODE_DEFAULT), -1);
}

TEST_F(PlatformFile, LargeFileOpenOfAMissingFileFailsPlainly) {
    g_file f;

    EXPECT_EQ(f.open(dir.at("nope").c_str(), 0, 0, G_FILE_LARGE, G_FILE_MODE_DEFAULT), ENOENT);
}

#if defined(__linux__)
TEST(PlatformFileHost, LargeFileRequestCarriesNoLinuxOpenFlag) {
    // 0x80 is O_EXCL on Linux: the request must not turn into it, while a
    // genuine O_EXCL passes through.
    EXPECT_EQ(g_file_host_flags(G_FILE_LARGE), 0u);
    // The request is dropped while the real flag next to it survives.
    EXPECT_EQ(g_file_host_flags(G_FILE_LARGE | O_CLOEXEC), (unsigned) O_CLOEXEC);
    EXPECT_EQ(g_file_host_flags(O_EXCL), (unsigned) O_EXCL);
    EXPECT_EQ(g_file_host_flags(0), 0u);
}
#endif

TEST_F(PlatformFile, ReadAndWriteFailuresKeepTheError) {
    ASSERT_TRUE(dir.write_file("ro", "data"));
    g_file f;
    ASSERT_EQ(f.open(dir.at("ro").c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), 0);

    // The file was opened for reading, so the system refuses the write with EBADF.
    EXPECT_EQ(f.write("x", 1), -1);
    EXPECT_EQ(f.error, (uint32_t) EBADF);

    g_file d;
    ASSERT_EQ(d.open(dir.path.c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), 0);
    char buf[8];
    // read() returns an unsigned count, so a failure shows up as the largest size_t. A caller has
    // to test for it before using the result as a length.
    EXPECT_EQ(d.read(buf, sizeof(buf)), (size_t) -1);
    EXPECT_EQ(d.error, (uint32_t) EISDIR);
}

// One seek on a ten-byte file. result is also the value expected in error, so a successful seek
// has to leave 0 there.
struct seek_case {
    const char* desc;
    long long offset;
    unsigned whence;
    int result;
    const char* rest;  // what a read returns afterwards, when result is 0
};

TEST_F(PlatformFile, SeekPositionsOrFails) {
    const seek_case cases[] = {
        {"from the start", 3, SEEK_SET, 0, "3456789"},
        {"from the end", -2, SEEK_END, 0, "89"},
        {"from the current position", 1, SEEK_CUR, 0, "123456789"},
        {"past the end", 20, SEEK_SET, 0, ""},
        {"before the start", -1, SEEK_SET, EINVAL, nullptr},
        {"unknown whence", 0, 77, EINVAL, nullptr},
    };
    ASSERT_TRUE(dir.write_file("digits", "0123456789"));

    for (const seek_case& c : cases) {
        SCOPED_TRACE(c.desc);
        // A new object for each case puts the position back to 0. So 1 from the current position
        // leaves "123456789", and -2 from the end lands on 8 and leaves "89".
        g_file f;
        ASSERT_EQ(f.open(dir.at("digits").c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), 0);

        EXPECT_EQ(f.seek(c.offset, c.whence), c.result);
        EXPECT_EQ(f.error, (uint32_t) c.result);

        if (c.rest != nullptr) {
            char buf[16] = {};
            // For the seek past the end this is 0: the seek succeeds, and the read finds nothing
            // there.
            EXPECT_EQ(f.read(buf, sizeof(buf)), strlen(c.rest));
            EXPECT_STREQ(buf, c.rest);
        }
    }
}

TEST_F(PlatformFile, SetEofCutsAtTheCurrentPosition) {
    ASSERT_TRUE(dir.write_file("pid", "123456\n"));
    g_file f;
    ASSERT_EQ(f.open(dir.at("pid").c_str(), 2, 0, 0, G_FILE_MODE_DEFAULT), 0);
    ASSERT_EQ(f.seek(2, SEEK_SET), 0);

    // The file has 7 bytes and the position is 2, so the cut keeps "12" and drops the rest.
    EXPECT_EQ(f.set_eof(), 0);

    EXPECT_EQ(f.get_size_file(), 2u);
    EXPECT_EQ(read_back("pid"), "12");
}

TEST_F(PlatformFile, SetEofFailures) {
    ASSERT_TRUE(dir.write_file("ro", "data"));
    g_file ro;
    ASSERT_EQ(ro.open(dir.at("ro").c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), 0);
    int rc = ro.set_eof();
    // POSIX lets ftruncate() report either code for a descriptor that is not open for writing.
    EXPECT_TRUE(rc == EINVAL || rc == EBADF) << rc;
    EXPECT_EQ(ro.error, (uint32_t) rc);

    g_file closed;
    // A closed file gives -1 here, both as result and in error, whereas get_size_file() and lock()
    // on a closed file report EBADF.
    EXPECT_EQ(closed.set_eof(), -1);
    EXPECT_EQ(closed.error, (uint32_t) -1);
}

TEST_F(PlatformFile, SizeOfFilesAndDevices) {
    ASSERT_TRUE(dir.write_file("empty", ""));
    ASSERT_TRUE(dir.write_file("five", "12345"));
    g_file empty;
    g_file five;
    g_file device;
    g_file closed;

    ASSERT_EQ(empty.open(dir.at("empty").c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), 0);
    ASSERT_EQ(five.open(dir.at("five").c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), 0);
    ASSERT_EQ(device.open("/dev/null", 0, 0, 0, G_FILE_MODE_DEFAULT), 0);

    EXPECT_EQ(empty.get_size_file(), 0u);
    EXPECT_EQ(five.get_size_file(), 5u);
    // A device has no file size. The answer (uint64_t) -1 keeps it apart from an empty file, whose
    // size is 0.
    EXPECT_EQ(device.get_size_file(), (uint64_t) -1);
    EXPECT_EQ(closed.get_size_file(), (uint64_t) -1);
    EXPECT_EQ(closed.error, (uint32_t) EBADF);
}

TEST_F(PlatformFile, TimeAndInfoOfAFile) {
    ASSERT_TRUE(dir.write_file("t", "abc"));
    // The first entry is the access time, the second the modification time. Its nanoseconds are
    // not zero, so losing the fraction of a second would be noticed.
    const timespec times[2] = {{1500000000, 0}, {1500000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.at("t").c_str(), times, 0), 0);
    g_file f;
    ASSERT_EQ(f.open(dir.at("t").c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), 0);

    timespec mtime = f.get_time_modified();
    EXPECT_EQ(mtime.tv_sec, 1500000000);
    EXPECT_EQ(mtime.tv_nsec, 123456789);

    // Success is a pointer to the object's own size field, so it must not be used after f is gone;
    // failure is nullptr.
    EXPECT_EQ(f.get_info(), &f.size);
    EXPECT_EQ(f.size, 3u);
    EXPECT_EQ(f.time_modified.tv_sec, 1500000000);
    EXPECT_EQ(f.time_modified.tv_nsec, 123456789);
    EXPECT_FALSE(f.b_directory);
}

TEST_F(PlatformFile, DirectoryOpensReadOnlyAndIsReportedAsOne) {
    g_file d;

    ASSERT_EQ(d.open(dir.path.c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), 0);

    ASSERT_NE(d.get_info(), nullptr);
    EXPECT_TRUE(d.b_directory);
}

TEST_F(PlatformFile, InfoOfAClosedFileIsZeroed) {
    g_file f;
    // Leftover values show that a failing get_info() clears the fields and does not keep stale
    // ones.
    f.size = 7;
    f.b_directory = true;
    f.time_modified = timespec{1, 2};

    EXPECT_EQ(f.get_info(), nullptr);

    EXPECT_EQ(f.size, 0u);
    EXPECT_FALSE(f.b_directory);
    EXPECT_EQ(f.time_modified.tv_sec, 0);
    EXPECT_EQ(f.time_modified.tv_nsec, 0);
    EXPECT_EQ(f.error, (uint32_t) EBADF);
    timespec none = f.get_time_modified();
    EXPECT_EQ(none.tv_sec, 0);
    EXPECT_EQ(none.tv_nsec, 0);
}

TEST_F(PlatformFile, InitMoveTakesOverTheDescriptor) {
    ASSERT_TRUE(dir.write_file("v.br", "compressed"));
    g_file variant;
    ASSERT_EQ(variant.open(dir.at("v.br").c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), 0);
    // Fills in size, so that the check for 10 below shows that the information moves along with
    // the descriptor.
    ASSERT_NE(variant.get_info(), nullptr);
    int fd = variant.fd;
    g_file file;
    // An old error that a successful move has to clear.
    file.error = ENOENT;

    EXPECT_EQ(file.init_move(variant), 0);

    EXPECT_EQ(file.fd, fd);
    EXPECT_TRUE(file.b_open);
    EXPECT_EQ(file.error, 0u);
    EXPECT_EQ(file.size, 10u);
    // The source must give up the descriptor. If both objects kept it, the second close could hit
    // an unrelated file that had since been given the same number.
    EXPECT_EQ(variant.fd, -1);
    EXPECT_FALSE(variant.b_open);
    EXPECT_EQ(variant.close(), -1);
    char buf[16] = {};
    EXPECT_EQ(file.read(buf, sizeof(buf)), 10u);
}

TEST_F(PlatformFile, InitMoveRefusals) {
    ASSERT_TRUE(dir.write_file("a", "a"));
    ASSERT_TRUE(dir.write_file("b", "b"));
    g_file closed;
    // Set beforehand to show that a refused move leaves the source's error alone.
    closed.error = EACCES;
    g_file open_a;
    g_file open_b;
    ASSERT_EQ(open_a.open(dir.at("a").c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), 0);
    ASSERT_EQ(open_b.open(dir.at("b").c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), 0);
    int fd_a = open_a.fd;
    int fd_b = open_b.fd;
    g_file target;

    EXPECT_EQ(target.init_move(closed), -1);  // from a closed file
    EXPECT_FALSE(target.b_open);
    EXPECT_EQ(target.fd, -1);
    EXPECT_EQ(closed.error, (uint32_t) EACCES);

    // Taking over open_b would lose the descriptor that open_a holds, so both objects must stay as
    // they were.
    EXPECT_EQ(open_a.init_move(open_b), -1);  // into an open file
    EXPECT_EQ(open_a.fd, fd_a);
    EXPECT_EQ(open_b.fd, fd_b);
    EXPECT_TRUE(open_b.b_open);
}

TEST_F(PlatformFile, MoveConstructionLeavesTheSourceClosed) {
    ASSERT_TRUE(dir.write_file("m", "m"));
    g_file a;
    ASSERT_EQ(a.open(dir.at("m").c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), 0);
    int fd = a.fd;

    // The cast to an rvalue reference selects the move constructor, as std::move would.
    g_file b(static_cast<g_file&&>(a));

    EXPECT_EQ(b.fd, fd);
    EXPECT_TRUE(b.b_open);
    EXPECT_FALSE(a.b_open);
    EXPECT_EQ(a.fd, -1);
}

TEST_F(PlatformFile, ClosedFileCanBeOpenedAgain) {
    ASSERT_TRUE(dir.write_file("r", "again"));
    g_file f;
    ASSERT_EQ(f.open(dir.at("r").c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), 0);
    ASSERT_EQ(f.close(), 0);

    EXPECT_EQ(f.open(dir.at("r").c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), 0);
    EXPECT_TRUE(f.b_open);
}

// The lock as another open file description sees it: open file description
// locks conflict with record locks even inside one process. The probe keeps
// its descriptor open, since closing any descriptor of the file drops the
// process's record locks on it.
static short lock_seen_by(int probe, short wanted) {
    struct flock fl;
    // Zero is needed in two fields: l_pid must be 0 for the F_OFD_ commands, and l_len of 0
    // extends the range to the end of the file.
    memset(&fl, 0, sizeof(fl));
    fl.l_type = wanted;
    fl.l_whence = SEEK_SET;
    // F_OFD_GETLK sets no lock. It overwrites fl with a lock that would conflict, or sets l_type
    // to F_UNLCK if the wanted one could be had.
    return fcntl(probe, F_OFD_GETLK, &fl) == 0 ? fl.l_type : (short) -1;
}

TEST_F(PlatformFile, RecordLocksExclusiveSharedAndReleased) {
    ASSERT_TRUE(dir.write_file("lock", "x"));
    std::string path = dir.at("lock");
    int probe = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(probe, 0);
    g_file f;
    ASSERT_EQ(f.open(path.c_str(), 2, 0, 0, G_FILE_MODE_DEFAULT), 0);

    ASSERT_EQ(f.lock(false), 0);
    // Even a read lock conflicts, so the lock held must be an exclusive one.
    EXPECT_EQ(lock_seen_by(probe, F_RDLCK), F_WRLCK);

    // Locking again converts the lock already held from exclusive to shared; a process does not
    // conflict with its own record locks.
    ASSERT_EQ(f.lock(true), 0);
    EXPECT_EQ(lock_seen_by(probe, F_RDLCK), F_UNLCK);  // readers may share
    EXPECT_EQ(lock_seen_by(probe, F_WRLCK), F_RDLCK);  // writers may not

    ASSERT_EQ(f.unlock(), 0);
    EXPECT_EQ(lock_seen_by(probe, F_WRLCK), F_UNLCK);
    ::close(probe);
}

TEST_F(PlatformFile, LockFailures) {
    ASSERT_TRUE(dir.write_file("ro", "x"));
    g_file ro;
    ASSERT_EQ(ro.open(dir.at("ro").c_str(), 0, 0, 0, G_FILE_MODE_DEFAULT), 0);
    EXPECT_EQ(ro.lock(false), EBADF);  // an exclusive lock needs write access
    EXPECT_EQ(ro.error, (uint32_t) EBADF);
    // A shared lock needs only read access, so it works on the same object.
    EXPECT_EQ(ro.lock(true), 0);
    EXPECT_EQ(ro.unlock(), 0);

    g_file closed;
    EXPECT_EQ(closed.lock(true), EBADF);
    EXPECT_EQ(closed.unlock(), EBADF);
}

TEST_F(PlatformFile, FlushReportsIntoError) {
    ASSERT_TRUE(dir.write_file("f", "x"));
    g_file f;
    ASSERT_EQ(f.open(dir.at("f").c_str(), 2, 0, 0, G_FILE_MODE_DEFAULT), 0);
    // An old error that a successful flush has to replace with 0.
    f.error = EIO;
    EXPECT_EQ(f.file_flush(), 0);
    EXPECT_EQ(f.error, 0u);

    g_file closed;
    EXPECT_EQ(closed.file_flush(), EBADF);
    EXPECT_EQ(closed.error, (uint32_t) EBADF);
}

// True when both descriptors refer to the same file, by device and inode. If fstat() fails on
// either one, they count as different.
static bool same_file(int a, int b) {
    struct stat sa;
    struct stat sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

TEST_F(PlatformFile, StdioNamesOpenTheStandardStreamsOnlyWhenAllowed) {
    const char* const names[] = {"-", "con", "CON"};

    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Switched for each name, as the end of the loop body sets it to true again.
        g_file::disallow_stdio = false;
        g_file in;
        g_file out;
        ASSERT_EQ(in.open(name, 0, 0, 0, G_FILE_MODE_DEFAULT), 0);
        // The access mode picks the stream: 0 gives standard input and 1 standard output.
        ASSERT_EQ(out.open(name, 1, 0, 0, G_FILE_MODE_DEFAULT), 0);
        EXPECT_TRUE(same_file(in.fd, STDIN_FILENO));
        EXPECT_TRUE(same_file(out.fd, STDOUT_FILENO));
        EXPECT_NE(in.fd, STDIN_FILENO);  // a duplicate: closing it keeps stdin
        EXPECT_EQ(in.close(), 0);
        // F_GETFD fails with -1 on a closed descriptor, so this shows that stdin outlived the
        // close above.
        EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1);

        g_file::disallow_stdio = true;
        g_file plain;
        int rc = plain.open(name, 0, 0, 0, G_FILE_MODE_DEFAULT);
        // The name is now an ordinary file name, which may or may not exist in the working
        // directory. Either outcome passes as long as it is not stdin, and plain.fd is looked at
        // only after a successful open.
        EXPECT_TRUE(rc != 0 || !same_file(plain.fd, STDIN_FILENO));
    }
}
