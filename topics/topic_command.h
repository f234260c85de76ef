// SPDX-License-Identifier: MIT
// temax: a user's global topics for the host's LE command, changed, deleted
// and listed from the words the user typed.
#pragma once

#include "platform/services.h"

namespace topics {

// The whole program: the form of the command line, its answer and at most
// one save of the caller's topic group file. Returns the exit code.
int Run(platform::Services& services);

}  // namespace topics
