// Saving a text to a user's file: the file keeps its identity, what is not a regular file is
// never written, and a failed write says whether the old file is whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>

#include "files/save.h"
#include "common/files.h"

namespace mavelo::test {
namespace {

constexpr uid_t kNobody = 65534;

struct stat stat_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) ADD_FAILURE() << "no file " << path;
    return st;
}

// The names in a folder other than . and ..
int entries(const std::string& folder) {
    const std::string cmd = "ls -A '" + folder + "' | wc -l";
    FILE* p = ::popen(cmd.c_str(), "r");
    int n = -1;
    if (p) {
        if (std::fscanf(p, "%d", &n) != 1) n = -1;
        ::pclose(p);
    }
    return n;
}

// Runs SaveBytes in a child process after setup (lower limits, another user), so the test
// process keeps its own; a save that blocks is ended after five seconds.
SaveResult save_in_child(const std::string& path, const std::string& bytes,
                         const std::function<void()>& setup) {
    int fds[2];
    if (::pipe(fds) != 0) return {SaveResult::CannotCreate, errno};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(5);
        setup();
        const SaveResult r = SaveBytes(path, bytes);
        const int out[2] = {static_cast<int>(r.kind), r.error};
        if (::write(fds[1], out, sizeof out) != sizeof out) ::_exit(3);
        ::_exit(0);
    }
    ::close(fds[1]);
    int in[2] = {-1, 0};
    const ssize_t got = ::read(fds[0], in, sizeof in);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got != sizeof in) {
        ADD_FAILURE() << "the save did not finish (status " << status << ")";
        return {SaveResult::CannotCreate, 0};
    }
    return {static_cast<SaveResult::Kind>(in[0]), in[1]};
}

void limit_file_size(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit r{};
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &r);
}

class SaveTest : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return dir_.file(name); }
    ScratchDir dir_;
};

TEST_F(SaveTest, OrdinaryFileIsReplacedWholeKeepingModeAndNothingElseIsLeft) {
    write_bytes(path("mail.txt"), "the old text, longer than the new");
    ASSERT_EQ(::chmod(path("mail.txt").c_str(), 06751), 0);
    const ino_t old_inode = stat_of(path("mail.txt")).st_ino;
    const SaveResult r = SaveBytes(path("mail.txt"), "new");
    EXPECT_EQ(r.kind, SaveResult::Saved);
    EXPECT_EQ(read_bytes(path("mail.txt")), "new");
    const struct stat st = stat_of(path("mail.txt"));
    EXPECT_EQ(st.st_mode & 07777, 06751u) << "set-id bits and the mode are kept";
    EXPECT_NE(st.st_ino, old_inode) << "an unlinked file is replaced, not rewritten";
    EXPECT_EQ(entries(dir_.path()), 1) << "no temporary file is left";
}

TEST_F(SaveTest, NewFileTakesTheUsualModeOfTheUmask) {
    const mode_t mask = ::umask(022);
    EXPECT_EQ(SaveBytes(path("new.txt"), "text").kind, SaveResult::Saved);
    ::umask(mask);
    EXPECT_EQ(read_bytes(path("new.txt")), "text");
    EXPECT_EQ(stat_of(path("new.txt")).st_mode & 07777, 0644u);
}

// Every name of a linked file sees the new text: it is written in its own inode.
TEST_F(SaveTest, HardLinkedFileIsWrittenInPlace) {
    write_bytes(path("a.txt"), "old text that is longer");
    ASSERT_EQ(::link(path("a.txt").c_str(), path("b.txt").c_str()), 0);
    const ino_t inode = stat_of(path("a.txt")).st_ino;
    EXPECT_EQ(SaveBytes(path("a.txt"), "new").kind, SaveResult::Saved);
    EXPECT_EQ(read_bytes(path("a.txt")), "new");
    EXPECT_EQ(read_bytes(path("b.txt")), "new");
    EXPECT_EQ(stat_of(path("a.txt")).st_ino, inode);
}

TEST_F(SaveTest, SymbolicLinkStaysALinkAndItsTargetIsSaved) {
    write_bytes(path("target.txt"), "old");
    ASSERT_EQ(::symlink("target.txt", path("link.txt").c_str()), 0);
    EXPECT_EQ(SaveBytes(path("link.txt"), "new").kind, SaveResult::Saved);
    EXPECT_TRUE(S_ISLNK(stat_of(path("link.txt")).st_mode));
    EXPECT_EQ(read_bytes(path("target.txt")), "new");
}

TEST_F(SaveTest, ExtendedAttributesAreKept) {
    write_bytes(path("tagged.txt"), "old");
    if (::setxattr(path("tagged.txt").c_str(), "user.mavelo.test", "kept", 4, 0) != 0)
        GTEST_SKIP() << "this file system takes no user attributes: " << std::strerror(errno);
    EXPECT_EQ(SaveBytes(path("tagged.txt"), "new").kind, SaveResult::Saved);
    char value[16] = {};
    EXPECT_EQ(::getxattr(path("tagged.txt").c_str(), "user.mavelo.test", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
}

// Another user's file (root saving it) keeps its owner and group.
TEST_F(SaveTest, OwnerAndGroupAreKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    write_bytes(path("theirs.txt"), "old");
    ASSERT_EQ(::chown(path("theirs.txt").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(path("theirs.txt").c_str(), 02640), 0);
    EXPECT_EQ(SaveBytes(path("theirs.txt"), "new").kind, SaveResult::Saved);
    const struct stat st = stat_of(path("theirs.txt"));
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 02640u);
}

// A writable file in a folder that takes no new file: written in place, not refused.
TEST_F(SaveTest, FileInAFolderWithoutRoomForATemporaryFileIsWrittenInPlace) {
    ::mkdir(path("ro").c_str(), 0755);
    write_bytes(path("ro/mail.txt"), "old text");
    ::chmod(path("ro/mail.txt").c_str(), 0666);
    const ino_t inode = stat_of(path("ro/mail.txt")).st_ino;
    const bool root = ::geteuid() == 0;
    // As root, the save runs as another user, for whom the folder is closed.
    if (root)
        ::chmod(dir_.path().c_str(), 0755);
    else
        ::chmod(path("ro").c_str(), 0555);
    const SaveResult r = save_in_child(path("ro/mail.txt"), "new", [root] {
        if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(4);
    });
    ::chmod(path("ro").c_str(), 0755);
    EXPECT_EQ(r.kind, SaveResult::Saved) << std::strerror(r.error);
    EXPECT_EQ(read_bytes(path("ro/mail.txt")), "new");
    EXPECT_EQ(stat_of(path("ro/mail.txt")).st_ino, inode);
    EXPECT_EQ(entries(path("ro")), 1);
}

// A write that fails: replacing leaves the old file whole; in place it says only part is there.
TEST_F(SaveTest, FailedWriteTellsWhetherTheOldFileIsWhole) {
    const std::string text(100, 'n');
    write_bytes(path("single.txt"), "the old text");
    SaveResult r = save_in_child(path("single.txt"), text, [] { limit_file_size(5); });
    EXPECT_EQ(r.kind, SaveResult::Failed);
    EXPECT_EQ(r.error, EFBIG);
    EXPECT_EQ(read_bytes(path("single.txt")), "the old text");
    EXPECT_EQ(entries(dir_.path()), 1) << "the temporary file is removed";

    write_bytes(path("linked.txt"), "the old text");
    ASSERT_EQ(::link(path("linked.txt").c_str(), path("other.txt").c_str()), 0);
    r = save_in_child(path("linked.txt"), text, [] { limit_file_size(5); });
    EXPECT_EQ(r.kind, SaveResult::Partial);
    EXPECT_EQ(r.error, EFBIG);
    EXPECT_EQ(read_bytes(path("other.txt")).substr(0, 5), "nnnnn");
}

// Nothing that is not a regular file is opened for writing or replaced; a FIFO without a
// reader does not block the save.
TEST_F(SaveTest, WhatIsNotARegularFileIsRefusedAndLeftAlone) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    ::mkdir(path("folder").c_str(), 0755);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path("socket").c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::symlink("fifo", path("link-to-fifo").c_str()), 0);
    for (const char* name : {"fifo", "folder", "socket", "link-to-fifo"}) {
        const mode_t type = stat_of(path(name)).st_mode & S_IFMT;
        EXPECT_EQ(CheckSaveTarget(path(name)), SaveTarget::NotRegular) << name;
        EXPECT_EQ(save_in_child(path(name), "text", [] {}).kind, SaveResult::NotRegular) << name;
        EXPECT_EQ(stat_of(path(name)).st_mode & S_IFMT, type) << name;
    }
    ::close(s);
}

TEST_F(SaveTest, TargetCheckNamesReadOnlyFilesAndFoldersThatTakeNoFile) {
    write_bytes(path("ro.txt"), "old");
    ::chmod(path("ro.txt").c_str(), 0444);
    write_bytes(path("plain"), "a file, not a folder");
    EXPECT_EQ(CheckSaveTarget(path("ro.txt")), SaveTarget::ReadOnly);
    EXPECT_EQ(CheckSaveTarget(path("plain/new.txt")), SaveTarget::CannotCreate);
    EXPECT_EQ(CheckSaveTarget(path("missing/new.txt")), SaveTarget::CannotCreate);
    EXPECT_EQ(CheckSaveTarget(path("new.txt")), SaveTarget::Ok);
    EXPECT_EQ(CheckSaveTarget(path("plain")), SaveTarget::Ok);
}

}  // namespace
}  // namespace mavelo::test
