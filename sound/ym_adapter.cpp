// The thin layer around the YM2610 emulation: the host object that serves the chip's ADPCM sample
// reads, the five calls the sound side makes, and the stereo mix of the chip's three outputs.
#include <algorithm>
#include <new>

#include "base/frame_probe.h"
#include "sound/sound_state.h"
#include "ymchip/ymchip.h"

namespace {

// The chip's own timers, busy flag and interrupt line keep the base's do-nothing hooks: the timers
// and the Z80 interrupt are modelled by the sound side.
class vantor_ym : public ymchip_interface {
public:
    vantor_ym()
    {
        ymchip_construct(&chip, this, 0x36);  // FM channels 1, 2, 4 and 5
    }
    ~vantor_ym() override = default;

    uint8_t external_read(uint32_t access_class, uint32_t address) override
    {
        return read_sample_rom(access_class, address);
    }

    // The sample ROMs form one address space in the order the game lists them.
    uint8_t read_sample_rom(uint32_t access_class, uint32_t address) const
    {
        if (access_class != ymchip_access_adpcm_a && access_class != ymchip_access_adpcm_b) return 0;
        uint64_t a = address;
        for (int i = 0; i < sample_region_count; i++) {
            if (a < sample_sizes[i]) return sample_regions[i] ? sample_regions[i][a] : 0;
            a -= sample_sizes[i];
        }
        return 0;
    }

    ymchip chip{};
    const uint8_t *sample_regions[8] = {};
    uint64_t sample_sizes[8] = {};
    int32_t sample_region_count = 0;
};

vantor_ym *ym_instance;  // made by the first ym_init and kept until the process ends

int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

}  // namespace

void ym_init(const uint8_t *const *regions, const uint64_t *sizes, int count)
{
    if (!ym_instance) ym_instance = new vantor_ym();
    int n = std::clamp(count, 0, 8);
    ym_instance->sample_region_count = n;
    for (int i = 0; i < n; i++) {
        ym_instance->sample_regions[i] = regions ? regions[i] : nullptr;
        ym_instance->sample_sizes[i] = regions && sizes ? sizes[i] : 0;
    }
    ym_instance->chip.output_rate = 2;  // one FM/ADPCM step per frame, SSG resampled to it
    ymchip_apply_rate(&ym_instance->chip);
    ymchip_reset(&ym_instance->chip);
}

void ym_reset()
{
    if (ym_instance) ymchip_reset(&ym_instance->chip);
}

void ym_write(uint8_t offset, uint8_t value)
{
    if (ym_instance) ymchip_write(&ym_instance->chip, offset, value);
}

uint8_t ym_read(uint8_t offset)
{
    return ym_instance ? ymchip_read(&ym_instance->chip, offset) : 0;
}

stereo_frame ym_mix(int32_t fm_left, int32_t fm_right, int32_t ssg)
{
    // 64-bit products: the same result as 32-bit arithmetic wherever that does not overflow.
    int64_t left = (int64_t{fm_left} * 98 + int64_t{ssg} * 84) / 100;
    int64_t right = (int64_t{fm_right} * 98 + int64_t{ssg} * 84) / 100;
    return {clamp16(left), clamp16(right)};
}

void ym_generate(stereo_frame *frames, uint64_t n)
{
    if (!ym_instance) {
        std::fill(frames, frames + n, stereo_frame{0, 0});
        return;
    }
    ymchip_output out[256];
    while (n > 0) {
        uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(n, 256));
        {
            FRAME_PROBE(probe_ym);
            ymchip_generate(&ym_instance->chip, out, chunk);
        }
        for (uint32_t i = 0; i < chunk; i++)
            frames[i] = ym_mix(out[i].data[0], out[i].data[1], out[i].data[2]);
        frames += chunk;
        n -= chunk;
    }
}

uint8_t ym_sample_byte(uint32_t access_class, uint32_t address)
{
    return ym_instance ? ym_instance->read_sample_rom(access_class, address) : 0;
}
