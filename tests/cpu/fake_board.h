// A small stand-in for the memory map and the devices that the execution core calls: RAM pages
// made on demand, slow paths that log and answer from a hook, access recording, and a call log
// of the device resets.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "base/types.h"

struct fake_access {
    bool is_write;
    int size;
    uint32_t address;
    uint32_t value;
    int64_t cycles;  // cpu_cycles when the slow path was reached
    bool operator==(const fake_access &o) const {
        return is_write == o.is_write && size == o.size && address == o.address && value == o.value;
    }
};

// Clears every page, log, hook and counter, and the execution core's shared state.
void fake_board_clear();
// fake_board_clear, plus the execution core's counters, miss list, profile and verify totals.
void fake_core_clear();
// Maps 64 KB of zeroed RAM (read and write) at the page holding address; returns its memory.
uint8_t *fake_map_ram(uint32_t address);
// Maps the page for reads only (ROM): writes go to the slow path.
uint8_t *fake_map_rom(uint32_t address);
void fake_poke16(uint32_t address, uint16_t value);
void fake_poke32(uint32_t address, uint32_t value);
uint16_t fake_peek16(uint32_t address);
uint32_t fake_peek32(uint32_t address);

extern std::vector<fake_access> fake_slow_log;               // every slow-path access
extern std::function<uint32_t(uint32_t, int)> fake_slow_read; // answers unmapped reads (default 0xFF..)
extern std::function<void(uint32_t, int, uint32_t)> fake_slow_write;
extern std::vector<std::string> fake_calls;                   // device calls in order
extern int64_t fake_timer_deadline;
extern std::function<void()> fake_timer_fire;                 // called by video_timer_fire
