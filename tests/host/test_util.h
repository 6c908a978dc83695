// Helpers shared by the host tests: scratch directories, whole files, child processes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

std::string make_scratch_dir();
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes, int mode = 0644);
bool file_exists(const std::string &path);

struct run_result {
    int exit_code;  // -1 when the child did not exit normally
    std::string err;  // its standard error
    std::string out;  // its standard output
};
// Runs argv[0] (looked up on the PATH) with `env` applied on top of our environment less the
// program's trace switches (VT_*): an entry "NAME=value" sets, a bare "NAME" removes; in `cwd`
// when one is given.
run_result run_program(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
                       const std::string &cwd = "");

uint32_t be32(const std::string &s, size_t at);
uint32_t le32(const std::string &s, size_t at);
uint16_t le16(const std::string &s, size_t at);
int count_of(const std::string &text, const std::string &needle);
