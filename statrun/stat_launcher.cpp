// SPDX-License-Identifier: MIT
#include "statrun/stat_launcher.h"

#include <cstdio>
#include <string_view>

#include "platform/dos_fs.h"

namespace launcher {

namespace {

// Below the current directory; also the name the messages give.
constexpr std::string_view kChildPath = "FLEX\\STAT.EXE";

}  // namespace

int Run(platform::Services& services) {
  // The child gets no argument of ours and inherits the standard handles;
  // nothing has been written yet, so no output of ours can come after its.
  int error = platform::RunChildProgram(services.Files, kChildPath);
  platform::Console& out = services.Out;
  switch (error) {
    case 0:  // it ran; what it did, and how it ended, is its own affair
      break;
    case platform::DosFileNotFound:
    case platform::DosPathNotFound:
      out.Write("Program ");
      out.Write(kChildPath);
      out.Write(" nebyl nalezen !\r\n");
      break;
    case platform::DosNotEnoughMemory:
      out.Write("Nedostatek pameti pro spusteni ");
      out.Write(kChildPath);
      out.Write(" !\r\n");
      break;
    default: {
      char line[32];
      int length = snprintf(line, sizeof line, "Chyba DOSu c. %d\r\n", error);
      out.Write(line, static_cast<size_t>(length));
      break;
    }
  }
  return 0;
}

}  // namespace launcher
