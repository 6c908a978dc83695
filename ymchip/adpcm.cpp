// ADPCM-A: six channels of 4-bit ADPCM at a third of the FM rate (18.5 kHz at 8 MHz), read
// through the host with access class 1. ADPCM-B: one delta-T channel at a programmable rate,
// read with access class 2. Both read the high nibble of each byte first.
#include "ymchip/internal.h"

#include <cstring>

namespace {

const uint16_t a_step_size[49] = {
    16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88, 97,
    107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658,
    724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
const int8_t a_step_adjust[8] = {-1, -1, -1, -1, 2, 5, 7, 9};
// Delta-T step-size scale per nibble magnitude, in 64ths.
const uint8_t b_step_scale[8] = {57, 57, 57, 57, 77, 102, 128, 153};

uint32_t address_of(const uint8_t *regs, uint32_t low_reg, uint32_t high_reg)
{
    return (uint32_t)(regs[low_reg] | (regs[high_reg] << 8)) << 8;
}

// One ADPCM-A channel's gain from its levels. The attenuation counts total-level and
// channel-level steps together; within each group of eight steps the gain falls by fifteenths
// and every eight steps it halves. At no attenuation the 12-bit value comes out x 7.5
// (x 16 x 15 >> 5), with the two low bits dropped; 63 steps or more are silent.
void a_update_gain(ymchip *chip, int ch)
{
    ymchip_adpcm_a_channel &c = chip->adpcm_a[ch];
    uint32_t steps = (0x3Fu - chip->adpcm_a_total) + (0x1Fu - (c.level & 0x1F));
    if (steps >= 63 || !(c.level & 0xC0)) {
        c.gain_mul = 0;
        c.gain_shift = 0;
    } else {
        c.gain_mul = (uint8_t)(16 * (15 - (steps & 7)));
        c.gain_shift = (uint8_t)(5 + (steps >> 3));
    }
}

// Sums the channels' present values into the held ADPCM-A output. Called whenever a value,
// a level or a pan changes, so that frames between decode steps only add the held sum.
void a_update_output(ymchip *chip)
{
    int32_t l = 0, r = 0;
    for (const ymchip_adpcm_a_channel &c : chip->adpcm_a) {
        if (c.acc == 0 || c.gain_mul == 0)
            continue;
        int32_t v = ((c.acc * (int32_t)c.gain_mul) >> c.gain_shift) & ~3;
        if (c.level & 0x80)
            l += v;
        if (c.level & 0x40)
            r += v;
    }
    chip->adpcm_a_out[0] = l;
    chip->adpcm_a_out[1] = r;
}

void a_key_on(ymchip *chip, int ch)
{
    ymchip_adpcm_a_channel &c = chip->adpcm_a[ch];
    const uint8_t *b = chip->regs + 256;
    c.addr = address_of(b, 0x10 + ch, 0x18 + ch);
    c.nibble = 0;
    c.acc = 0;
    c.step_index = 0;
    c.playing = 1;
    c.stop_next = 0;
}

// One decode step of a playing channel. A channel about to fetch the byte after its end unit
// stops instead, silent, and raises its end flag. Only the address's low 20 bits take part,
// so a start one unit past the end in those bits ends the sample before its first byte. The
// step after a dump stops the channel the same way without the flag.
void a_step(ymchip *chip, ymchip_adpcm_a_channel &c, int ch)
{
    if (c.stop_next || (c.nibble == 0 && ((c.addr - c.end - 1) & 0xFFFFF) == 0)) {
        if (!c.stop_next)
            ymchip_set_end_flag(chip, (uint8_t)(1 << ch));
        c.playing = 0;
        c.stop_next = 0;
        c.acc = 0;
        return;
    }
    uint32_t n;
    if (c.nibble == 0) {
        c.cur_byte = chip->intf->external_read(ymchip_access_adpcm_a, c.addr);
        n = c.cur_byte >> 4;
    } else {
        n = c.cur_byte & 15;
    }
    int32_t step = a_step_size[c.step_index];
    int32_t diff = ((2 * (int32_t)(n & 7) + 1) * step) >> 3;
    int32_t acc = c.acc + ((n & 8) ? -diff : diff);
    // The accumulator is 12 bits wide and wraps.
    c.acc = (int16_t)(((acc & 0xFFF) ^ 0x800) - 0x800);
    int32_t idx = c.step_index + a_step_adjust[n & 7];
    c.step_index = (int8_t)(idx < 0 ? 0 : idx > 48 ? 48 : idx);
    // The address is not cut to the 24-bit sample space: a sample that crosses its top goes on
    // asking for 0x1000000 and up, which the host has no memory for (it reads 0), until the end
    // compare on the low 20 bits stops it.
    if (c.nibble)
        c.addr++;
    c.nibble ^= 1;
}

// Output of the ADPCM-B channel from its present state: the line between the last two
// decoded values at the fraction reached, at the channel's level and pan.
void b_update_output(ymchip *chip)
{
    ymchip_adpcm_b &b = chip->adpcm_b;
    int32_t v = b.prev + (int32_t)(((int64_t)(b.acc - b.prev) * (int32_t)b.pos) >> 16);
    v = (v * (int32_t)b.level) >> 9;
    b.out[0] = (b.pan & 2) ? v : 0;
    b.out[1] = (b.pan & 1) ? v : 0;
}

void b_restart(ymchip_adpcm_b &b)
{
    b.addr = b.start;
    b.nibble = 0;
    b.acc = 0;
    b.prev = 0;
    b.delta = 127;
    b.pos = 0;
}

// Decodes nibble n onto the running value.
void b_decode(ymchip_adpcm_b &b, uint32_t n)
{
    b.prev = b.acc;
    int32_t diff = ((2 * (int32_t)(n & 7) + 1) * b.delta) >> 3;
    int32_t acc = b.acc + ((n & 8) ? -diff : diff);
    b.acc = acc > 32767 ? 32767 : acc < -32768 ? -32768 : acc;
    int32_t d = (b.delta * b_step_scale[n & 7]) >> 6;
    b.delta = d < 127 ? 127 : d > 24576 ? 24576 : d;
}

// Takes the next nibble. The end byte's last nibble ends the sample: with repeat on the
// channel starts over from its start address, and that last nibble is decoded onto the fresh
// state (no flag); with repeat off the channel stops silent and raises its end flag.
void b_step(ymchip *chip)
{
    ymchip_adpcm_b &b = chip->adpcm_b;
    uint32_t n;
    if (b.nibble == 0) {
        b.cur_byte = chip->intf->external_read(ymchip_access_adpcm_b, b.addr);
        n = b.cur_byte >> 4;
    } else {
        n = b.cur_byte & 15;
    }
    if (b.nibble && b.addr == b.end) {
        b_restart(b);
        if (b.control & 0x10) {
            b_decode(b, n);
        } else {
            b.playing = 0;
            ymchip_set_end_flag(chip, 0x80);
        }
        return;
    }
    b_decode(b, n);
    // Unlike ADPCM-A's, this address wraps at the top of the sample space to byte 0.
    if (b.nibble)
        b.addr = (b.addr + 1) & 0xFFFFFF;
    b.nibble ^= 1;
}

}  // namespace

void ymchip_adpcm_reset(ymchip *chip)
{
    std::memset(chip->adpcm_a, 0, sizeof chip->adpcm_a);
    std::memset(&chip->adpcm_b, 0, sizeof chip->adpcm_b);
    // Every channel starts panned to both sides at full channel level. The end addresses
    // follow their registers (cleared by now) from the start: an end never written is unit 0.
    const uint8_t *a = chip->regs, *b = chip->regs + 256;
    for (int ch = 0; ch < 6; ch++) {
        chip->adpcm_a[ch].level = 0xDF;
        chip->adpcm_a[ch].end = address_of(b, 0x20 + ch, 0x28 + ch) | 0xFF;
    }
    chip->adpcm_a_total = 0;
    for (int ch = 0; ch < 6; ch++)
        a_update_gain(chip, ch);
    chip->adpcm_a_sub = 0;
    chip->adpcm_a_out[0] = chip->adpcm_a_out[1] = 0;
    chip->adpcm_b.delta = 127;
    chip->adpcm_b.end = address_of(a, 0x14, 0x15) | 0xFF;
}

void ymchip_adpcm_a_write(ymchip *chip, uint8_t reg, uint8_t data)
{
    if (reg == 0x00) {
        for (int ch = 0; ch < 6; ch++) {
            if (!(data & (1 << ch)))
                continue;
            if (data & 0x80) {
                // Dump: the channel falls silent at its next step, with no end flag.
                if (chip->adpcm_a[ch].playing)
                    chip->adpcm_a[ch].stop_next = 1;
            } else {
                a_key_on(chip, ch);
            }
        }
    } else if (reg == 0x01) {
        chip->adpcm_a_total = data & 0x3F;
        for (int ch = 0; ch < 6; ch++)
            a_update_gain(chip, ch);
    } else if (reg >= 0x08 && reg <= 0x0D) {
        chip->adpcm_a[reg - 0x08].level = data;
        a_update_gain(chip, reg - 0x08);
    } else if ((reg >= 0x20 && reg <= 0x25) || (reg >= 0x28 && reg <= 0x2D)) {
        // The end address is compared as the channel plays, so a new one applies at once.
        int ch = reg & 7;
        chip->adpcm_a[ch].end = address_of(chip->regs + 256, 0x20 + ch, 0x28 + ch) | 0xFF;
        return;
    } else {
        // The start address is read from the register file at key on.
        return;
    }
    a_update_output(chip);
}

void ymchip_adpcm_b_write(ymchip *chip, uint8_t reg, uint8_t data)
{
    ymchip_adpcm_b &b = chip->adpcm_b;
    const uint8_t *a = chip->regs;
    switch (reg) {
    case 0x10:
        b.control = data;
        if (data & 0x01) {
            // Reset: stopped and silent.
            b.playing = 0;
            b_restart(b);
        } else if (data & 0x80) {
            b_restart(b);
            b.playing = 1;
        } else {
            b.playing = 0;  // stop: the output holds where it is
        }
        // Any control write takes the end flag down, one frame later.
        b.clear_flag = 1;
        break;
    case 0x11:
        b.pan = (data >> 6) & 3;
        break;
    case 0x12: case 0x13:
        b.start = address_of(a, 0x12, 0x13);
        return;
    case 0x14: case 0x15:
        b.end = address_of(a, 0x14, 0x15) | 0xFF;
        return;
    case 0x19: case 0x1A:
        b.delta_n = (uint16_t)(a[0x19] | (a[0x1A] << 8));
        return;
    case 0x1B:
        b.level = data;
        break;
    default:
        return;
    }
    b_update_output(chip);
}

void ymchip_adpcm_generate(ymchip *chip, int32_t *left, int32_t *right, uint32_t count)
{
    // ADPCM-A: one step every third frame (frames 2, 5, 8, ... from reset); the output holds
    // in between.
    uint32_t sub = chip->adpcm_a_sub;
    int32_t a_left = chip->adpcm_a_out[0], a_right = chip->adpcm_a_out[1];
    for (uint32_t i = 0; i < count; i++) {
        if (++sub >= 3) {
            sub = 0;
            bool any = false;
            for (int ch = 0; ch < 6; ch++) {
                ymchip_adpcm_a_channel &c = chip->adpcm_a[ch];
                if (c.playing) {
                    a_step(chip, c, ch);
                    any = true;
                }
            }
            if (any) {
                a_update_output(chip);
                a_left = chip->adpcm_a_out[0];
                a_right = chip->adpcm_a_out[1];
            }
        }
        left[i] += a_left;
        right[i] += a_right;
    }
    chip->adpcm_a_sub = (uint8_t)sub;

    // ADPCM-B: delta-N / 65536 nibbles per frame, interpolated between decoded values. A
    // stopped channel holds its output.
    ymchip_adpcm_b &b = chip->adpcm_b;
    if (b.clear_flag && count > 0) {
        b.clear_flag = 0;
        chip->end_flags &= 0x7F;
    }
    uint32_t i = 0;
    for (; i < count && b.playing; i++) {
        b.pos += b.delta_n;
        if (b.pos >= 0x10000) {
            b.pos -= 0x10000;
            b_step(chip);
        }
        b_update_output(chip);
        left[i] += b.out[0];
        right[i] += b.out[1];
    }
    const int32_t b_left = b.out[0], b_right = b.out[1];
    for (; i < count; i++) {
        left[i] += b_left;
        right[i] += b_right;
    }
}

void ymchip_set_end_flag(ymchip *chip, uint8_t bit)
{
    // Raised even while hidden by the flag control register: it shows once unmasked.
    chip->end_flags |= bit;
}
