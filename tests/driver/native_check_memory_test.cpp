// The start-up check when the memory for its lists cannot be had (malloc wrapped at link time):
// the routines that changed cannot be left out one by one, so none runs natively, and it says so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "driver/native_check.h"

namespace {
int refuse_after = -1;  // allocations still allowed; -1 for all
void routine_a() {}
void routine_b() {}
}  // namespace

extern "C" void *__real_malloc(size_t size);
extern "C" void *__wrap_malloc(size_t size) {
    if (refuse_after == 0) return nullptr;
    if (refuse_after > 0) refuse_after--;
    return __real_malloc(size);
}

TEST(NativeCheckMemory, WithoutRoomForItsListsEveryRoutineIsInterpreted) {
    std::vector<uint8_t> program(0x200000, 0x4E), system(0x20000, 0x71);
    const rom_view rom{program.data(), program.size(), system.data()};
    routine_source sources[] = {{routine_a, 0x000400, 8, 0}, {routine_b, 0xC00400, 8, 0}};
    ASSERT_EQ(rom_digest(rom, 0x000400, 8, &sources[0].digest), 0);
    sources[1].digest = 1;  // routine_b changed
    const entry_record table[] = {{0x000400, routine_a}, {0xC00400, routine_b}};
    for (int allowed : {0, 1}) {  // no list of changed routines; a list but no table copy
        SCOPED_TRACE(allowed);
        uint64_t count = 99;
        ::testing::internal::CaptureStderr();
        refuse_after = allowed;
        const entry_record *installed = native_check(rom, sources, 2, table, 2, &count);
        refuse_after = -1;
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(installed, table);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(said,
                  "warning: 1 of 2 recompiled routines turned off, their bytes in the loaded ROMs differ from the "
                  "translated ones (program ROM 0, bank window 0, system ROM 1); they run in the interpreter\n"
                  "warning: no memory to leave them out of the entry table; every routine runs in the interpreter\n");
    }
}
