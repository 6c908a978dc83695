#include "probe_runner.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// The host of the reference runs: both timers and the busy flag on the chip's own clock.
class probe_host : public ymchip_interface {
public:
    const std::vector<uint8_t> *samples = nullptr;
    uint64_t now = 0;
    uint64_t busy_end = 0;
    bool armed[2] = {false, false};
    uint64_t deadline[2] = {0, 0};

    void set_timer(uint32_t timer, int32_t clocks) override
    {
        timer &= 1;
        if (clocks < 0) {
            armed[timer] = false;
            return;
        }
        armed[timer] = true;
        deadline[timer] = now + (uint64_t)clocks;
    }
    void set_busy_end(uint32_t clocks) override { busy_end = now + clocks; }
    bool is_busy() override { return now < busy_end; }
    uint8_t external_read(uint32_t access_class, uint32_t address) override
    {
        if (access_class != ymchip_access_adpcm_a && access_class != ymchip_access_adpcm_b)
            return 0;
        return address < samples->size() ? (*samples)[address] : 0;
    }
};

int read_file(const std::string &path, std::vector<uint8_t> *data, std::string *error)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    data->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data->insert(data->end(), buf, buf + n);
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) {
        *error = "cannot read " + path;
        return -1;
    }
    return 0;
}

}  // namespace

std::vector<std::string> probe_list(const std::string &ref_dir)
{
    std::vector<std::string> names;
    std::ifstream tsv(ref_dir + "/probes.tsv");
    if (tsv) {
        std::string line;
        std::getline(tsv, line);  // the column names
        while (std::getline(tsv, line))
            if (!line.empty())
                names.push_back(line.substr(0, line.find('\t')));
        return names;
    }
    // A pack without an index: every script in probes/, by name.
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(ref_dir + "/probes", ec)) {
        std::string file = entry.path().filename().string();
        if (entry.is_regular_file(ec) && file.size() > 4 && file.ends_with(".txt"))
            names.push_back(file.substr(0, file.size() - 4));
    }
    std::sort(names.begin(), names.end());
    return names;
}

int probe_load_script(const std::string &path, probe_script *script, std::string *error)
{
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    const char *slash = std::strrchr(path.c_str(), '/');
    script->name = slash ? slash + 1 : path;
    if (script->name.size() > 4 && script->name.substr(script->name.size() - 4) == ".txt")
        script->name.resize(script->name.size() - 4);
    script->end = 0;
    script->events.clear();
    char line[512];
    int lineno = 0;
    while (std::fgets(line, sizeof line, f)) {
        lineno++;
        if (line[0] == '#') {
            unsigned end;
            if (lineno == 1 && std::sscanf(line, "# end %u", &end) == 1)
                script->end = end;
            continue;
        }
        char a[32], b[32], c[32];
        int n = std::sscanf(line, "%31s %31s %31s", a, b, c);
        if (n <= 0)
            continue;
        probe_event e{};
        e.frame = (uint32_t)std::strtoul(a, nullptr, 10);
        if (n == 3 && std::strcmp(b, "R") == 0) {
            e.read = true;
            e.offset = (uint8_t)std::strtoul(c, nullptr, 10);
        } else if (n == 3) {
            e.offset = (uint8_t)std::strtoul(b, nullptr, 10);
            e.value = (uint8_t)std::strtoul(c, nullptr, 16);
        } else {
            std::fclose(f);
            *error = path + ":" + std::to_string(lineno) + ": bad line";
            return -1;
        }
        if (e.offset > 3) {
            std::fclose(f);
            *error = path + ":" + std::to_string(lineno) + ": port out of range";
            return -1;
        }
        // probe_run plays the events frame by frame as they come.
        if (!script->events.empty() && e.frame < script->events.back().frame) {
            std::fclose(f);
            *error = path + ":" + std::to_string(lineno) + ": frame before the one above it";
            return -1;
        }
        script->events.push_back(e);
    }
    std::fclose(f);
    if (script->end == 0) {
        *error = path + ": no '# end N' line";
        return -1;
    }
    return 0;
}

int probe_load_raw(const std::string &path, std::vector<ymchip_output> *out, std::string *error)
{
    std::vector<uint8_t> data;
    if (read_file(path, &data, error))
        return -1;
    if (data.size() % 12) {
        *error = path + ": size is not a whole number of frames";
        return -1;
    }
    out->resize(data.size() / 12);
    for (size_t i = 0; i < out->size(); i++)
        for (int k = 0; k < 3; k++) {
            const uint8_t *p = &data[i * 12 + k * 4];
            (*out)[i].data[k] =
                (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                          (uint32_t)p[3] << 24);
        }
    return 0;
}

int probe_load_reads(const std::string &path, std::vector<probe_read> *reads, std::string *error)
{
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    reads->clear();
    unsigned frame, offset, value;
    while (std::fscanf(f, "%u %u %x", &frame, &offset, &value) == 3)
        reads->push_back({frame, (uint8_t)offset, (uint8_t)value});
    std::fclose(f);
    return 0;
}

int probe_load_samples(const std::string &path, std::vector<uint8_t> *samples, std::string *error)
{
    return read_file(path, samples, error);
}

void probe_run(const probe_script &script, const std::vector<uint8_t> &samples,
               probe_result *result, uint32_t block)
{
    auto host = std::make_unique<probe_host>();
    host->samples = &samples;
    auto chip = std::make_unique<ymchip>();
    ymchip_construct(chip.get(), host.get(), 0x36);
    chip->output_rate = 2;
    ymchip_apply_rate(chip.get());
    ymchip_reset(chip.get());

    result->out.assign(script.end, ymchip_output{});
    result->reads.clear();
    size_t next = 0;
    for (uint32_t frame = 0; frame < script.end;) {
        const uint64_t clock = (uint64_t)frame * 144;
        // Timers due by this frame expire first, earliest first, at their own deadlines.
        for (;;) {
            int t = -1;
            for (int i = 0; i < 2; i++)
                if (host->armed[i] && host->deadline[i] <= clock &&
                    (t < 0 || host->deadline[i] < host->deadline[t]))
                    t = i;
            if (t < 0)
                break;
            host->now = host->deadline[t];
            host->armed[t] = false;
            ymchip_timer_expired(chip.get(), (uint32_t)t);
        }
        host->now = clock;
        for (; next < script.events.size() && script.events[next].frame < frame; next++) {
        }
        size_t first = next;
        for (size_t i = first; i < script.events.size() && script.events[i].frame == frame; i++)
            if (!script.events[i].read)
                ymchip_write(chip.get(), script.events[i].offset, script.events[i].value);
        for (; next < script.events.size() && script.events[next].frame == frame; next++)
            if (script.events[next].read)
                result->reads.push_back({frame, script.events[next].offset,
                                         ymchip_read(chip.get(), script.events[next].offset)});
        // Up to block frames in one call, ending before the next frame that has a write, a read
        // or a timer expiry.
        uint32_t stop = script.end - frame > block ? frame + block : script.end;
        if (next < script.events.size() && script.events[next].frame < stop)
            stop = script.events[next].frame;
        for (int i = 0; i < 2; i++)
            if (host->armed[i] && (host->deadline[i] + 143) / 144 < stop)
                stop = (uint32_t)((host->deadline[i] + 143) / 144);
        ymchip_generate(chip.get(), &result->out[frame], stop - frame);
        frame = stop;
    }
}

void probe_compare_outputs(const std::vector<ymchip_output> &ours,
                           const std::vector<ymchip_output> &expected,
                           const std::vector<probe_read> &our_reads,
                           const std::vector<probe_read> &expected_reads, probe_compare *c)
{
    *c = probe_compare{};
    c->length_differs = ours.size() != expected.size();
    c->frames = (uint32_t)std::min(ours.size(), expected.size());
    for (uint32_t i = 0; i < c->frames; i++) {
        bool same = true, near = true;
        for (int k = 0; k < 3; k++) {
            int64_t d = std::llabs((int64_t)ours[i].data[k] - expected[i].data[k]);
            if (d != 0)
                same = false;
            if (d > 2)
                near = false;
            if (d > c->maxdiff[k])
                c->maxdiff[k] = (int32_t)std::min<int64_t>(d, INT32_MAX);
        }
        c->identical += same;
        c->within2 += near;
        if (!same && c->first_diff == UINT32_MAX)
            c->first_diff = i;
    }
    c->reads_total = (uint32_t)expected_reads.size();
    for (size_t i = 0; i < expected_reads.size(); i++) {
        bool same = i < our_reads.size() && our_reads[i].frame == expected_reads[i].frame &&
                    our_reads[i].offset == expected_reads[i].offset &&
                    our_reads[i].value == expected_reads[i].value;
        c->reads_same += same;
        if (!same && c->first_read_diff == UINT32_MAX)
            c->first_read_diff = (uint32_t)i;
    }
    if (our_reads.size() != expected_reads.size() && c->first_read_diff == UINT32_MAX)
        c->first_read_diff = (uint32_t)std::min(our_reads.size(), expected_reads.size());
}

std::vector<uint8_t> probe_case_samples()
{
    std::vector<uint8_t> m(262144);
    uint32_t x = 1;
    for (uint8_t &b : m) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = (uint8_t)(x >> 24);
    }
    return m;
}

uint64_t probe_outputs_hash(const std::vector<ymchip_output> &out)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (const ymchip_output &o : out)
        for (int k = 0; k < 3; k++)
            for (int b = 0; b < 4; b++) {
                h ^= ((uint32_t)o.data[k] >> (8 * b)) & 0xFF;
                h *= 0x100000001b3ull;
            }
    return h;
}

std::string probe_report(const std::string &name, const probe_compare &c)
{
    char line[400];
    std::snprintf(line, sizeof line,
                  "%s frames %u%s identical %u within2 %u maxdiff %d/%d/%d reads %u/%u "
                  "first-diff %lld first-read-diff %lld",
                  name.c_str(), c.frames, c.length_differs ? "!" : "", c.identical, c.within2,
                  c.maxdiff[0], c.maxdiff[1], c.maxdiff[2], c.reads_same, c.reads_total,
                  c.first_diff == UINT32_MAX ? -1LL : (long long)c.first_diff,
                  c.first_read_diff == UINT32_MAX ? -1LL : (long long)c.first_read_diff);
    return line;
}
