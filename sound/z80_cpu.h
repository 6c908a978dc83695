// The sound CPU: one Z80 state record and three operations, backed by the z80ex core.
#pragma once
#include <cstdint>

struct z80_cpu {
    // Memory callbacks get the userdata; port callbacks get the record and the low byte of the
    // port address (the immediate of IN A,(n) / OUT (n),A, otherwise register C).
    uint8_t (*read_mem)(void *userdata, uint16_t address);
    void (*write_mem)(void *userdata, uint16_t address, uint8_t value);
    uint8_t (*port_in)(z80_cpu *cpu, uint8_t port);
    void (*port_out)(z80_cpu *cpu, uint8_t port, uint8_t value);
    void *userdata;
    // Optional: 32 pointers, one per 2 KB of the address space, to the memory that read_mem would
    // read there; the core reads a page directly and calls read_mem where the pointer (or the
    // table) is null. Whoever sets it keeps it true to read_mem.
    const uint8_t *const *read_pages;
    uint64_t tstates;  // grows by every instruction and interrupt entry
    // pc is current inside the port callbacks and after every step, a and b inside the port
    // callbacks. During IN A,(n) pc already points past both bytes, so the byte at pc - 2 is the
    // opcode 0xDB; the C forms leave 0xED there.
    uint16_t pc;
    uint8_t a;
    uint8_t b;
    uint8_t int_line;     // maskable interrupt input, a level the caller sets before each step
    uint8_t nmi_pending;  // taken (and cleared) at the end of a step
    uint8_t int_data;     // byte the interrupting device drives in modes 0 and 2
    // The adapter's own, to be read and never set: the counter at the start of the step that is
    // running (current inside the callbacks), the core's halt state after the last step, and
    // whether the last z80_cpu_run ended on a port access.
    uint64_t step_tstates;
    uint8_t halted;
    uint8_t port_used;
    void *core;           // the z80ex context; kept across z80_cpu_init
};

// Power-on state: PC 0, SP 0xFFFF, AF 0xFFFF, other registers 0, mode 0, interrupts off, not
// halted, INT/NMI/data clear, callbacks and userdata null, counter 0. The record must start zeroed
// (a static) or have been initialised before.
void z80_cpu_init(z80_cpu *cpu);
// One whole instruction (prefixes included; a halted CPU idles 4 T-states without a fetch), then at
// most one interrupt entry: none right after EI, else a pending NMI, else INT when enabled.
void z80_cpu_step(z80_cpu *cpu);
void z80_cpu_raise_nmi(z80_cpu *cpu);
// z80_cpu_step repeated, with int_line set to its value at the call before every step (so the
// line stays a level when an entry clears the bit), until the counter reaches until (at least
// one step) or a step has called a port callback: the caller can then look at what the
// access changed before the next instruction. pc is current when it returns. Steps of a halted CPU
// that take no interrupt only count 4 T-states each, so they are counted at once.
void z80_cpu_run(z80_cpu *cpu, uint64_t until);
// Gives the core's context back (the sound side's own record lives until exit and never calls it).
void z80_cpu_free(z80_cpu *cpu);
