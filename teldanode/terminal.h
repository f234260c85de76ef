// SPDX-License-Identifier: MIT
// What the peer's terminal needs beyond the bytes of the answers: telnet's
// commands taken out of its input and refused, code page 437 shown as
// UTF-8 and typed back, and CR alone as the line end on AX.25.
#pragma once

#include <cstddef>

namespace node {

struct TerminalMode {
  bool Telnet = false;
  bool Utf8 = false;
  bool CarriageReturnOnly = false;
};

// The most bytes that one byte of output becomes.
constexpr size_t MaxEncodedPerByte = 3;

// Encodes the node's output for the terminal, one call per piece; a CR LF
// split between two pieces is still one line end.
class TerminalOutput {
 public:
  explicit TerminalOutput(const TerminalMode& mode) : Mode(mode) {}
  // Writes the encoded bytes to out, which holds MaxEncodedPerByte * size;
  // gives how many.
  size_t Encode(const char* data, size_t size, char* out);

 private:
  const TerminalMode& Mode;
  bool AfterCarriageReturn = false;
};

// Decodes the peer's input a byte at a time.
class TerminalInput {
 public:
  static constexpr size_t MaxTyped = 4;  // bytes that one Take gives at most
  static constexpr size_t MaxReply = 3;

  explicit TerminalInput(const TerminalMode& mode) : Mode(mode) {}
  // Takes one byte from the peer: puts what the user typed with it into
  // typed (code page 437, none while a telnet command or a UTF-8 character
  // is incomplete) and what the node must answer to a telnet command into
  // reply; gives the count of typed bytes.
  size_t Take(unsigned char byte, char* typed, char* reply, size_t& replySize);
  // At the end of the input: the bytes of an unfinished UTF-8 character,
  // unchanged.
  size_t Finish(char* typed);
  // Whether the node has offered to echo (WILL ECHO, while a password is
  // typed): the client's DO ECHO is then its consent, not a request to
  // refuse.
  void OfferEcho(bool offered) { EchoOffered = offered; }
  // While a password is typed: its bytes as the client sends them, which
  // are what its hash was made of, not turned into code page 437.
  void KeepBytes(bool keep) { BytesAsSent = keep; }

 private:
  size_t Character(unsigned char byte, char* typed);

  const TerminalMode& Mode;
  enum class Telnet { Data, Command, Option, Subnegotiation, SubnegotiationCommand };
  Telnet State = Telnet::Data;
  unsigned char Verb = 0;
  bool EchoOffered = false;
  bool BytesAsSent = false;
  bool AfterCarriageReturn = false;
  unsigned char Pending[4];  // the start of a UTF-8 character
  size_t PendingSize = 0;
  size_t PendingNeeded = 0;
};

// The UTF-8 form of a code page 437 byte; gives its length (1 to 3).
size_t Cp437ToUtf8(unsigned char byte, char* out);

}  // namespace node
