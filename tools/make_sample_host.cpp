// SPDX-License-Identifier: MIT
// Writes a small, complete host tree into the folder it is given, for the
// demo and as an example of what the programs expect. The folder stands for
// drive C: of the host (DOSDRIVE_C), so the host's files hold DOS paths:
//
//   TELDA/           the host's directory: INIT.SRV (line 5 C:\TELDA\, line
//                    30 the offset 1), INF.SYS, YAPPLBL.SYS, PG/LE/*.GR and
//                    FLEX/STAT.EXE (a shell script)
//   NOVAL/           the lister's NOVAL24.CFG and its help text NOVAL.TXT
//   FILES/YAPP/      files of the catalogue, with the subdirectory GAMES/
//   FILES/HAM/
//
// Every time in the tree is relative to the moment of generation, so the
// listing always shows recent files. The host's clock runs on UTC+1 and
// stores local time less one hour, that is Unix time.
//
// Usage: make_sample_host FOLDER
//
// FOLDER is new or empty: one that already holds anything (or is a link)
// is refused, since whatever someone planted in it, a link above all,
// would be written through; on Linux so is one of another user or one
// that group or others may write, where a link could be planted while the
// tree is written. Nothing the tool makes is writable by group or others.
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;

constexpr int64_t Minute = 60, Hour = 3600, Day = 86400;

class Tree {
 public:
  Tree(fs::path root, int64_t now) : Root(std::move(root)), Now(now) {}

  // Writes a file, creating its directories; modified `ago` seconds before
  // now when ago is not negative.
  void Write(const std::string& relative, std::string_view bytes, int64_t ago = -1) const {
    fs::path path = Root / relative;
    fs::create_directories(path.parent_path());
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr) throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written)
      throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
    if (ago >= 0) {
      std::chrono::sys_seconds when{std::chrono::seconds{Now - ago}};
      fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
    }
  }

  void MakeExecutable(const std::string& relative) const {
    fs::permissions(Root / relative, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
  }

  // A moment `ago` seconds before now, as the host's files store it.
  int32_t Before(int64_t ago) const { return static_cast<int32_t>(Now - ago); }

 private:
  fs::path Root;
  int64_t Now;
};

// ---- the host's own files ----

void WriteInitSrv(const Tree& tree) {
  // Lines the programs do not read are filler; comments are not counted.
  tree.Write("TELDA/INIT.SRV",
             "# INIT.SRV of the sample host. Line 5: the directory of INF.SYS and\r\n"
             "# YAPPLBL.SYS. Line 30: the host's offset from UTC in hours.\r\n" +
                 ts::InitSrv("C:\\TELDA\\", "1"));
}

void WriteUsers(const Tree& tree) {
  std::vector<ts::UserRecordFields> users;

  ts::UserRecordFields sysop;
  sysop.Callsign = "OK1SYS";
  sysop.ViaPath = "OK0NA-1";
  sysop.LastListNumber = 48211;
  sysop.ConnectionCount = 2214;
  sysop.LastConnection = tree.Before(25 * Minute);
  sysop.LastNewTime = tree.Before(26 * Minute);
  sysop.Flags = 0xC011;
  sysop.MessageBase = 48;
  sysop.Paging = 0;
  sysop.LangNewDate = tree.Before(40 * Day);
  sysop.DownloadLimit = 65535;
  sysop.ThemeNumber = 1;
  sysop.Surname = "Svoboda";
  sysop.FirstName = "Petr";
  sysop.Address = "Radiova 1";
  sysop.City = "Brno";
  sysop.Postcode = "602 00";
  sysop.HomePhone = "05 41234567";
  sysop.HomeBbs = "OK0BBS";
  sysop.Locator = "JN89HF";
  sysop.PrivateDirectory = "SYSOP";
  sysop.MessageFilter = "ALL";
  users.push_back(sysop);

  ts::UserRecordFields jan;
  jan.Callsign = "OK1ABC";
  jan.ViaPath = "OK0NA-1 OK0PAB";
  jan.LastListNumber = 48190;
  jan.ConnectionCount = 312;
  jan.LastConnection = tree.Before(2 * Hour + 14 * Minute);
  jan.LastNewTime = tree.Before(2 * Day + 3 * Hour);
  jan.Flags = 0x0005;
  jan.MessageBase = 48;
  jan.Paging = 24;
  jan.LangNewDate = tree.Before(12 * Day);
  jan.DownloadLimit = 512;
  jan.Surname = "Novak";
  jan.FirstName = "Jan";
  jan.Address = "Na Vysluni 12";
  jan.City = "Praha 4";
  jan.Postcode = "140 00";
  jan.HomePhone = "02 61234567";
  jan.WorkPhone = "02 24123456";
  jan.HomeBbs = "OK0BBS.#BOH.CZE.EU";
  jan.Locator = "JO70FB";
  users.push_back(jan);

  // One station under two SSIDs: the portable one connected first, so a
  // lookup of the bare callsign finds it.
  ts::UserRecordFields home;
  home.Callsign = "OK2XYZ-1";
  home.ViaPath = "OK0NB";
  home.LastListNumber = 48205;
  home.ConnectionCount = 857;
  home.LastConnection = tree.Before(5 * Hour + 41 * Minute);
  home.LastNewTime = tree.Before(1 * Day + 2 * Hour);
  home.Flags = 0x0001;
  home.MessageBase = 48;
  home.Paging = 20;
  home.Language = 1;
  home.LangNewDate = tree.Before(12 * Day);
  home.DownloadLimit = 256;
  home.ThemeNumber = 2;
  home.Surname = "Dvorak";
  home.FirstName = "Karel";
  home.Address = "Tovarni 8";
  home.City = "Olomouc";
  home.Postcode = "779 00";
  home.HomePhone = "068 5223344";
  home.HomeBbs = "OK0NB";
  home.Locator = "JN89OO";
  home.MessageFilter = "CZ*";

  ts::UserRecordFields portable = home;
  portable.Callsign = "OK2XYZ-7";  // eight characters: the whole field
  portable.ViaPath = "OK0NB-7 OK0NC";
  portable.LastListNumber = 47800;
  portable.ConnectionCount = 41;
  portable.LastConnection = tree.Before(9 * Day + 5 * Hour);
  portable.LastNewTime = tree.Before(9 * Day + 5 * Hour);
  portable.Locator = "JN99AN";
  users.push_back(portable);
  users.push_back(home);

  // "%" and "$" are written twice in the report line.
  ts::UserRecordFields shop;
  shop.Callsign = "OK1DEF";
  shop.ViaPath = "OK0NA-1";
  shop.LastListNumber = 48150;
  shop.ConnectionCount = 77;
  shop.LastConnection = tree.Before(1 * Day + 7 * Hour);
  shop.LastNewTime = tree.Before(3 * Day);
  shop.MessageBase = 47;
  shop.LangNewDate = tree.Before(12 * Day);
  shop.Paging = 30;
  shop.DownloadLimit = 1024;
  shop.ThemeNumber = 3;
  shop.Surname = "Horakova";
  shop.FirstName = "Eva";
  shop.Address = "Obchodni 5 (sleva 10% za $)";
  shop.City = "Plzen";
  shop.Postcode = "301 00";
  shop.WorkPhone = "019 7225566";
  shop.Locator = "JO60LA";
  users.push_back(shop);

  // Connects by modem: only whether a password is set is ever shown.
  ts::UserRecordFields modem;
  modem.Callsign = "OK1GHI";
  modem.ViaPath = "MODEM";
  modem.LastListNumber = 48100;
  modem.ConnectionCount = 19;
  modem.LastConnection = tree.Before(4 * Day + 20 * Hour);
  modem.LastNewTime = tree.Before(6 * Day);
  modem.Flags = 0x0100;
  modem.Paging = 24;
  modem.LangNewDate = tree.Before(40 * Day);
  modem.Surname = "Kral";
  modem.FirstName = "Milan";
  modem.City = "Liberec";
  modem.Locator = "JO70SS";
  modem.ModemPassword = "tajne123";
  users.push_back(modem);

  std::string database;
  for (const ts::UserRecordFields& user : users) database += ts::UserRecord(user);
  tree.Write("TELDA/INF.SYS", database);
}

void WriteTopics(const Tree& tree) {
  tree.Write("TELDA/PG/LE/OK1ABC.GR",
             ts::TopicFile({{"/OK", {"O?INFO", "FORUM", "BAZAR"}, tree.Before(3 * Hour + 10 * Minute)},
                            {"/DX", {"DX*", "DXNEWS", "IOTA"}, tree.Before(2 * Day + 6 * Hour)},
                            {"/TECH", {"PACKET", "ANTENY", "SOFT*"}, tree.Before(9 * Day)}}));
  tree.Write("TELDA/PG/LE/OK2XYZ.GR",
             ts::TopicFile({{"/SAT", {"KEPLER", "SAT*"}, tree.Before(1 * Day + 1 * Hour)},
                            {"/VKV", {"VKV", "CONTEST", "MAJAKY"}, tree.Before(5 * Day + 2 * Hour)}}));
}

void WriteStatProgram(const Tree& tree) {
  tree.Write("TELDA/FLEX/STAT.EXE",
             "#!/bin/sh\n"
             "# The host's statistics program of the sample host: counts what the\n"
             "# host's files hold. Started in the host's directory; lines end with\n"
             "# CR LF, like everything that the host relays.\n"
             "users=0 files=0 owners=0\n"
             "[ -f INF.SYS ] && users=$(( $(wc -c < INF.SYS) / 360 ))\n"
             "[ -f YAPPLBL.SYS ] && files=$(( $(wc -c < YAPPLBL.SYS) / 128 ))\n"
             "for f in PG/LE/*.GR; do [ -f \"$f\" ] && owners=$((owners + 1)); done\n"
             "printf 'Statistika BBS ke dni %s\\r\\n' \"$(date +%d.%m.%Y)\"\n"
             "printf '  Zaznamu v seznamu uzivatelu : %d\\r\\n' \"$users\"\n"
             "printf '  Souboru v katalogu YAPP     : %d\\r\\n' \"$files\"\n"
             "printf '  Uzivatelu s glob. rubrikami : %d\\r\\n' \"$owners\"\n");
  tree.MakeExecutable("TELDA/FLEX/STAT.EXE");
}

// ---- the lister's files ----

void WriteListerFiles(const Tree& tree) {
  // Lines whose first word begins with "#" are not counted.
  tree.Write("NOVAL/NOVAL24.CFG", ts::DosText({
                                      "# NOVAL24.CFG - configurazione di NOVAL per il BBS di esempio",
                                      "#",
                                      "# Righe 1-10: una directory locale e il suo nome come lo mostra il BBS.",
                                      "# Una riga con solo * e' una voce vuota.",
                                      "C:\\FILES\\YAPP   \\YAPP\\",
                                      "C:\\FILES\\HAM    \\HAM\\",
                                      "*",
                                      "*",
                                      "*",
                                      "*",
                                      "*",
                                      "*",
                                      "*",
                                      "*",
                                      "# Riga 11: giorni massimi (anche il valore senza argomento), poi il",
                                      "# nome di un file che non viene mai elencato.",
                                      "30 INDEX.TXT",
                                      "# Riga 12: non letta, ma deve esserci.",
                                      "-",
                                      "# Riga 13: il nome del BBS.",
                                      "BBS TELDA di esempio",
                                      "# Riga 14: la directory del BBS, quella di INIT.SRV.",
                                      "C:\\TELDA",
                                  }));
  tree.Write("NOVAL/NOVAL.TXT", ts::DosText({
                                    "NOVAL - i programmi registrati di recente nel BBS",
                                    "",
                                    "Elenca i file registrati negli ultimi giorni nelle directory YAPP",
                                    "del BBS, divisi per directory: per ogni file il nome, da quanti",
                                    "giorni e ore esiste e da quanti e' registrato, la dimensione e la",
                                    "descrizione; alla fine il numero dei file e la loro dimensione.",
                                    "",
                                    "Uso:     NOVAL <giorni>",
                                    "          <giorni>  quanti giorni indietro cercare (al massimo 30)",
                                    "",
                                    "Esempio: NOVAL 7",
                                    "          elenca i programmi registrati negli ultimi 7 giorni.",
                                }));
}

// ---- the catalogue and its files ----

struct Upload {
  const char* Directory;  // below the root, as on disk
  const char* Name;       // as on disk; the catalogue holds it upper-cased
  uint32_t Size;
  const char* Description;
  int64_t RegisteredAgo;
  int64_t FileAgo;  // the file's own date, before it was registered
  bool OnDisk;
};

// In catalogue order: the host appends each file as it registers it.
const Upload Uploads[] = {
    {"FILES/HAM", "RIGCTL.ZIP", 51200, "Rig control over the serial port", 45 * Day, 46 * Day, true},
    {"FILES/HAM", "SATTRACK.ZIP", 143360, "Satellite tracking, with map", 20 * Day + 3 * Hour, 21 * Day, true},
    {"FILES/HAM", "NODES.TXT", 6144, "Packet nodes of the region", 12 * Day + 8 * Hour, 12 * Day + 9 * Hour, true},
    {"FILES/YAPP/GAMES", "BRIDGE.ZIP", 88064, "Bridge, four players over packet", 10 * Day + 2 * Hour,
     10 * Day + 3 * Hour, true},
    {"FILES/HAM", "GRIDLOC.ZIP", 24576, "Locator and distance calculator", 9 * Day + 11 * Hour, 9 * Day + 12 * Hour,
     true},
    {"FILES/YAPP/GAMES", "MINES.ZIP", 30720, "Mines, a game for the long evenings", 8 * Day + 4 * Hour,
     8 * Day + 5 * Hour, true},
    {"FILES/HAM", "PROPAG.ZIP", 77824, "Propagation forecast for HF", 7 * Day + 1 * Hour, 7 * Day + 1 * Hour, true},
    {"FILES/YAPP", "PACTERM.ZIP", 1126400, "Packet terminal 4.2, with YAPP", 6 * Day + 9 * Hour, 6 * Day + 10 * Hour,
     true},
    {"FILES/YAPP/GAMES", "CHESS.ZIP", 65536, "Chess for two stations", 5 * Day + 13 * Hour, 5 * Day + 14 * Hour, true},
    {"FILES/YAPP", "QSLPRINT.ZIP", 40960, "QSL card printing", 4 * Day + 6 * Hour, 4 * Day + 6 * Hour, true},
    {"FILES/HAM", "BANDPLAN.TXT", 9216, "HF and VHF band plan, region 1", 3 * Day + 15 * Hour, 3 * Day + 16 * Hour,
     true},
    // Uploaded with its own date of more than a year ago: its file-age
    // cells are blank.
    {"FILES/YAPP", "DXCC.ZIP", 20480, "DXCC country list (an old file)", 3 * Day + 2 * Hour, 400 * Day, true},
    {"FILES/YAPP", "LOGBOOK3.ZIP", 286720, "Contest logbook 3.0 with CW keyer", 2 * Day + 19 * Hour,
     2 * Day + 19 * Hour, true},
    // Registered, then deleted: not listed.
    {"FILES/HAM", "OLDLOG.ZIP", 12288, "Old log converter", 2 * Day + 4 * Hour, 2 * Day + 4 * Hour, false},
    // Kept on disk in lower case, as a Linux host may.
    {"FILES/YAPP/GAMES", "sokoban.zip", 18432, "Sokoban, 60 levels", 2 * Day + 1 * Hour, 2 * Day + 2 * Hour, true},
    {"FILES/YAPP/GAMES", "TETRIX.ZIP", 36864, "Falling blocks", 1 * Day + 8 * Hour, 1 * Day + 8 * Hour, true},
    {"FILES/YAPP", "KEPLER.TXT", 12800, "Keplerian elements of this week", 1 * Day + 3 * Hour, 1 * Day + 4 * Hour,
     true},
    {"FILES/HAM", "antcalc.zip", 57344, "Yagi antenna calculator", 6 * Hour + 30 * Minute, 7 * Hour, true},
    {"FILES/YAPP", "PACKER21.ZIP", 48213, "Packer 2.1, archives for DOS", 3 * Hour + 5 * Minute, 3 * Hour + 20 * Minute,
     true},
    // The name that line 11 of NOVAL24.CFG excludes.
    {"FILES/YAPP", "INDEX.TXT", 2048, "List of the files in YAPP", 50 * Minute, 50 * Minute, true},
};

std::string UpperDos(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c == '/') c = '\\';
  }
  return upper;
}

// Bytes of the given size: lines of text for a .TXT file, else bytes that
// look like an archive.
std::string Content(const Upload& upload) {
  std::string bytes;
  bytes.reserve(upload.Size);
  std::string_view name(upload.Name);
  bool text = name.size() > 4 && UpperDos(name.substr(name.size() - 4)) == ".TXT";
  uint32_t state = upload.Size;
  while (bytes.size() < upload.Size) {
    if (text) {
      bytes += std::string(upload.Description) + " - " + std::to_string(bytes.size()) + "\r\n";
    } else {
      state = state * 1103515245u + 12345u;
      bytes += static_cast<char>(state >> 24);
    }
  }
  bytes.resize(upload.Size);
  return bytes;
}

void WriteCatalogue(const Tree& tree) {
  std::string catalogue;
  for (const Upload& upload : Uploads) {
    std::string relative = std::string(upload.Directory) + "/" + upload.Name;
    catalogue += ts::CatalogueRecord("C:\\" + UpperDos(relative), upload.Description,
                                     static_cast<uint32_t>(tree.Before(upload.RegisteredAgo)));
    if (upload.OnDisk) tree.Write(relative, Content(upload), upload.FileAgo);
  }
  tree.Write("TELDA/YAPPLBL.SYS", catalogue);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_host FOLDER\n");
    return 2;
  }
  try {
    // Made here, or found empty: nothing in it was put there by anyone else.
    fs::path root(argv[1]);
#if !defined(_WIN32)
    ::umask(::umask(0) | 022);
#endif
    if (!fs::create_directory(root)) {
      fs::file_status status = fs::symlink_status(root);
      if (!fs::is_directory(status) || !fs::is_empty(root)) {
        std::fprintf(stderr, "make_sample_host: %s already holds something: give a new or empty folder (mktemp -d)\n",
                     argv[1]);
        return 1;
      }
#if !defined(_WIN32)
      // Only this user may add anything to it.
      struct stat folder;
      if (::lstat(argv[1], &folder) != 0 || folder.st_uid != ::geteuid() || (folder.st_mode & 022) != 0) {
        std::fprintf(stderr,
                     "make_sample_host: %s is another user's, or others may write it: give a new or empty folder "
                     "of your own (mktemp -d)\n",
                     argv[1]);
        return 1;
      }
#endif
    }
    int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    Tree tree(argv[1], now);
    WriteInitSrv(tree);
    WriteUsers(tree);
    WriteTopics(tree);
    WriteStatProgram(tree);
    WriteListerFiles(tree);
    WriteCatalogue(tree);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_sample_host: %s\n", error.what());
    return 1;
  }
  return 0;
}
