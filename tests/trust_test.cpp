// SPDX-License-Identifier: MIT
// Programs run as root over a host folder that others share: a folder or
// link planted by someone untrusted is refused, a sysop's own is used; the
// save's lock cannot be held by a reader; a device or FIFO is never even
// opened; a huge host text file costs no more than its bound. The owner
// cases make files of other users, which needs root: they skip without it.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/dos_fs.h"
#include "platform/program_trust.h"
#include "tests/support.h"

namespace {

using testsupport::HostDir;

// Three users besides root: the owner of the host folder, an attacker who
// may write it, and a user of its own that a program may run as.
constexpr uid_t kHostOwner = 2001;
constexpr uid_t kRunner = 2002;
constexpr uid_t kAttacker = 2003;

#define SKIP_UNLESS_ROOT() \
  if (!testsupport::RunningAsRoot()) GTEST_SKIP() << "making other users' files needs root"

void Own(const HostDir& host, const std::string& relative, uid_t owner) {
  ASSERT_EQ(lchown((host / relative).c_str(), owner, owner), 0) << relative;
}

void Mode(const HostDir& host, const std::string& relative, mode_t mode) {
  ASSERT_EQ(chmod((host / relative).c_str(), mode), 0) << relative;
}

void Link(const HostDir& host, const std::string& relative, const std::string& target, uid_t owner) {
  ASSERT_TRUE(host.MakeLink(relative, target)) << relative;
  Own(host, relative, owner);
}

// A host in TELDA, owned by kHostOwner (when run as root) and writable by
// everybody, as a careless set-up leaves it; the user database, PG\LE,
// and OUTSIDE with what links may lead to: a copy of the database, a
// folder for topic files, a program.
const char* const kProgram = "#!/bin/sh\necho ran\n";

void SharedHost(const HostDir& host) {
  Mode(host, "", 0755);
  host.Write("TELDA/INIT.SRV", testsupport::InitSrv(host / "TELDA/", "0"));
  testsupport::UserRecordFields user;
  user.Callsign = "OK1ABC";
  host.Write("TELDA/INF.SYS", testsupport::UserRecord(user));
  host.Write("OUTSIDE/INF.SYS", testsupport::UserRecord(user));
  host.MakeDir("TELDA/PG/LE");
  host.MakeDir("OUTSIDE/PG/LE");
  host.Write("TELDA/FLEX/STAT.EXE", kProgram);
  host.Write("OUTSIDE/STAT.EXE", kProgram);
  std::string config = host / "TELDA/files \\YAPP\\\r\n";
  for (int i = 2; i <= 10; ++i) config += "*\r\n";
  config += "7\r\nreserved\r\nTest BBS\r\n" + (host / "TELDA") + "\r\n";
  host.Write("TELDA/NOVAL24.CFG", config);
  host.Write("TELDA/NOVAL.TXT", "Aiuto\n");
  host.Write("TELDA/YAPPLBL.SYS", "");
  host.MakeDir("TELDA/files");
  // An ordinary user's host stays the user's own: the cases that need its
  // owner to be another user skip without root.
  if (testsupport::RunningAsRoot())
    for (const char* folder : {"TELDA", "TELDA/PG", "TELDA/PG/LE", "TELDA/FLEX"}) Own(host, folder, kHostOwner);
  Mode(host, "TELDA", 0777);
  Mode(host, "TELDA/PG", 0777);
  Mode(host, "TELDA/PG/LE", 0777);
  Mode(host, "TELDA/FLEX", 0755);
  Mode(host, "TELDA/FLEX/STAT.EXE", 0755);
  Mode(host, "OUTSIDE/STAT.EXE", 0755);
}

// Replaces an entry of the host with another.
void Clear(const HostDir& host, const std::string& relative) {
  std::string command = "rm -rf '" + (host / relative) + "'";
  ASSERT_EQ(system(command.c_str()), 0);
}

testsupport::RunResult RunAs(const HostDir& host, const std::string& program, std::vector<std::string> words,
                             uid_t as = 0) {
  testsupport::ProcessOptions options;
  options.Cwd = host / "TELDA";
  options.Args = {"OK1ABC", "1", "2", "3"};
  options.Args.insert(options.Args.end(), words.begin(), words.end());
  options.TimeLimitSeconds = 20;
  if (as != 0)
    options.Prefix = {"setpriv", "--reuid=" + std::to_string(as), "--regid=" + std::to_string(as), "--clear-groups"};
  return testsupport::RunProcess(testsupport::ProgramPath(program), options);
}

enum class Answer { Used, Refused };

struct OwnerCase {
  const char* name;
  const char* program;  // derarade reads INF.SYS, temax saves in PG\LE, statrun starts FLEX\STAT.EXE
  std::function<void(const HostDir&)> plant;
  Answer answer;
  uid_t as = 0;
};

const OwnerCase kOwnerCases[] = {
    // INF.SYS, a host file that may be a link.
    {"INF.SYS a link made by root", "derarade",
     [](const HostDir& h) { Clear(h, "TELDA/INF.SYS"), Link(h, "TELDA/INF.SYS", h / "OUTSIDE/INF.SYS", 0); },
     Answer::Used},
    {"INF.SYS a link made by the host folder's owner", "derarade",
     [](const HostDir& h) { Clear(h, "TELDA/INF.SYS"), Link(h, "TELDA/INF.SYS", h / "OUTSIDE/INF.SYS", kHostOwner); },
     Answer::Used},
    {"INF.SYS a link made by another user", "derarade",
     [](const HostDir& h) { Clear(h, "TELDA/INF.SYS"), Link(h, "TELDA/INF.SYS", h / "OUTSIDE/INF.SYS", kAttacker); },
     Answer::Refused},
    {"INF.SYS a link made by the user the program runs as", "derarade",
     [](const HostDir& h) {
       Mode(h, "OUTSIDE", 0755);
       Clear(h, "TELDA/INF.SYS"), Link(h, "TELDA/INF.SYS", h / "OUTSIDE/INF.SYS", kRunner);
     },
     Answer::Used, kRunner},
    {"INF.SYS a file in another user's own folder", "derarade",
     [](const HostDir& h) {
       h.Write("TELDA/INIT.SRV", testsupport::InitSrv(h / "TELDA/DATA/", "0"));
       h.Write("TELDA/DATA/INF.SYS", h.Read("TELDA/INF.SYS"));
       Own(h, "TELDA/DATA", kAttacker);
     },
     Answer::Refused},
    {"INF.SYS a link in another user's own folder", "derarade",
     [](const HostDir& h) {
       h.Write("TELDA/INIT.SRV", testsupport::InitSrv(h / "TELDA/DATA/", "0"));
       h.MakeDir("TELDA/DATA");
       Own(h, "TELDA/DATA", kAttacker);
       Link(h, "TELDA/DATA/INF.SYS", h / "OUTSIDE/INF.SYS", kAttacker);
     },
     Answer::Refused},
    // PG and PG\LE, where temax creates and replaces files.
    {"PG a link made by root", "temax",
     [](const HostDir& h) { Clear(h, "TELDA/PG"), Link(h, "TELDA/PG", h / "OUTSIDE/PG", 0); }, Answer::Used},
    {"PG a link made by the host folder's owner", "temax",
     [](const HostDir& h) { Clear(h, "TELDA/PG"), Link(h, "TELDA/PG", h / "OUTSIDE/PG", kHostOwner); }, Answer::Used},
    {"PG a link made by another user", "temax",
     [](const HostDir& h) { Clear(h, "TELDA/PG"), Link(h, "TELDA/PG", h / "OUTSIDE/PG", kAttacker); }, Answer::Refused},
    {"PG another user's own folder", "temax",
     [](const HostDir& h) { Own(h, "TELDA/PG/LE", kAttacker), Own(h, "TELDA/PG", kAttacker); }, Answer::Refused},
    {"PG\\LE a link made by another user", "temax",
     [](const HostDir& h) { Clear(h, "TELDA/PG/LE"), Link(h, "TELDA/PG/LE", h / "OUTSIDE/PG/LE", kAttacker); },
     Answer::Refused},
    {"PG\\LE a link in another user's own folder", "temax",
     [](const HostDir& h) {
       Clear(h, "TELDA/PG/LE");
       Own(h, "TELDA/PG", kAttacker);
       Link(h, "TELDA/PG/LE", h / "OUTSIDE/PG/LE", kAttacker);
     },
     Answer::Refused},
    {"PG\\LE another user's folder", "temax", [](const HostDir& h) { Own(h, "TELDA/PG/LE", kAttacker); },
     Answer::Refused},
    // A trusted link's target is walked by the same rule: what the link
    // names may be another user's by now.
    {"PG a link made by root to a folder of root's beside it", "temax",
     [](const HostDir& h) { Clear(h, "TELDA/PG"), h.MakeDir("TELDA/PGREAL/LE"), Link(h, "TELDA/PG", "PGREAL", 0); },
     Answer::Used},
    {"PG a link made by root to a folder that another user put in its target's place", "temax",
     [](const HostDir& h) {
       Clear(h, "TELDA/PG"), h.MakeDir("TELDA/PGREAL"), Own(h, "TELDA/PGREAL", kAttacker);
       Link(h, "TELDA/PGREAL/LE", h / "OUTSIDE/PG/LE", kAttacker), Link(h, "TELDA/PG", "PGREAL", 0);
     },
     Answer::Refused},
    {"PG a link made by root whose target passes through another user's link", "temax",
     [](const HostDir& h) {
       Clear(h, "TELDA/PG"), Link(h, "TELDA/VIA", h / "OUTSIDE", kAttacker), Link(h, "TELDA/PG", "VIA/PG", 0);
     },
     Answer::Refused},
    {"INF.SYS a link made by root into a folder that another user put in its target's place", "derarade",
     [](const HostDir& h) {
       Clear(h, "TELDA/INF.SYS"), h.MakeDir("TELDA/DATA"), Own(h, "TELDA/DATA", kAttacker);
       Link(h, "TELDA/DATA/INF.SYS", h / "OUTSIDE/INF.SYS", kAttacker), Link(h, "TELDA/INF.SYS", "DATA/INF.SYS", 0);
     },
     Answer::Refused},
    // FLEX\STAT.EXE, which statrun starts.
    {"STAT.EXE root's", "statrun", [](const HostDir& h) { Own(h, "TELDA/FLEX/STAT.EXE", 0); }, Answer::Used},
    {"STAT.EXE its folder's owner's", "statrun", [](const HostDir& h) { Own(h, "TELDA/FLEX/STAT.EXE", kHostOwner); },
     Answer::Used},
    {"STAT.EXE another user's", "statrun", [](const HostDir& h) { Own(h, "TELDA/FLEX/STAT.EXE", kAttacker); },
     Answer::Refused},
    {"STAT.EXE writable by its group", "statrun", [](const HostDir& h) { Mode(h, "TELDA/FLEX/STAT.EXE", 0775); },
     Answer::Refused},
    {"STAT.EXE writable by others", "statrun", [](const HostDir& h) { Mode(h, "TELDA/FLEX/STAT.EXE", 0757); },
     Answer::Refused},
    {"FLEX writable by its group", "statrun", [](const HostDir& h) { Mode(h, "TELDA/FLEX", 0775); }, Answer::Refused},
    {"FLEX another user's", "statrun", [](const HostDir& h) { Own(h, "TELDA/FLEX", kAttacker); }, Answer::Refused},
    {"STAT.EXE a link made by root", "statrun",
     [](const HostDir& h) {
       Clear(h, "TELDA/FLEX/STAT.EXE"), Link(h, "TELDA/FLEX/STAT.EXE", h / "OUTSIDE/STAT.EXE", 0);
     },
     Answer::Used},
    {"STAT.EXE a link made by another user", "statrun",
     [](const HostDir& h) {
       Clear(h, "TELDA/FLEX/STAT.EXE"), Link(h, "TELDA/FLEX/STAT.EXE", h / "OUTSIDE/STAT.EXE", kAttacker);
     },
     Answer::Refused},
};

// What each program answers when the entry is used, and when it is not:
// statrun the program's own output or access denied; derarade the report
// that a host with a plain INF.SYS gives, or that the file cannot be
// opened, named as INIT.SRV line 5 names its folder.
std::string Expected(const HostDir& host, const OwnerCase& c) {
  std::string program = c.program;
  if (program == "statrun") return c.answer == Answer::Used ? "ran\n" : "Chyba DOSu c. 5\r\n";
  if (c.answer == Answer::Used) {
    HostDir reference;
    SharedHost(reference);
    return RunAs(reference, "derarade", {"OK1ABC"}).Out;
  }
  bool data = host.Read("TELDA/INIT.SRV").find("DATA") != std::string::npos;
  return "Systemova chyba: soubor " + (host / (data ? "TELDA/DATA/" : "TELDA/")) + "\\INF.SYS nelze otevrit !\r\n";
}

TEST(Trust, EachPlantedFolderLinkOrProgramIsUsedOnlyWhenTrusted) {
  SKIP_UNLESS_ROOT();
  for (const OwnerCase& c : kOwnerCases) {
    HostDir host;
    SharedHost(host);
    c.plant(host);
    std::vector<std::string> words;
    if (std::string(c.program) == "derarade") words = {"OK1ABC"};
    if (std::string(c.program) == "temax") words = {"/OK", "A"};
    testsupport::RunResult r = RunAs(host, c.program, words, c.as);
    EXPECT_EQ(r.ExitCode, 0) << c.name;
    EXPECT_LT(r.Milliseconds, 5000) << c.name;
    if (std::string(c.program) == "temax") {
      bool saved = r.Out.find("nelze zapsat") == std::string::npos;
      EXPECT_EQ(saved, c.answer == Answer::Used) << c.name << ": " << r.Out;
      // Nothing is created where an untrusted entry leads.
      if (c.answer == Answer::Refused) {
        EXPECT_EQ(host.List("OUTSIDE/PG/LE"), std::vector<std::string>{}) << c.name;
        EXPECT_FALSE(host.Exists("TELDA/PG/LE/OK1ABC.GR")) << c.name;
      }
    } else {
      EXPECT_EQ(r.Out, Expected(host, c)) << c.name;
    }
  }
}

// The lock file takes the folder's write bits for its group and others and
// no read bit but the owner's: whoever may save may lock, and a user who
// can only read the folder cannot even open it.
TEST(Trust, OnlyThoseWhoMayWriteTheFolderCanOpenTheLockFile) {
  for (mode_t folderMode : {mode_t{0755}, mode_t{0775}, mode_t{0777}, mode_t{02770}}) {
    HostDir host;
    SharedHost(host);
    Mode(host, "TELDA/PG/LE", folderMode);
    mode_t before = umask(0077);  // whatever the umask, the mode is set
    testsupport::RunResult r = RunAs(host, "temax", {"/OK", "A"});
    umask(before);
    ASSERT_EQ(r.Out.find("nelze"), std::string::npos) << r.Out;
    struct stat st;
    ASSERT_EQ(lstat((host / "TELDA/PG/LE/LOCK.LCK").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u | (folderMode & 0022)) << std::oct << folderMode;
    EXPECT_EQ(st.st_size, 0);
  }
  // A reader of the folder: no descriptor to hold a lock by.
  SKIP_UNLESS_ROOT() << "; the modes passed, the reader is another user";
  HostDir host;
  SharedHost(host);
  Mode(host, "TELDA/PG/LE", 0755);
  ASSERT_EQ(RunAs(host, "temax", {"/OK", "A"}).Out.find("nelze"), std::string::npos);
  pid_t child = fork();
  if (child == 0) {
    if (setgid(kAttacker) != 0 || setuid(kAttacker) != 0) _exit(2);
    int fd = open((host / "TELDA/PG/LE/LOCK.LCK").c_str(), O_RDONLY);
    _exit(fd < 0 && errno == EACCES ? 0 : 1);
  }
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Whatever a reader holds of the folder (the whole folder locked, as saves
// once did) does not stop a save.
TEST(Trust, AReadersLockOnTheFolderDoesNotStopASave) {
  HostDir host;
  SharedHost(host);
  int folder = open((host / "TELDA/PG/LE").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(flock(folder, LOCK_EX), 0);
  testsupport::RunResult r = RunAs(host, "temax", {"/OK", "A"});
  close(folder);
  EXPECT_EQ(r.Out.find("nelze"), std::string::npos) << r.Out;
  EXPECT_LT(r.Milliseconds, 1000);
  EXPECT_TRUE(host.Exists("TELDA/PG/LE/OK1ABC.GR"));
}

// A FIFO, a device node or a link to either, as INIT.SRV or INF.SYS: no
// open of it happens at all (an open alone can arm a watchdog or key a
// transmitter), as the open events on each of them show.
TEST(Trust, NoDeviceOrFifoIsEverOpened) {
  struct Planted {
    const char* name;
    const char* program;
    const char* file;
    std::vector<std::string> words;
  };
  const Planted kFiles[] = {
      {"INIT.SRV", "temax", "TELDA/INIT.SRV", {"?"}},
      {"INF.SYS", "derarade", "TELDA/INF.SYS", {"OK1ABC"}},
      {"the topic file", "temax", "TELDA/PG/LE/OK1ABC.GR", {"/OK", "A"}},
      {"STAT.EXE", "statrun", "TELDA/FLEX/STAT.EXE", {}},
  };
  for (const Planted& p : kFiles) {
    for (bool device : {false, true}) {
      if (device && !testsupport::RunningAsRoot()) continue;  // mknod
      for (bool viaLink : {false, true}) {
        HostDir host;
        SharedHost(host);
        std::string node = viaLink ? host / "OUTSIDE/NODE" : host / p.file;
        unlink((host / p.file).c_str());
        ASSERT_EQ(mknod(node.c_str(), device ? S_IFCHR | 0666 : S_IFIFO | 0666, device ? makedev(1, 3) : 0), 0);
        if (viaLink) {
          ASSERT_EQ(symlink(node.c_str(), (host / p.file).c_str()), 0);
        }
        int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, node.c_str(), IN_OPEN), 0);
        testsupport::RunResult r = RunAs(host, p.program, p.words);
        char events[4096];
        ssize_t got = read(watch, events, sizeof events);
        close(watch);
        std::string where = std::string(p.name) + (device ? " a device" : " a FIFO") + (viaLink ? " by a link" : "");
        EXPECT_LT(got, 0) << where << " was opened";
        EXPECT_EQ(r.ExitCode, 0) << where;
        EXPECT_LT(r.Milliseconds, 5000) << where;
      }
    }
  }
  SKIP_UNLESS_ROOT() << " (mknod); the FIFOs passed";
}

// A sparse INIT.SRV or NOVAL24.CFG of 4 GiB without a line end: each is
// read to its bound, and the answer comes within a second.
TEST(Trust, AHugeHostTextFileIsReadToItsBound) {
  for (const char* file : {"TELDA/INIT.SRV", "TELDA/NOVAL24.CFG"}) {
    HostDir host;
    SharedHost(host);
    host.Write(file, "");
    ASSERT_EQ(truncate((host / file).c_str(), off_t{4} << 30), 0);
    for (const char* program : {"temax", "derarade", "noval"}) {
      testsupport::ProcessOptions options;
      options.Cwd = host / "TELDA";
      options.Args = {"OK1ABC", "1", "2", "3", std::string(program) == "temax" ? "?" : "7"};
      options.Env["NOVAL"] = host / "TELDA";
      options.TimeLimitSeconds = 20;
      testsupport::RunResult r = testsupport::RunProcess(testsupport::ProgramPath(program), options);
      EXPECT_FALSE(r.Killed) << file << " " << program;
      EXPECT_EQ(r.ExitCode, 0) << file << " " << program;
      EXPECT_LT(r.Milliseconds, 1000) << file << " " << program;
    }
  }
}

// ---- what an ordinary user can check as well ----

// Another entry put in the judged file's place between the look and the
// open: a new file renamed over it at every open, a FIFO, a link to a
// FIFO elsewhere, or another file exchanged with it for the open only (its
// name shows the judged file again when it is looked at after the open).
// The open meets what was not judged, and the file counts as one that
// cannot be opened: neither the new bytes nor a FIFO are read, and the
// FIFO that the link names is not even opened. A new file renamed over it
// once, as another run's save, is judged in turn and read.
TEST(Trust, AnEntrySwappedBetweenTheLookAndTheOpenIsNotRead) {
  for (const char* swap : {"file", "save", "fifo", "link", "flip"}) {
    std::string kind = swap;
    HostDir host;
    SharedHost(host);
    testsupport::UserRecordFields other;
    other.Callsign = "OK1ABC";
    other.FirstName = "Swapped";
    host.Write("OUTSIDE/SWAPPED.SYS", testsupport::UserRecord(other));
    std::string fifo = host / "OUTSIDE/NODE";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const std::string judged = host.Read("TELDA/INF.SYS");
    testsupport::ProcessOptions options;
    options.Cwd = host / "TELDA";
    options.Args = {"OK1ABC", "1", "2", "3", "OK1ABC"};
    options.TimeLimitSeconds = 20;
    options.Prefix = {testsupport::ProgramPath("swap_at_open"), swap, host / "TELDA/INF.SYS",
                      kind == "link" ? fifo : host / "OUTSIDE/SWAPPED.SYS"};
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    int fifoWatch = inotify_add_watch(watch, fifo.c_str(), IN_OPEN);
    int otherWatch = inotify_add_watch(watch, (host / "OUTSIDE/SWAPPED.SYS").c_str(), IN_OPEN);
    ASSERT_GE(fifoWatch, 0);
    ASSERT_GE(otherWatch, 0);
    testsupport::RunResult r = testsupport::RunProcess(testsupport::ProgramPath("derarade"), options);
    bool fifoOpened = false, otherOpened = false;
    alignas(struct inotify_event) char events[4096];
    ssize_t got = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
      fifoOpened = fifoOpened || event->wd == fifoWatch;
      otherOpened = otherOpened || event->wd == otherWatch;
      at += static_cast<ssize_t>(sizeof *event + event->len);
    }
    close(watch);
    if (r.ExitCode == 125) GTEST_SKIP() << r.Err;
    struct stat now;
    ASSERT_EQ(lstat((host / "TELDA/INF.SYS").c_str(), &now), 0);
    // Judged by what stands there: a new file's number, like a FIFO's, may
    // be the judged file's again once that one is gone.
    bool swapped = kind == "fifo"   ? S_ISFIFO(now.st_mode)
                   : kind == "link" ? S_ISLNK(now.st_mode)
                   : kind == "flip"
                       ? host.Read("TELDA/INF.SYS") == judged && otherOpened
                       : S_ISREG(now.st_mode) && host.Read("TELDA/INF.SYS") == testsupport::UserRecord(other);
    EXPECT_TRUE(swapped) << swap << ": not swapped";
    EXPECT_FALSE(fifoOpened) << swap << ": the FIFO that the link names was opened";
    EXPECT_EQ(r.ExitCode, 0) << swap;
    EXPECT_EQ(r.Err, "") << swap;
    if (kind == "save") {
      options.Prefix.clear();
      std::string saved = testsupport::RunProcess(testsupport::ProgramPath("derarade"), options).Out;
      EXPECT_NE(saved.find("Swapped"), std::string::npos) << saved;
      EXPECT_EQ(r.Out, saved) << swap;
    } else {
      EXPECT_EQ(r.Out, "Systemova chyba: soubor " + (host / "TELDA/") + "\\INF.SYS nelze otevrit !\r\n") << swap;
    }
  }
}

// The program swapped between its judgement and its open: a FIFO is
// refused without a wait on it, and a program that others may change,
// exchanged with it for the open only, is refused as it is, whatever the
// name shows after the open.
TEST(Trust, AProgramSwappedBetweenTheLookAndTheOpenIsNotStarted) {
  for (const char* swap : {"fifo", "flip"}) {
    HostDir host;
    SharedHost(host);
    host.Write("OUTSIDE/EVIL.EXE", "#!/bin/sh\necho evil\n");
    Mode(host, "OUTSIDE/EVIL.EXE", 0777);
    testsupport::ProcessOptions options;
    options.Cwd = host / "TELDA";
    options.Args = {"OK1ABC", "1", "2", "3"};
    options.TimeLimitSeconds = 10;
    ASSERT_EQ(testsupport::RunProcess(testsupport::ProgramPath("statrun"), options).Out, "ran\n") << "unswapped";
    options.Prefix = {testsupport::ProgramPath("swap_at_open"), swap, host / "TELDA/FLEX/STAT.EXE",
                      host / "OUTSIDE/EVIL.EXE"};
    testsupport::RunResult r = testsupport::RunProcess(testsupport::ProgramPath("statrun"), options);
    if (r.ExitCode == 125) GTEST_SKIP() << r.Err;
    EXPECT_FALSE(r.Killed) << swap;
    EXPECT_EQ(r.ExitCode, 0) << swap << ": " << r.Err;
    EXPECT_EQ(r.Out, "Chyba DOSu c. 5\r\n") << swap;
  }
}

// An ordinary user can make no file of another user, but a user namespace
// with mounts of its own shows one: there the user is root, its own
// folders are root's, and a system folder mounted onto one of them is
// owned by a user not mapped there (the overflow user), neither root, nor
// the user the program runs as, nor the owner of the folder that holds
// it. The test program runs itself in such a namespace for these cases
// (as root they run with real users' files above). A stranger whom the
// process can tell from others, whose folder is judged by the owner of
// the folder above it, cannot be had so: a namespace that an ordinary user
// makes maps that user alone, so those cases run as root only.
TEST(Trust, AFolderOfAnotherUserMountedInOursIsNotTrusted) {
  if (const char* inside = getenv("TELDA_FOREIGN_FOLDER")) {
    // In the namespace: BIN is /usr/bin mounted onto a folder of ours.
    std::string bin = std::string(inside) + "/BIN";
    platform::DosFileSystem files(inside, testsupport::NoVariables());
    platform::DosEntry entry;
    EXPECT_FALSE(files.FindEntry("BIN\\SH", entry)) << "the walk";
    EXPECT_TRUE(files.FindEntry("OWN\\SH", entry)) << "a folder of ours";
    // Below "/", where every folder is the overflow user's and each holds
    // the next, none is trusted either.
    EXPECT_FALSE(files.FindEntry("\\USR\\BIN\\ENV", entry)) << "the walk from /";
    // Nor from a folder beside it whose name begins with its own: a folder
    // above the current directory is one that ends where a component does.
    platform::DosFileSystem beside(std::string(inside) + "/BINX", testsupport::NoVariables());
    EXPECT_FALSE(beside.FindEntry("..\\BIN\\ENV", entry)) << "the walk from BINX";
    // In a folder that the sysop chose, a link of his is judged by its
    // owner all the same (where the system's sh is a link).
    struct stat sh;
    if (lstat((bin + "/sh").c_str(), &sh) == 0 && S_ISLNK(sh.st_mode)) {
      platform::DosFileSystem inBin(bin, testsupport::NoVariables());
      EXPECT_FALSE(inBin.FindEntry("SH", entry)) << "a link of his in the current directory";
    }
    EXPECT_EQ(platform::CheckTrustedFile((bin + "/sh").c_str()), EACCES) << "a program in it";
    // The overflow user owns /usr and /usr/bin alike here, and may be
    // anyone: no folder of his makes its entries trusted.
    EXPECT_EQ(platform::CheckTrustedFile("/usr/bin/sh"), EACCES)
        << "the same folder where the overflow user's holds it";
    return;
  }
  if (testsupport::RunningAsRoot()) GTEST_SKIP() << "run as root, the cases above use other users' own files";
  HostDir host;
  host.MakeDir("BIN");
  host.MakeDir("BINX");
  host.Write("OWN/SH", "");
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  testsupport::ProcessOptions options;
  options.Prefix = {"unshare", "--user", "--map-root-user", "--mount"};
  options.Env["TELDA_FOREIGN_FOLDER"] = host.Path();
  options.Args = {"-c", "mount --bind /usr/bin \"$0/BIN\" && exec \"$1\" --gtest_filter=\"$2\"", host.Path(),
                  std::string(self, static_cast<size_t>(length)),
                  "Trust.AFolderOfAnotherUserMountedInOursIsNotTrusted"};
  testsupport::RunResult r = testsupport::RunProcess("/bin/sh", options);
  if (r.Out.find("[ RUN      ]") == std::string::npos)
    GTEST_SKIP() << "no user namespace with mounts of its own here: " << r.Err;
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  EXPECT_NE(r.Out.find("[  PASSED  ] 1 test."), std::string::npos) << r.Out;
}

// ---- what is judged is what is used; strangers' owners and names ----
//
// These make their host without other users' files where they can, so
// that they run as any user; the cases that need other owners skip
// without root.

// A host in TELDA of the test's own user: INIT.SRV, INF.SYS, PG\LE, and
// FLEX\STAT.EXE writing "ran"; OUTSIDE holds files to link to.
void OwnHost(const HostDir& host) {
  host.Write("TELDA/INIT.SRV", testsupport::InitSrv(host / "TELDA/", "0"));
  testsupport::UserRecordFields user;
  user.Callsign = "OK1ABC";
  host.Write("TELDA/INF.SYS", testsupport::UserRecord(user));
  host.Write("OUTSIDE/INF.SYS", testsupport::UserRecord(user));
  host.MakeDir("TELDA/PG/LE");
  host.Write("TELDA/FLEX/STAT.EXE", kProgram);
  Mode(host, "TELDA/FLEX", 0755);
  Mode(host, "TELDA/FLEX/STAT.EXE", 0755);
}

// Exchanges two entries of the host again and again, in a process of its
// own, until it goes away (or a minute has passed, whatever happens).
class Swapper {
 public:
  Swapper(const std::string& a, const std::string& b) {
    Child = fork();
    if (Child != 0) return;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1); std::chrono::steady_clock::now() < end;)
      renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    _exit(0);
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;
  ~Swapper() {
    if (Child <= 0) return;
    kill(Child, SIGKILL);
    waitpid(Child, nullptr, 0);
  }

 private:
  pid_t Child;
};

// What a run answers, as far as these tests tell: the judged program, a
// refusal, or the other one.
enum class Ran { Judged, Refused, Foreign };

// The race of a folder renamed between its judgement and its use: the
// judged folder holds a trusted program, the one swapped in for it an
// untrusted one (writable by others), which must never run. Each case is
// run again and again against a swapper, for at most a few seconds.
TEST(Trust, AFolderRenamedAfterItsJudgementNeverStartsAnotherProgram) {
  const char* const kForeign = "#!/bin/sh\necho foreign\n";
  struct Race {
    const char* Name;
    std::function<void(const HostDir&)> Make;
    std::string Swapped, With;  // below the host
    std::function<Ran(const HostDir&)> Run;
  };
  auto node = [](const HostDir& h, const std::string& config) {
    testsupport::ProcessOptions options;
    options.Args = {"-c", h / config, "OK1ABC"};
    options.Stdin = "DERARADE\rBYE\r";
    options.TimeLimitSeconds = 20;
    std::string out = testsupport::RunProcess(testsupport::ProgramPath("teldanode"), options).Out;
    return out.find("foreign") != std::string::npos ? Ran::Foreign
           : out.find("ran\n") != std::string::npos ? Ran::Judged
                                                    : Ran::Refused;
  };
  auto nodeConfig = [](const HostDir& h, const std::string& file, const std::string& programs, mode_t mode) {
    h.Write(file, "host_dir = " + (h / "TELDA") + "\nprogram_dir = " + (h / programs) + "\nlog = stderr\n");
    Mode(h, file, mode);
  };
  auto program = [](const HostDir& h, const std::string& file, const char* script, mode_t mode) {
    h.Write(file, script);
    Mode(h, file, mode);
  };
  const Race kRaces[] = {
      {"FLEX, which statrun starts STAT.EXE of",
       [&](const HostDir& h) { program(h, "TELDA/EVIL/STAT.EXE", kForeign, 0757); }, "TELDA/FLEX", "TELDA/EVIL",
       [](const HostDir& h) {
         std::string out = RunAs(h, "statrun", {}).Out;
         return out == "ran\n" ? Ran::Judged : out == "Chyba DOSu c. 5\r\n" ? Ran::Refused : Ran::Foreign;
       }},
      {"program_dir, which teldanode starts each program from",
       [&](const HostDir& h) {
         program(h, "NODE/BIN/derarade", "#!/bin/sh\necho ran\n", 0755);
         program(h, "NODE/EVIL/derarade", kForeign, 0757);
         nodeConfig(h, "NODE/CONF/node.conf", "NODE/BIN", 0644);
       },
       "NODE/BIN", "NODE/EVIL", [&](const HostDir& h) { return node(h, "NODE/CONF/node.conf"); }},
      {"the folder of node.conf, which names program_dir",
       [&](const HostDir& h) {
         program(h, "NODE/BIN/derarade", "#!/bin/sh\necho ran\n", 0755);
         program(h, "NODE/OTHER/derarade", kForeign, 0755);
         nodeConfig(h, "NODE/CONF/node.conf", "NODE/BIN", 0644);
         nodeConfig(h, "NODE/EVIL/node.conf", "NODE/OTHER", 0666);
       },
       "NODE/CONF", "NODE/EVIL", [&](const HostDir& h) { return node(h, "NODE/CONF/node.conf"); }},
  };
  // A node that refuses its configuration reads none of its input.
  struct sigaction ignore {
  }, before;
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &before), 0);
  for (const Race& race : kRaces) {
    HostDir host;
    OwnHost(host);
    race.Make(host);
    for (const char* folder : {"NODE", "NODE/BIN", "NODE/CONF", "NODE/OTHER"})
      if (host.Exists(folder)) Mode(host, folder, 0755);
    int seen[3] = {};
    {
      Swapper swapper(host / race.Swapped, host / race.With);
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
      for (int run = 0; run < 300 && std::chrono::steady_clock::now() < end; ++run)
        ++seen[static_cast<int>(race.Run(host))];
    }
    EXPECT_EQ(seen[static_cast<int>(Ran::Foreign)], 0) << race.Name;
    // The swapper did its work: the one folder and the other were each found.
    EXPECT_GT(seen[static_cast<int>(Ran::Judged)], 0) << race.Name;
    EXPECT_GT(seen[static_cast<int>(Ran::Refused)], 0) << race.Name;
  }
  sigaction(SIGPIPE, &before, nullptr);
}

// A program run in a user namespace that maps only the test's own user, as
// systemd's PrivateUsers=yes maps a unit's: every other user shows as the
// overflow user, and is trusted for nothing.
testsupport::RunResult RunMapped(const HostDir& host, const std::string& program, std::vector<std::string> words,
                                 const std::string& mappedAs) {
  testsupport::ProcessOptions options;
  options.Cwd = host / "TELDA";
  options.Args = {"OK1ABC", "1", "2", "3"};
  options.Args.insert(options.Args.end(), words.begin(), words.end());
  options.TimeLimitSeconds = 20;
  options.Prefix = {"unshare", "--user", "--map-user=" + mappedAs, "--map-group=" + mappedAs};
  return testsupport::RunProcess(testsupport::ProgramPath(program), options);
}

bool NamespacesWork() {
  testsupport::ProcessOptions options;
  options.Prefix = {"unshare", "--user", "--map-user=1000", "--map-group=1000"};
  options.Args = {"-c", "exit 0"};
  return testsupport::RunProcess("/bin/sh", options).ExitCode == 0;
}

TEST(Trust, UnderPrivateUsersAStrangersOwnerIsTrustedForNothing) {
  if (!NamespacesWork()) GTEST_SKIP() << "no user namespace can be had here";
  struct MappedCase {
    const char* Name;
    const char* Program;
    std::function<void(const HostDir&)> Plant;
    Answer Outside, Inside;  // without the namespace, and in it
    std::string MappedAs = "0";
    bool OtherOwners = true;  // makes other users' files: root only
  };
  const MappedCase kCases[] = {
      {"STAT.EXE of another user in the host owner's FLEX", "statrun",
       [](const HostDir& h) { Own(h, "TELDA/FLEX/STAT.EXE", kAttacker); }, Answer::Refused, Answer::Refused},
      {"STAT.EXE of FLEX's owner, a user the namespace does not map", "statrun",
       [](const HostDir& h) { Own(h, "TELDA/FLEX/STAT.EXE", kHostOwner); }, Answer::Used, Answer::Refused},
      {"FLEX of another user in the host owner's folder", "statrun",
       [](const HostDir& h) { Own(h, "TELDA/FLEX/STAT.EXE", kAttacker), Own(h, "TELDA/FLEX", kAttacker); },
       Answer::Refused, Answer::Refused},
      {"STAT.EXE of root's in root's FLEX", "statrun",
       [](const HostDir& h) { Own(h, "TELDA/FLEX/STAT.EXE", 0), Own(h, "TELDA/FLEX", 0); }, Answer::Used, Answer::Used},
      {"STAT.EXE root's in FLEX of the host's owner, whom the namespace does not map", "statrun",
       [](const HostDir& h) { Own(h, "TELDA/FLEX/STAT.EXE", 0); }, Answer::Used, Answer::Refused},
      {"INF.SYS a link of another user in the host owner's folder", "derarade",
       [](const HostDir& h) { Clear(h, "TELDA/INF.SYS"), Link(h, "TELDA/INF.SYS", h / "OUTSIDE/INF.SYS", kAttacker); },
       Answer::Refused, Answer::Refused},
      {"INF.SYS a link of root's", "derarade",
       [](const HostDir& h) { Clear(h, "TELDA/INF.SYS"), Link(h, "TELDA/INF.SYS", h / "OUTSIDE/INF.SYS", 0); },
       Answer::Used, Answer::Used},
      // The test's own files, mapped: as any user.
      {"STAT.EXE of the user the namespace maps", "statrun", [](const HostDir&) {}, Answer::Used, Answer::Used, "1000",
       false},
      // Mapped as the overflow user itself, the process cannot tell its own
      // files from strangers': none is trusted.
      {"STAT.EXE of a user mapped as the overflow user", "statrun", [](const HostDir&) {}, Answer::Used,
       Answer::Refused, "65534", false},
  };
  for (const MappedCase& c : kCases) {
    if (c.OtherOwners && !testsupport::RunningAsRoot()) continue;  // making other users' files needs root
    HostDir host;
    if (c.OtherOwners) SharedHost(host);
    else OwnHost(host);
    c.Plant(host);
    std::vector<std::string> words;
    if (std::string(c.Program) == "derarade") words = {"OK1ABC"};
    for (bool inside : {false, true}) {
      testsupport::RunResult r = inside ? RunMapped(host, c.Program, words, c.MappedAs) : RunAs(host, c.Program, words);
      Answer answer = inside ? c.Inside : c.Outside;
      std::string where = std::string(c.Name) + (inside ? ", in the namespace" : "");
      EXPECT_EQ(r.ExitCode, 0) << where << ": " << r.Err;
      if (std::string(c.Program) == "statrun") {
        EXPECT_EQ(r.Out, answer == Answer::Used ? "ran\n" : "Chyba DOSu c. 5\r\n") << where;
      } else {
        bool refused = r.Out.find("nelze otevrit") != std::string::npos;
        EXPECT_EQ(refused, answer == Answer::Refused) << where << ": " << r.Out;
      }
    }
  }
}

// A hard link to a file of the test's own, planted where a host file is:
// in a folder that only its user may write it is that user's own second
// name, used; where others may write (mode bits suffice), it counts as a
// file that cannot be opened, and the file it names is neither shown nor
// changed.
TEST(Trust, AHardLinkInAFolderOthersMayWriteIsAFileThatCannotBeOpened) {
  struct HardLinkCase {
    const char* File;     // below the host
    const char* Folder;   // the folder that holds it, whose mode is set
    const char* Program;  // derarade shows INF.SYS; temax reads INIT.SRV, and saves the topic file
    std::vector<std::string> Words;
    const char* Name = nullptr;  // when set, the host's file: a link of ours to File
  };
  const HardLinkCase kFiles[] = {
      {"TELDA/INF.SYS", "TELDA", "derarade", {"OK1ABC"}},
      {"TELDA/INIT.SRV", "TELDA", "temax", {"?"}},
      {"TELDA/PG/LE/OK1ABC.GR", "TELDA/PG/LE", "temax", {"/OK", "A"}},
      // Judged by the folder that the link leads to, not the link's own.
      {"OUTSIDE/LINKED/INF.SYS", "OUTSIDE/LINKED", "derarade", {"OK1ABC"}, "TELDA/INF.SYS"},
  };
  const struct {
    mode_t Mode;
    Answer Expected;
  } kFolders[] = {{0755, Answer::Used}, {0775, Answer::Refused}, {0777, Answer::Refused}, {01777, Answer::Refused}};
  for (const HardLinkCase& c : kFiles) {
    const char* name = c.Name != nullptr ? c.Name : c.File;
    // What the program answers with the file as a file of its own, and
    // with a file that cannot be opened (a folder in its place).
    // The host's own path in an answer is written HOST, the time of a
    // topic's change TIME.
    auto withoutPath = [](std::string text, const HostDir& host) {
      for (size_t at; (at = text.find(host.Path())) != std::string::npos;) text.replace(at, host.Path().size(), "HOST");
      return std::regex_replace(text, std::regex("\\([0-9.]+ [0-9:]+\\)"), "(TIME)");
    };
    auto answer = [&](bool usable) {
      HostDir reference;
      OwnHost(reference);
      reference.Write("TELDA/PG/LE/OK1ABC.GR", "");
      if (!usable) Clear(reference, name), reference.MakeDir(name);
      return withoutPath(RunAs(reference, c.Program, c.Words).Out, reference);
    };
    const std::string used = answer(true), refused = answer(false);
    ASSERT_NE(used, refused) << c.File;
    for (const auto& folder : kFolders) {
      HostDir host;
      OwnHost(host);
      host.Write("TELDA/PG/LE/OK1ABC.GR", "");
      const std::string original = host.Read(name);
      host.Write("OUTSIDE/SECRET", original);
      Clear(host, name);
      host.MakeDir("OUTSIDE/LINKED");
      ASSERT_EQ(link((host / "OUTSIDE/SECRET").c_str(), (host / c.File).c_str()), 0);
      if (c.Name != nullptr) {
        ASSERT_TRUE(host.MakeLink(c.Name, host / c.File));
      }
      Mode(host, c.Folder, folder.Mode);
      char mode[8];
      snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(folder.Mode));
      std::string where = std::string(c.File) + " in a folder of mode " + mode;
      testsupport::RunResult r = RunAs(host, c.Program, c.Words);
      EXPECT_EQ(withoutPath(r.Out, host), folder.Expected == Answer::Used ? used : refused) << where;
      EXPECT_EQ(host.Read("OUTSIDE/SECRET"), original) << where;
    }
  }
}

// A save as root: the topic file keeps its owner and group, and its mode
// without the write bits of group and others; a first file and the lock
// file take the group of their folder. As another user, only what that
// user may give: the mode, and the group of his own. The new file is
// looked at after every call of the save: at no moment may anyone open it
// whom its final mode keeps out (a descriptor opened then would read what
// is written).
TEST(Trust, ASaveKeepsTheFilesOwnerGroupAndSafeMode) {
  struct SaveCase {
    const char* Name;
    uid_t Owner;  // of the old file; -1: no old file
    gid_t Group;
    mode_t Mode;
    gid_t FolderGroup;
    mode_t FolderMode;
    uid_t ExpectedOwner;  // -1: the user that saved
    gid_t ExpectedGroup;  // -1: the user's own group
    mode_t ExpectedMode;
    bool AsRootOnly;
    uid_t SavedBy = static_cast<uid_t>(-1);  // -1: the test's user; else that user, a member of the file's group
  };
  const uid_t kUs = static_cast<uid_t>(-1);
  const SaveCase kCases[] = {
      {"a topic file of a user, readable by his group", kHostOwner, kHostOwner, 0660, kHostOwner, 0775, kHostOwner,
       kHostOwner, 0640, true},
      {"a topic file made writable by all", kHostOwner, kRunner, 0666, kHostOwner, 0775, kHostOwner, kRunner, 0644,
       true},
      {"a topic file of root's in the group's folder", 0, kHostOwner, 0640, kHostOwner, 0775, 0, kHostOwner, 0640,
       true},
      // A saver who may not give the owner still gives the group.
      {"a topic file of a user, saved by another member of its group", kHostOwner, kAttacker, 0660, kAttacker, 0770,
       kRunner, kAttacker, 0640, true, kRunner},
      {"a first file in the group's folder", kUs, 0, 0, kHostOwner, 0770, kUs, kHostOwner, 0644, true},
      {"a topic file of the user's own, writable by all", kUs, kUs, 0666, kUs, 0755, kUs, kUs, 0644, false},
      {"a topic file of the user's own, set-user-ID", kUs, kUs, 04764, kUs, 0755, kUs, kUs, 0744, false},
      {"a topic file of the user's own, for him only", kUs, kUs, 0600, kUs, 0755, kUs, kUs, 0600, false},
      // A write clears set-user-ID but for root; the sticky bit it leaves.
      {"a topic file of the user's own, sticky", kUs, kUs, 01664, kUs, 0755, kUs, kUs, 0644, false},
  };
  for (const SaveCase& c : kCases) {
    if (c.AsRootOnly && !testsupport::RunningAsRoot()) continue;  // making other users' files needs root
    HostDir host;
    OwnHost(host);
    const std::string file = "TELDA/PG/LE/OK1ABC.GR";
    bool old = c.Mode != 0;
    if (old) {
      ASSERT_EQ(RunAs(host, "temax", {"/OK", "B"}).Out.find("nelze"), std::string::npos) << c.Name;
      ASSERT_EQ(unlink((host / "TELDA/PG/LE/LOCK.LCK").c_str()), 0);
      if (c.Owner != kUs) {
        ASSERT_EQ(chown((host / file).c_str(), c.Owner, c.Group), 0);
      }
      Mode(host, file, c.Mode);
    }
    if (c.FolderGroup != kUs) {
      ASSERT_EQ(chown((host / "TELDA/PG/LE").c_str(), static_cast<uid_t>(-1), c.FolderGroup), 0);
    }
    Mode(host, "TELDA/PG/LE", c.FolderMode);
    if (c.SavedBy != kUs) Mode(host, "", 0755);
    mode_t before = umask(022);
    testsupport::ProcessOptions options;
    options.Cwd = host / "TELDA";
    options.Args = {"OK1ABC", "1", "2", "3", "/OK", "A"};
    options.Prefix = {testsupport::ProgramPath("swap_at_open"), "look", host / "TELDA/PG/LE/~OK1ABC.TMP", "-"};
    if (c.SavedBy != kUs) {
      // setpriv --reuid=N --regid=N --groups=GROUP, appended: GCC 12's
      // optimiser misjudges "text" + std::string in Release builds.
      std::string user = std::to_string(c.SavedBy), reuid = "--reuid=", regid = "--regid=", groups = "--groups=";
      reuid += user;
      regid += user;
      groups += std::to_string(c.Group);
      options.Prefix.insert(options.Prefix.begin(), {"setpriv", reuid, regid, groups});
    }
    options.TimeLimitSeconds = 20;
    testsupport::RunResult r = testsupport::RunProcess(testsupport::ProgramPath("temax"), options);
    umask(before);
    if (r.ExitCode == 125) GTEST_SKIP() << r.Err;
    ASSERT_EQ(r.Out.find("nelze"), std::string::npos) << c.Name << ": " << r.Out;
    unsigned seen = 0;
    ASSERT_EQ(sscanf(r.Err.c_str(), "modes %o", &seen), 1) << c.Name << ": " << r.Err;
    EXPECT_EQ(seen & ~(c.ExpectedMode | 0600u), 0u) << c.Name << std::oct << ": the new file was " << seen;
    struct stat st;
    ASSERT_EQ(lstat((host / file).c_str(), &st), 0) << c.Name;
    EXPECT_EQ(st.st_uid, c.ExpectedOwner == kUs ? geteuid() : c.ExpectedOwner) << c.Name;
    EXPECT_EQ(st.st_gid, c.ExpectedGroup == kUs ? getegid() : c.ExpectedGroup) << c.Name;
    EXPECT_EQ(st.st_mode & 07777, c.ExpectedMode) << c.Name << std::oct << " " << (st.st_mode & 07777);
    // The lock file: the folder's group, and its write bits.
    ASSERT_EQ(lstat((host / "TELDA/PG/LE/LOCK.LCK").c_str(), &st), 0) << c.Name;
    EXPECT_EQ(st.st_gid, c.FolderGroup == kUs ? getegid() : c.FolderGroup) << c.Name;
    EXPECT_EQ(st.st_mode & 07777, 0600u | (c.FolderMode & 0022)) << c.Name;
  }
}

// The sample host is written only into a folder that nobody else could
// have planted a link in, or could plant one in while it is written: a
// new one, or an empty one of the user's own that only he may write.
TEST(Trust, TheSampleHostIsMadeOnlyInAFolderNobodyElseMayFill) {
  struct FolderCase {
    const char* Name;
    std::function<void(const HostDir&)> Make;  // SAMPLE below the test's folder
    bool Made;
    bool AsRootOnly = false;
  };
  const FolderCase kCases[] = {
      {"a new folder", [](const HostDir&) {}, true},
      {"an empty folder of the user's own", [](const HostDir& h) { h.MakeDir("SAMPLE"), Mode(h, "SAMPLE", 0700); },
       true},
      {"a folder that holds a link",
       [](const HostDir& h) {
         h.MakeDir("SAMPLE");
         ASSERT_TRUE(h.MakeLink("SAMPLE/TELDA", h / "OUTSIDE"));
       },
       false},
      {"a link to an empty folder", [](const HostDir& h) { ASSERT_TRUE(h.MakeLink("SAMPLE", h / "OUTSIDE")); }, false},
      {"an empty folder that others may write", [](const HostDir& h) { h.MakeDir("SAMPLE"), Mode(h, "SAMPLE", 0777); },
       false},
      {"an empty folder that its group may write",
       [](const HostDir& h) { h.MakeDir("SAMPLE"), Mode(h, "SAMPLE", 0770); }, false},
      {"an empty folder of another user", [](const HostDir& h) { h.MakeDir("SAMPLE"), Own(h, "SAMPLE", kAttacker); },
       false, true},
  };
  for (const FolderCase& c : kCases) {
    if (c.AsRootOnly && !testsupport::RunningAsRoot()) continue;  // making other users' files needs root
    HostDir host;
    Mode(host, "", 0755);
    host.MakeDir("OUTSIDE");
    c.Make(host);
    testsupport::ProcessOptions options;
    options.Args = {host / "SAMPLE"};
    testsupport::RunResult r = testsupport::RunProcess(testsupport::ProgramPath("make_sample_host"), options);
    EXPECT_EQ(r.ExitCode, c.Made ? 0 : 1) << c.Name << ": " << r.Err;
    EXPECT_EQ(host.Exists("SAMPLE/TELDA/INIT.SRV"), c.Made) << c.Name;
    EXPECT_EQ(host.List("OUTSIDE"), std::vector<std::string>{}) << c.Name;
  }
}

}  // namespace
