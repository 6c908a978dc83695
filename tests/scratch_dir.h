// A private directory for a test's files: a fresh name under TMPDIR (or /tmp when it is not
// set), which nothing else on the machine can be holding.
#pragma once
#include <cstdlib>
#include <string>

// The directory's path, or "" when it cannot be made (errno says why).
inline std::string scratch_dir_make(const char *prefix) {
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}
