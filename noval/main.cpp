// SPDX-License-Identifier: MIT
#include "noval/lister_report.h"
#include "platform/entry.h"

namespace {

// The run's storage in the program's own zero pages, made before it starts:
// from the heap, its megabytes would be mapped and unmapped again by every
// run, a tenth of the cheapest request (the start-up rows of bench/run).
constinit lister::ListerRun Storage{};

int RunWithStorage(platform::Services& services) { return lister::Run(services, Storage); }

}  // namespace

int main(int argc, char** argv) { return platform::RunMain(argc, argv, "noval", RunWithStorage); }
