// SPDX-License-Identifier: MIT
#include "teldanode/node_config.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/fixed_text.h"

namespace node {

// Turns the text of a configuration file into a NodeConfig and answers questions about callsigns
// and passwords. ParseConfig cuts the text into lines and feeds them to one Parser, which splits
// key from value, looks the key up and sends the value to a range check, a two-way choice or a
// case of its own. Once the lines are through, Finish checks what only the whole file can show.
// The first fault ends the parse, and config keeps what earlier lines set. IsSysop and
// FindPasswordHash compare callsigns in the form that NormalizeCallsign gives, so callers must
// normalize first.
const ProgramInfo kPrograms[ProgramCount] = {
    {"NOVAL", "noval", false},    {"TEMAX", "temax", false},    {"DERARADE", "derarade", false},
    {"KALENDO", "kalendo", true}, {"STATRUN", "statrun", true},
};

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Plain ASCII ranges, independent of the locale: a byte above 127 is neither letter nor digit, so
// it ends a key and makes a callsign invalid.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The next word of a value (separated by blanks), or an empty one at its end.
std::string_view NextWord(std::string_view& rest) { return platform::NextWord(rest, " \t"); }

// The values also index Parser::Seen. The 26 drive letters take the values from KeyDrive on (A is
// KeyDrive, Z is KeyDrive + 25), and Value takes anything from KeyDrive up for a drive, so new
// keys belong before it.
enum Key {
  KeyName,
  KeyHostDir,
  KeyProgramDir,
  KeyNoval,
  KeyTz,
  KeyCommands,
  KeySysops,
  KeyHostValues,
  KeyIdleTime,
  KeyLineLength,
  KeyRunTime,
  KeySessionTime,
  KeySessionCommands,
  KeyLog,
  KeyTelnet,
  KeyCharset,
  KeyNewline,
  KeyPasswords,
  KeyLogin,
  KeyCallsignPrompt,
  KeyDrive,
  KeyCount = KeyDrive + 26,
};

struct KeyName_ {
  const char* Text;
  Key Which;
};
const KeyName_ kKeys[] = {
    {"name", KeyName},
    {"host_dir", KeyHostDir},
    {"program_dir", KeyProgramDir},
    {"NOVAL", KeyNoval},
    {"TZ", KeyTz},
    {"commands", KeyCommands},
    {"sysops", KeySysops},
    {"host_values", KeyHostValues},
    {"idle_time", KeyIdleTime},
    {"line_length", KeyLineLength},
    {"run_time", KeyRunTime},
    {"session_time", KeySessionTime},
    {"session_commands", KeySessionCommands},
    {"log", KeyLog},
    {"telnet", KeyTelnet},
    {"charset", KeyCharset},
    {"newline", KeyNewline},
    {"passwords", KeyPasswords},
    {"login", KeyLogin},
    {"callsign_prompt", KeyCallsignPrompt},
};

// A key of two values: the first is the default.
struct Choice {
  Key Which;
  // A pointer to member, so that one loop in Value can set whichever flag the row names: Off
  // stores false, On stores true.
  bool TerminalMode::*Field;
  const char* Off;
  const char* On;
};
const Choice kChoices[] = {
    {KeyTelnet, &TerminalMode::Telnet, "no", "yes"},
    {KeyCharset, &TerminalMode::Utf8, "cp437", "utf-8"},
    {KeyNewline, &TerminalMode::CarriageReturnOnly, "crlf", "cr"},
};

// Low and High are both allowed values.
struct Limit {
  Key Which;
  unsigned NodeConfig::*Field;
  unsigned Low, High;
};
const Limit kLimits[] = {
    {KeyIdleTime, &NodeConfig::IdleSeconds, 1, 86400},
    {KeyLineLength, &NodeConfig::LineLength, 16, MaxLineLength},
    {KeyRunTime, &NodeConfig::RunSeconds, 1, 86400},
    {KeySessionTime, &NodeConfig::SessionSeconds, 1, 604800},
    {KeySessionCommands, &NodeConfig::SessionCommands, 1, 100000},
};

class Parser {
 public:
  Parser(NodeConfig& config, ConfigError& error) : Config(config), Error(error) {}

  bool Line(unsigned number, std::string_view line) {
    Error.Line = number;
    // Looked for before comments are skipped, so a NUL is refused even there. The values end up as
    // C strings, which a NUL would cut short.
    for (char c : line)
      if (c == '\0') return Fault("a NUL byte");
    while (!line.empty() && (IsBlank(line.back()) || line.back() == '\r')) line.remove_suffix(1);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    // Only a # at the start of the line makes a comment; after a value it is part of the value.
    if (line.empty() || line.front() == '#') return true;
    for (char c : line)
      if (static_cast<unsigned char>(c) < 32 && c != '\t') return Fault("a control character");

    size_t end = 0;
    while (end < line.size() && (IsLetter(line[end]) || IsDigit(line[end]) || line[end] == '_')) ++end;
    std::string_view key = line.substr(0, end);
    std::string_view value = line.substr(end);
    // Remembered before the blanks go, because without "=" a blank is what parts key from value:
    // "name TELDA" passes, "name:TELDA" is refused. A key alone also passes here and gets the
    // clearer "no value" fault below.
    bool blank = !value.empty() && IsBlank(value.front());
    while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
    if (!value.empty() && value.front() == '=') {
      value.remove_prefix(1);
      while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
    } else if (key.empty() || (!blank && !value.empty())) {
      return Fault("not a \"key = value\" line");
    }
    if (key.empty()) return Fault("no key before \"=\"");

    int which = -1;
    for (const KeyName_& k : kKeys)
      if (platform::EqualIgnoringCase(key, k.Text)) which = k.Which;
    // Drive keys are not in kKeys: nine characters of prefix and one letter. "dosdrive_c" gives
    // KeyDrive + 2.
    if (which < 0 && key.size() == 10 && platform::EqualIgnoringCase(key.substr(0, 9), "DOSDRIVE_") && IsLetter(key[9]))
      which = KeyDrive + (platform::UpperAscii(key[9]) - 'A');
    if (which < 0) return Fault("unknown key \"%.*s\"", Shown(key), key.data());
    if (value.empty()) return Fault("no value for \"%.*s\"", Shown(key), key.data());
    // This also bounds Config.Environment: 26 drives, NOVAL and TZ, each at most once, fill
    // exactly its 28 entries.
    if (Seen[which]) return Fault("\"%.*s\" is given twice", Shown(key), key.data());
    Seen[which] = true;
    return Value(static_cast<Key>(which), key, value);
  }

  // Runs after the last line, since a missing key belongs to no line. An empty file gets here too
  // and fails for want of host_dir.
  bool Finish() {
    Error.Line = 0;
    if (Config.HostDirectory[0] == '\0') return Fault("host_dir is not set");
    return true;
  }

 private:
  // The precision for "%.*s", which must be an int; the views are not NUL-terminated, so the
  // length has to be passed. At most 40 characters of the user's text are shown.
  static int Shown(std::string_view text) { return text.size() > 40 ? 40 : static_cast<int>(text.size()); }

  // Returns false so that callers can write "return Fault(...)". The hidden this counts as
  // argument 1, hence format 2 and values from 3. Longer messages are cut to fit Error.Fault.
  __attribute__((format(printf, 2, 3))) bool Fault(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(Error.Fault, sizeof Error.Fault, format, args);
    va_end(args);
    return false;
  }

  bool Copy(char* field, size_t size, std::string_view value) {
    // size counts the NUL, so a field of 32 takes 31 characters. A value that is too long leaves
    // the field as it was.
    if (value.size() >= size) return Fault("value longer than %u characters", static_cast<unsigned>(size - 1));
    memcpy(field, value.data(), value.size());
    field[value.size()] = '\0';
    return true;
  }

  bool Directory(char* field, std::string_view key, std::string_view value) {
    // value has at least one character here, because Line refuses a key without a value. Only the
    // leading slash is checked, not whether the path exists.
    if (value.front() != '/') return Fault("%.*s is not an absolute path", Shown(key), key.data());
    return Copy(field, MaxPath, value);
  }

  // Builds "NAME=value" in place in the next free entry. The entry counts only once the value has
  // fitted, and the room left depends on the name: for "TZ", 1040 - 2 - 1 = 1037 bytes with the
  // NUL.
  bool Environment(const char* name, std::string_view value) {
    char* entry = Config.Environment[Config.EnvironmentCount];
    size_t length = strlen(name);
    memcpy(entry, name, length);
    entry[length] = '=';
    if (!Copy(entry + length + 1, MaxEnvironmentText - length - 1, value)) return false;
    ++Config.EnvironmentCount;
    return true;
  }

  bool Number(const Limit& limit, std::string_view key, std::string_view value) {
    unsigned long number = 0;
    for (char c : value) {
      if (!IsDigit(c)) return Fault("%.*s is not a whole number", Shown(key), key.data());
      number = number * 10 + static_cast<unsigned>(c - '0');
      // Stopping at the first excess keeps number from overflowing however many digits follow: for
      // idle_time, 99999999999 stops at 99999, above 86400. The rest is not read, so "99999x" is
      // reported as out of range.
      if (number > limit.High) break;
    }
    if (number < limit.Low || number > limit.High)
      return Fault("%.*s must be from %u to %u", Shown(key), key.data(), limit.Low, limit.High);
    Config.*limit.Field = static_cast<unsigned>(number);
    return true;
  }

  bool Value(Key which, std::string_view key, std::string_view value) {
    for (const Limit& limit : kLimits)
      if (limit.Which == which) return Number(limit, key, value);
    for (const Choice& choice : kChoices) {
      if (choice.Which != which) continue;
      if (platform::EqualIgnoringCase(value, choice.Off)) Config.Terminal.*choice.Field = false;
      else if (platform::EqualIgnoringCase(value, choice.On)) Config.Terminal.*choice.Field = true;
      else return Fault("%.*s must be %s or %s", Shown(key), key.data(), choice.Off, choice.On);
      return true;
    }
    if (which >= KeyDrive) {
      if (value.front() != '/') return Fault("%.*s is not an absolute path", Shown(key), key.data());
      char name[] = "DOSDRIVE_X";
      // Overwrites the X, so the variable's name has a capital letter however the key was typed.
      name[9] = static_cast<char>('A' + (which - KeyDrive));
      return Environment(name, value);
    }
    switch (which) {
      case KeyName:
        // Line has refused control characters except tab, so only the upper end is left. Without
        // the cast, bytes above 127 would be negative where char is signed, and would pass.
        for (char c : value)
          if (static_cast<unsigned char>(c) > 126) return Fault("name is not plain ASCII");
        return Copy(Config.Name, sizeof Config.Name, value);
      case KeyHostDir: return Directory(Config.HostDirectory, key, value);
      case KeyProgramDir: return Directory(Config.ProgramDirectory, key, value);
      case KeyNoval: return Environment("NOVAL", value);
      case KeyTz: return Environment("TZ", value);
      case KeyCommands: {
        // The list replaces the default, which offers every program.
        for (bool& offered : Config.Offered) offered = false;
        for (std::string_view word = NextWord(value); !word.empty(); word = NextWord(value)) {
          int found = -1;
          for (int p = 0; p < ProgramCount; ++p)
            if (platform::EqualIgnoringCase(word, kPrograms[p].Command)) found = p;
          if (found < 0) return Fault("\"%.*s\" is not one of the programs", Shown(word), word.data());
          Config.Offered[found] = true;
        }
        return true;
      }
      case KeySysops:
        for (std::string_view word = NextWord(value); !word.empty(); word = NextWord(value)) {
          // Must come before NormalizeCallsign, which writes straight into the entry at
          // SysopCount.
          if (Config.SysopCount == MaxSysops) return Fault("more than %d sysops", MaxSysops);
          if (!NormalizeCallsign(word, Config.Sysops[Config.SysopCount]))
            return Fault("\"%.*s\" is not a valid callsign", Shown(word), word.data());
          ++Config.SysopCount;
        }
        return true;
      case KeyHostValues:
        for (int i = 0; i < 3; ++i) {
          std::string_view word = NextWord(value);
          if (word.empty()) return Fault("host_values needs three words");
          if (!Copy(Config.HostValues[i], sizeof Config.HostValues[i], word)) return false;
        }
        // A fourth word is refused just as a missing third is.
        if (!NextWord(value).empty()) return Fault("host_values needs three words");
        return true;
      case KeyLog:
        if (platform::EqualIgnoringCase(value, "syslog")) Config.LogToStandardError = false;
        else if (platform::EqualIgnoringCase(value, "stderr")) Config.LogToStandardError = true;
        else return Fault("log must be syslog or stderr");
        return true;
      case KeyPasswords: return Directory(Config.PasswordsFile, key, value);
      case KeyLogin:
        if (platform::EqualIgnoringCase(value, "none")) Config.LoginMode = Login::None;
        else if (platform::EqualIgnoringCase(value, "sysops")) Config.LoginMode = Login::Sysops;
        else if (platform::EqualIgnoringCase(value, "all")) Config.LoginMode = Login::All;
        else return Fault("login must be none, sysops or all");
        return true;
      case KeyCallsignPrompt:
        if (platform::EqualIgnoringCase(value, "no")) Config.CallsignPrompt = 0;
        else if (platform::EqualIgnoringCase(value, "yes")) Config.CallsignPrompt = 1;
        else return Fault("%.*s must be no or yes", Shown(key), key.data());
        return true;
      // A key added to kKeys but handled nowhere above ends here as a fault instead of being
      // silently accepted.
      default: return Fault("unknown key");
    }
  }

  NodeConfig& Config;
  ConfigError& Error;
  bool Seen[KeyCount] = {};
};

}  // namespace

// Expects a fresh config: sysops and environment entries are appended at the counts it already
// holds. Lines are numbered from 1, skipped ones included, and a final newline starts no further
// line. The error means something only when the result is false.
bool ParseConfig(std::string_view text, NodeConfig& config, ConfigError& error) {
  Parser parser(config, error);
  unsigned number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.size() > 2048) {
      error.Line = number;
      snprintf(error.Fault, sizeof error.Fault, "line longer than 2048 characters");
      return false;
    }
    if (!parser.Line(number, line)) return false;
  }
  return parser.Finish();
}

// Writes out only after every check has passed. The longest form is 6 + 1 + 2 characters, which
// with the NUL fills MaxCallsign exactly.
bool NormalizeCallsign(std::string_view text, char (&out)[MaxCallsign]) {
  size_t dash = text.find('-');
  std::string_view base = text.substr(0, dash);
  if (base.empty() || base.size() > 6) return false;
  bool letter = false, digit = false;
  for (char c : base) {
    letter |= IsLetter(c);
    digit |= IsDigit(c);
    if (!IsLetter(c) && !IsDigit(c)) return false;
  }
  if (!letter || !digit) return false;
  if (dash != std::string_view::npos) {
    std::string_view ssid = text.substr(dash + 1);
    if (ssid.empty() || ssid.size() > 2 || !IsDigit(ssid[0]) || (ssid.size() == 2 && !IsDigit(ssid[1]))) return false;
    // "-15" gives 1 * 10 + 5 and passes, "-16" is too high, and "-05" has a leading zero. A lone
    // "-0" is valid.
    if (ssid.size() == 2 && (ssid[0] == '0' || (ssid[0] - '0') * 10 + (ssid[1] - '0') > 15)) return false;
  }
  for (size_t i = 0; i < text.size(); ++i) out[i] = platform::UpperAscii(text[i]);
  out[text.size()] = '\0';
  return true;
}

namespace {

// A normalized callsign without its SSID, and the SSID ("0" when none).
std::string_view Base(std::string_view call) { return call.substr(0, call.find('-')); }
std::string_view Ssid(std::string_view call) {
  size_t dash = call.find('-');
  return dash == std::string_view::npos ? "0" : call.substr(dash + 1);
}

}  // namespace

bool IsSysop(const NodeConfig& config, const char* callsign) {
  std::string_view call(callsign);
  for (int i = 0; i < config.SysopCount; ++i) {
    std::string_view sysop(config.Sysops[i]);
    // Goes on rather than giving up, since a later entry may have the same base with another SSID.
    if (Base(sysop) != Base(call)) continue;
    // "OK1ABC" matches OK1ABC-7, while "OK1ABC-7" does not match OK1ABC-8. "OK1ABC-0" matches
    // plain OK1ABC, whose SSID counts as "0".
    if (sysop.find('-') == std::string_view::npos || Ssid(sysop) == Ssid(call)) return true;
  }
  return false;
}

// Decided when asked, not while parsing, so the order of the telnet and callsign_prompt lines does
// not matter.
bool AsksForCallsign(const NodeConfig& config) {
  return config.CallsignPrompt < 0 ? config.Terminal.Telnet : config.CallsignPrompt != 0;
}

// One pass: an entry without SSID is kept as a fallback while the search goes on for the exact
// callsign. When the result is false, hash has not been written.
bool FindPasswordHash(std::string_view file, const char* callsign, char (&hash)[MaxPasswordHash]) {
  std::string_view call(callsign);
  bool found = false;
  while (!file.empty()) {
    size_t end = file.find('\n');
    std::string_view line = file.substr(0, end);
    file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);
    while (!line.empty() && (IsBlank(line.back()) || line.back() == '\r')) line.remove_suffix(1);
    // Split at the first colon, so the hash itself may contain colons.
    size_t colon = line.find(':');
    if (line.empty() || line.front() == '#' || colon == std::string_view::npos) continue;
    char entry[MaxCallsign];
    std::string_view given = line.substr(0, colon), value = line.substr(colon + 1);
    // A line with an invalid callsign, an empty hash or one too long for the buffer is passed
    // over, not reported.
    if (!NormalizeCallsign(given, entry) || value.empty() || value.size() >= MaxPasswordHash) continue;
    std::string_view normalized(entry);
    bool exact = normalized == call || (Base(normalized) == Base(call) && Ssid(normalized) == Ssid(call));
    bool every = normalized.find('-') == std::string_view::npos && Base(normalized) == Base(call);
    // The first fallback stays; only an exact entry replaces it. With "OK1ABC:h1" and then
    // "OK1ABC-7:h2", OK1ABC-7 first gets h1 and then h2, while OK1ABC-8 keeps h1.
    if (!exact && (found || !every)) continue;
    memcpy(hash, value.data(), value.size());
    hash[value.size()] = '\0';
    if (exact) return true;
    found = true;
  }
  return found;
}

}  // namespace node
