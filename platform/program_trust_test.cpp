// SPDX-License-Identifier: MIT
// The owner-and-mode rule for a file and its folder, on real folders: each
// case is a small tree made in a fresh folder, and the answer for one path
// in it.
#include "platform/program_trust.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support.h"

namespace {

using testsupport::HostDir;

struct Entry {
  std::string Path;  // below the fresh folder; a trailing "/" makes a folder
  mode_t Mode;
  std::string LinkTo{};                  // when set, a link to this (as written)
  uid_t Owner = static_cast<uid_t>(-1);  // chown, only run as root
  bool Hard = false;                     // LinkTo, below the fresh folder, gets a second name
};

struct Case {
  const char* Name;
  std::vector<Entry> Tree;
  std::string Checked;
  int Error;
  // Set for rows that give entries to another user, since only a privileged process can chown to a
  // foreign id.
  bool AsRootOnly = false;
};

void Make(const HostDir& dir, const Entry& entry) {
  std::string path = dir / entry.Path;
  if (entry.Hard) {
    ASSERT_EQ(link((dir / entry.LinkTo).c_str(), path.c_str()), 0) << path;
    return;
  }
  if (!entry.LinkTo.empty()) {
    ASSERT_EQ(symlink(entry.LinkTo.c_str(), path.c_str()), 0) << path;
    if (entry.Owner != static_cast<uid_t>(-1)) {
      ASSERT_EQ(lchown(path.c_str(), entry.Owner, entry.Owner), 0);
    }
    return;
  }
  if (entry.Path.back() == '/') {
    dir.MakeDir(entry.Path.substr(0, entry.Path.size() - 1));
    path.pop_back();
  } else {
    dir.Write(entry.Path, "x");
  }
  if (entry.Owner != static_cast<uid_t>(-1)) {
    ASSERT_EQ(chown(path.c_str(), entry.Owner, entry.Owner), 0);
  }
  ASSERT_EQ(chmod(path.c_str(), entry.Mode), 0) << path;
}

// prefix followed by n, appended rather than concatenated: GCC 12's
// optimiser misjudges "text" + std::to_string as an overlapping copy in
// Release builds.
std::string Numbered(const char* prefix, int n) {
  std::string name(prefix);
  name += std::to_string(n);
  return name;
}

// bin/l0 a link to bin/l1 and so on, count links in all, to bin/p.
std::vector<Entry> Chain(int count) {
  std::vector<Entry> tree = {{"bin/", 0755}, {"bin/p", 0755}};
  for (int i = 0; i < count; ++i)
    tree.push_back({Numbered("bin/l", i), 0, i + 1 == count ? "p" : Numbered("l", i + 1)});
  return tree;
}

TEST(ProgramTrust, TheFileAndItsFolder) {
  const uid_t other = 4242;
  const Case cases[] = {
      {"a file of ours in a folder of ours", {{"bin/", 0755}, {"bin/p", 0755}}, "bin/p", 0},
      {"group may write the file", {{"bin/", 0755}, {"bin/p", 0775}}, "bin/p", EACCES},
      {"others may write the file", {{"bin/", 0755}, {"bin/p", 0757}}, "bin/p", EACCES},
      {"group may write the folder", {{"bin/", 0775}, {"bin/p", 0755}}, "bin/p", EACCES},
      {"a sticky folder for all", {{"bin/", 01777}, {"bin/p", 0755}}, "bin/p", EACCES},
      {"only the file and its folder count",
       {{"open/", 0777}, {"open/bin/", 0755}, {"open/bin/p", 0755}},
       "open/bin/p",
       0},
      {"no such file", {{"bin/", 0755}}, "bin/p", ENOENT},
      {"no such folder", {}, "bin/p", ENOENT},
      {"the folder is a file", {{"bin", 0644}}, "bin/p", ENOTDIR},
      {"a link of ours to a trusted file",
       {{"bin/", 0755}, {"lib/", 0755}, {"lib/p", 0755}, {"bin/p", 0, "../lib/p"}},
       "bin/p",
       0},
      {"a link to a file that others may write",
       {{"bin/", 0755}, {"lib/", 0755}, {"lib/p", 0777}, {"bin/p", 0, "../lib/p"}},
       "bin/p",
       EACCES},
      {"a link into a folder that others may write",
       {{"bin/", 0755}, {"lib/", 0777}, {"lib/p", 0755}, {"bin/p", 0, "../lib/p"}},
       "bin/p",
       EACCES},
      {"a link in a folder that others may write",
       {{"bin/", 0777}, {"lib/", 0755}, {"lib/p", 0755}, {"bin/p", 0, "../lib/p"}},
       "bin/p",
       EACCES},
      {"a link of ours on the way, the folder itself",
       {{"lib/", 0755}, {"lib/bin/", 0755}, {"lib/bin/p", 0755}, {"bin", 0, "lib/bin"}},
       "bin/p",
       0},
      {"links in a ring", {{"bin/", 0755}, {"bin/a", 0, "b"}, {"bin/b", 0, "a"}}, "bin/a", ELOOP},
      {"a chain of as many links as are followed", Chain(8), "bin/l0", 0},
      {"a chain of one link more", Chain(9), "bin/l0", ELOOP},
      {"a file of another user in our folder", {{"bin/", 0755}, {"bin/p", 0755, "", other}}, "bin/p", EACCES, true},
      {"a link of another user in our folder",
       {{"bin/", 0755}, {"bin/q", 0755}, {"bin/p", 0, "q", other}},
       "bin/p",
       EACCES,
       true},
      {"a folder of another user in ours",
       {{"bin/", 0755, "", other}, {"bin/p", 0755, "", other}},
       "bin/p",
       EACCES,
       true},
      {"the folder a link of another user to a folder of his own, in a folder others may write",
       {{"open/", 0777},
        {"home/", 0755, "", other},
        {"home/bin/", 0755, "", other},
        {"home/bin/p", 0755, "", other},
        {"open/bin", 0, "../home/bin", other}},
       "open/bin/p",
       EACCES,
       true},
      {"a link of another user on the way",
       {{"home/", 0755, "", other},
        {"home/bin/", 0755, "", other},
        {"home/bin/p", 0755, "", other},
        {"via", 0, "home", other}},
       "via/bin/p",
       EACCES,
       true},
      {"the folder's owner owns the file",
       {{"home/", 0755, "", other}, {"home/bin/", 0755, "", other}, {"home/bin/p", 0755, "", other}},
       "home/bin/p",
       0,
       true},
      // A second name in a folder of another user, who may have made it for
      // a file he may not read.
      {"a file of ours with two names in a folder of another user",
       {{"home/", 0755, "", other},
        {"home/bin/", 0755, "", other},
        {"p", 0711},
        {"home/bin/p", 0, "p", static_cast<uid_t>(-1), true}},
       "home/bin/p",
       EACCES,
       true},
  };
  std::string notRun;
  for (const Case& c : cases) {
    if (c.AsRootOnly && geteuid() != 0) {
      notRun += std::string(notRun.empty() ? "" : ", ") + c.Name;
      continue;
    }
    HostDir dir;
    for (const Entry& entry : c.Tree) Make(dir, entry);
    EXPECT_EQ(platform::CheckTrustedFile((dir / c.Checked).c_str()), c.Error) << c.Name;
  }
  if (!notRun.empty()) GTEST_SKIP() << "the other cases passed; making other users' files needs root: " << notRun;
}

// A FIFO where a program or the node's configuration should be, named or
// reached by a link, is refused without an open of it (an open alone can
// wake a writer that waits on it), as the open events on it show.
TEST(ProgramTrust, AFifoIsRefusedUnopened) {
  for (const char* checked : {"bin/p", "bin/link"}) {
    HostDir dir;
    dir.MakeDir("bin");
    ASSERT_EQ(chmod((dir / "bin").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "bin/p").c_str(), 0755), 0);
    ASSERT_EQ(symlink("p", (dir / "bin/link").c_str()), 0);
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (dir / "bin/p").c_str(), IN_OPEN), 0);
    EXPECT_EQ(platform::CheckTrustedFile((dir / checked).c_str()), EINVAL) << checked;
    char events[4096];
    EXPECT_LT(read(watch, events, sizeof events), 0) << checked << ": the FIFO was opened";
    close(watch);
  }
}

TEST(ProgramTrust, ARelativePathIsFromTheCurrentDirectory) {
  HostDir dir;
  dir.Write("p", "x");
  ASSERT_EQ(chmod((dir / "p").c_str(), 0755), 0);
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  // The current directory belongs to the whole process, so both answers are stored first and
  // compared after the old one is restored.
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  int plain = platform::CheckTrustedFile("p");
  // Only the mode changes between the two calls, so 0 followed by EACCES shows that the bare name
  // reached this very file.
  ASSERT_EQ(chmod((dir / "p").c_str(), 0777), 0);
  int writable = platform::CheckTrustedFile("p");
  ASSERT_EQ(chdir(before), 0);
  EXPECT_EQ(plain, 0);
  EXPECT_EQ(writable, EACCES);
}

// Whom a user namespace's map lets the process see as a real user: the
// whole map of the first namespace, every id; a map that leaves ids out
// (systemd's PrivateUsers=yes: root and the unit's user), only the mapped
// ones, and never the overflow id that all the others show as.
TEST(ProgramTrust, AnIdIsKnownOnlyWhenTheMapHoldsItAndItCannotBeAStranger) {
  const struct {
    const char* Map;
    uint32_t Id;
    bool Known;
  } cases[] = {
      {"         0          0 4294967295\n", 0, true},
      {"         0          0 4294967295\n", 65534, true},
      {"         0          0 4294967295\n", 4000000000u, true},
      {"         0          0          1\n       998        998          1\n", 0, true},
      {"         0          0          1\n       998        998          1\n", 998, true},
      {"         0          0          1\n       998        998          1\n", 999, false},
      {"         0          0          1\n       998        998          1\n", 1000, false},
      {"         0          0          1\n       998        998          1\n", 65534, false},
      {"      1000      65534          1\n", 1000, true},
      {"      1000      65534          1\n", 0, false},
      {"     65534       1000          1\n", 65534, false},  // its own files look like strangers'
      {"         0     100000      65536\n", 65534, false},
      {"         0     100000      65536\n", 65535, true},
      {"", 1000, true},  // no map to be read: only the overflow id is unknown
      {"", 65534, false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::MappedIn(c.Map, 65534, c.Id), c.Known) << c.Map << " " << c.Id;
}

}  // namespace
