#include "driver/run_files.h"

#include <cstdio>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "base/file_replace.h"
#include "driver/show_text.h"

namespace {

// What tells a named file from another.
enum file_kind { file_regular, file_other, file_new, file_unresolved };

struct run_file {
    const char *option;  // the option that names it, or locates it for a ROM file
    std::string path;    // as the run will open it
    bool written;
    file_kind kind;
    dev_t device;  // the file's, or for a new one its folder's
    ino_t inode;
    std::string name;  // a new file: its name in that folder
};

// A file that is not there yet: where the write will make it. Opening to write follows a link in
// the last component hop by hop, as file_replace_target does, and makes the file the last one
// names; the folders on the way are followed by the kernel, so their identity stands for them (a
// bind mount is the same folder under two paths). A chain too long, or a folder that is not there,
// leaves the path as written.
void identify_new(run_file &f) {
    f.kind = file_unresolved;
    std::string path;
    if (file_replace_target(f.path.c_str(), path) != 0) return;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    f.kind = file_new;
    f.device = st.st_dev;
    f.inode = st.st_ino;
    f.name = slash == std::string::npos ? path : path.substr(slash + 1);
}

void identify(run_file &f) {
    struct stat st;
    if (stat(f.path.c_str(), &st) != 0) {
        identify_new(f);
        return;
    }
    f.kind = S_ISREG(st.st_mode) ? file_regular : file_other;
    f.device = st.st_dev;
    f.inode = st.st_ino;
}

bool same_file(const run_file &a, const run_file &b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case file_regular: return a.device == b.device && a.inode == b.inode;
    case file_new: return a.device == b.device && a.inode == b.inode && a.name == b.name;
    case file_unresolved: return a.path == b.path;
    case file_other: break;
    }
    return false;
}

void add_file(std::vector<run_file> &files, const char *option, const char *path, bool written) {
    if (path) files.push_back(run_file{option, path, written, file_unresolved, 0, 0, {}});
}

// A ROM file, its path joined as the loader joins it.
void add_rom(std::vector<run_file> &files, const char *option, const char *directory, const char *name) {
    if (name) add_file(files, option, (std::string(directory) + "/" + name).c_str(), false);
}

}  // namespace

int run_files_check(const run_options &options, const game_descriptor &game, const char *const *system_files,
                    int system_count) {
    std::vector<run_file> files;
    add_file(files, "--wav", options.wav, true);
    for (int i = 0; i < options.screenshot_count; i++)
        add_file(files, "--screenshot", options.screenshots[i].path, true);
    add_file(files, "--dump-misses", options.dump_misses, true);
    add_file(files, "--record", options.record, true);
    add_file(files, "--input", options.input, false);
    const char *roms = options.rom_path;
    for (const rom_layout_entry &entry : game.program_layout) {
        if (!entry.file) break;
        add_rom(files, "--rom-path", roms, entry.file);
    }
    for (const sprite_rom_pair &pair : game.sprite_pairs) {
        if (!pair.even_file) break;
        add_rom(files, "--rom-path", roms, pair.even_file);
        add_rom(files, "--rom-path", roms, pair.odd_file);
    }
    add_rom(files, "--rom-path", roms, game.fix_rom);
    add_rom(files, "--rom-path", roms, game.sound_rom);
    for (const char *name : game.sample_roms) {
        if (!name) break;
        add_rom(files, "--rom-path", roms, name);
    }
    add_rom(files, "--bios-path", options.bios_path, options.bios);
    for (int i = 0; i < system_count; i++) add_rom(files, "--bios-path", options.bios_path, system_files[i]);

    for (run_file &f : files) identify(f);
    // Outputs come first in the list: once past them, only inputs are left, and inputs may share.
    for (size_t i = 0; i < files.size() && files[i].written; i++) {
        for (size_t j = i + 1; j < files.size(); j++) {
            const run_file &a = files[i], &b = files[j];
            if (!same_file(a, b)) continue;
            if (a.path == b.path)
                fprintf(stderr, "error: %s and %s both name %s\n", a.option, b.option, show_text(a.path.c_str()).text);
            else
                fprintf(stderr, "error: %s %s and %s %s are the same file\n", a.option, show_text(a.path.c_str()).text,
                        b.option, show_text(b.path.c_str()).text);
            return 1;
        }
    }
    return 0;
}
