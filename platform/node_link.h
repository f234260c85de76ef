// SPDX-License-Identifier: MIT
// What the node session needs from its system: the connection to the peer
// (standard input and output), one program at a time started for it with
// its output relayed, a monotonic clock, a log, and the few calls of its
// start (the configuration file, its own directory, standard error).
// The session is program code; tests give it a fake link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// A program started for the peer: by absolute path, never through PATH or
// a shell, with these arguments (argument 0 first) and exactly this
// environment, in Directory. Both lists end with nullptr.
struct ProgramStart {
  const char* Path;
  const char* const* Arguments;
  const char* const* Environment;
  const char* Directory;
};

enum class LinkEvent {
  PeerInput,      // Size bytes from the peer are in the buffer
  InputEnded,     // the peer has sent all it will (a half-close); it may still read
  PeerGone,       // the connection failed, or the peer reads no more
  ProgramOutput,  // Size bytes of the program's standard output are in the buffer
  ProgramEnded,   // the program has exited and all its output has been read
  TimedOut,
  Stopped,  // the node was told to stop (SIGTERM, SIGHUP, SIGINT)
};

struct LinkWait {
  LinkEvent Event;
  size_t Size;
};

enum class SendResult { Sent, PeerGone, TimedOut, Stopped };

struct ProgramExit {
  int ExitCode;  // when Signal is 0
  int Signal;    // the signal that ended it, or 0
};

class NodeLink {
 public:
  // Waits at most timeoutMs for bytes from the peer (at most peerLimit of
  // them; with 0 only for the peer going) or, while a program runs, for its
  // output or its end. Bytes land in buffer, up to size. After InputEnded
  // the peer's input is not read again.
  virtual LinkWait Wait(char* buffer, size_t size, size_t peerLimit, int64_t timeoutMs) = 0;
  // Writes all bytes to the peer within timeoutMs. Once the node is told to
  // stop, the sends after it have 2 seconds in all before they give
  // Stopped, for the last words.
  virtual SendResult Send(const char* data, size_t size, int64_t timeoutMs) = 0;
  // The programs' folder is opened once, at the first of these calls, and
  // kept: each program is found, judged and started through it.
  // Whether the node's user may execute the file: 0, or the error number.
  virtual int CanExecute(const char* path) = 0;
  // Whether the file and its folder were put there by someone trusted
  // (program_trust.h): 0, EACCES when not, or the error number. The file
  // judged is kept open for the Start that follows.
  virtual int CheckTrusted(const char* path) = 0;
  // Starts the program through the descriptor of the file that
  // CheckTrusted judged last (one not judged just before is judged first;
  // no name is looked up again), with standard input empty, standard output relayed
  // through Wait, standard error kept for ProgramErrors, no other
  // descriptor, in a process group of its own, every signal at its default
  // and none blocked. 0, or the error number.
  virtual int Start(const ProgramStart& program) = 0;
  // Ends the program: kills it and every process left of its run, in its
  // process group or not, and reaps them. ProgramEnded comes only once the
  // program has exited, the rest of its run is gone and its output read.
  virtual ProgramExit EndProgram() = 0;
  // The start of what the last program wrote to standard error.
  virtual std::string_view ProgramErrors() const = 0;
  // Milliseconds of a clock that only moves forward.
  virtual int64_t NowMs() = 0;
  // One line of the node's log (no line end).
  virtual void Log(std::string_view line) = 0;
  // A short text for a system error number.
  virtual const char* ErrorText(int error) const = 0;
  // The signal that told the node to stop, or 0.
  virtual int StopSignal() const = 0;
  // The peer's address for the log ("192.0.2.1:4000", "[::1]:4000"), or
  // what the connection is when it has none.
  virtual const char* PeerName() = 0;

 protected:
  ~NodeLink() = default;
};

// The calls of the start, before there is a session.
class NodeStart {
 public:
  // Reads a regular file of at most size bytes whole, opened once and
  // judged by the rule of program_trust.h on that descriptor (and its
  // folder's), then read from it: nullptr, or what is wrong ("not a
  // regular file", "not trusted: ...", the system's text for its error).
  virtual const char* ReadTrustedFile(const char* path, char* buffer, size_t size, size_t& length) = 0;
  // Reads a file of secrets as ReadTrustedFile does, judged on the same
  // descriptor, which must also be owned by root or the node's user and
  // readable by no one else (group read only for the node's own group):
  // nullptr, or what is wrong.
  virtual const char* ReadPrivateFile(const char* path, char* buffer, size_t size, size_t& length) = 0;
  // The directory of the running program, without a trailing "/".
  virtual bool OwnDirectory(char* buffer, size_t size) = 0;
  // Whether standard input is a socket that listens for connections rather
  // than one connection.
  virtual bool InputIsListening() = 0;
  // The text on standard output (for --help and --version).
  virtual void WriteOutput(std::string_view text) = 0;
  // One line on standard error (the line end is added); to syslog instead
  // when standard error is the connection, and there too when that is a
  // terminal (a person who started the node by hand).
  virtual void ReportError(std::string_view line) = 0;
  // The connection on standard input and output, logging to syslog or to
  // standard error (syslog whenever standard error is the connection).
  // Called once.
  virtual NodeLink& OpenLink(bool logToStandardError) = 0;

 protected:
  ~NodeStart() = default;
};

using NodeMainFunction = int (*)(NodeStart& start, int argc, const char* const* argv);

// The main of the node: sets SIGCHLD to its default and ignores SIGPIPE,
// whatever the node's parent left, catches SIGTERM, SIGHUP and SIGINT for
// the link to tell, runs nodeMain with the real system, and closes the
// connection so that the last answer reaches the peer.
int RunNodeMain(int argc, char** argv, NodeMainFunction nodeMain);

}  // namespace platform
