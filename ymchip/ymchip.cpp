// Chip-level operations: construction, reset, the register ports, status, timers and the
// frame loop that steps every unit.
#include "ymchip/internal.h"

#include <cstring>

namespace {

// Chip clocks the chip stays busy after a data write.
constexpr uint32_t busy_clocks = 192;

// Asks the host to run a timer for one period. Timer A counts frames (144 clocks); timer B
// counts every 16 frames on a grid that runs from reset, so a start between two of its
// ticks makes the first period short by the frames already gone since the last tick. A
// reload from an expiry is on the grid already and asks for the whole period.
void load_timer(ymchip *chip, uint32_t timer, bool reload)
{
    const uint8_t *r = chip->regs;
    int32_t frames;
    if (timer == 0) {
        frames = 1024 - ((r[0x24] << 2) | (r[0x25] & 3));
    } else {
        frames = (256 - r[0x26]) * 16;
        if (!reload)
            frames -= chip->timer_b_phase;
    }
    chip->intf->set_timer(timer, frames * 144);
}

int32_t clamp16(int32_t v)
{
    return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}

// What port 1 reads for part-A register reg.
uint8_t read_back(const ymchip *chip, uint8_t reg)
{
    if (reg < 0x0E)
        return chip->regs[reg];  // SSG registers, unused bits included
    if (reg < 0x10)
        return 0xFF;             // I/O ports: nothing drives them
    if (reg == 0xFF)
        return 0x01;             // the chip's id
    return 0;
}

}  // namespace

void ymchip_construct(ymchip *chip, ymchip_interface *intf, uint8_t fm_channel_mask)
{
    std::memset(chip, 0, sizeof *chip);
    chip->intf = intf;
    chip->fm_mask = fm_channel_mask & 0x3F;
    chip->output_rate = 2;
    intf->engine = chip;
    ymchip_apply_rate(chip);
    ymchip_reset(chip);
}

void ymchip_apply_rate(ymchip *chip)
{
    // Every setting steps FM and ADPCM once per frame; 1 samples the SSG at the end of each
    // frame instead of averaging it over the frame.
    chip->ssg_average = chip->output_rate != 1;
}

void ymchip_reset(ymchip *chip)
{
    std::memset(chip->regs, 0, sizeof chip->regs);
    chip->address = 0;
    chip->address_part = 0;
    ymchip_fm_reset(chip);
    ymchip_ssg_reset(chip);
    ymchip_adpcm_reset(chip);
    chip->end_flags = chip->end_mask = 0;
    chip->timer_flags = 0;
    chip->timer_b_phase = 0;
    chip->mode = 0;
    if (chip->irq) {
        chip->irq = 0;
        chip->intf->update_irq(false);
    }
    chip->intf->set_timer(0, -1);
    chip->intf->set_timer(1, -1);
}

void ymchip_write(ymchip *chip, uint32_t offset, uint8_t data)
{
    uint32_t part = (offset >> 1) & 1;
    if ((offset & 1) == 0) {
        chip->address = data;
        chip->address_part = (uint8_t)part;
        return;
    }
    // One address latch serves both parts: data for the other part than the latched
    // address goes nowhere.
    if (part != chip->address_part)
        return;
    uint8_t reg = chip->address;
    chip->regs[part * 256 + reg] = data;
    chip->intf->set_busy_end(busy_clocks);
    if (part == 0) {
        if (reg < 0x10) {
            ymchip_ssg_write(chip, reg, data);
        } else if (reg < 0x1C) {
            ymchip_adpcm_b_write(chip, reg, data);
        } else if (reg == 0x1C) {
            // Flag control: a set bit clears that end flag and hides it; a flag raised while
            // hidden shows once its bit is cleared.
            chip->end_mask = data & 0xBF;
            chip->end_flags &= (uint8_t)~chip->end_mask;
        } else if (reg == 0x27) {
            chip->intf->sync_mode_write(data);
        } else {
            // 0x1D-0x1F hold nothing but are FM registers all the same: a write there ends a
            // CSM key-on as any other FM write does.
            ymchip_fm_write(chip, 0, reg, data);
        }
    } else {
        if (reg < 0x30)
            ymchip_adpcm_a_write(chip, reg, data);
        else
            ymchip_fm_write(chip, 1, reg, data);
    }
}

uint8_t ymchip_read(ymchip *chip, uint32_t offset)
{
    switch (offset & 3) {
    case 0:
        return (uint8_t)((chip->intf->is_busy() ? 0x80 : 0) | chip->timer_flags);
    case 1:
        return chip->address_part == 0 ? read_back(chip, chip->address) : 0;
    case 2:
        return chip->end_flags & (uint8_t)~chip->end_mask;
    default:
        return 0;
    }
}

void ymchip_generate(ymchip *chip, ymchip_output *out, uint32_t count)
{
    // A block at a time: each unit runs through the block in one go, FM and ADPCM summed into
    // one 16-bit output.
    constexpr uint32_t block = 256;
    int32_t left[block], right[block], ssg[block];
    while (count > 0) {
        uint32_t n = count < block ? count : block;
        std::memset(left, 0, n * sizeof left[0]);
        std::memset(right, 0, n * sizeof right[0]);
        ymchip_fm_generate(chip, left, right, n);
        ymchip_adpcm_generate(chip, left, right, n);
        ymchip_ssg_generate(chip, ssg, n);
        for (uint32_t i = 0; i < n; i++) {
            out[i].data[0] = clamp16(left[i]);
            out[i].data[1] = clamp16(right[i]);
            out[i].data[2] = ssg[i];
        }
        chip->timer_b_phase = (uint8_t)((chip->timer_b_phase + n) & 15);
        out += n;
        count -= n;
    }
}

void ymchip_mode_write(ymchip *chip, uint8_t data)
{
    uint8_t old = chip->mode;
    chip->mode = data;
    ymchip_fm_set_ch3_mode(chip, data >> 6);
    for (uint32_t t = 0; t < 2; t++) {
        uint8_t run = (uint8_t)(1 << t);
        if ((data & run) && !(old & run))
            load_timer(chip, t, false);
        else if (!(data & run) && (old & run))
            chip->intf->set_timer(t, -1);
    }
    chip->timer_flags &= (uint8_t)~((data >> 4) & 3);
    chip->intf->sync_check_interrupts();
}

void ymchip_check_interrupts(ymchip *chip)
{
    uint8_t line = (chip->timer_flags & ((chip->mode >> 2) & 3)) != 0;
    if (line != chip->irq) {
        chip->irq = line;
        chip->intf->update_irq(line);
    }
}

void ymchip_timer_expired(ymchip *chip, uint32_t timer)
{
    timer &= 1;
    if (timer == 0 && (chip->mode & 0xC0) == 0x80)
        ymchip_fm_csm_key(chip);
    if (chip->mode & (4 << timer))
        chip->timer_flags |= (uint8_t)(1 << timer);
    if (chip->mode & (1 << timer))
        load_timer(chip, timer, true);
    chip->intf->sync_check_interrupts();
}
