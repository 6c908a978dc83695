#include "driver/runtime.h"

#include <cstdio>
#include <cstdlib>

#include "base/frame_probe.h"
#include "base/stop_request.h"
#include "bus/bus.h"
#include "bus/io.h"
#include "cpu/cpu.h"
#include "driver/frame_loop.h"
#include "driver/native_check.h"
#include "driver/options.h"
#include "driver/rom_loader.h"
#include "driver/run_files.h"
#include "driver/script.h"
#include "driver/show_text.h"
#include "driver/stop_signals.h"
#include "host/host.h"
#include "sound/audio.h"
#include "video/video.h"

namespace {

constexpr uint64_t system_rom_size = 0x20000;

// The system files' consumers read fixed amounts: a shorter file is refused rather than read past.
struct system_file_need {
    const char *name;
    uint64_t size;
};
constexpr system_file_need fix_need{"vt-fix.bin", 0x20000};
constexpr system_file_need sound_need{"vt-snd.bin", 0x8000};
constexpr system_file_need zoom_need{"vt-zoom.bin", 0x10000};

// The most each ROM may hold: what the board can address through it. A larger file is refused
// before it is read. The system files may each fill the system ROM's window (0xC00000-0xCFFFFF),
// far more than any of them needs; the fix layer reaches 4,096 tiles of 32 bytes in each of 4
// banks; the sound CPU's bank registers reach 256 banks of 16 KB; the sample ROMs together fill the
// YM2610's 24-bit sample space.
constexpr uint64_t system_file_most = 0x100000;
constexpr uint64_t game_fix_most = 4 * 4096 * 32;
constexpr uint64_t game_sound_most = 256 * 0x4000;
constexpr uint64_t sample_space = 0x1000000;

// The ROM buffers live until the process ends; holding them here keeps them reachable.
struct loaded_roms {
    uint8_t *program, *system, *system_fix, *system_sound, *zoom, *game_fix, *game_sound;
    const uint8_t *samples[8];
};
loaded_roms roms;
// The entry table as installed, when the start-up check had to leave routines out of it.
const entry_record *installed_table;

int check_size(const system_file_need &need, uint64_t size) {
    if (size >= need.size) return 0;
    fprintf(stderr, "error: %s is %llu bytes; it must hold at least %llu\n", need.name,
            static_cast<unsigned long long>(size), static_cast<unsigned long long>(need.size));
    return 1;
}

// The exit report and the miss file, made once: by the shutdown, or by a run that lost its display
// (whose end comes from the host layer, wherever the loss was noticed).
struct run_report {
    const char *miss_path;
    int done;
};

// 0, or -1 when the miss file could not be written (its line is printed).
int report_run(run_report *report) {
    if (report->done) return 0;
    report->done = 1;
    print_run_stats();
    if (report->miss_path && update_miss_file(report->miss_path) != 0) return -1;
    return 0;
}

void report_lost_run(void *report) { report_run(static_cast<run_report *>(report)); }

}  // namespace

int runtime_main(int argc, char **argv, const game_descriptor *descriptor, const entry_record *table,
                 uint64_t count) {
    FRAME_PROBE(probe_startup);
    host_preinit();
    stop_signals_install();

    run_options options;
    switch (parse_options(argc, argv, options)) {
    case options_help:
        print_usage(argv[0]);
        exit(0);
    case options_usage_error:
        print_usage(argv[0]);
        return 2;
    case options_ok:
        break;
    }

    // Two names for one file would lose one of them: such a run is refused before any file is read
    // or written.
    const game_descriptor &game = *descriptor;
    const char *const system_files[] = {fix_need.name, sound_need.name, zoom_need.name};
    if (run_files_check(options, game, system_files, 3) != 0) return 2;

    if (options.input && script_read(options.input) != 0) return 1;

    // All eight loads happen before any result is looked at, so every missing file reports itself.
    FRAME_PROBE_ENTER(probe_load);
    uint64_t bios_size = 0, fix_size = 0, sound_size = 0, zoom_size = 0, game_fix_size = 0, game_sound_size = 0;
    uint8_t *program_rom = roms.program = load_program_rom(options.rom_path, game);
    const char *bios_path = options.bios_path;
    uint8_t *system_rom = roms.system =
        read_rom_file_within(bios_path, options.bios, system_file_most, &bios_size);
    uint8_t *system_fix = roms.system_fix =
        read_rom_file_within(bios_path, fix_need.name, system_file_most, &fix_size);
    uint8_t *system_sound = roms.system_sound =
        read_rom_file_within(bios_path, sound_need.name, system_file_most, &sound_size);
    uint8_t *zoom = roms.zoom = read_rom_file_within(bios_path, zoom_need.name, system_file_most, &zoom_size);
    uint8_t *sprites = load_sprite_roms(options.rom_path, game);
    uint8_t *game_fix = roms.game_fix =
        read_rom_file_within(options.rom_path, game.fix_rom, game_fix_most, &game_fix_size);
    uint8_t *game_sound = roms.game_sound =
        read_rom_file_within(options.rom_path, game.sound_rom, game_sound_most, &game_sound_size);
    if (!program_rom || !system_rom || !system_fix || !system_sound || !zoom || !sprites || !game_fix ||
        !game_sound) {
        free(sprites);
        fprintf(stderr, "error: missing ROM files; see docs/running.md for the expected set\n");
        return 1;
    }
    // Every system file that is too short reports itself, as every missing one does.
    int short_files = 0;
    if (bios_size < system_rom_size) {
        fprintf(stderr, "error: %s is not a 128 KB system ROM\n", show_text(options.bios).text);
        short_files++;
    }
    short_files += check_size(fix_need, fix_size);
    short_files += check_size(sound_need, sound_size);
    short_files += check_size(zoom_need, zoom_size);
    if (short_files) {
        free(sprites);
        return 1;
    }
    byteswap16(system_rom, system_rom_size);

    // Every sample ROM is read before any failure ends the run, so that each names itself. Each may
    // fill what the ones before it leave of the sample space.
    const uint8_t *sample_roms[8];
    uint64_t sample_sizes[8];
    int sample_count = 0;
    bool samples_read = true;
    uint64_t sample_room = sample_space;
    for (const char *name : game.sample_roms) {
        if (!name) break;
        uint64_t size = 0;
        uint8_t *rom = read_rom_file_within(options.rom_path, name, sample_room, &size);
        if (!rom) {
            samples_read = false;
            continue;
        }
        sample_room -= size;
        sample_sizes[sample_count] = size;
        roms.samples[sample_count] = rom;
        sample_roms[sample_count++] = rom;
    }
    if (!samples_read) {
        free(sprites);
        return 1;
    }
    FRAME_PROBE_LEAVE();

    const cart_record cart{program_rom, game.program_rom_size, system_rom, 1};
    bus_init(cart);
    io_reset(1);
    FRAME_PROBE_ENTER(probe_decode);
    gfx_decode(sprites, game.sprite_rom_size, game_fix, game_fix_size, system_fix, zoom,
               static_cast<int>(game.fix_bank_mode));
    free(sprites);
    FRAME_PROBE_LEAVE();
    audio_init(game_sound, game_sound_size, system_sound, sample_roms, sample_sizes, sample_count);

    // Routines whose ROM bytes changed since they were translated run in the interpreter.
    uint64_t installed_count = count;
    installed_table = table;
    if (!options.interp && count != 0)
        installed_table = native_check(rom_view{program_rom, game.program_rom_size, system_rom}, routine_sources,
                                       routine_source_count, table, count, &installed_count);
    dispatch_install(installed_table, installed_count, options.interp || count == 0);
    verify_enable(options.verify);

    if (host_open(game.title, options.scale, options.fullscreen, options.headless, options.record) != 0)
        return 1;
    if (options.mute) host_set_mute();
    if (options.wav && wav_open(options.wav) != 0) return 1;
    run_report report{options.dump_misses, 0};
    host_on_display_lost(report_lost_run, &report);

    fprintf(stderr, "[quorvix] %s: %zu recompiled entry points%s\n", game.short_name, static_cast<size_t>(count),
            dispatch_interpreter_only() ? ", interpreter only" : "");

    cpu_cycles = 0;
    frame_start = 0;
    machine_reset();

    // An output that failed (a screenshot, the miss file, the WAV file, the recording) has said
    // so in its own line; the run goes on to its end, and then exits with 1.
    int output_failed = 0;
    if (options.frames != 0 && frame_loop_run(options) != 0) output_failed = 1;

    FRAME_PROBE_ENTER(probe_shutdown);
    input_state cleared{};
    host_present(&screen, &cleared);
    if (report_run(&report) != 0) output_failed = 1;
    if (host_close() != 0) output_failed = 1;
    gfx_free();
    audio_shutdown();
    FRAME_PROBE_LEAVE();
    if (output_failed) return 1;
    // A run ended by a signal exits as the shell reports a process killed by it.
    if (int sig = stop_requested()) return 128 + sig;
    return 0;
}
