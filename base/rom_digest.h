// Digests of the ROM bytes a recompiled routine was translated from. The generator records one
// per routine next to the entry table; at start-up the runtime digests the same span of the
// loaded ROMs, and a routine whose bytes changed is left to the interpreter.
#pragma once
#include "base/types.h"

// One generated routine and the span of 68000 addresses its instructions cover.
struct routine_source {
    routine_fn routine;
    uint32_t pc;      // the lowest address of its first instruction
    uint32_t length;  // bytes up to the end of its last instruction
    uint64_t digest;  // rom_digest of that span when the routine was generated
};

// The ROMs as loaded: the program-ROM region and the 128 KB system ROM, both in 68000 byte order.
struct rom_view {
    const uint8_t *program;
    uint64_t program_size;
    const uint8_t *system;
};

// Where the code regions' bytes come from, as the memory map places them with the bank register
// at 0 and the cartridge's vectors at 0: the first program-ROM MB at 0x000000-0x0FFFFF, the bank
// window at 0x200000-0x2FFFFF and the 128 KB system ROM at 0xC00000-0xC1FFFF. Offset into *buffer
// and the number of bytes from there that follow in order; -1 outside every region.
int64_t rom_locate(const rom_view &rom, uint32_t address, const uint8_t **buffer, uint64_t *run);

// The digest of length bytes of 68000 code from address on; 0, or -1 when a byte of the span
// lies outside the regions above. Two spans whose bytes differ in one 8-byte group always digest
// differently; wider differences collide with a chance of about 2^-64.
int rom_digest(const rom_view &rom, uint32_t address, uint32_t length, uint64_t *digest);
