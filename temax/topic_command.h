// SPDX-License-Identifier: MIT
// temax: a user's global topics for the host's LE command, changed, deleted
// and listed from the words the user typed.
#pragma once

#include "platform/services.h"

namespace topics {

// How long a change or delete waits for the lock of PG\LE before it gives
// up and saves nothing. Listings take no lock.
constexpr int LockWaitSeconds = 10;

// The whole program: the form of the command line, its answer and at most
// one save of the caller's topic group file. Returns the exit code.
int Run(platform::Services& services);
// The same with another bound on the wait for the lock.
int RunWithLockWait(platform::Services& services, int lockWaitMilliseconds);

}  // namespace topics
