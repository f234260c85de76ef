// SPDX-License-Identifier: MIT
#include "platform/entry.h"
#include "statrun/stat_launcher.h"

// Passes launcher::Run to the platform's entry; Run returns 0 even when the child cannot start.
int main(int argc, char** argv) { return platform::RunMainWithoutClock(argc, argv, "statrun", launcher::Run); }
