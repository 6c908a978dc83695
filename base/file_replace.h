// Writing a file whole or not at all. The bytes go to a temporary file in the target's folder,
// which is renamed over the target only once every byte is written: a full disk or a failed
// write leaves the old file as it was (or no file), never a cut one. The new file takes the old
// one's place whole: its owner, group and permissions, behind the same links. What a new file
// cannot stand in for (a device or a pipe, a file with other names, a file whose owner we cannot
// give the new one, a file in a folder we may not create files in) is written in place.
// Header only, so that every part can use it without linking anything more.
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct file_replacement {
    FILE *file = nullptr;  // where the bytes go
    std::string target;    // the file replaced: the path, or the file a symbolic link names
    std::string temp;      // the temporary file; empty when the target is written in place
    int error = 0;         // errno of the first write that failed
};

// The file that writing to `path` reaches: a symbolic link is followed, link by link, also when
// the file it names does not exist yet (that file is then created, and the link stays). A loop of
// links is left as it is, so that opening it fails with ELOOP.
inline std::string file_replace_target(const char *path) {
    std::string at = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char link[4096];
        ssize_t n = readlink(at.c_str(), link, sizeof link);
        if (n <= 0 || size_t(n) == sizeof link) break;
        std::string next(link, size_t(n));
        size_t slash = at.rfind('/');
        if (next[0] != '/' && slash != std::string::npos) next = at.substr(0, slash + 1) + next;
        at = next;
    }
    return at;
}

// The target written in place, as a plain open would: for what a new file in its folder could not
// be (a device, a file with other names, another owner's file, a file in a folder we may not
// create files in). Such a write is not whole-or-nothing.
inline int file_replace_in_place(file_replacement &r) {
    r.temp.clear();
    r.file = fopen(r.target.c_str(), "wbe");
    return r.file ? 0 : -1;
}

// 0 with r.file open for writing, or -1 with errno set and nothing created.
inline int file_replace_begin(file_replacement &r, const char *path) {
    r = file_replacement{};
    if (!*path) {
        errno = ENOENT;
        return -1;
    }
    r.target = file_replace_target(path);
    struct stat st;
    mode_t mode;
    int exists = stat(r.target.c_str(), &st) == 0;
    if (exists) {
        if (!S_ISREG(st.st_mode)) return file_replace_in_place(r);
        // A file we may not write is not replaced either, although its folder would allow it.
        if (access(r.target.c_str(), W_OK) != 0) return -1;
        // Its other names would keep the old contents.
        if (st.st_nlink > 1) return file_replace_in_place(r);
        mode = st.st_mode & 07777;  // the new file keeps the old one's permissions
    } else {
        if (errno != ENOENT) return -1;
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;  // what creating the file directly would have given
    }
    r.temp = r.target + ".XXXXXX";
    int fd = mkostemp(r.temp.data(), O_CLOEXEC);
    if (fd < 0) {
        // A writable file in a folder we may not create files in is still written.
        if (exists && (errno == EACCES || errno == EPERM)) return file_replace_in_place(r);
        r.temp.clear();
        return -1;
    }
    // The new file keeps the old one's owner and group (root rewriting a user's file), which must
    // be set before the mode: a change of owner clears the set-ID bits. A file whose owner cannot
    // be kept is written in place instead.
    struct stat made;
    int kept = fstat(fd, &made) == 0;
    if (kept && exists && (made.st_uid != st.st_uid || made.st_gid != st.st_gid))
        kept = fchown(fd, st.st_uid, st.st_gid) == 0;
    if (kept) kept = fchmod(fd, mode) == 0;
    if (kept) r.file = fdopen(fd, "wb");
    if (!r.file) {
        int e = errno;
        close(fd);
        unlink(r.temp.c_str());
        if (!kept) return file_replace_in_place(r);
        r.temp.clear();
        errno = e;
        return -1;
    }
    return 0;
}

// Writes n bytes: 0, or -1 when they (or earlier ones) could not be written.
inline int file_replace_write(file_replacement &r, const void *bytes, size_t n) {
    if (r.error) return -1;
    errno = 0;
    if (n && fwrite(bytes, 1, n, r.file) != n) r.error = errno ? errno : EIO;
    return r.error ? -1 : 0;
}

// Closes the file and drops what was written: the target stays as it was.
inline void file_replace_abandon(file_replacement &r) {
    int e = errno;
    if (r.file) fclose(r.file);
    r.file = nullptr;
    if (!r.temp.empty()) unlink(r.temp.c_str());
    errno = e;
}

// 0 when every byte reached the target. Otherwise -1 with errno set to the reason, and the
// target left as it was. `durable` also syncs the data before the rename, so that not even a
// crash of the machine can leave a cut file in the target's place.
inline int file_replace_commit(file_replacement &r, int durable) {
    int failed = 0, reason = 0;
    if (r.error) {
        failed = 1;
        reason = r.error;
    } else if (fflush(r.file) != 0) {
        failed = 1;
        reason = errno;
    } else if (ferror(r.file)) {
        failed = 1;
        reason = EIO;  // a write made outside file_replace_write failed
    } else if (durable && !r.temp.empty() && fsync(fileno(r.file)) != 0) {
        failed = 1;
        reason = errno;
    }
    if (failed) {
        errno = reason;
        file_replace_abandon(r);
        return -1;
    }
    FILE *f = r.file;
    r.file = nullptr;
    if (fclose(f) != 0 || (!r.temp.empty() && rename(r.temp.c_str(), r.target.c_str()) != 0)) {
        file_replace_abandon(r);
        return -1;
    }
    return 0;
}
