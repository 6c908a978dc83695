// The one game this port runs: its name and the files of its ROM set.
#pragma once
#include "base/types.h"

extern const game_descriptor ashvale_descriptor;
