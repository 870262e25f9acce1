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

#include <dlfcn.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "files/save.h"
#include "common/files.h"

// The save's fsync and rename calls, traced while a test asks for it: each fsync with what the
// file holds at that moment, each rename with its two names, in the order they are made.
namespace {

struct CallTrace {
    bool on = false;
    std::vector<std::string> calls;
};
CallTrace g_trace;

std::string path_of_fd(int fd) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

template <class F>
F real_function(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    static const auto real = real_function<int (*)(int)>("fsync");
    if (g_trace.on) {
        struct stat st {};
        std::string call = "fsync " + path_of_fd(fd);
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            // Read through a descriptor of its own: the save's may be open for writing only.
            const int in = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY);
            std::string data(static_cast<std::size_t>(st.st_size), '\0');
            if (in >= 0 && ::pread(in, data.data(), data.size(), 0) == st.st_size)
                call += ": " + data;
            if (in >= 0) ::close(in);
        }
        g_trace.calls.push_back(call);
    }
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
    static const auto real = real_function<int (*)(const char*, const char*)>("rename");
    if (g_trace.on) g_trace.calls.push_back(std::string("rename ") + from + " " + to);
    return real(from, to);
}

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

// The text is on the disk before it takes the file's name, and the new name is on the disk
// after: a crash at any moment leaves the old file or the new one, never an empty one.
TEST_F(SaveTest, DataIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
    const struct {
        const char* name;
        const char* old_text;  // null: no file yet
        bool linked;
        std::vector<std::string> calls;  // TEMPORARY and FOLDER stand for their paths
    } rows[] = {
        {"replaced",
         "the old text",
         false,
         {"fsync TEMPORARY: new text", "rename TEMPORARY FILE", "fsync FOLDER"}},
        {"created",
         nullptr,
         false,
         {"fsync TEMPORARY: new text", "rename TEMPORARY FILE", "fsync FOLDER"}},
        {"linked, in place", "the old, longer text", true, {"fsync FILE: new text"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string folder = path(r.name);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const std::string file = folder + "/mail.txt";
        if (r.old_text) write_bytes(file, r.old_text);
        if (r.linked) {
            ASSERT_EQ(::link(file.c_str(), (folder + "/other").c_str()), 0);
        }
        g_trace = {true, {}};
        const SaveResult result = SaveBytes(file, "new text");
        g_trace.on = false;
        EXPECT_EQ(result.kind, SaveResult::Saved);
        // The paths by what they are; the temporary file's name is random.
        std::vector<std::string> calls;
        for (std::string c : g_trace.calls) {
            const auto replace = [&c](const std::string& from, std::size_t n, const char* word) {
                for (auto at = c.find(from); at != std::string::npos; at = c.find(from, at))
                    c.replace(at, from.size() + n, word);
            };
            replace(folder + "/.mail.txt.", 6, "TEMPORARY");
            replace(file, 0, "FILE");
            replace(folder, 0, "FOLDER");
            calls.push_back(c);
        }
        EXPECT_EQ(calls, r.calls);
    }
}

// A symbolic link in a sticky, world-writable folder is followed only when it is the saver's
// own or the folder owner's, as the kernel's fs.protected_symlinks has it: a link another user
// plants in /tmp cannot make root's save replace root's file. The folders and links are made
// and given away by root; the save runs as root.
TEST_F(SaveTest, LinkInASharedFolderIsFollowedOnlyWhenItsOwnerMayBeTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give links to another user";
    const struct {
        const char* name;
        mode_t folder_mode;
        uid_t folder_owner, link_owner;
        const char* save_as;  // through the link "link" in the folder
        bool hard_linked;     // the target has a second name
        bool followed;
    } rows[] = {
        {"another user's, in a shared folder", 01777, 0, kNobody, "link", false, false},
        {"to a folder, another user's", 01777, 0, kNobody, "link/secret", false, false},
        {"to a linked file, another user's", 01777, 0, kNobody, "link", true, false},
        {"the saver's own", 01777, 0, 0, "link", false, true},
        {"the folder owner's", 01777, kNobody, kNobody, "link", false, true},
        {"another user's, in a folder without the sticky bit", 0777, 0, kNobody, "link", false,
         true},
        {"another user's, in a sticky folder others cannot write", 01775, 0, kNobody, "link", false,
         true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ScratchDir scratch;
        const std::string secret = scratch.file("secret");
        write_bytes(secret, "root's own text");
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        if (r.hard_linked) {
            ASSERT_EQ(::link(secret.c_str(), scratch.file("second").c_str()), 0);
        }
        const std::string shared = scratch.file("shared");
        ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
        ASSERT_EQ(::chown(shared.c_str(), r.folder_owner, 0), 0);
        ASSERT_EQ(::chmod(shared.c_str(), r.folder_mode), 0);
        const std::string to = std::string(r.save_as) == "link" ? secret : scratch.path();
        ASSERT_EQ(::symlink(to.c_str(), (shared + "/link").c_str()), 0);
        ASSERT_EQ(::lchown((shared + "/link").c_str(), r.link_owner, 0), 0);

        const std::string name = shared + "/" + r.save_as;
        EXPECT_EQ(CheckSaveTarget(name), r.followed ? SaveTarget::Ok : SaveTarget::SharedLink);
        EXPECT_EQ(SaveBytes(name, "planted").kind,
                  r.followed ? SaveResult::Saved : SaveResult::SharedLink);
        EXPECT_EQ(read_bytes(secret), r.followed ? "planted" : "root's own text");
        EXPECT_TRUE(S_ISLNK(stat_of(shared + "/link").st_mode));
        EXPECT_EQ(entries(shared), 1);
    }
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
