// Writing a file whole or not at all. The bytes go to a temporary file in the target's folder,
// which is renamed over the target only once every byte is written: a full disk or a failed
// write leaves the old file as it was (or no file), never a cut one. The new file takes the old
// one's place whole: its owner, group, permissions, ACL and extended attributes, behind the same
// links. What a new file cannot stand in for (a device or a pipe, a file with other names, a file
// whose owner or attributes we cannot give the new one, a file in a folder we may not create files
// in) is written in place. A stop signal that ends the run at once removes the temporary file
// first (base/stop_request.h); a device or pipe that takes nothing is given up after a stop.
#pragma once
#include <cstddef>
#include <string>

struct file_replacement {
    int fd = -1;           // where the bytes go
    std::string target;    // the file replaced: the path, or the file its symbolic links name
    std::string temp;      // the temporary file; empty when the target is written in place
    std::string pending;   // bytes not yet written
    int error = 0;         // errno of the first write that failed
};

// The file that writing to `path` reaches, into `target`: a symbolic link is followed, link by
// link, also when the file it names does not exist yet (that file is then created, and the link
// stays). 0, or -1 with errno set: ELOOP for a chain longer than the system follows (or a loop).
int file_replace_target(const char *path, std::string &target);

// 0 with r open for writing, or -1 with errno set and nothing created; ECANCELED when a stop ended
// the wait for a reader.
int file_replace_begin(file_replacement &r, const char *path);
// Writes n bytes: 0, or -1 when they (or earlier ones) could not be written.
int file_replace_write(file_replacement &r, const void *bytes, size_t n);
// Closes the file and drops what was written: the target stays as it was.
void file_replace_abandon(file_replacement &r);
// 0 when every byte reached the target. Otherwise -1 with errno set to the reason, and the
// target left as it was. `durable` also syncs the data before the rename, so that not even a
// crash of the machine can leave a cut file in the target's place.
int file_replace_commit(file_replacement &r, int durable);
