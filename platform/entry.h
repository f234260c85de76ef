// The one main of every program: wires the real platform to its Run.
#pragma once

#include <string_view>

#include "platform/services.h"

namespace platform {

// Ignores SIGPIPE and SIGXFSZ (so that they become errors), builds the real
// services, runs the program and returns its exit code.
int RunMain(int argc, char** argv, std::string_view programName, RunFunction run);

}  // namespace platform
