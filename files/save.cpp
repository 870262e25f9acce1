// Saving a text to a user's file: atomic replace for an ordinary file, in place where a
// replace would break the file's identity, and never a write to what is not a regular file.
#include "files/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "files/io.h"

namespace mavelo {
namespace {

std::string folder_of(const std::string& path);

// Whether the kernel's rule for links in shared folders (fs.protected_symlinks) lets this
// process follow the link: in a sticky, world-writable folder (such as /tmp) only a link of
// the process's own user or of the folder's owner is followed, so that a link another user
// plants there cannot turn a save against a file of the user's.
bool may_follow(const struct stat& link, const std::string& folder) {
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return false;
    const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

// The file a path names, as realpath() finds it: every symbolic link on the way followed; the
// path itself when it names nothing yet. False when the way holds a link that may not be
// followed.
bool resolve(const std::string& path, std::string& file) {
    file = path;
    std::string done;  // the part resolved so far, without links; "" for the root
    std::string rest = path;
    if (rest.empty() || rest[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return true;
        rest = std::string(cwd) + "/" + rest;
    }
    for (int links = 0; !rest.empty();) {
        const auto start = rest.find_first_not_of('/');
        if (start == std::string::npos) break;
        const auto end = rest.find('/', start);
        const std::string part = rest.substr(start, end - start);
        rest.erase(0, end == std::string::npos ? rest.size() : end);
        if (part == "..") done.erase(done.empty() ? 0 : done.rfind('/'));
        if (part == "." || part == "..") continue;
        const std::string next = done + "/" + part;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) return true;  // nothing there yet
        if (!S_ISLNK(st.st_mode)) {
            done = next;
            continue;
        }
        if (!may_follow(st, done.empty() ? "/" : done)) return false;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(next.c_str(), target, sizeof target);
        // A loop of links, or one that cannot be read: the save's own calls say what is wrong.
        if (++links > 40 || n <= 0 || n == static_cast<ssize_t>(sizeof target)) return true;
        if (target[0] == '/') done.clear();
        rest.insert(0, "/" + std::string(target, static_cast<std::size_t>(n)));
    }
    file = done.empty() ? "/" : done;
    return true;
}

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies the extended attributes (ACLs among them) of the file at from onto fd; what the file
// system does not support is skipped.
void copy_xattrs(const std::string& from, int fd) {
    const ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
    if (got <= 0) return;
    for (ssize_t k = 0; k < got;) {
        const char* name = names.data() + k;
        const std::string key(name);
        k += static_cast<ssize_t>(key.size()) + 1;
        const ssize_t vsize = ::getxattr(from.c_str(), name, nullptr, 0);
        if (vsize < 0) continue;
        std::vector<char> value(static_cast<std::size_t>(vsize));
        if (::getxattr(from.c_str(), name, value.data(), value.size()) != vsize) continue;
        ::fsetxattr(fd, name, value.data(), value.size(), 0);
    }
}

void sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Rewrites the file's own inode: written from the start, cut to the new length, synced.
SaveResult save_in_place(const std::string& target, const std::string& bytes) {
    // The target was resolved: a link found in its place now was put there since, and is not
    // followed.
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return {errno == ELOOP ? SaveResult::NotRegular : SaveResult::CannotCreate, errno};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {SaveResult::NotRegular, 0};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SaveResult r;
    const std::size_t done = WriteAtStart(fd, bytes.data(), bytes.size());
    if (done < bytes.size()) {
        r = {done > 0 ? SaveResult::Partial : SaveResult::Failed, errno};
    } else if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd) != 0) {
        r = {SaveResult::Partial, errno};
    }
    if (::close(fd) != 0 && r.kind == SaveResult::Saved) r = {SaveResult::Partial, errno};
    return r;
}

enum class Atomic { Done, Failed, Unavailable };

// Makes the temporary file beside the target that will replace it, with the old file's owner,
// group, mode and extended attributes (a new file's mode when there is none). Unavailable when
// no temporary file can be made there or the old owner cannot be kept (nothing changed then).
Atomic open_temporary(const std::string& target, const struct stat* old, std::string& tmp, int& fd,
                      SaveResult& r) {
    tmp = folder_of(target) + "/." + name_of(target) + ".XXXXXX";
    fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return Atomic::Unavailable;
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(tmp.c_str());
        r = {SaveResult::Failed, error};
        return Atomic::Failed;
    };
    if (old) {
        // The owner and group first: changing them clears the set-id bits the mode brings back.
        if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            return Atomic::Unavailable;
        }
        if (::fchmod(fd, old->st_mode & 07777) != 0) return fail(errno);
        copy_xattrs(target, fd);
    } else if (::fchmod(fd, new_file_mode()) != 0) {
        return fail(errno);
    }
    return Atomic::Done;
}

// Syncs and closes the written temporary file and renames it over the target; on failure the
// temporary file goes and the target is as it was.
Atomic replace_with(const std::string& target, const std::string& tmp, int fd, SaveResult& r) {
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        r = {SaveResult::Failed, error};
        return Atomic::Failed;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tmp.c_str());
        r = {SaveResult::Failed, error};
        return Atomic::Failed;
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(tmp.c_str());
        r = {error == EISDIR ? SaveResult::NotRegular : SaveResult::Failed, error};
        return Atomic::Failed;
    }
    sync_folder(folder_of(target));
    r = {};
    return Atomic::Done;
}

// Writes a temporary file beside the target and renames it over the target. Unavailable when
// no temporary file can be made there or the old owner cannot be kept (nothing changed then).
Atomic save_atomic(const std::string& target, const struct stat* old, const std::string& bytes,
                   SaveResult& r) {
    std::string tmp;
    int fd = -1;
    const Atomic made = open_temporary(target, old, tmp, fd, r);
    if (made != Atomic::Done) return made;
    if (WriteAtStart(fd, bytes.data(), bytes.size()) < bytes.size()) {
        const int error = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        r = {SaveResult::Failed, error};
        return Atomic::Failed;
    }
    return replace_with(target, tmp, fd, r);
}

}  // namespace

SaveTarget CheckSaveTarget(const std::string& path) {
    std::string target;
    if (!resolve(path, target)) return SaveTarget::SharedLink;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        const std::string folder = folder_of(target);
        struct stat fst {};
        if (::stat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode) ||
            ::access(folder.c_str(), W_OK | X_OK) != 0)
            return SaveTarget::CannotCreate;
        return SaveTarget::Ok;
    }
    if (!S_ISREG(st.st_mode)) return SaveTarget::NotRegular;
    // Without write permission (or, for root, without any write bit) the file is read-only.
    if (::access(target.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)
        return SaveTarget::ReadOnly;
    return SaveTarget::Ok;
}

SaveResult SaveBytes(const std::string& path, const std::string& bytes) {
    // Checked again here: the link may have been planted since the target was checked.
    std::string target;
    if (!resolve(path, target)) return {SaveResult::SharedLink, 0};
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return {SaveResult::NotRegular, 0};
    // A file with other names keeps its inode, so every name sees the new text.
    if (exists && st.st_nlink > 1) return save_in_place(target, bytes);
    SaveResult r;
    switch (save_atomic(target, exists ? &st : nullptr, bytes, r)) {
        case Atomic::Done:
        case Atomic::Failed:
            return r;
        case Atomic::Unavailable:
            break;
    }
    // No temporary file beside it (or its owner could not be kept): the file itself, if there is
    // one to write to; a new file needs its folder, which then takes no file at all.
    if (!exists) {
        const int error = errno;
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return {SaveResult::CannotCreate, error};
        ::close(fd);
        r = save_in_place(target, bytes);
        // A file made just now and left empty by a failed write goes again.
        if (r.kind == SaveResult::Failed) ::unlink(target.c_str());
        return r;
    }
    return save_in_place(target, bytes);
}

std::size_t WriteAtStart(int fd, const void* data, std::size_t size) {
    std::size_t done = 0;
    files::pwrite_full(fd, data, size, 0, done);
    return done;
}

int OpenRegularFile(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

Replacement::~Replacement() {
    Discard();
}

SaveResult Replacement::Begin(const std::string& path) {
    Discard();
    // As for a save: a link that may not be followed is refused before anything is opened.
    if (!resolve(path, target_)) return {SaveResult::SharedLink, 0};
    struct stat st {};
    if (::stat(target_.c_str(), &st) != 0) return {SaveResult::CannotCreate, errno};
    if (!S_ISREG(st.st_mode)) return {SaveResult::NotRegular, 0};
    // Renaming over a file with other names would part them from the new text.
    if (st.st_nlink > 1) return {SaveResult::CannotCreate, EMLINK};
    SaveResult r;
    switch (open_temporary(target_, &st, tmp_, fd_, r)) {
        case Atomic::Done:
            written_ = 0;
            return r;
        case Atomic::Failed:
            break;
        case Atomic::Unavailable:
            r = {SaveResult::CannotCreate, errno ? errno : EPERM};
            break;
    }
    fd_ = -1;
    return r;
}

bool Replacement::Write(const void* data, std::size_t size) {
    std::size_t done = 0;
    if (!files::pwrite_full(fd_, data, size, static_cast<off_t>(written_), done)) return false;
    written_ += size;
    return true;
}

SaveResult Replacement::Commit() {
    SaveResult r;
    replace_with(target_, tmp_, fd_, r);
    fd_ = -1;
    return r;
}

void Replacement::Discard() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(tmp_.c_str());
    fd_ = -1;
}

}  // namespace mavelo
