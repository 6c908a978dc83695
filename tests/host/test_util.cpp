#include "tests/host/test_util.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/scratch_dir.h"

namespace {
std::vector<std::string> scratch_dirs;

void remove_scratch_dirs() {
    for (const auto &d : scratch_dirs) {
        std::error_code ec;
        std::filesystem::remove_all(d, ec);
    }
}
}  // namespace

std::string make_scratch_dir() {
    std::string d = scratch_dir_make("quorvix-host");
    // A shared place instead would let the tests see, and remove, files that are not theirs.
    if (d.empty()) {
        fprintf(stderr, "test_util: cannot make a scratch directory: %s\n", strerror(errno));
        exit(1);
    }
    if (scratch_dirs.empty()) atexit(remove_scratch_dirs);
    scratch_dirs.push_back(d);
    return d;
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &bytes, int mode) {
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

run_result run_program(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                       const std::string &cwd) {
    std::string dir = make_scratch_dir();
    std::string err_path = dir + "/stderr", out_path = dir + "/stdout";
    pid_t pid = fork();
    if (pid == 0) {
        // The program's trace switches, when the shell that runs the tests has them, add lines
        // that the tests count: a test that wants one names it in `env`.
        for (const char *name : {"VT_AUDIO_TRACE", "VT_WINDOW_TRACE", "VT_PROFILE"}) unsetenv(name);
        for (const auto &e : env) {
            size_t eq = e.find('=');
            if (eq == std::string::npos) unsetenv(e.c_str());
            else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        int efd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int ofd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(efd, 2);
        dup2(ofd, 1);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char *> args;
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run_result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(err_path), read_file(out_path)};
    unlink(err_path.c_str());
    unlink(out_path.c_str());
    rmdir(dir.c_str());
    return r;
}

uint32_t be32(const std::string &s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8 | static_cast<uint8_t>(s[at + 3]);
}
uint16_t le16(const std::string &s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}
uint32_t le32(const std::string &s, size_t at) {
    return le16(s, at) | static_cast<uint32_t>(le16(s, at + 2)) << 16;
}

int count_of(const std::string &text, const std::string &needle) {
    int n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) n++;
    return n;
}
