// SPDX-License-Identifier: MIT
// The node's configuration: one small text file of "key = value" or
// "key value" lines, read once at the start of a session.
#pragma once

#include <cstddef>
#include <string_view>

#include "teldanode/terminal.h"

namespace node {

constexpr size_t MaxPath = 1024;
constexpr size_t MaxCallsign = 10;  // "OK1ABC-15" and its NUL
constexpr int MaxSysops = 32;
constexpr int MaxEnvironment = 28;  // 26 drives, NOVAL and TZ
constexpr size_t MaxEnvironmentText = MaxPath + 16;
constexpr size_t MaxLineLength = 4096;
constexpr size_t MaxConfigFile = 65536;

// The programs that the node offers, in the order of the help list.
enum Program { Noval, Temax, Derarade, Kalendo, Statrun, ProgramCount };

struct ProgramInfo {
  const char* Command;  // as the user types it, in any case
  const char* File;     // the executable's name in the program directory
  bool SysopOnly;
};
extern const ProgramInfo kPrograms[ProgramCount];

// Which callsigns typed by the peer (not given by the link layer) must be
// proven with a password.
enum class Login { None, Sysops, All };

struct NodeConfig {
  char Name[32] = "TELDA";
  char HostDirectory[MaxPath] = "";
  char ProgramDirectory[MaxPath] = "";  // empty: the node's own directory
  // "NAME=value" for the programs, in the order of the file.
  char Environment[MaxEnvironment][MaxEnvironmentText];
  int EnvironmentCount = 0;
  bool Offered[ProgramCount] = {true, true, true, true, true};
  char Sysops[MaxSysops][MaxCallsign];
  int SysopCount = 0;
  char HostValues[3][32] = {"0", "0", "0"};
  unsigned IdleSeconds = 300;
  unsigned LineLength = 255;
  unsigned RunSeconds = 60;
  unsigned SessionSeconds = 3600;
  unsigned SessionCommands = 100;
  bool LogToStandardError = false;
  TerminalMode Terminal;             // telnet, charset, newline
  char PasswordsFile[MaxPath] = "";  // empty: none
  Login LoginMode = Login::Sysops;
  int CallsignPrompt = -1;  // 0 or 1; -1: as telnet says
};

// Whether the node asks for a callsign that the peer is to type.
bool AsksForCallsign(const NodeConfig& config);

// A fault of the file: the line it is on (0 for the file as a whole) and
// what is wrong.
struct ConfigError {
  unsigned Line;
  char Fault[160];
};

// Fills config from the file's text; false with error on the first fault.
bool ParseConfig(std::string_view text, NodeConfig& config, ConfigError& error);

// A valid amateur callsign: letters and digits, at least one of each, at
// most 6 of them (what an AX.25 address holds), then optionally "-" and an
// SSID 0 to 15 without leading zero. Gives it upper-cased.
bool NormalizeCallsign(std::string_view text, char (&out)[MaxCallsign]);

// Whether a normalized callsign is one of the sysops: an entry without SSID
// stands for every SSID of its callsign, one with an SSID for that one only;
// SSID 0 is the callsign without SSID.
bool IsSysop(const NodeConfig& config, const char* callsign);

// The longest hash of a passwords line that is taken.
constexpr size_t MaxPasswordHash = 256;

// The hash for a normalized callsign in the text of a passwords file:
// lines of "CALLSIGN:HASH", where a callsign without an SSID stands for
// every SSID of it and the caller's exact callsign comes first; empty
// lines and those that begin with # are skipped. False when none is there.
bool FindPasswordHash(std::string_view file, const char* callsign, char (&hash)[MaxPasswordHash]);

}  // namespace node
