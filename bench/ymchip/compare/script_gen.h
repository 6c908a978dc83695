// Register-script generators for comparing the YM2610 with a reference model: random scripts
// in the style of the reference packs, and targeted sets that hold one feature for a long time.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// One unit of a script: a register write (address then data), a lone port write or a read.
// The shrinker removes whole items, so a write never loses its address.
struct gen_item {
    uint32_t frame;
    uint8_t kind;    // 0 register write, 1 lone port write, 2 read
    uint8_t part;    // register writes: 0 = A, 1 = B
    uint8_t reg;     // register, or the port for kinds 1 and 2
    uint8_t value;
};

struct gen_script {
    uint32_t end = 0;
    std::string note;
    std::vector<gen_item> items;  // sorted by frame, file order within a frame
};

// The names of the targeted sets, and how many scripts each makes by default.
struct gen_set {
    const char *name;
    uint32_t count;
    const char *what;
};
const std::vector<gen_set> &gen_sets();

// Script number index of a set ("random", "random_long" or a targeted set); seed varies it.
// Returns 0, or -1 for an unknown set.
int gen_make(const std::string &set, uint64_t seed, uint32_t index, gen_script *out);

// The probe-format text of a script ("# end N -- note", then its events).
std::string gen_text(const gen_script &s);
