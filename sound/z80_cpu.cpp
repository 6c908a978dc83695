// The Z80 record over z80ex. z80ex steps one opcode byte at a time (a prefix is a step of its own)
// and accepts interrupts only when asked, so the whole-instruction step, the interrupt order and the
// interrupt entry costs are arranged here.
#include "sound/z80_cpu.h"

#include <z80ex/z80ex.h>

namespace {

// A run of DD/FD prefixes is one instruction; a ROM made of nothing but prefixes must not hang the
// step, so a chain this long ends the step and carries on in the next (no interrupt between).
constexpr int max_opcodes_per_step = 64;

// Interrupt entry costs of this system's Z80.
constexpr int nmi_tstates = 11;
constexpr int im0_tstates = 11;
constexpr int im1_tstates = 13;
constexpr int im2_tstates = 19;

Z80EX_CONTEXT *context_of(z80_cpu *cpu) { return static_cast<Z80EX_CONTEXT *>(cpu->core); }

void sync_registers(z80_cpu *cpu, Z80EX_CONTEXT *ctx)
{
    cpu->pc = z80ex_get_reg(ctx, regPC);
    cpu->a = static_cast<uint8_t>(z80ex_get_reg(ctx, regAF) >> 8);
    cpu->b = static_cast<uint8_t>(z80ex_get_reg(ctx, regBC) >> 8);
}

Z80EX_BYTE on_read(Z80EX_CONTEXT *, Z80EX_WORD address, int, void *user)
{
    auto *cpu = static_cast<z80_cpu *>(user);
    if (cpu->read_pages)
        if (const uint8_t *page = cpu->read_pages[address >> 11]) return page[address & 0x7FF];
    return cpu->read_mem ? cpu->read_mem(cpu->userdata, address) : 0xFF;
}

void on_write(Z80EX_CONTEXT *, Z80EX_WORD address, Z80EX_BYTE value, void *user)
{
    auto *cpu = static_cast<z80_cpu *>(user);
    if (cpu->write_mem) cpu->write_mem(cpu->userdata, address, value);
}

Z80EX_BYTE on_port_in(Z80EX_CONTEXT *ctx, Z80EX_WORD port, void *user)
{
    auto *cpu = static_cast<z80_cpu *>(user);
    cpu->port_used = 1;
    if (!cpu->port_in) return 0xFF;
    sync_registers(cpu, ctx);
    return cpu->port_in(cpu, static_cast<uint8_t>(port));
}

void on_port_out(Z80EX_CONTEXT *ctx, Z80EX_WORD port, Z80EX_BYTE value, void *user)
{
    auto *cpu = static_cast<z80_cpu *>(user);
    cpu->port_used = 1;
    if (!cpu->port_out) return;
    sync_registers(cpu, ctx);
    cpu->port_out(cpu, static_cast<uint8_t>(port), value);
}

Z80EX_BYTE on_int_read(Z80EX_CONTEXT *, void *user) { return static_cast<z80_cpu *>(user)->int_data; }

}  // namespace

void z80_cpu_init(z80_cpu *cpu)
{
    void *core = cpu->core;
    *cpu = z80_cpu{};
    cpu->core = core;
    Z80EX_CONTEXT *ctx = context_of(cpu);
    if (!ctx) {
        ctx = z80ex_create(on_read, cpu, on_write, cpu, on_port_in, cpu, on_port_out, cpu,
                           on_int_read, cpu);
        cpu->core = ctx;
    } else {
        // The record may have moved since the context was made; point the callbacks at it again.
        z80ex_set_memread_callback(ctx, on_read, cpu);
        z80ex_set_memwrite_callback(ctx, on_write, cpu);
        z80ex_set_portread_callback(ctx, on_port_in, cpu);
        z80ex_set_portwrite_callback(ctx, on_port_out, cpu);
        z80ex_set_intread_callback(ctx, on_int_read, cpu);
    }
    // Reset clears halt, the EI hold-off and any half-done prefix; then the registers are set to
    // the power-on values one by one, so nothing depends on what the core's reset leaves.
    z80ex_reset(ctx);
    static const Z80_REG_T zeroed[] = {regBC, regDE, regHL, regAF_, regBC_, regDE_, regHL_,
                                       regIX, regIY, regPC, regI, regR, regR7, regIM, regIFF1,
                                       regIFF2};
    for (Z80_REG_T r : zeroed) z80ex_set_reg(ctx, r, 0);
    z80ex_set_reg(ctx, regAF, 0xFFFF);
    z80ex_set_reg(ctx, regSP, 0xFFFF);
    sync_registers(cpu, ctx);
}

void z80_cpu_raise_nmi(z80_cpu *cpu) { cpu->nmi_pending = 1; }

namespace {

// Whether the interrupt test at the end of a step would take an interrupt. z80ex refuses NMI only
// inside a prefix chain and right after EI (its one-instruction hold-off), which is exactly when a
// step must not take any interrupt; with neither input active there is nothing to ask.
inline bool interrupt_due(const z80_cpu *cpu, Z80EX_CONTEXT *ctx)
{
    return (cpu->nmi_pending || (cpu->int_line && z80ex_get_reg(ctx, regIFF1))) && z80ex_nmi_possible(ctx);
}

// One instruction and at most one interrupt entry: z80_cpu_step but for the PC refresh.
inline void step_instruction(z80_cpu *cpu, Z80EX_CONTEXT *ctx)
{
    cpu->step_tstates = cpu->tstates;
    if (cpu->halted) {
        cpu->tstates += 4;
    } else {
        // A prefix byte and HALT are both single M1 cycles of 4 T-states: only after such an
        // opcode does the core need asking whether the instruction goes on or the CPU halted.
        int opcodes = 0, last;
        do {
            last = z80ex_step(ctx);
            cpu->tstates += static_cast<unsigned>(last);
        } while (last == 4 && z80ex_last_op_type(ctx) != 0 && ++opcodes < max_opcodes_per_step);
        if (last == 4) cpu->halted = z80ex_doing_halt(ctx) != 0;
    }
    if (!interrupt_due(cpu, ctx)) return;
    if (cpu->nmi_pending) {
        cpu->nmi_pending = 0;
        z80ex_nmi(ctx);  // clears IFF1 and halt, pushes PC, jumps to 0x0066
        cpu->tstates += nmi_tstates;
    } else {
        int mode = z80ex_get_reg(ctx, regIM);
        if (z80ex_int(ctx) > 0) {
            cpu->int_line = 0;
            cpu->tstates += mode == 0 ? im0_tstates : mode == 1 ? im1_tstates : im2_tstates;
        }
    }
    cpu->halted = z80ex_doing_halt(ctx) != 0;  // the entry leaves the halt; mode 0 may execute one
}

}  // namespace

void z80_cpu_step(z80_cpu *cpu)
{
    Z80EX_CONTEXT *ctx = context_of(cpu);
    step_instruction(cpu, ctx);
    cpu->pc = z80ex_get_reg(ctx, regPC);  // A and B are refreshed where they are read: in port calls
}

void z80_cpu_run(z80_cpu *cpu, uint64_t until)
{
    Z80EX_CONTEXT *ctx = context_of(cpu);
    const uint8_t int_level = cpu->int_line;
    cpu->port_used = 0;
    do {
        // INT is a level: the entry clears the bit, but the line stays up for the next step.
        cpu->int_line = int_level;
        if (cpu->halted && !interrupt_due(cpu, ctx)) {
            // Nothing that this run holds fixed can wake it: the remaining steps only count.
            uint64_t steps = until > cpu->tstates ? (until - cpu->tstates + 3) / 4 : 1;
            cpu->step_tstates = cpu->tstates + 4 * (steps - 1);
            cpu->tstates += 4 * steps;
            break;
        }
        step_instruction(cpu, ctx);
    } while (cpu->tstates < until && !cpu->port_used);
    cpu->pc = z80ex_get_reg(ctx, regPC);
}

void z80_cpu_free(z80_cpu *cpu)
{
    if (cpu->core) z80ex_destroy(context_of(cpu));
    cpu->core = nullptr;
}
