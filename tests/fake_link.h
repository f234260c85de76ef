// SPDX-License-Identifier: MIT
// A connection for in-process sessions: the peer's input is a script of
// timed chunks, programs are scripts of output chunks, the clock moves
// only when the session waits, and everything sent, started and logged is
// kept.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/node_link.h"

namespace nodetest {

struct PeerChunk {
  int64_t AfterMs;  // how long after the previous one it arrives
  std::string Bytes;
};

struct FakeProgram {
  std::vector<std::string> Output;  // one chunk per wait
  int ExitCode = 0;
  std::string Errors;  // what it writes to standard error
  bool Hangs = false;  // never ends by itself
  int StartError = 0;
  int PeerLeavesAfter = -1;  // output chunks after which the peer is gone
  bool AtOnce = false;       // all of it is there at once; otherwise each chunk after a wait
};

// A program that writes these chunks (and errors to standard error) and
// exits with 0.
inline FakeProgram Answering(std::vector<std::string> output, std::string errors = "") {
  FakeProgram program;
  program.Output = std::move(output);
  program.Errors = std::move(errors);
  return program;
}

struct StartedProgram {
  std::vector<std::string> Arguments, Environment;
  std::string Directory;
};

class FakeLink final : public platform::NodeLink {
 public:
  std::deque<PeerChunk> Peer;
  bool PeerLeavesAtEnd = true;                  // after the last chunk; otherwise the peer stays silent
  bool PeerEndsInput = false;                   // after the last chunk a half-close, and it still reads
  std::map<std::string, int> NotExecutable;     // error numbers by program name
  std::map<std::string, int> Untrusted;         // error numbers by program name
  size_t SendFailsAfter = std::string::npos;    // bytes
  size_t SendStallsAfter = std::string::npos;   // bytes, after which the peer takes no more
  std::map<std::string, FakeProgram> Programs;  // by the last component of the path
  int StopsWith = 0;                            // after the last chunk the node is told to stop by this signal
  std::string Peername = "192.0.2.7:4000";

  std::string Sent;
  int Sends = 0;  // Send calls
  std::vector<StartedProgram> Started;
  std::vector<std::string> LogLines;
  int Ended = 0;  // EndProgram calls
  int64_t Now = 1000;

  platform::LinkWait Wait(char* buffer, size_t size, size_t peerLimit, int64_t timeoutMs) override;
  platform::SendResult Send(const char* data, size_t size, int64_t timeoutMs) override;
  int CanExecute(const char* path) override { return ByName(NotExecutable, path); }
  int CheckTrusted(const char* path) override { return ByName(Untrusted, path); }
  int Start(const platform::ProgramStart& program) override;
  platform::ProgramExit EndProgram() override;
  std::string_view ProgramErrors() const override { return Errors; }
  int64_t NowMs() override { return Now; }
  void Log(std::string_view line) override { LogLines.emplace_back(line); }
  const char* ErrorText(int error) const override {
    return error == 2 ? "No such file or directory" : error == 13 ? "Permission denied" : "error";
  }
  int StopSignal() const override { return Stop; }
  const char* PeerName() override { return Peername.c_str(); }

 private:
  platform::LinkWait PeerWait(char* buffer, size_t size, size_t peerLimit, int64_t timeoutMs);
  static int ByName(const std::map<std::string, int>& errors, const std::string& path) {
    auto found = errors.find(path.substr(path.rfind('/') + 1));
    return found == errors.end() ? 0 : found->second;
  }
  bool InputEndSent = false;
  int Stop = 0;
  const FakeProgram* Running = nullptr;
  size_t NextChunk = 0;
  bool PeerGone = false;
  std::string Errors;
};

}  // namespace nodetest
