// SPDX-License-Identifier: MIT
#include "teldanode/session.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/password.h"

namespace node {

using platform::LinkEvent;
using platform::LinkWait;
using platform::NodeLink;
using platform::ProgramExit;
using platform::SendResult;

const char* const kTexts[TextCount] = {
    "Welcome to %N, %C. Commands: %LHELP, BYE.\r\n",
    "%N>\r\n",
    "Unknown command. Type HELP for the commands.\r\n",
    "Commands of %N:\r\n",
    "NOVAL [days]          files new in the catalogue in the last days\r\n",
    "TEMAX [topic words]   your global topics for LE\r\n",
    "DERARADE callsign     what the user database holds about a callsign\r\n",
    "KALENDO [DD/MM/YY]    show or set the system date\r\n",
    "STATRUN               start the statistics program\r\n",
    "HELP, H, ?            this list\r\n",
    "BYE, B, QUIT, Q       end the session\r\n",
    "73, %C. Goodbye.\r\n",
    "Line too long (over %M characters): ignored.\r\n",
    "No input for %M seconds: disconnected.\r\n",
    "%W ran longer than %M seconds and was stopped.\r\n",
    "Session time of %M seconds is over: disconnected.\r\n",
    "Limit of %M commands per session reached: disconnected.\r\n",
    "%W is not available at the moment.\r\n",
    "Invalid callsign: disconnected.\r\n",
    "Callsign: ",
    "Password:",
    "Node is shutting down.\r\n",
};

namespace {

constexpr size_t MaxArguments = 5 + MaxLineLength / 2 + 2;
// How much of a refused callsign the log shows.
constexpr size_t ShownCallsign = 20;
// Telnet's offer and withdrawal of the server's echo (RFC 857), for a
// password that the client is not to show.
constexpr char kWillEcho[] = "\xff\xfb\x01";
constexpr char kWontEcho[] = "\xff\xfc\x01";

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

enum class LineStatus { Complete, TooLong, InputEnded, PeerGone, Idle, SessionOver, Stopped };
// What comes after a command: the next prompt, or the end of the session.
enum class Next { Prompt, End };
// How sending a program's answer went.
enum class Delivery { Sent, PeerGone, NotReading, Stopped, PastDeadline };

class Session {
 public:
  Session(NodeLink& link, const NodeConfig& config, const Passwords& passwords)
      : Link(link), Config(config), PasswordFile(passwords), Output(config.Terminal), Typing(config.Terminal) {
    SessionDeadline = Link.NowMs() + static_cast<int64_t>(Config.SessionSeconds) * 1000;
  }

  int Run(std::string_view callsignArgument) {
    if (!TakeCallsign(callsignArgument)) {
      Flush();
      // A stopped node ends every session alike, before the callsign too.
      return Stopping() ? ExitDone : ExitInvalidCallsign;
    }
    Sysop = IsSysop(Config, Callsign);
    // Only the link layer vouches for a callsign; a typed one is a claim.
    if (callsignArgument.empty() && !Prove()) return Ended();
    Log("%s connected%s", Callsign, Sysop ? " (sysop)" : "");
    LeaveOutWhatCannotRun();
    if (!Say(TextGreeting)) return Ended();
    for (;;) {
      if (!Say(TextPrompt)) return Ended();
      switch (ReadLine()) {
        case LineStatus::Complete: break;
        case LineStatus::TooLong:
          LineLength = 0;
          if (!Say(TextTooLong, "", Config.LineLength)) return Ended();
          continue;
        case LineStatus::InputEnded:
          // The peer has sent all its commands: each has been answered.
          Say(TextBye);
          return Ended("end of input");
        case LineStatus::PeerGone: return Ended("the peer left");
        case LineStatus::Stopped: return Ended(StopReason());
        case LineStatus::Idle: Say(TextIdle, "", Config.IdleSeconds); return Ended("idle");
        case LineStatus::SessionOver: return SessionOver();
      }
      if (Command() == Next::End) return Ended();
    }
  }

 private:
  // ---- the caller ----

  // A typed callsign is asked for again after an empty line, up to three
  // lines in all.
  bool TakeCallsign(std::string_view argument) {
    for (int asked = 1; argument.empty(); ++asked) {
      if (AsksForCallsign(Config) && !Say(TextCallsignPrompt)) return false;
      LineStatus status = ReadLine();
      if (status != LineStatus::Complete && status != LineStatus::TooLong) {
        if (status == LineStatus::Stopped) SayShuttingDown();
        Log("no callsign: %s", status == LineStatus::Stopped ? StopReason()
                               : status == LineStatus::Idle || status == LineStatus::SessionOver
                                   ? "the peer sent none in time"
                                   : "the peer left");
        return false;
      }
      // An over-long line keeps its first characters, for the log.
      argument = std::string_view(Line, LineLength);
      LineLength = 0;
      while (!argument.empty() && IsSeparator(argument.front())) argument.remove_prefix(1);
      while (!argument.empty() && IsSeparator(argument.back())) argument.remove_suffix(1);
      if (status == LineStatus::TooLong) return RefuseCallsign(argument, true);
      if (argument.empty() && asked == 3) break;
    }
    if (NormalizeCallsign(argument, Callsign)) return true;
    return RefuseCallsign(argument, false);
  }

  // A typed callsign that login covers is proven by its password, or else
  // served as an ordinary user's. False when the session ended meanwhile.
  bool Prove() {
    if (Config.LoginMode == Login::None || (Config.LoginMode == Login::Sysops && !Sysop)) return true;
    const char* peer = Link.PeerName();
    if (PasswordFile.Text.empty() || PasswordFile.Fault != nullptr) {
      if (PasswordFile.Fault != nullptr) Log("%s: %s", Config.PasswordsFile, PasswordFile.Fault);
      Log("%s from %s: no usable passwords file: served as an ordinary user", Callsign, peer);
      Sysop = false;
      return true;
    }
    char hash[MaxPasswordHash];
    // A callsign without an entry is asked all the same: the peer does not
    // learn which have one.
    bool entry = FindPasswordHash(PasswordFile.Text, Callsign, hash);
    for (int tries = 1; tries <= PasswordTries; ++tries) {
      if (Config.Terminal.Telnet) {
        SendRaw(kWillEcho, 3);
        Typing.OfferEcho(true);
      }
      if (!Say(TextPasswordPrompt)) return false;
      Typing.KeepBytes(true);
      LineStatus status = ReadLine();
      Typing.KeepBytes(false);
      Line[LineLength] = '\0';
      bool right = status == LineStatus::Complete && entry && LineLength > 0 && strlen(Line) == LineLength &&
                   platform::PasswordMatches(Line, hash);
      Forget();
      if (Config.Terminal.Telnet) {
        // The client showed nothing of the line, its end neither.
        SendRaw(kWontEcho, 3);
        Typing.OfferEcho(false);
        if (!Emit("\r\n", 2)) return false;
      }
      switch (status) {
        case LineStatus::Complete:
        case LineStatus::TooLong: break;
        case LineStatus::InputEnded: EndReason = "end of input"; return false;
        case LineStatus::PeerGone: EndReason = "the peer left"; return false;
        case LineStatus::Stopped: EndReason = StopReason(); return false;
        case LineStatus::Idle:
          StartLine();
          Say(TextIdle, "", Config.IdleSeconds);
          EndReason = "idle";
          return false;
        case LineStatus::SessionOver:
          StartLine();
          Say(TextSessionOver, "", Config.SessionSeconds);
          EndReason = "session time";
          return false;
      }
      if (right) {
        Log("%s from %s: password accepted", Callsign, peer);
        return true;
      }
      Log("%s from %s: wrong password (%d of %d)", Callsign, peer, tries, PasswordTries);
      // Each failure makes the next try wait longer.
      if (!Flush()) return false;
      LinkWait wait = Link.Wait(Relay, sizeof Relay, 0, PasswordPauseMs * tries);
      if (wait.Event == LinkEvent::PeerGone) {
        EndReason = "the peer left";
        return false;
      }
      if (wait.Event == LinkEvent::Stopped) {
        EndReason = StopReason();
        return false;
      }
    }
    Log("%s from %s: no password proven: served as an ordinary user", Callsign, peer);
    Sysop = false;
    return true;
  }

  // What the peer typed as a password is wiped from every buffer of the
  // node's that held it.
  void Forget() {
    volatile char* line = Line;
    for (size_t i = 0; i < sizeof Line; ++i) line[i] = '\0';
    LineLength = 0;
    // What is not yet read goes to the front; the rest is wiped.
    InputEnd -= InputStart;
    memmove(Input, Input + InputStart, InputEnd);
    InputStart = 0;
    volatile char* input = Input;
    for (size_t i = InputEnd; i < sizeof Input; ++i) input[i] = '\0';
  }

  // The log shows the start of what was given, a byte that does not print
  // as \xHH.
  bool RefuseCallsign(std::string_view given, bool cut) {
    char shown[ShownCallsign * 4 + 1];
    size_t n = 0;
    for (size_t i = 0; i < given.size() && i < ShownCallsign; ++i) {
      unsigned char c = static_cast<unsigned char>(given[i]);
      if (c < 32 || c > 126) n += static_cast<size_t>(snprintf(shown + n, sizeof shown - n, "\\x%02X", c));
      else shown[n++] = static_cast<char>(c);
    }
    shown[n] = '\0';
    Log("invalid callsign \"%s\"%s", shown, cut || given.size() > ShownCallsign ? "..." : "");
    Say(TextInvalidCallsign);
    return false;
  }

  // ---- lines from the peer ----

  // A line ends at CR, LF or CR LF; BS and DEL take back the last
  // character. The bytes of an over-long line are dropped up to its end,
  // which is then reported as TooLong (its first characters stay in Line).
  // At the end of the input a last line without its end is a line too.
  LineStatus ReadLine() {
    int64_t idleDeadline = Link.NowMs() + static_cast<int64_t>(Config.IdleSeconds) * 1000;
    for (;;) {
      while (InputStart < InputEnd) {
        char typed[TerminalInput::MaxTyped];
        char reply[TerminalInput::MaxReply];
        size_t replySize = 0;
        size_t count = Typing.Take(static_cast<unsigned char>(Input[InputStart++]), typed, reply, replySize);
        if (replySize > 0) SendRaw(reply, replySize);
        // A line end can only be the last of them.
        for (size_t i = 0; i < count; ++i) {
          LineStatus status;
          if (Type(typed[i], status)) return status;
        }
      }
      InputStart = InputEnd = 0;
      if (PeerInputEnded) {
        char typed[TerminalInput::MaxTyped];
        size_t count = Typing.Finish(typed);
        for (size_t i = 0; i < count; ++i) {
          LineStatus status;
          Type(typed[i], status);
        }
        if (Discarding) {
          Discarding = false;
          return LineStatus::TooLong;
        }
        return LineLength > 0 ? LineStatus::Complete : LineStatus::InputEnded;
      }
      if (!Flush()) return Stopping() ? LineStatus::Stopped : LineStatus::PeerGone;
      int64_t now = Link.NowMs();
      if (now >= SessionDeadline) return LineStatus::SessionOver;
      if (now >= idleDeadline) return LineStatus::Idle;
      int64_t until = idleDeadline < SessionDeadline ? idleDeadline : SessionDeadline;
      LinkWait wait = Link.Wait(Input, sizeof Input, sizeof Input, until - now);
      if (wait.Event == LinkEvent::PeerGone) return LineStatus::PeerGone;
      if (wait.Event == LinkEvent::Stopped) return LineStatus::Stopped;
      if (wait.Event == LinkEvent::InputEnded) PeerInputEnded = true;
      if (wait.Event == LinkEvent::PeerInput) {
        InputEnd = wait.Size;
        idleDeadline = Link.NowMs() + static_cast<int64_t>(Config.IdleSeconds) * 1000;
      }
    }
  }

  // One character typed; true with the status when it ends the line.
  bool Type(char c, LineStatus& status) {
    if (AfterCarriageReturn) {
      AfterCarriageReturn = false;
      if (c == '\n') return false;
    }
    if (c == '\r' || c == '\n') {
      AfterCarriageReturn = c == '\r';
      status = Discarding ? LineStatus::TooLong : LineStatus::Complete;
      Discarding = false;
      return true;
    }
    if (Discarding) return false;
    if (c == '\b' || c == '\x7f') {
      if (LineLength > 0) --LineLength;
      return false;
    }
    if (LineLength == Config.LineLength) {
      Discarding = true;
      return false;
    }
    Line[LineLength++] = c;
    return false;
  }

  // ---- commands ----

  Next Command() {
    // The words of the line, each ended with a NUL in Words.
    size_t wordCount = 0;
    const char* words[MaxArguments];
    memcpy(Words, Line, LineLength);
    Words[LineLength] = '\0';
    for (size_t i = 0; i < LineLength;) {
      while (i < LineLength && IsSeparator(Words[i])) Words[i++] = '\0';
      if (i == LineLength) break;
      words[wordCount++] = Words + i;
      while (i < LineLength && !IsSeparator(Words[i])) ++i;
    }
    LineLength = 0;
    if (wordCount == 0) return Next::Prompt;  // an empty line: the prompt again

    if (Link.NowMs() >= SessionDeadline) return SessionOverNext();
    if (++CommandsUsed > Config.SessionCommands) {
      Say(TextCommandLimit, "", Config.SessionCommands);
      EndReason = "command limit";
      return Next::End;
    }

    std::string_view command(words[0]);
    for (const char* bye : {"B", "BYE", "Q", "QUIT"}) {
      if (platform::EqualIgnoringCase(command, bye)) {
        Say(TextBye);
        EndReason = "BYE";
        return Next::End;
      }
    }
    for (const char* help : {"H", "HELP", "?"})
      if (platform::EqualIgnoringCase(command, help)) return Help() ? Next::Prompt : Next::End;
    for (int p = 0; p < ProgramCount; ++p) {
      if (!platform::EqualIgnoringCase(command, kPrograms[p].Command)) continue;
      if (Offered(p)) return RunProgram(static_cast<Program>(p), words + 1, wordCount - 1);
      // The same answer as for a command that does not exist: what is not
      // offered to this caller is not shown to be there.
      Log("%s %s not offered", Callsign, kPrograms[p].Command);
      break;
    }
    return Say(TextUnknown) ? Next::Prompt : Next::End;
  }

  bool Offered(int program) const {
    return Config.Offered[program] && (!kPrograms[program].SysopOnly || Sysop) && !CannotRun[program];
  }

  void ProgramPath(int program, char (&path)[MaxPath + 16]) const {
    snprintf(path, sizeof path, "%s/%s", Config.ProgramDirectory, kPrograms[program].File);
  }

  // A program that the node's user may not execute is not offered at all
  // (KALENDO kept to the host's group, say): not greeted with, not in HELP.
  void LeaveOutWhatCannotRun() {
    for (int p = 0; p < ProgramCount; ++p) {
      if (!Offered(p)) continue;
      char path[MaxPath + 16];
      ProgramPath(p, path);
      int error = Link.CanExecute(path);
      if (error == 0) continue;
      CannotRun[p] = true;
      Log("%s %s not offered: %s: %s", Callsign, kPrograms[p].Command, path, Link.ErrorText(error));
    }
  }

  bool Help() {
    if (!Say(TextHelpHead)) return false;
    for (int p = 0; p < ProgramCount; ++p)
      if (Offered(p) && !Say(static_cast<Text>(TextHelpNoval + p))) return false;
    return Say(TextHelpHelp) && Say(TextHelpBye);
  }

  Next RunProgram(Program program, const char* const* words, size_t wordCount) {
    const char* name = kPrograms[program].Command;
    char path[MaxPath + 16];
    ProgramPath(program, path);
    // As the host starts it: the caller, three values of the host's, then
    // the user's words.
    const char* arguments[MaxArguments];
    size_t count = 0;
    arguments[count++] = path;
    arguments[count++] = Callsign;
    for (const char* value : Config.HostValues) arguments[count++] = value;
    for (size_t i = 0; i < wordCount; ++i) arguments[count++] = words[i];
    arguments[count] = nullptr;
    const char* environment[MaxEnvironment + 1];
    for (int i = 0; i < Config.EnvironmentCount; ++i) environment[i] = Config.Environment[i];
    environment[Config.EnvironmentCount] = nullptr;

    int64_t started = Link.NowMs();
    // A program that someone else could have put there or changed is not
    // started.
    int error = Link.CheckTrusted(path);
    if (error == EACCES) {
      Log("%s %s not started: %s or its folder is writable by group or others, or has another owner", Callsign, name,
          path);
      return Say(TextNotAvailable, name) ? Next::Prompt : Next::End;
    }
    if (error == 0) error = Link.Start({path, arguments, environment, Config.HostDirectory});
    if (error != 0) {
      Log("%s %s not started: %s", Callsign, name, Link.ErrorText(error));
      return Say(TextNotAvailable, name) ? Next::Prompt : Next::End;
    }

    int64_t runDeadline = started + static_cast<int64_t>(Config.RunSeconds) * 1000;
    int64_t deadline = runDeadline < SessionDeadline ? runDeadline : SessionDeadline;
    char last = '\n';
    for (;;) {
      // What the user types meanwhile is kept for after the answer.
      if (InputStart > 0) {
        memmove(Input, Input + InputStart, InputEnd - InputStart);
        InputEnd -= InputStart;
        InputStart = 0;
      }
      // The answer is gathered while the program has more at once, and
      // sent when it has none.
      int64_t timeout = OutputSize > 0 ? 0 : deadline - Link.NowMs();
      LinkWait wait = Link.Wait(Relay, sizeof Relay, sizeof Input - InputEnd, timeout);
      if (wait.Event == LinkEvent::PeerInput) {
        memcpy(Input + InputEnd, Relay, wait.Size);
        InputEnd += wait.Size;
        continue;
      }
      if (wait.Event == LinkEvent::InputEnded) {
        PeerInputEnded = true;
        continue;
      }
      Delivery delivery = Delivery::Sent;
      if (wait.Event == LinkEvent::ProgramOutput) {
        if (OutputSize + MaxEncodedPerByte * wait.Size > sizeof OutputBuffer) delivery = Deliver(deadline);
        if (delivery == Delivery::Sent) {
          Emit(Relay, wait.Size);
          last = Relay[wait.Size - 1];
          continue;
        }
      } else if ((wait.Event == LinkEvent::TimedOut || wait.Event == LinkEvent::ProgramEnded) && OutputSize > 0) {
        delivery = Deliver(deadline);
        if (delivery == Delivery::Sent && wait.Event == LinkEvent::TimedOut) continue;
      }
      switch (delivery) {
        case Delivery::Sent: break;
        case Delivery::PeerGone: return Killed(name, started, "killed, the peer left", "the peer left");
        case Delivery::NotReading:
          return Killed(name, started, "killed, the peer did not read", "the peer did not read");
        case Delivery::Stopped: return Killed(name, started, "killed, the node was stopped", StopReason());
        case Delivery::PastDeadline: wait.Event = LinkEvent::TimedOut; break;
      }
      if (wait.Event == LinkEvent::PeerGone) return Killed(name, started, "killed, the peer left", "the peer left");
      if (wait.Event == LinkEvent::Stopped) return Killed(name, started, "killed, the node was stopped", StopReason());
      if (wait.Event == LinkEvent::ProgramEnded) {
        LogEnd(name, Link.EndProgram(), started, nullptr);
        return Next::Prompt;
      }
      if (Link.NowMs() < deadline) continue;
      // Past a limit: the answer so far is cut, the limit's line starts a
      // line of its own.
      bool sessionOver = Link.NowMs() >= SessionDeadline;
      LogEnd(name, Link.EndProgram(), started,
             sessionOver ? "killed at the session limit" : "killed at the run-time limit");
      if (last != '\n' && !Emit("\r\n", 2)) return Next::End;
      if (sessionOver) return SessionOverNext();
      return Say(TextRunLimit, name, Config.RunSeconds) ? Next::Prompt : Next::End;
    }
  }

  Next Killed(const char* name, int64_t started, const char* how, const char* reason) {
    LogEnd(name, Link.EndProgram(), started, how);
    EndReason = reason;
    return Next::End;
  }

  // Sends what is gathered of an answer within its deadline; what could not
  // be sent by then is dropped.
  Delivery Deliver(int64_t deadline) {
    if (Broken) return Delivery::PeerGone;
    SendResult sent = Link.Send(OutputBuffer, OutputSize, SendTimeout(deadline));
    OutputSize = 0;
    switch (sent) {
      case SendResult::Sent: return Delivery::Sent;
      case SendResult::PeerGone: Broken = true; return Delivery::PeerGone;
      case SendResult::Stopped: Broken = true; return Delivery::Stopped;
      case SendResult::TimedOut: break;
    }
    if (Link.NowMs() >= deadline) return Delivery::PastDeadline;
    Broken = true;
    return Delivery::NotReading;
  }

  // ---- output ----

  // The text with its fields filled in, for the peer; false when the peer
  // cannot be reached (the session is over then).
  bool Say(Text text, std::string_view word = "", unsigned number = 0) {
    char out[1024];
    size_t n = 0;
    auto put = [&](std::string_view piece) {
      for (char c : piece)
        if (n < sizeof out) out[n++] = c;
    };
    for (const char* p = kTexts[text]; *p != '\0'; ++p) {
      if (*p != '%' || p[1] == '\0') {
        put(std::string_view(p, 1));
        continue;
      }
      switch (*++p) {
        case 'N': put(Config.Name); break;
        case 'C': put(Callsign); break;
        case 'W': put(word); break;
        case 'M': {
          char digits[16];
          snprintf(digits, sizeof digits, "%u", number);
          put(digits);
          break;
        }
        case 'L':
          for (int q = 0; q < ProgramCount; ++q) {
            if (!Offered(q)) continue;
            put(kPrograms[q].Command);
            put(", ");
          }
          break;
        default: put(std::string_view(p - 1, 2)); break;
      }
    }
    return Emit(out, n);
  }

  // Everything for the peer is gathered here, encoded for its terminal, and
  // sent before the node waits; false once the peer cannot be reached.
  bool Emit(const char* data, size_t size) {
    if (Broken) return false;
    if (OutputSize + MaxEncodedPerByte * size > sizeof OutputBuffer && !Flush()) return false;
    OutputSize += Output.Encode(data, size, OutputBuffer + OutputSize);
    if (size > 0) LastSent = data[size - 1];
    return true;
  }

  // The node's answer to a telnet command, as it is.
  void SendRaw(const char* data, size_t size) {
    if (Broken || (OutputSize + size > sizeof OutputBuffer && !Flush())) return;
    memcpy(OutputBuffer + OutputSize, data, size);
    OutputSize += size;
  }

  // A peer that takes nothing for the idle time is as good as gone: no
  // send waits longer than that. The node's own lines may outlast the
  // session time by it (the last one says that the time is over); the
  // program's answer does not outlast its deadline.
  int64_t SendTimeout(int64_t deadline) {
    int64_t idle = static_cast<int64_t>(Config.IdleSeconds) * 1000;
    int64_t left = deadline - Link.NowMs();
    return left < idle ? left : idle;
  }

  bool Flush() {
    if (Broken) return false;
    if (OutputSize == 0) return true;
    SendResult sent = Link.Send(OutputBuffer, OutputSize, static_cast<int64_t>(Config.IdleSeconds) * 1000);
    OutputSize = 0;
    if (sent == SendResult::Sent) return true;
    Broken = true;
    if (EndReason == nullptr)
      EndReason = sent == SendResult::PeerGone  ? "the peer left"
                  : sent == SendResult::Stopped ? StopReason()
                                                : "the peer did not read";
    return false;
  }

  bool Stopping() const { return Link.StopSignal() != 0; }

  const char* StopReason() {
    snprintf(StopText, sizeof StopText, "stopped by signal %d", Link.StopSignal());
    return StopText;
  }

  // ---- ends ----

  // The node's last words stand on a line of their own, after a prompt
  // without its line end too.
  void StartLine() {
    if (LastSent != '\n') Emit("\r\n", 2);
  }

  void SayShuttingDown() {
    StartLine();
    Say(TextShuttingDown);
  }

  int SessionOver() {
    Say(TextSessionOver, "", Config.SessionSeconds);
    return Ended("session time");
  }

  Next SessionOverNext() {
    Say(TextSessionOver, "", Config.SessionSeconds);
    if (EndReason == nullptr) EndReason = "session time";
    return Next::End;
  }

  // The last of the output goes first: a send that fails names the end.
  // A node that is stopped says so, on a line of its own.
  int Ended(const char* reason = nullptr) {
    if (Stopping()) SayShuttingDown();
    Flush();
    if (EndReason == nullptr) EndReason = reason != nullptr ? reason : "the peer left";
    Log("%s disconnected: %s", Callsign, EndReason);
    return ExitDone;
  }

  // ---- log ----

  __attribute__((format(printf, 2, 3))) void Log(const char* format, ...) {
    char line[600];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    Link.Log(std::string_view(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1));
  }

  // One line per program run: caller, command, how it ended, how long it
  // took, and the start of what it wrote to standard error.
  void LogEnd(const char* name, ProgramExit exit, int64_t started, const char* killed) {
    char how[64];
    if (killed != nullptr) snprintf(how, sizeof how, "%s", killed);
    else if (exit.Signal != 0) snprintf(how, sizeof how, "signal %d", exit.Signal);
    else snprintf(how, sizeof how, "exit %d", exit.ExitCode);
    char errors[200];
    size_t n = 0;
    for (char c : Link.ProgramErrors()) {
      if (n == sizeof errors - 1) break;
      unsigned char u = static_cast<unsigned char>(c);
      errors[n++] = u < 32 || u > 126 ? ' ' : c;
    }
    while (n > 0 && errors[n - 1] == ' ') --n;
    errors[n] = '\0';
    Log("%s %s %s, %lld ms%s%s", Callsign, name, how, static_cast<long long>(Link.NowMs() - started),
        n > 0 ? "; stderr: " : "", errors);
  }

  NodeLink& Link;
  const NodeConfig& Config;
  const Passwords& PasswordFile;
  char Callsign[MaxCallsign] = "";
  bool Sysop = false;
  bool CannotRun[ProgramCount] = {};
  int64_t SessionDeadline;
  unsigned CommandsUsed = 0;
  const char* EndReason = nullptr;  // set once the session is to end
  bool Broken = false;              // a send failed: nothing more is sent
  char StopText[32];

  TerminalOutput Output;
  char OutputBuffer[16384];  // gathered for the peer, encoded
  size_t OutputSize = 0;
  char LastSent = '\n';  // the last byte for the peer, before encoding

  TerminalInput Typing;
  char Input[4096];  // read from the peer, not yet taken into a line
  size_t InputStart = 0;
  size_t InputEnd = 0;
  bool PeerInputEnded = false;
  bool AfterCarriageReturn = false;
  bool Discarding = false;
  char Line[MaxLineLength + 1];
  size_t LineLength = 0;
  char Words[MaxLineLength + 1];
  char Relay[4096];
};

}  // namespace

int RunSession(NodeLink& link, const NodeConfig& config, std::string_view callsign, const Passwords& passwords) {
  Session session(link, config, passwords);
  return session.Run(callsign);
}

}  // namespace node
