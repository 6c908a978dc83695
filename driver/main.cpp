#include "base/game.h"
#include "driver/runtime.h"

int main(int argc, char **argv) {
    return runtime_main(argc, argv, &ashvale_descriptor, entry_table, entry_count);
}
