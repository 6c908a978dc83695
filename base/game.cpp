// The one game this port runs, and the files of its ROM set.
#include "base/game.h"

extern const game_descriptor ashvale_descriptor = {
    "ashvale",
    "Ashvale Saga",
    0x200000,
    {{"ash-prog1.bin", 0, 0, 0x100000, 1}, {"ash-prog2.bin", 0, 0x100000, 0x100000, 1}},
    0xA00000,
    {{"ash-spr1.bin", "ash-spr2.bin"}, {"ash-spr3.bin", "ash-spr4.bin"}, {"ash-spr5.bin", "ash-spr6.bin"}},
    "ash-fix.bin",
    "ash-snd.bin",
    {"ash-pcm1.bin", "ash-pcm2.bin"},
    0,
};
