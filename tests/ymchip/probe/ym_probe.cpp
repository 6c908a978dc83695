// ym_probe [--block N] REF_DIR OUT_DIR [NAME ...]: plays the reference probes on our chip,
// writes OUT_DIR/NAME.raw and NAME.reads in the reference's formats (for compare_raw.py) and
// prints one comparison line per probe. Exit 0 when every probe is identical. Without names,
// every probe of the pack (probes.tsv, or else the scripts in probes/). --block N generates up
// to N frames per call between the script's events (default 1).
#include "probe_runner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

int main(int argc, char **argv)
{
    uint32_t block = 1;
    if (argc > 2 && std::strcmp(argv[1], "--block") == 0) {
        block = (uint32_t)std::strtoul(argv[2], nullptr, 10);
        argc -= 2;
        argv += 2;
    }
    if (argc < 3 || block == 0) {
        std::fprintf(stderr, "usage: ym_probe [--block N] REF_DIR OUT_DIR [NAME ...]\n");
        return 2;
    }
    std::string ref = argv[1], out_dir = argv[2], error;
    std::vector<std::string> names;
    for (int i = 3; i < argc; i++)
        names.push_back(argv[i]);
    if (names.empty())
        names = probe_list(ref);
    std::vector<uint8_t> samples;
    if (probe_load_samples(ref + "/samples.bin", &samples, &error)) {
        std::fprintf(stderr, "ym_probe: %s\n", error.c_str());
        return 2;
    }
    int differing = 0;
    for (const std::string &name : names) {
        probe_script script;
        probe_result result;
        if (probe_load_script(ref + "/probes/" + name + ".txt", &script, &error)) {
            std::fprintf(stderr, "ym_probe: %s\n", error.c_str());
            return 2;
        }
        probe_run(script, samples, &result, block);
        std::ofstream raw(out_dir + "/" + name + ".raw", std::ios::binary);
        for (const ymchip_output &o : result.out)
            for (int k = 0; k < 3; k++) {
                uint32_t v = (uint32_t)o.data[k];
                char b[4] = {(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
                raw.write(b, 4);
            }
        if (!result.reads.empty()) {
            std::ofstream reads(out_dir + "/" + name + ".reads");
            for (const probe_read &r : result.reads) {
                char line[64];
                std::snprintf(line, sizeof line, "%u %u 0x%02X\n", r.frame, r.offset, r.value);
                reads << line;
            }
        }
        std::vector<ymchip_output> expected;
        std::vector<probe_read> expected_reads;
        if (probe_load_raw(ref + "/expected/" + name + ".raw", &expected, &error)) {
            std::fprintf(stderr, "ym_probe: %s\n", error.c_str());
            return 2;
        }
        probe_load_reads(ref + "/expected/" + name + ".reads", &expected_reads, &error);
        probe_compare c;
        probe_compare_outputs(result.out, expected, result.reads, expected_reads, &c);
        std::printf("%s\n", probe_report(name, c).c_str());
        differing += c.identical != c.frames || c.length_differs || c.reads_same != c.reads_total;
    }
    std::printf("ym_probe: %zu probes, %d differ\n", names.size(), differing);
    return differing ? 1 : 0;
}
