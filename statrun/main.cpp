// SPDX-License-Identifier: MIT
#include "statrun/stat_launcher.h"
#include "platform/entry.h"

int main(int argc, char** argv) { return platform::RunMainWithoutClock(argc, argv, "statrun", launcher::Run); }
