#include "base/file_replace.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "base/stop_request.h"

namespace {

// As many links as the system follows in one path.
constexpr int most_links = 40;
// Bytes gathered before they go to the file.
constexpr size_t write_piece = 65536;

// Creates a new file beside the target, under a name of its own: its descriptor, or -1. Stop
// signals wait until the name is registered, so that one that ends the run finds it.
int make_temp(file_replacement &r, mode_t mode) {
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
    sigprocmask(SIG_BLOCK, &stops, &before);
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; tries++) {
        unsigned char noise[6];
        if (getrandom(noise, sizeof noise, 0) != sizeof noise) break;
        r.temp = r.target + ".";
        for (unsigned char c : noise) r.temp += letters[c % (sizeof letters - 1)];
        fd = open(r.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    const int e = errno;
    if (fd >= 0) stop_temp_set(r.temp.c_str());
    else r.temp.clear();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = e;
    return fd;
}

void drop_temp(file_replacement &r) {
    if (r.temp.empty()) return;
    unlink(r.temp.c_str());
    stop_temp_clear();
    r.temp.clear();
}

// Runs a call that answers the size it needs when given no room and fills `out` when given
// enough, as the extended-attribute calls do; asked again when what it answers grew meanwhile.
// 0, or -1 with errno set.
template <class Query>
int ask_sized(std::string &out, Query query) {
    for (;;) {
        ssize_t n = query(nullptr, 0);
        if (n < 0) return -1;
        out.resize(size_t(n));
        if (n == 0) return 0;
        n = query(out.data(), out.size());
        if (n >= 0) {
            out.resize(size_t(n));
            return 0;
        }
        if (errno != ERANGE) return -1;
    }
}

// The names of a list the attribute calls give: each ended by a NUL.
std::vector<std::string> split_names(const std::string &list) {
    std::vector<std::string> names;
    for (size_t at = 0; at < list.size(); at += names.back().size() + 1) names.emplace_back(list.c_str() + at);
    return names;
}

// Gives the new file exactly the old one's extended attributes, its ACL among them: those the new
// file took from its folder (a default ACL) and the old one lacks go. A file system without
// attributes has none to carry. 0, or -1 when one cannot be carried over.
int copy_xattrs(const char *from, int to) {
    std::string old_list, new_list, value, now;
    if (ask_sized(old_list, [&](char *b, size_t n) { return listxattr(from, b, n); }) != 0 && errno != ENOTSUP)
        return -1;
    if (ask_sized(new_list, [&](char *b, size_t n) { return flistxattr(to, b, n); }) != 0 && errno != ENOTSUP)
        return -1;
    const std::vector<std::string> old_names = split_names(old_list);
    for (const std::string &name : split_names(new_list))
        if (std::find(old_names.begin(), old_names.end(), name) == old_names.end() &&
            fremovexattr(to, name.c_str()) != 0 && errno != ENODATA)
            return -1;
    for (const std::string &name : old_names) {
        if (ask_sized(value, [&](char *b, size_t n) { return getxattr(from, name.c_str(), b, n); }) != 0) return -1;
        // One the new file already has as it should (a security label) is not set again.
        if (ask_sized(now, [&](char *b, size_t n) { return fgetxattr(to, name.c_str(), b, n); }) == 0 && now == value)
            continue;
        if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return -1;
    }
    return 0;
}

// The target written in place, as a plain open would: for what a new file in its folder could not
// be. Such a write is not whole-or-nothing. A device or pipe without a reader is waited for until a
// stop gives up.
int begin_in_place(file_replacement &r) {
    drop_temp(r);
    r.fd = stop_open_output(r.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return r.fd >= 0 ? 0 : -1;
}

int flush_pending(file_replacement &r) {
    if (r.error || r.pending.empty()) return r.error ? -1 : 0;
    const size_t n = r.pending.size();
    if (stop_write_all(r.fd, r.pending.data(), n) != n) r.error = errno ? errno : EIO;
    r.pending.clear();
    return r.error ? -1 : 0;
}

}  // namespace

int file_replace_target(const char *path, std::string &target) {
    target = path;
    for (int hops = 0;; hops++) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        // Never cut a chain short: its last link would be replaced by a file.
        if (hops == most_links) {
            errno = ELOOP;
            return -1;
        }
        char link[4096];
        ssize_t n = readlink(target.c_str(), link, sizeof link);
        if (n < 0) return -1;
        if (n == 0 || size_t(n) == sizeof link) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::string next(link, size_t(n));
        size_t slash = target.rfind('/');
        if (next[0] != '/' && slash != std::string::npos) next = target.substr(0, slash + 1) + next;
        target = next;
    }
}

int file_replace_begin(file_replacement &r, const char *path) {
    r = file_replacement{};
    if (!*path) {
        errno = ENOENT;
        return -1;
    }
    if (file_replace_target(path, r.target) != 0) return -1;
    struct stat st;
    if (stat(r.target.c_str(), &st) != 0) {
        if (errno != ENOENT) return -1;
        // A new file: made as a direct creation makes it, its mode from the umask or the folder's
        // default ACL.
        r.fd = make_temp(r, 0666);
        return r.fd >= 0 ? 0 : -1;
    }
    if (!S_ISREG(st.st_mode)) return begin_in_place(r);
    // A file we may not write is not replaced either, although its folder would allow it.
    if (access(r.target.c_str(), W_OK) != 0) return -1;
    // Its other names would keep the old contents.
    if (st.st_nlink > 1) return begin_in_place(r);
    int fd = make_temp(r, 0600);
    if (fd < 0) {
        // A writable file in a folder we may not create files in is still written.
        if (errno == EACCES || errno == EPERM) return begin_in_place(r);
        return -1;
    }
    // The owner and group come first (root rewriting a user's file): a change of owner clears the
    // set-ID bits, which the mode then puts back. The ACL is carried with the other attributes; the
    // mode's group bits are its mask. A file that cannot be given all of it is written in place.
    struct stat made;
    int kept = fstat(fd, &made) == 0;
    if (kept && (made.st_uid != st.st_uid || made.st_gid != st.st_gid)) kept = fchown(fd, st.st_uid, st.st_gid) == 0;
    if (kept) kept = copy_xattrs(r.target.c_str(), fd) == 0;
    if (kept) kept = fchmod(fd, st.st_mode & 07777) == 0;
    if (!kept) {
        close(fd);
        return begin_in_place(r);
    }
    r.fd = fd;
    return 0;
}

int file_replace_write(file_replacement &r, const void *bytes, size_t n) {
    if (r.error) return -1;
    if (r.pending.size() + n > write_piece && flush_pending(r) != 0) return -1;
    if (n >= write_piece) {
        // A large piece goes straight to the file.
        if (stop_write_all(r.fd, bytes, n) != n) r.error = errno ? errno : EIO;
        return r.error ? -1 : 0;
    }
    r.pending.append(static_cast<const char *>(bytes), n);
    return 0;
}

void file_replace_abandon(file_replacement &r) {
    const int e = errno;
    if (r.fd >= 0) close(r.fd);
    r.fd = -1;
    r.pending.clear();
    drop_temp(r);
    errno = e;
}

int file_replace_commit(file_replacement &r, int durable) {
    int reason = 0;
    if (flush_pending(r) != 0)
        reason = r.error;
    else if (durable && !r.temp.empty() && fsync(r.fd) != 0)
        reason = errno;
    if (reason) {
        file_replace_abandon(r);
        errno = reason;
        return -1;
    }
    // A file system that reports its write errors only at close (NFS) is still heard.
    const int closed = close(r.fd);
    r.fd = -1;
    if (closed != 0 || (!r.temp.empty() && rename(r.temp.c_str(), r.target.c_str()) != 0)) {
        file_replace_abandon(r);
        return -1;
    }
    stop_temp_clear();
    r.temp.clear();
    return 0;
}
