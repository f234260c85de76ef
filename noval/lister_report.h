// SPDX-License-Identifier: MIT
// noval: lists the files of the host's catalogue registered within the
// last days, grouped by directory in the host's names, with totals.
#pragma once

#include <cstddef>
#include <string_view>

#include "noval/catalogue_scan.h"
#include "noval/lister_config.h"
#include "platform/services.h"
#include "platform/text_stream.h"

namespace lister {

// A directory in the host's terms: the HostPath of the first DirMap entry
// whose LocalDir begins it, followed by the rest of the directory; the
// directory itself when no entry does. Written into out, which holds
// HostPathSize + MaxHostPath bytes.
constexpr size_t ShownDirectorySize = HostPathSize + platform::MaxHostPath;
std::string_view MapToHostPath(const ListerConfig& config, std::string_view directory, char* out);

// Listing mode: search line, column header, the rows, totals, elapsed time
// and title line. table: where the rows are gathered.
void PrintListing(platform::Services& services, platform::TextStream& out, const ListerConfig& config, RowTable& table);

// All that one run of the lister keeps: the configuration, the files it is
// read from and the rows. Large, and only the pages in use are touched.
struct ListerRun {
  ListerConfig Config;
  ConfigSources Sources;
  RowTable Table;
};

// The whole program, with run as its storage. Returns the exit code.
int Run(platform::Services& services, ListerRun& run);
// The same with storage of its own, made for this run.
int Run(platform::Services& services);

}  // namespace lister
