// Runs a YM2610 register script ("probe") on our chip with a host that runs both timers and
// times the busy flag, as the reference outputs in tests/data/ym2610 and tests/data/ym2610-random
// were made, and compares the result with those outputs. The chip runs at 8 MHz, one frame every
// 144 clocks; for each frame F the host first expires every armed timer whose deadline is at or
// before F x 144 (earliest first, the clock set to the deadline), then makes the frame's writes and
// reads in file order, then generates the frame.
#pragma once
#include "ymchip/ymchip.h"

#include <cstdint>
#include <string>
#include <vector>

struct probe_event {
    uint32_t frame;
    bool read;       // a port read; otherwise a write of value
    uint8_t offset;  // port 0-3
    uint8_t value;
};

struct probe_script {
    std::string name;
    uint32_t end = 0;  // frames 0..end-1 are generated
    std::vector<probe_event> events;
};

struct probe_read {
    uint32_t frame;
    uint8_t offset;
    uint8_t value;
};

struct probe_result {
    std::vector<ymchip_output> out;
    std::vector<probe_read> reads;
};

// The probe names in REF_DIR/probes.tsv, in its order; without that file, the names of the
// scripts in REF_DIR/probes, sorted (empty when neither can be read).
std::vector<std::string> probe_list(const std::string &ref_dir);
// Reads probes/NAME.txt; returns 0, or -1 with a reason in *error (a bad line, a port above 3,
// an event whose frame comes before the one above it, or no '# end N' line).
int probe_load_script(const std::string &path, probe_script *script, std::string *error);
// Reads expected/NAME.raw (three little-endian int32 per frame) or NAME.reads.
int probe_load_raw(const std::string &path, std::vector<ymchip_output> *out, std::string *error);
int probe_load_reads(const std::string &path, std::vector<probe_read> *reads, std::string *error);
// Reads samples.bin: the sample memory both ADPCM units read.
int probe_load_samples(const std::string &path, std::vector<uint8_t> *samples, std::string *error);

// Builds and resets a chip (FM mask 0x36, output rate 2) and plays the script on it, generating
// up to block frames in one call (1: frame by frame, as the reference was run; a larger block
// splits the frames only where a write, a read or a timer expiry falls).
void probe_run(const probe_script &script, const std::vector<uint8_t> &samples,
               probe_result *result, uint32_t block = 1);

struct probe_compare {
    uint32_t frames = 0;          // frames compared (the shorter of the two)
    bool length_differs = false;
    uint32_t identical = 0;       // frames whose three values all match
    uint32_t within2 = 0;         // frames whose three values are all within +-2
    int32_t maxdiff[3] = {0, 0, 0};
    uint32_t first_diff = UINT32_MAX;  // first frame that differs
    uint32_t reads_same = 0, reads_total = 0;
    uint32_t first_read_diff = UINT32_MAX;  // index of the first read that differs
};

void probe_compare_outputs(const std::vector<ymchip_output> &ours,
                           const std::vector<ymchip_output> &expected,
                           const std::vector<probe_read> &our_reads,
                           const std::vector<probe_read> &expected_reads, probe_compare *c);
// The sample memory of the project's own reference cases (tests/ymchip/ref_cases): 256 KiB of
// xorshift32 bytes from seed 1, so that the cases need no sample file.
std::vector<uint8_t> probe_case_samples();

// FNV-1a (64-bit) over the outputs as the raw files hold them: three little-endian int32 a frame.
uint64_t probe_outputs_hash(const std::vector<ymchip_output> &out);

// One line: "NAME frames F identical I within2 W maxdiff L/R/S reads S/T first F".
std::string probe_report(const std::string &name, const probe_compare &c);
