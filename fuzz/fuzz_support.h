// SPDX-License-Identifier: MIT
// Shared pieces of the fuzz targets: a scratch host folder that lives for
// the whole fuzzing run, and the split of one input into parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support.h"

namespace fuzzsupport {

// The host folder of this fuzzing process, emptied of nothing: each input
// writes the files it needs over the last ones.
testsupport::HostDir& Host();

// Splits data into parts at each occurrence of the separator line
// "\n--8<--\n"; missing parts are empty.
std::vector<std::string> SplitInput(const uint8_t* data, size_t size, size_t parts);

// Words of a fuzzed command line: split at blanks, at most max.
std::vector<std::string> Words(std::string_view text, size_t max);

}  // namespace fuzzsupport
