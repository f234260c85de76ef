// SPDX-License-Identifier: MIT
// statrun: starts the host's statistics program FLEX\STAT.EXE and says why
// when it cannot be started.
#pragma once

#include "platform/services.h"

namespace launcher {

int Run(platform::Services& services);

}  // namespace launcher
