// SPDX-License-Identifier: MIT
// The start of teldanode: its command line and its configuration, both
// checked before the peer gets a byte.
#include <cstdio>
#include <cstring>

#include "teldanode/session.h"

namespace node {

namespace {

const char* const kUsage = "usage: teldanode [-c FILE] [CALLSIGN]";
const char* const kHelp =
    "usage: teldanode [-c FILE] [CALLSIGN]\n"
    "Offers the TELDA utilities to one user of a packet node: started once per\n"
    "connection (by ax25d, inetd, or a systemd socket with Accept=yes), with the\n"
    "connection on standard input and output.\n"
    "  -c FILE   the configuration (default /etc/teldautils/node.conf)\n"
    "  CALLSIGN  the caller; without it, the peer's first line\n"
    "See teldanode(1) and node.conf(5).\n";

}  // namespace

int NodeMain(platform::NodeStart& start, int argc, const char* const* argv) {
  const char* configPath = DefaultConfigPath;
  const char* callsign = "";
  int i = 1;
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "--version") == 0) {
      start.WriteOutput(argv[i][2] == 'h' ? kHelp : "teldanode (teldautils) " TELDA_VERSION "\n");
      return ExitDone;
    }
    if (strcmp(argv[i], "-c") == 0 && i + 1 < argc) {
      configPath = argv[++i];
    } else if (strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      i = argc + 1;  // an unknown option, or -c without its file
    } else {
      break;
    }
  }
  if (i < argc) callsign = argv[i++];
  if (i != argc) {
    start.ReportError(kUsage);
    return ExitBadStart;
  }
  // A socket unit without Accept=yes hands over the socket that listens:
  // there is no one to talk to.
  if (start.InputIsListening()) {
    start.ReportError(
        "standard input is a listening socket: start teldanode once per connection "
        "(Accept=yes in the socket unit, -a for systemd-socket-activate)");
    return ExitBadStart;
  }

  // The configuration lives for this run only, on its stack.
  NodeConfig config;
  char configText[MaxConfigFile];
  char fault[1400];
  size_t length = 0;
  ConfigError error;
  // What the programs are and what they run with is set here: only
  // someone trusted may have written it.
  if (const char* unreadable = start.ReadTrustedFile(configPath, configText, sizeof configText, length)) {
    snprintf(fault, sizeof fault, "%s: %s", configPath, unreadable);
  } else if (!ParseConfig(std::string_view(configText, length), config, error)) {
    if (error.Line == 0) snprintf(fault, sizeof fault, "%s: %s", configPath, error.Fault);
    else snprintf(fault, sizeof fault, "%s:%u: %s", configPath, error.Line, error.Fault);
  } else if (config.ProgramDirectory[0] == '\0' &&
             !start.OwnDirectory(config.ProgramDirectory, sizeof config.ProgramDirectory)) {
    snprintf(fault, sizeof fault, "%s: program_dir is not set and the node's own directory is unknown", configPath);
  } else {
    // The passwords, for a callsign that the peer types and login covers.
    Passwords passwords;
    static char passwordText[MaxConfigFile];
    if (callsign[0] == '\0' && config.LoginMode != Login::None && config.PasswordsFile[0] != '\0') {
      size_t passwordLength = 0;
      passwords.Fault = start.ReadPrivateFile(config.PasswordsFile, passwordText, sizeof passwordText, passwordLength);
      if (passwords.Fault == nullptr) passwords.Text = std::string_view(passwordText, passwordLength);
    }
    return RunSession(start.OpenLink(config.LogToStandardError), config, callsign, passwords);
  }
  start.ReportError(fault);
  return ExitBadStart;
}

}  // namespace node
