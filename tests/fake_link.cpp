// SPDX-License-Identifier: MIT
#include "tests/fake_link.h"

#include <cstring>

namespace nodetest {

using platform::LinkEvent;
using platform::LinkWait;

// Plays the peer's script; Wait hands over to it while no program runs, or when typed input is
// already due. With peerLimit 0 the script stands still and only the clock moves, unless the peer
// is gone.
LinkWait FakeLink::PeerWait(char* buffer, size_t size, size_t peerLimit, int64_t timeoutMs) {
  if (PeerGone) return {LinkEvent::PeerGone, 0};
  // StopsWith is not cleared, so each later wait that reads input reports the stop again, ahead of
  // a half-close or the peer's going.
  if (Peer.empty() && StopsWith != 0 && peerLimit > 0) {
    Stop = StopsWith;
    return {LinkEvent::Stopped, 0};
  }
  if (Peer.empty()) {
    if (PeerEndsInput && !InputEndSent && peerLimit > 0) {
      InputEndSent = true;
      return {LinkEvent::InputEnded, 0};
    }
    // A pause (no input read) does not end with the peer's going.
    if (PeerLeavesAtEnd && !PeerEndsInput && Running == nullptr && peerLimit > 0) {
      PeerGone = true;
      return {LinkEvent::PeerGone, 0};
    }
    Now += timeoutMs > 0 ? timeoutMs : 0;
    return {LinkEvent::TimedOut, 0};
  }
  PeerChunk& next = Peer.front();
  // With AfterMs 500, a wait of 200 leaves 300; a second wait of 300 then delivers the chunk, as
  // 300 is not greater than 300.
  if (next.AfterMs > timeoutMs) {
    int64_t waited = timeoutMs > 0 ? timeoutMs : 0;
    Now += waited;
    next.AfterMs -= waited;
    return {LinkEvent::TimedOut, 0};
  }
  if (peerLimit == 0) {
    Now += timeoutMs;
    return {LinkEvent::TimedOut, 0};
  }
  Now += next.AfterMs;
  next.AfterMs = 0;
  // A 10-byte chunk read with size 4 arrives as 4, 4 and 2 bytes. AfterMs is 0 by then, so the
  // rest is due even for a wait of 0.
  size_t n = next.Bytes.size();
  if (n > size) n = size;
  if (n > peerLimit) n = peerLimit;
  memcpy(buffer, next.Bytes.data(), n);
  next.Bytes.erase(0, n);
  if (next.Bytes.empty()) Peer.pop_front();
  return {LinkEvent::PeerInput, n};
}

LinkWait FakeLink::Wait(char* buffer, size_t size, size_t peerLimit, int64_t timeoutMs) {
  if (Running == nullptr) return PeerWait(buffer, size, peerLimit, timeoutMs);
  // The next chunk, the end, or the peer's going comes a moment later.
  if (timeoutMs <= 0 && !Running->AtOnce) return {LinkEvent::TimedOut, 0};
  if (Running->PeerLeavesAfter >= 0 && NextChunk >= static_cast<size_t>(Running->PeerLeavesAfter)) {
    PeerGone = true;
    return {LinkEvent::PeerGone, 0};
  }
  // Input the peer typed at once comes before the program's output.
  if (peerLimit > 0 &&
      ((!Peer.empty() && Peer.front().AfterMs == 0) || (Peer.empty() && PeerEndsInput && !InputEndSent)))
    return PeerWait(buffer, size, peerLimit, 0);
  if (NextChunk < Running->Output.size()) {
    const std::string& chunk = Running->Output[NextChunk++];
    memcpy(buffer, chunk.data(), chunk.size() < size ? chunk.size() : size);
    Now += 1;
    return {LinkEvent::ProgramOutput, chunk.size() < size ? chunk.size() : size};
  }
  // Running stays set here, so further waits keep reporting the end until EndProgram clears it.
  if (!Running->Hangs) return {LinkEvent::ProgramEnded, 0};
  Now += timeoutMs > 0 ? timeoutMs : 0;
  return {LinkEvent::TimedOut, 0};
}

platform::SendResult FakeLink::Send(const char* data, size_t size, int64_t timeoutMs) {
  ++Sends;
  if (PeerGone) return platform::SendResult::PeerGone;
  // With a limit of 10 and 8 bytes sent, a send of 5 keeps 2 and times out; the next one adds
  // nothing.
  if (SendStallsAfter != std::string::npos && Sent.size() + size > SendStallsAfter) {
    Sent.append(data, SendStallsAfter - Sent.size());
    Now += timeoutMs > 0 ? timeoutMs : 0;
    return platform::SendResult::TimedOut;
  }
  if (SendFailsAfter != std::string::npos && Sent.size() + size > SendFailsAfter) {
    Sent.append(data, SendFailsAfter - Sent.size());
    PeerGone = true;
    return platform::SendResult::PeerGone;
  }
  Sent.append(data, size);
  return platform::SendResult::Sent;
}

int FakeLink::Start(const platform::ProgramStart& program) {
  StartedProgram started;
  for (const char* const* a = program.Arguments; *a != nullptr; ++a) started.Arguments.emplace_back(*a);
  for (const char* const* e = program.Environment; *e != nullptr; ++e) started.Environment.emplace_back(*e);
  started.Directory = program.Directory;
  // Recorded before the lookup, so failed starts are kept too.
  Started.push_back(started);
  std::string path(program.Path);
  // Without a slash rfind gives npos, and npos + 1 wraps to 0: the whole path is the name.
  auto found = Programs.find(path.substr(path.rfind('/') + 1));
  static const FakeProgram kMissing = [] {
    FakeProgram missing;
    missing.StartError = 2;
    return missing;
  }();
  const FakeProgram& script = found == Programs.end() ? kMissing : found->second;
  if (script.StartError != 0) return script.StartError;
  // Points into Programs, so the entry must stay there until EndProgram.
  Running = &script;
  NextChunk = 0;
  Errors = script.Errors;
  return 0;
}

platform::ProgramExit FakeLink::EndProgram() {
  ++Ended;
  const FakeProgram* ended = Running;
  Running = nullptr;
  if (ended == nullptr) return {0, 0};
  // A program cut short, say after 2 of 3 chunks, yields 9 in the second field and its ExitCode is
  // not reported.
  if (ended->Hangs || NextChunk < ended->Output.size() || PeerGone) return {0, 9};
  return {ended->ExitCode, 0};
}

}  // namespace nodetest
