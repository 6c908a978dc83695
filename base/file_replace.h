// Writing a file whole or not at all. The bytes go to a temporary file in the target's folder,
// which is renamed over the target only once every byte is written: a full disk or a failed
// write leaves the old file as it was (or no file), never a cut one. A target that exists and is
// not a regular file (a device, a pipe) cannot be replaced that way and is written in place.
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

// 0 with r.file open for writing, or -1 with errno set and nothing created.
inline int file_replace_begin(file_replacement &r, const char *path) {
    r = file_replacement{};
    if (!*path) {
        errno = ENOENT;
        return -1;
    }
    r.target = path;
    // A link stays a link: the file it names is the one replaced.
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char *real = realpath(path, nullptr)) {
            r.target = real;
            free(real);
        }
    }
    mode_t mode;
    if (stat(r.target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            r.file = fopen(r.target.c_str(), "wb");
            return r.file ? 0 : -1;
        }
        // A file we may not write is not replaced either, although its folder would allow it.
        if (access(r.target.c_str(), W_OK) != 0) return -1;
        mode = st.st_mode & 07777;  // the new file keeps the old one's permissions
    } else {
        if (errno != ENOENT) return -1;
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;  // what creating the file directly would have given
    }
    r.temp = r.target + ".XXXXXX";
    int fd = mkostemp(r.temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    fchmod(fd, mode);  // best effort: a temporary file of mode 0600 is still a whole file
    r.file = fdopen(fd, "wb");
    if (!r.file) {
        int e = errno;
        close(fd);
        unlink(r.temp.c_str());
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
