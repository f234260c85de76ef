// SPDX-License-Identifier: MIT
// Writes the benchmark's host folders below the folder it is given, named
// in capitals as a DOS host tree is:
//   TOPICS/  INIT.SRV and PG/LE/BENCH.GR with 30 topics of 30 members
//   USERS/   INIT.SRV and INF.SYS of 32,768 records (FIRST first, LAST last)
//   LISTER/  NOVAL/NOVAL24.CFG and NOVAL.TXT, BBS/INIT.SRV and YAPPLBL.SYS of
//            50,000 records (the last 5,000 registered within the window)
//            over FILES/DIR0 to DIR9, 5,000 files each with lower-case names
// or, for the cases that grow with the host's files, one folder of a given
// size:
//   --topic-files N FOLDER   INIT.SRV and PG/LE with N topic files U0.GR ...
//   --users N FOLDER         INIT.SRV and INF.SYS of N records (FIRST first,
//                            LAST last)
//   --missing R N FOLDER     the LISTER layout with one folder FILES/BIG of N
//                            files named in capitals and a catalogue of R records registered
//                            within the last day, none of whose files is there
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::string dir = path.substr(0, path.rfind('/'));
  std::string command = "mkdir -p '" + dir + "'";
  if (std::system(command.c_str()) != 0) std::exit(1);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::exit(1);
  std::fclose(file);
}

void Topics(const std::string& root) {
  std::vector<testsupport::TopicSlot> slots;
  for (int k = 1; k <= 30; ++k) {
    testsupport::TopicSlot slot;
    char text[16];
    std::snprintf(text, sizeof text, "/TOPIC%d", k);
    slot.Name = text;
    for (int i = 1; i <= 30; ++i) {
      std::snprintf(text, sizeof text, "M%dX%d", k, i);
      slot.Members.push_back(text);
    }
    slot.LastViewed = 1700000000 + k;
    slots.push_back(slot);
  }
  WriteFile(root + "/INIT.SRV", testsupport::InitSrv("C:\\BBS\\", "1"));
  WriteFile(root + "/PG/LE/BENCH.GR", testsupport::TopicFile(slots));
}

// The topic folder of a host with many users; the listing of all users
// reads names only, so the files are left empty, but for U0's, which is
// whole: U0 is the caller who has a file.
void TopicFiles(const std::string& root, long count) {
  WriteFile(root + "/INIT.SRV", testsupport::InitSrv("C:\\BBS\\", "1"));
  WriteFile(root + "/PG/LE/U0.GR", testsupport::TopicFile({{"/OWN", {"OK*"}, 1700000000}}));
  for (long n = 1; n < count; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/PG/LE/U%ld.GR", n);
    FILE* file = std::fopen((root + name).c_str(), "wb");
    if (file == nullptr) std::exit(1);
    std::fclose(file);
  }
}

void Users(const std::string& root, long count) {
  WriteFile(root + "/INIT.SRV", testsupport::InitSrv(root + "/", "1"));
  FILE* file = std::fopen((root + "/INF.SYS").c_str(), "wb");
  if (file == nullptr) std::exit(1);
  for (long n = 0; n < count; ++n) {
    testsupport::UserRecordFields user;
    char callsign[24];
    std::snprintf(callsign, sizeof callsign, "U%ld", n);
    user.Callsign = n == 0 ? "FIRST" : n == count - 1 ? "LAST" : callsign;
    user.ViaPath = "OK0NA-1 OK0PAB";
    user.ConnectionCount = static_cast<int32_t>(n);
    user.LastConnection = static_cast<int32_t>(1700000000 + n % 100000000);
    user.FirstName = "Jan";
    user.Surname = "Novak";
    user.City = "Praha";
    std::string record = testsupport::UserRecord(user);
    if (std::fwrite(record.data(), 1, record.size(), file) != record.size()) std::exit(1);
  }
  if (std::fclose(file) != 0) std::exit(1);
}

// The lister's configuration and help, and the host's INIT.SRV: the ten
// folders given (a missing one matches nothing).
void ListerConfig(const std::string& root, const std::vector<std::string>& folders) {
  std::string config = "# benchmark configuration\r\n";
  for (size_t d = 0; d < 10; ++d) {
    char entry[64];
    std::snprintf(entry, sizeof entry, " \\YAPP\\DIR%zu\r\n", d);
    config += (d < folders.size() ? root + folders[d] : std::string("*")) + entry;
  }
  config += "30 INDEX.TXT\r\nreserved\r\nBenchmark BBS\r\n" + root + "/BBS\r\n";
  WriteFile(root + "/NOVAL/NOVAL24.CFG", config);
  WriteFile(root + "/NOVAL/NOVAL.TXT", "Uso: NOVAL <giorni>\r\n");
  WriteFile(root + "/BBS/INIT.SRV", testsupport::InitSrv(root + "/BBS/", "1"));
}

void Lister(const std::string& root) {
  const int kDirectories = 10, kFilesPerDirectory = 5000, kRecords = 50000, kRecent = 5000;
  std::vector<std::string> folders;
  for (int d = 0; d < kDirectories; ++d) folders.push_back("/FILES/DIR" + std::to_string(d));
  ListerConfig(root, folders);

  uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  for (int d = 0; d < kDirectories; ++d) {
    char dirName[32];
    std::snprintf(dirName, sizeof dirName, "/FILES/DIR%d", d);
    std::string dir = root + dirName;
    WriteFile(dir + "/file00000.zip", "x");
    for (int f = 1; f < kFilesPerDirectory; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "/file%05d.zip", f);
      FILE* file = std::fopen((dir + name).c_str(), "wb");
      if (file == nullptr) std::exit(1);
      std::fclose(file);
    }
  }
  std::string catalogue;
  catalogue.reserve(kRecords * 128);
  for (int r = 0; r < kRecords; ++r) {
    int d = r % kDirectories, f = (r / kDirectories) % kFilesPerDirectory;
    char path[160];
    std::snprintf(path, sizeof path, "%s/FILES/DIR%d/FILE%05d.ZIP", root.c_str(), d, f);
    bool recent = r >= kRecords - kRecent;
    uint32_t registered = recent ? now - static_cast<uint32_t>(kRecords - r) * 60 : now - 400u * 86400;
    char description[40];
    std::snprintf(description, sizeof description, "Benchmark file %d", r);
    catalogue += testsupport::CatalogueRecord(path, description, registered);
  }
  WriteFile(root + "/BBS/YAPPLBL.SYS", catalogue);
}

// Catalogue records whose files are missing from one large folder: each
// lookup of such a file is a case-blind search of the folder, whose names
// in capitals are too many to be kept.
void MissingFiles(const std::string& root, long records, long entries) {
  ListerConfig(root, {"/FILES/BIG"});
  std::string dir = root + "/FILES/BIG";
  WriteFile(dir + "/FILE000000.ZIP", "x");
  for (long f = 1; f < entries; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "/FILE%06ld.ZIP", f);
    FILE* file = std::fopen((dir + name).c_str(), "wb");
    if (file == nullptr) std::exit(1);
    std::fclose(file);
  }
  uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  std::string catalogue;
  for (long r = 0; r < records; ++r) {
    char path[160];
    std::snprintf(path, sizeof path, "%s/FILES/BIG/GONE%06ld.ZIP", root.c_str(), r);
    catalogue += testsupport::CatalogueRecord(path, "Missing file", now - static_cast<uint32_t>(r) * 60);
  }
  WriteFile(root + "/BBS/YAPPLBL.SYS", catalogue);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    std::string root = argv[1];
    Topics(root + "/TOPICS");
    Users(root + "/USERS", 32768);
    Lister(root + "/LISTER");
    return 0;
  }
  long count = argc == 4 ? std::atol(argv[2]) : 0;
  if (count > 0 && std::strcmp(argv[1], "--topic-files") == 0) {
    TopicFiles(argv[3], count);
    return 0;
  }
  if (count > 0 && std::strcmp(argv[1], "--users") == 0) {
    Users(argv[3], count);
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "--missing") == 0 && std::atol(argv[2]) > 0 && std::atol(argv[3]) > 0) {
    MissingFiles(argv[4], std::atol(argv[2]), std::atol(argv[3]));
    return 0;
  }
  std::fprintf(stderr,
               "usage: make_bench_data FOLDER | --topic-files N FOLDER | --users N FOLDER | --missing R N FOLDER\n");
  return 2;
}
