// Scripted input by script length: the time to read a script, and the time per frame to merge it,
// for the merge and for the scan of every entry that it replaced.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <unistd.h>

#include "driver/script.h"

namespace {
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// A script of `lines` lines "N a", N counting from 0 and, with `cycle`, starting over every
// `cycle` lines; each entry covers six frames.
std::string write_script(const std::string &dir, int64_t lines, int64_t cycle) {
    std::string path = dir + "/script.txt";
    FILE *f = fopen(path.c_str(), "w");
    for (int64_t n = 0; n < lines; n++) fprintf(f, "%ld a\n", static_cast<long>(cycle ? n % cycle : n));
    fclose(f);
    return path;
}

// Seconds per frame over `frames` frames in order, from the first.
template <typename Merge> double per_frame(Merge merge, int64_t frames) {
    input_state sum{};
    auto t = clock_type::now();
    for (int64_t n = 0; n < frames; n++) {
        input_state s{};
        merge(n, s);
        sum.p1 = static_cast<uint8_t>(sum.p1 + s.p1);
    }
    const double seconds = seconds_since(t);
    if (sum.p1 == 1) printf(" ");  // keeps the merges from being optimised away
    return seconds / static_cast<double>(frames);
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/quorvix_bench_script_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    struct shape {
        int64_t lines, cycle;
    };
    // The last: 16 MB of the shortest lines, the most entries the reader takes, most of them
    // covering the same few frames.
    const shape shapes[] = {{10, 0}, {10000, 0}, {1000000, 0}, {int64_t(script_size_limit / 4), 10}};
    for (const shape &s : shapes) {
        const std::string path = write_script(dir, s.lines, s.cycle);
        auto t = clock_type::now();
        if (script_read(path.c_str()) != 0) return 1;
        const double read = seconds_since(t);
        const double merge = per_frame(script_merge, 600);
        const double scan = per_frame(script_merge_scan, 600);
        printf("script of %ld lines%s: read in %.3f s; 600 frames merged in %.3f ms (%.0f ns per frame), "
               "scanned in %.3f ms (%.0f ns per frame)\n",
               static_cast<long>(script_count), s.cycle ? " over 10 frames" : "", read, merge * 600e3, merge * 1e9,
               scan * 600e3, scan * 1e9);
        script_clear();
        unlink(path.c_str());
    }
    rmdir(dir.c_str());
    return 0;
}
