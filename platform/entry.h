// SPDX-License-Identifier: MIT
// The one main of every program: wires the real platform to its Run.
#pragma once

#include <string_view>

#include "platform/services.h"

namespace platform {

// Readies the process (on Linux SIGPIPE and SIGXFSZ become errors of the
// write that raised them), builds the real services, runs the program and
// returns its exit code.
int RunMain(int argc, char** argv, std::string_view programName, RunFunction run);

// The same for a program that never reads or sets the clock, such as the
// launcher, whose resident size while its child runs is counted: its image
// leaves out the time-zone code of the C library (about a sixth of it).
// Using the clock ends the program through the fatal-error exit (ENOSYS).
int RunMainWithoutClock(int argc, char** argv, std::string_view programName, RunFunction run);

}  // namespace platform
