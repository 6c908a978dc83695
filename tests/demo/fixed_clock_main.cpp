// quorvix with the calendar chip on a fixed date, so that a run's pictures (the boot screen shows
// the calendar) and sound are the same from one run to the next; everything else is the program.
#include "base/game.h"
#include "bus/rtc.h"
#include "driver/runtime.h"

namespace {
// 2026-03-14 09:26:53 UTC, a Saturday.
time_t fixed_clock() { return 1773480413; }
}  // namespace

int main(int argc, char **argv) {
    rtc_set_clock_source(fixed_clock);
    return runtime_main(argc, argv, &ashvale_descriptor, entry_table, entry_count);
}
