// ym_compare: plays register scripts on our YM2610 and on a reference model, frame by frame,
// and shrinks each script that differs to its fewest events.
//
//   ym_compare --ref PROGRAM --samples FILE --work DIR [--seed S] [--count N] [--shrink]
//              [--keep] [--list] SET... | --file [--expect FROM COUNT] SCRIPT...
//
// PROGRAM renders a script in the probe format to raw frames and port reads
// ("PROGRAM --samples FILE --raw OUT --reads OUT SCRIPT"). SET names a generator (--list shows
// them); --count overrides its default number of scripts. Every differing script is kept in
// DIR as SET_SEED_INDEX.txt, and with --shrink its minimal form as min_SET_SEED_INDEX.txt.
// One summary line per set: "SET: N scripts, M identical". Exit 0 when every script matched.
// --write-case-samples FILE writes the sample memory of the tests' own cases and exits.
// --expect writes DIR/NAME.expect for each script: the reference's outputs as the tests keep
// them (a hash of every frame, frames FROM..FROM+COUNT-1 in full, every read).
#include "probe/probe_runner.h"
#include "script_gen.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct options {
    std::string ref, samples_path, work;
    uint64_t seed = 1;
    int64_t count = -1;
    bool shrink = false;
    bool keep = false;  // also write our outputs, DIR/current-PID.ours.raw, beside the reference's
    int64_t expect_from = -1;  // --expect FROM COUNT: write NAME.expect for each --file script
    uint32_t expect_count = 0;
};

struct verdict {
    bool ran = false;       // the reference ran and gave output
    bool differs = false;
    uint32_t first = 0;     // first frame where an output or a read differs
    std::string line;
};

probe_script to_probe(const gen_script &g)
{
    probe_script p;
    p.end = g.end;
    for (const gen_item &i : g.items) {
        if (i.kind == 0) {
            p.events.push_back({i.frame, false, (uint8_t)(i.part * 2), i.reg});
            p.events.push_back({i.frame, false, (uint8_t)(i.part * 2 + 1), i.value});
        } else {
            p.events.push_back({i.frame, i.kind == 2, i.reg, i.value});
        }
    }
    return p;
}

int run_reference(const options &o, const std::string &script, const std::string &raw,
                  const std::string &reads)
{
    std::vector<std::string> args = {o.ref, "--samples", o.samples_path, "--raw", raw, "--reads", reads, script};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, o.ref.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return 0;
}

int write_text(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    f.flush();
    return f ? 0 : -1;
}

verdict compare(const options &o, const std::vector<uint8_t> &samples, const gen_script &g)
{
    verdict v;
    // Named by process, so that several runs can share one directory.
    const std::string base = o.work + "/current-" + std::to_string(getpid());
    if (write_text(base + ".txt", gen_text(g)) != 0) {
        v.line = "cannot write " + base + ".txt";
        return v;
    }
    std::remove((base + ".reads").c_str());
    if (run_reference(o, base + ".txt", base + ".raw", base + ".reads") != 0) {
        v.line = "the reference failed on " + base + ".txt";
        return v;
    }
    std::string error;
    std::vector<ymchip_output> expected;
    std::vector<probe_read> expected_reads;
    if (probe_load_raw(base + ".raw", &expected, &error) != 0) {
        v.line = error;
        return v;
    }
    probe_load_reads(base + ".reads", &expected_reads, &error);
    probe_result ours;
    probe_run(to_probe(g), samples, &ours, 1);
    if (o.keep) {
        std::ofstream raw(base + ".ours.raw", std::ios::binary | std::ios::trunc);
        raw.write(reinterpret_cast<const char *>(ours.out.data()),
                  (std::streamsize)(ours.out.size() * sizeof(ymchip_output)));
    }
    probe_compare c;
    probe_compare_outputs(ours.out, expected, ours.reads, expected_reads, &c);
    v.ran = true;
    v.differs = c.length_differs || c.identical != c.frames || c.reads_same != c.reads_total ||
                ours.reads.size() != expected_reads.size();
    v.first = c.first_diff;
    if (c.first_read_diff != UINT32_MAX && c.first_read_diff < expected_reads.size() &&
        expected_reads[c.first_read_diff].frame < v.first)
        v.first = expected_reads[c.first_read_diff].frame;
    if (v.first == UINT32_MAX)
        v.first = g.end;
    v.line = probe_report(g.note, c);
    return v;
}

// Removes items (halves, then quarters, ... then single items) for as long as the script still
// differs, cutting its end to a little past the first difference as it goes.
gen_script shrink(const options &o, const std::vector<uint8_t> &samples, gen_script g, uint32_t first)
{
    auto cut = [](gen_script &s, uint32_t at) {
        uint32_t end = at + 300 < s.end ? at + 300 : s.end;
        s.end = end;
        std::vector<gen_item> kept;
        for (const gen_item &i : s.items)
            if (i.frame < end)
                kept.push_back(i);
        s.items = kept;
    };
    cut(g, first);
    size_t chunk = g.items.size() / 2;
    if (chunk == 0)
        chunk = 1;
    while (!g.items.empty()) {
        bool removed = false;
        for (size_t at = 0; at < g.items.size();) {
            gen_script t = g;
            size_t n = std::min(chunk, t.items.size() - at);
            t.items.erase(t.items.begin() + (long)at, t.items.begin() + (long)(at + n));
            verdict v = compare(o, samples, t);
            if (v.ran && v.differs) {
                g = t;
                cut(g, v.first);
                removed = true;
            } else {
                at += n;
            }
        }
        if (chunk == 1 && !removed)
            break;
        if (chunk > 1)
            chunk /= 2;
    }
    g.note = "minimal, from " + g.note;
    return g;
}

// Writes the reference's outputs for a test: the hash of every frame, the frames of a window
// in full, and every read.
int write_expect(const options &o, const std::string &path, const std::string &name)
{
    const std::string base = o.work + "/expect-" + std::to_string(getpid());
    if (run_reference(o, path, base + ".raw", base + ".reads") != 0) {
        std::fprintf(stderr, "ym_compare: the reference failed on %s\n", path.c_str());
        return -1;
    }
    std::vector<ymchip_output> out;
    std::vector<probe_read> reads;
    std::string error;
    if (probe_load_raw(base + ".raw", &out, &error) != 0) {
        std::fprintf(stderr, "ym_compare: %s\n", error.c_str());
        return -1;
    }
    probe_load_reads(base + ".reads", &reads, &error);
    std::remove((base + ".reads").c_str());
    char line[128];
    std::string t = "# The reference model's outputs for " + name + ".txt (ym_compare --expect)\n";
    std::snprintf(line, sizeof line, "frames %zu fnv1a64 %016llx\n", out.size(),
                  (unsigned long long)probe_outputs_hash(out));
    t += line;
    uint64_t from = (uint64_t)o.expect_from;
    uint64_t to = std::min<uint64_t>(out.size(), from + o.expect_count);
    std::snprintf(line, sizeof line, "window %llu %llu\n", (unsigned long long)from,
                  (unsigned long long)(to > from ? to - from : 0));
    t += line;
    for (uint64_t f = from; f < to; f++) {
        std::snprintf(line, sizeof line, "%llu %d %d %d\n", (unsigned long long)f, out[f].data[0],
                      out[f].data[1], out[f].data[2]);
        t += line;
    }
    for (const probe_read &r : reads) {
        std::snprintf(line, sizeof line, "read %u %u 0x%02X\n", r.frame, r.offset, r.value);
        t += line;
    }
    return write_text(o.work + "/" + name + ".expect", t);
}

int run_one(const options &o, const std::vector<uint8_t> &samples, const gen_script &g,
            const std::string &name, uint32_t *identical)
{
    verdict v = compare(o, samples, g);
    if (!v.ran) {
        std::fprintf(stderr, "ym_compare: %s\n", v.line.c_str());
        return -1;
    }
    if (!v.differs) {
        (*identical)++;
        return 0;
    }
    std::printf("DIFF %s: %s\n", name.c_str(), v.line.c_str());
    write_text(o.work + "/" + name + ".txt", gen_text(g));
    if (o.shrink) {
        gen_script m = shrink(o, samples, g, v.first);
        write_text(o.work + "/min_" + name + ".txt", gen_text(m));
        std::printf("  minimal (%zu items, end %u): %s/min_%s.txt\n", m.items.size(), m.end,
                    o.work.c_str(), name.c_str());
    }
    std::fflush(stdout);
    return 0;
}

// Reads a script file back into items (address-then-data pairs become register writes).
int load_items(const std::string &path, gen_script *g)
{
    probe_script p;
    std::string error;
    if (probe_load_script(path, &p, &error) != 0) {
        std::fprintf(stderr, "ym_compare: %s\n", error.c_str());
        return -1;
    }
    g->end = p.end;
    g->note = p.name;
    g->items.clear();
    for (size_t k = 0; k < p.events.size(); k++) {
        const probe_event &e = p.events[k];
        if (e.read) {
            g->items.push_back({e.frame, 2, 0, e.offset, 0});
        } else if ((e.offset & 1) == 0 && k + 1 < p.events.size() && !p.events[k + 1].read &&
                   p.events[k + 1].frame == e.frame && p.events[k + 1].offset == e.offset + 1) {
            g->items.push_back({e.frame, 0, (uint8_t)(e.offset >> 1), e.value, p.events[k + 1].value});
            k++;
        } else {
            g->items.push_back({e.frame, 1, 0, e.offset, e.value});
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    options o;
    std::vector<std::string> sets, files;
    bool list = false, file_mode = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--ref") o.ref = next();
        else if (a == "--samples") o.samples_path = next();
        else if (a == "--work") o.work = next();
        else if (a == "--seed") o.seed = std::strtoull(next().c_str(), nullptr, 10);
        else if (a == "--count") o.count = std::strtoll(next().c_str(), nullptr, 10);
        else if (a == "--shrink") o.shrink = true;
        else if (a == "--list") list = true;
        else if (a == "--keep") o.keep = true;
        else if (a == "--write-case-samples") {
            // The tests' own cases play from this memory; the reference needs it as a file.
            std::vector<uint8_t> m = probe_case_samples();
            std::string path = next();
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char *>(m.data()), (std::streamsize)m.size());
            f.flush();
            if (!f) {
                std::fprintf(stderr, "ym_compare: cannot write %s\n", path.c_str());
                return 2;
            }
            return 0;
        }
        else if (a == "--expect") {
            o.expect_from = std::strtoll(next().c_str(), nullptr, 10);
            o.expect_count = (uint32_t)std::strtoul(next().c_str(), nullptr, 10);
        }
        else if (a == "--file") file_mode = true;
        else if (file_mode) files.push_back(a);
        else sets.push_back(a);
    }
    if (list) {
        for (const gen_set &s : gen_sets())
            std::printf("%-12s %5u  %s\n", s.name, s.count, s.what);
        return 0;
    }
    if (o.ref.empty() || o.samples_path.empty() || o.work.empty() || (sets.empty() && files.empty())) {
        std::fprintf(stderr, "usage: ym_compare --ref PROGRAM --samples FILE --work DIR [--seed S] "
                             "[--count N] [--shrink] [--keep] [--list] SET... | --file [--expect FROM COUNT] "
                             "SCRIPT...\n");
        return 2;
    }
    std::vector<uint8_t> samples;
    std::string error;
    if (probe_load_samples(o.samples_path, &samples, &error) != 0) {
        std::fprintf(stderr, "ym_compare: %s\n", error.c_str());
        return 2;
    }
    bool all_same = true;
    if (!files.empty()) {
        uint32_t identical = 0;
        for (const std::string &f : files) {
            gen_script g;
            if (load_items(f, &g) != 0)
                return 2;
            std::string name = g.note;
            if (run_one(o, samples, g, name, &identical) != 0)
                return 2;
            if (o.expect_from >= 0 && write_expect(o, f, name) != 0)
                return 2;
        }
        std::printf("files: %zu scripts, %u identical\n", files.size(), identical);
        all_same = identical == files.size();
    }
    for (const std::string &set : sets) {
        uint32_t count = 0;
        for (const gen_set &s : gen_sets())
            if (set == s.name)
                count = s.count;
        if (count == 0) {
            std::fprintf(stderr, "ym_compare: no set named %s (--list shows them)\n", set.c_str());
            return 2;
        }
        if (o.count >= 0)
            count = (uint32_t)o.count;
        uint32_t identical = 0;
        for (uint32_t i = 0; i < count; i++) {
            gen_script g;
            gen_make(set, o.seed, i, &g);
            std::string name = set + "_" + std::to_string(o.seed) + "_" + std::to_string(i);
            if (run_one(o, samples, g, name, &identical) != 0)
                return 2;
        }
        std::printf("%s: %u scripts, %u identical\n", set.c_str(), count, identical);
        std::fflush(stdout);
        all_same = all_same && identical == count;
    }
    return all_same ? 0 : 1;
}
