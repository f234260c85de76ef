// SPDX-License-Identifier: MIT
#include "teldanode/terminal.h"

namespace node {

namespace {

// Unicode of code page 437's bytes 128 to 255; 0 to 127 are ASCII.
const unsigned short kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Telnet's command bytes (RFC 854).
constexpr unsigned char Iac = 255, Dont = 254, Do = 253, Wont = 252, Will = 251, Sb = 250, Se = 240;
constexpr unsigned char Echo = 1;  // the option (RFC 857)

}  // namespace

size_t Cp437ToUtf8(unsigned char byte, char* out) {
  if (byte < 128) {
    out[0] = static_cast<char>(byte);
    return 1;
  }
  unsigned code = kCp437High[byte - 128];
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (code >> 12));
  out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (code & 0x3F));
  return 3;
}

size_t TerminalOutput::Encode(const char* data, size_t size, char* out) {
  size_t n = 0;
  for (size_t i = 0; i < size; ++i) {
    unsigned char byte = static_cast<unsigned char>(data[i]);
    // With CR alone as the line end, a run of CRs and the LF after it are
    // one CR: what a CR LF terminal shows as one line end (or one return
    // to the line's start) is one line end, whichever piece each byte came
    // in.
    bool sameLineEnd = AfterCarriageReturn && (byte == '\n' || byte == '\r');
    AfterCarriageReturn = byte == '\r';
    if (sameLineEnd && Mode.CarriageReturnOnly) continue;
    if (Mode.Utf8) {
      n += Cp437ToUtf8(byte, out + n);
    } else {
      out[n++] = static_cast<char>(byte);
      // A data byte 255 is doubled, or the client takes it for a command.
      if (byte == Iac && Mode.Telnet) out[n++] = static_cast<char>(Iac);
    }
  }
  return n;
}

size_t TerminalInput::Take(unsigned char byte, char* typed, char* reply, size_t& replySize) {
  replySize = 0;
  if (!Mode.Telnet) return Character(byte, typed);
  switch (State) {
    case Telnet::Data:
      if (byte == Iac) {
        State = Telnet::Command;
        return 0;
      }
      // A telnet client ends a line with CR LF or CR NUL; the NUL is no
      // character.
      if (AfterCarriageReturn && byte == '\0') {
        AfterCarriageReturn = false;
        return 0;
      }
      AfterCarriageReturn = byte == '\r';
      return Character(byte, typed);
    case Telnet::Command:
      State = Telnet::Data;
      if (byte == Iac) {
        AfterCarriageReturn = false;
        return Character(byte, typed);
      }
      if (byte >= Will && byte <= Dont) {
        Verb = byte;
        State = Telnet::Option;
      } else if (byte == Sb) {
        State = Telnet::Subnegotiation;
      }
      return 0;  // any other command (AYT, IP, NOP, ...) is only taken out
    case Telnet::Option:
      State = Telnet::Data;
      if (byte == Echo && EchoOffered && (Verb == Do || Verb == Dont)) {
        EchoOffered = Verb == Do;
        return 0;
      }
      // Every other option is refused: the client stays in its default mode.
      if (Verb == Will || Verb == Do) {
        reply[0] = static_cast<char>(Iac);
        reply[1] = static_cast<char>(Verb == Will ? Dont : Wont);
        reply[2] = static_cast<char>(byte);
        replySize = 3;
      }
      return 0;
    case Telnet::Subnegotiation:
      if (byte == Iac) State = Telnet::SubnegotiationCommand;
      return 0;
    case Telnet::SubnegotiationCommand: State = byte == Se ? Telnet::Data : Telnet::Subnegotiation; return 0;
  }
  return 0;
}

// The UTF-8 decoder, when on: a character that code page 437 has becomes
// its byte, any other '?'; bytes that are no UTF-8 pass unchanged.
size_t TerminalInput::Character(unsigned char byte, char* typed) {
  if (!Mode.Utf8 || BytesAsSent) {
    size_t n = Finish(typed);  // a character begun before, as it came
    typed[n++] = static_cast<char>(byte);
    return n;
  }
  size_t n = 0;
  if (PendingSize > 0) {
    bool continuation = byte >= 0x80 && byte <= 0xBF;
    // The second byte also rules out overlong forms, surrogates and what
    // lies past U+10FFFF.
    if (continuation && PendingSize == 1) {
      unsigned char lead = Pending[0];
      if ((lead == 0xE0 && byte < 0xA0) || (lead == 0xED && byte > 0x9F) || (lead == 0xF0 && byte < 0x90) ||
          (lead == 0xF4 && byte > 0x8F))
        continuation = false;
    }
    if (continuation) {
      Pending[PendingSize++] = byte;
      if (PendingSize < PendingNeeded) return 0;
      unsigned code = Pending[0] & (0x7F >> PendingNeeded);
      for (size_t i = 1; i < PendingSize; ++i) code = (code << 6) | (Pending[i] & 0x3F);
      PendingSize = 0;
      typed[0] = '?';
      for (unsigned b = 0; b < 128; ++b)
        if (kCp437High[b] == code) typed[0] = static_cast<char>(128 + b);
      return 1;
    }
    n = Finish(typed);
  }
  size_t needed = byte >= 0xC2 && byte <= 0xDF   ? 2
                  : byte >= 0xE0 && byte <= 0xEF ? 3
                  : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                 : 0;
  if (needed == 0) {
    typed[n++] = static_cast<char>(byte);
    return n;
  }
  Pending[0] = byte;
  PendingSize = 1;
  PendingNeeded = needed;
  return n;
}

size_t TerminalInput::Finish(char* typed) {
  size_t n = PendingSize;
  for (size_t i = 0; i < n; ++i) typed[i] = static_cast<char>(Pending[i]);
  PendingSize = 0;
  return n;
}

}  // namespace node
