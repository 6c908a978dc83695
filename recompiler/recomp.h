// quorvix-recomp: turns the 68000 code of a ROM set into native routines and their entry table.
// Stages, each in its own file: the image (what the 68000 sees), discovery (what is code),
// routine formation (boundaries and entries), emission (C++ per instruction) and writing.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "m68k/decode.h"

// The 68000's view of the ROM set with the bank register at 0 and the cartridge vectors mapped.
struct recomp_image {
    std::vector<uint8_t> program;  // 68000 byte order
    std::vector<uint8_t> system;   // 128 KB, 68000 byte order
};

// Code lives in three regions: the first program-ROM MB, the bank window and the system ROM.
bool image_in_code_region(uint32_t address);
// Big-endian word at an address inside a code region; false outside.
bool image_read16(const recomp_image &image, uint32_t address, uint16_t *word);
bool image_read32(const recomp_image &image, uint32_t address, uint32_t *value);
// Loads the ROM set with the runtime's loader; false (after saying why) when it is not usable.
bool image_load(const char *rom_path, const char *bios_path, const char *bios, recomp_image &image);

struct recomp_insn {
    uint32_t pc;
    uint16_t op;
    uint16_t length;        // bytes, opcode word included
    m68k_opinfo info;
    uint16_t ext[5];        // extension words in order
    bool untranslated;      // left to the interpreter (TRAP, RESET, RTR, MOVE USP,An)
};

// Instruction-flow facts the stages share.
bool insn_ends_flow(const recomp_insn &insn);          // nothing falls through to the next address
bool insn_next_is_entry(const recomp_insn &insn);      // execution resumes at the next address from outside
bool insn_constant_target(const recomp_insn &insn, uint32_t *target);  // branch, call or jump target
bool insn_is_call(const recomp_insn &insn);
bool insn_untranslated(const m68k_opinfo &info);

struct recomp_program {
    std::map<uint32_t, recomp_insn> insns;  // every discovered instruction by PC
    std::set<uint32_t> entries;             // PCs that may be entered from outside a routine
};

// Discovery from the vector tables of both ROMs and extra seeds (a miss file).
void discover(const recomp_image &image, const std::vector<uint32_t> &extra_seeds, recomp_program &program);

struct recomp_routine {
    std::string name;                  // routine_XXXXXX, its lowest entry
    std::vector<const recomp_insn *> body;  // contiguous instructions in ascending order
    std::vector<uint32_t> entries;     // ascending
    // The ROM bytes the body was translated from, recorded so that the runtime can turn the
    // routine off when the loaded ROMs hold other bytes there (digest_routines).
    uint32_t source_pc = 0, source_length = 0;
    uint64_t source_digest = 0;
};

// Splits the discovered code into routines whose entries partition program.entries.
std::vector<recomp_routine> form_routines(recomp_program &program, unsigned max_insns);

// Records each routine's source span and the digest of its bytes in the image.
void digest_routines(const recomp_image &image, std::vector<recomp_routine> &routines);

// The C++ text of one routine.
std::string emit_routine(const recomp_routine &routine);

// Writes `units` translation units and the entry table into a directory; 0 on success.
int write_units(const std::vector<recomp_routine> &routines, const char *out_dir, unsigned units);
