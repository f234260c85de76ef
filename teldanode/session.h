// SPDX-License-Identifier: MIT
// teldanode's session: the greeting, then line by line a command, which
// either starts one of the programs as the host does (its output relayed
// byte for byte) or is answered by the node itself.
#pragma once

#include <string_view>

#include "platform/node_link.h"
#include "teldanode/node_config.h"

namespace node {

// Every text the peer can get from the node itself. In a text, %N is the
// node's name, %C the caller's callsign, %W the command, %M a number and
// %L the programs offered to the caller, each followed by ", ".
enum Text {
  TextGreeting,
  TextPrompt,
  TextUnknown,
  TextHelpHead,
  TextHelpNoval,  // one line per program, in the order of Program
  TextHelpTemax,
  TextHelpDerarade,
  TextHelpKalendo,
  TextHelpStatrun,
  TextHelpHelp,
  TextHelpBye,
  TextBye,
  TextTooLong,
  TextIdle,
  TextRunLimit,
  TextSessionOver,
  TextCommandLimit,
  TextNotAvailable,
  TextInvalidCallsign,
  TextCallsignPrompt,
  TextPasswordPrompt,
  TextShuttingDown,
  TextCount
};
extern const char* const kTexts[TextCount];

// Exit codes of teldanode.
constexpr int ExitDone = 0;             // the session ended, for whatever reason
constexpr int ExitInvalidCallsign = 1;  // the connection was refused
constexpr int ExitBadStart = 2;         // usage or configuration: the peer got nothing

// The passwords file as the start read it: its text, or why it is not
// used (Fault), or neither when none is set.
struct Passwords {
  std::string_view Text;
  const char* Fault = nullptr;
};

// How many passwords a typed callsign may try, and the pause after the
// first failure, growing by as much after each one.
constexpr int PasswordTries = 3;
constexpr int64_t PasswordPauseMs = 1000;

// One session on link. callsign is the command line's (the link layer's,
// so taken as proven), or empty when the peer types it.
int RunSession(platform::NodeLink& link, const NodeConfig& config, std::string_view callsign,
               const Passwords& passwords = Passwords());

// The whole program: "teldanode [-c FILE] [CALLSIGN]".
int NodeMain(platform::NodeStart& start, int argc, const char* const* argv);

constexpr const char* DefaultConfigPath = "/etc/teldautils/node.conf";

}  // namespace node
