// SPDX-License-Identifier: MIT
#include "temax/topic_command.h"

#include "bbsutil/bbsutil.h"
#include "platform/dos_fs.h"
#include "temax/topic_file.h"

namespace topics {

namespace {

using bbsutil::ShortText;
using bbsutil::WriteAnswer;
using platform::Services;

const char* const TitleLines[] = {
    "Nastaveni globalnich rubrik pro prikaz LE v BBS TELDA",
    "-----------------------------------------------------",
    "Spravce globalnich rubrik v.1.4",
};

const char* const UsageLines[] = {
    "",
    "Priklady pouziti:",
    "",
    "TEMAX /OK O?INFO FORUM BAZAR",
    "  Nastavi globalni rubriku /OK, ktera je tvorena rubrikami O?INFO, FORUM, BAZAR",
    "TEMAX /OK +RSYS",
    "  Do globalni rubriky /OK prida rubriku RSYS",
    "TEMAX /OK -BAZAR",
    "  Z globalni rubriky /OK odebere rubriku BAZAR",
    "TEMAX /OK",
    "  Zrusi globalni rubriku /OK",
    "TEMAX ?",
    "  Zobrazi vsechny pouzite globalni rubriky spolu s datem a casem",
    "  jejich posledniho prohlizeni.",
    "",
    "V nazvu rubriky lze pouzit jeden ze dvou nahrazovacich znaku:",
    "  ?  nahradi jakykoli jeden znak (O?INFO = OKINFO i OMINFO)",
    "  *  nahradi zbytek nazvu (DX* = DX i DXNEWS atd.)",
    "",
    "Nazev globalni rubriky vzdy zacina lomitkem, za kterym nasleduje",
    "max. 8 pismen nebo cislic. Nazvy globalnich rubrik si muze kazdy volit",
    "libovolne bez ohledu na jiz existujici rubriky nebo globalni rubriky",
    "jinych uzivatelu. Slouzi totiz jenom tomu uzivateli, ktery si je definuje.",
    "Globalni rubriky lze vyuzivat pouze v prikazu LE (= List Extended).",
};

template <size_t N>
void WriteLines(platform::Console& out, const char* const (&lines)[N]) {
  for (const char* line : lines) WriteAnswer(out, line, true);
}

void WriteLine(platform::Console& out, std::string_view a, std::string_view b, std::string_view c) {
  ShortText line;
  line.Append(a);
  line.Append(b);
  line.Append(c);
  WriteAnswer(out, line.View(), true);
}

// The answer lines are on their way before the file changes, so that an
// answer that cannot be written ends the run with the old file in place;
// a save that fails is then reported after them.
void SaveAndReport(Services& services, const TopicStore& store, bool locked) {
  services.Out.Flush();
  // Without the lock another run could be between its load and its save:
  // saving then could lose its change, so nothing is saved.
  if (locked && SaveTopicSet(store, services.Files) == 0) return;
  WriteLine(services.Out, "Systemova chyba: soubor ", store.FileNameView(), " nelze zapsat !");
}

void ChangeTopic(Services& services, TopicStore& store, std::string_view requestedName, int32_t timeOffset,
                 const platform::LocalDateTime& now) {
  const platform::CommandLine& args = services.Args;
  GlobalTopic& topic = store.Slot(store.CurrentTopic);
  bool replaced = false;
  for (int i = platform::FirstUserWord + 1; i < args.Count(); ++i) {
    ShortText word = bbsutil::UpperText(args.Arg(i));
    std::string_view text = word.View();
    if (!text.empty() && text[0] == '+') {
      AddMember(store, text.substr(1));
    } else if (!text.empty() && text[0] == '-') {
      RemoveMember(store, text.substr(1));
    } else {
      if (!replaced) {
        ClearTopic(store, store.CurrentTopic);
        topic.Name.Set(requestedName);
        replaced = true;
      }
      AddMember(store, text);
    }
  }
  int32_t local = bbsutil::DateToUnix(now.Day, now.Month, now.Year, now.Hour, now.Minute, now.Second);
  topic.LastViewed = bbsutil::UnshiftTime(local, timeOffset);
  ShowTopicOrClearEmpty(store, services.Out, store.CurrentTopic, timeOffset);
}

}  // namespace

int Run(Services& services) { return RunWithLockWait(services, LockWaitSeconds * 1000); }

int RunWithLockWait(Services& services, int lockWaitMilliseconds) {
  platform::Console& out = services.Out;
  const platform::CommandLine& args = services.Args;
  if (args.Count() <= platform::FirstUserWord) {  // the user typed nothing
    WriteLines(out, TitleLines);
    WriteLines(out, UsageLines);
    return 0;
  }

  ShortText ownerCallsign = bbsutil::UpperText(args.Arg(1));
  std::string_view caller = ownerCallsign.View();
  caller = caller.substr(0, caller.find('-'));
  ownerCallsign.Length = static_cast<uint8_t>(caller.size());
  // The callsign becomes a file name: only letters and digits keep it a
  // plain name inside PG\LE. It is refused before any file, INIT.SRV
  // included, is touched.
  if (caller.empty() || !bbsutil::AllLettersOrDigits(caller)) {
    WriteAnswer(out, "CHYBA - neplatna znacka volajiciho !", true);
    return 0;
  }

  int32_t timeOffset = bbsutil::ReadTimeOffset(services);

  EnsureTopicDirectory(services.Files);

  ShortText word = bbsutil::UpperText(args.Arg(platform::FirstUserWord));
  std::string_view form = word.View();
  // Only a change or a delete takes the lock of the caller's file, from
  // before the load until after the save, so that two runs for the same
  // caller cannot both change the copy they loaded. Readers need none: a
  // save renames a whole file into place. What the change needs besides
  // the file (the local time and its zone) is had before the lock.
  bool saves = !form.empty() && form[0] == '/';
  platform::LocalDateTime now{};
  if (saves) now = services.Time.LocalNow();
  platform::DirectoryLock lock;
  bool locked = saves && lock.Acquire(services.Files, TopicDirectory, LockOffset(ownerCallsign.View()),
                                      lockWaitMilliseconds) == 0;

  TopicStore store;
  SetTopicFileName(store, ownerCallsign.View());
  // A change that did not get the lock changes no file, a wrong one neither.
  LoadTopicSet(store, services.Files, locked || !saves);
  if (!form.empty() && form[0] == '?') {
    std::string_view rest = form.substr(1);
    if (rest == "???") {
      ListTopicFiles(services.Files, out);
      return 0;
    }
    if (rest.size() >= 3 && rest.size() <= 6 && bbsutil::AllLettersOrDigits(rest)) {
      ownerCallsign = bbsutil::UpperText(rest);
      SetTopicFileName(store, ownerCallsign.View());
      LoadTopicSet(store, services.Files);
    }
    WriteLine(out, "Globalni rubriky ", ownerCallsign.View(), ":");
    ListTopics(store, out, ownerCallsign.View(), timeOffset);
    return 0;
  }

  std::string_view requestedName = form.substr(0, form.size() < NameSize ? form.size() : NameSize);
  if (requestedName.empty() || requestedName[0] != '/') {
    WriteAnswer(out, "CHYBA - nazev globalni rubriky nezacina lomitkem !", true);
    WriteLines(out, UsageLines);
    return 0;
  }

  SelectOrCreateTopic(store, requestedName);
  if (store.CurrentTopic == 0) {
    WriteLine(out, "Globalni rubrika ", requestedName, " neni definovana a nelze ji uz pridat !");
    return 0;
  }

  if (args.Count() == platform::FirstUserWord + 1) {  // the topic's name alone: delete
    ClearTopic(store, store.CurrentTopic);
    WriteLine(out, "Globalni rubrika ", requestedName, " zrusena.");
  } else {
    ChangeTopic(services, store, requestedName, timeOffset, now);
  }
  SaveAndReport(services, store, locked);
  return 0;
}

}  // namespace topics
