// A private directory for a test's files: a fresh name under TMPDIR (or /tmp when it is not
// set), which nothing else on the machine can be holding.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// The directory's path, or "" when it cannot be made (errno says why).
inline std::string scratch_dir_make(const char *prefix) {
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// One for the length of a scope, removed with everything in it at the end.
struct scratch_dir {
    std::string path;
    explicit scratch_dir(const char *prefix) : path(scratch_dir_make(prefix)) {}
    ~scratch_dir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;
};
