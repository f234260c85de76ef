// SPDX-License-Identifier: MIT
// The DOS view of the file system: DOS path texts in, the host's files out.
// On Linux every component is looked up without regard to case (the name as
// written first, else the first case-insensitive match in byte order), and
// each directory is read at most once per run; on Windows the file system
// itself ignores case and drive letters are real.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/dos_path.h"
#include "platform/function_ref.h"
#include "platform/services.h"

namespace platform {

// A directory entry as a DOS search gives it.
struct DosEntry {
  char Name[256];     // the entry's own name, upper-cased
  uint64_t Size;      // bytes
  int64_t WriteTime;  // last modification, seconds since 1.1.1970 UTC
};

// The system's handle of an open file or directory: a descriptor on Linux,
// a HANDLE on Windows; NoHandle when there is none.
using FileHandle = intptr_t;
constexpr FileHandle NoHandle = -1;

// An open file; closed when it goes away (errors of that close ignored).
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool IsOpen() const { return Handle != NoHandle; }
  // Reads up to size bytes; got < size only at the end of the file. On an
  // error, got holds the bytes read before it. Returns 0 or the system
  // error number.
  int Read(void* buffer, size_t size, size_t& got);
  int Size(uint64_t& size);
  int Close();

 private:
  friend class DosFileSystem;
  FileHandle Handle = NoHandle;
  uint64_t Unread = UINT64_MAX;  // bytes that reads may still give (OpenText)
};

// A host text file read by lines (INIT.SRV, NOVAL24.CFG, a help text) is
// read this far at most; what lies beyond is the end of the file, so that a
// huge or endless file costs no more than this.
constexpr uint64_t MaxTextFileBytes = uint64_t{1} << 20;

// Whether opening a file follows a symbolic link in its last component.
enum class FinalLink { Follow, Refuse };

class DosFileSystem : private DriveMap {
 public:
  // currentDir: the directory that relative DOS paths start from, in the
  // system's own form (/srv/telda/TELDA on Linux, C:\TELDA on Windows).
  // currentDirError: why the current directory could not be had (0 when
  // it could); then every path ends the program through the fatal-error
  // exit with that number, where it would otherwise start from the wrong
  // directory.
  DosFileSystem(std::string_view currentDir, const Environment& env, int currentDirError = 0);
  // The same for the process's own current directory, as the system gives
  // it (ReadCurrentDirectory), read straight into its place.
  explicit DosFileSystem(const Environment& env);
  DosFileSystem(const DosFileSystem&) = delete;
  DosFileSystem& operator=(const DosFileSystem&) = delete;
  ~DosFileSystem();

  // The absolute form of a DOS path (see MakeAbsoluteText).
  bool MakeAbsolute(std::string_view dosPath, char* out, size_t outSize) const;
  // A length that this form never exceeds, terminator not counted.
  size_t AbsoluteLengthBound(std::string_view dosPath) const;
  // The host path that dosPath names (on Linux with every component found
  // without regard to case; components that do not exist are kept as
  // written). False when it does not fit.
  bool ToHostPath(std::string_view dosPath, char* out, size_t outSize);

  // Opens a file for reading. Only a regular file is opened: a directory,
  // a FIFO, a device or a socket is a file that cannot be opened, and none
  // is waited on. With FinalLink::Refuse a symbolic link as the file
  // itself cannot be opened either. 0 or the error number.
  //
  // On Linux every path is walked from the folders the sysop chose: the
  // current directory and every folder above it, the DOSDRIVE_X folders
  // and a folder given to TrustFolder. Below them a folder or a symbolic
  // link is used only when it is owned by root, by the effective user or
  // by the owner of the folder that holds it; any other is refused (EACCES)
  // wherever a path is resolved. A trusted link leads where its maker
  // chose: its target is walked by the same rule, as a path of its own.
  // Regular files are not judged by their owner.
  int OpenRead(std::string_view dosPath, File& file, FinalLink link = FinalLink::Follow);
  // OpenRead for a host text file, whose reads end at MaxTextFileBytes.
  int OpenText(std::string_view dosPath, File& file);
  // A folder the sysop chose (the lister's own), trusted as it stands.
  void TrustFolder(std::string_view dosPath);
  // Deletes dosPath only while it still names the very file that file has
  // open, and closes file: a file renamed into its place since it was
  // opened (a save that ran meanwhile), one already gone, or one that is
  // read-only (DOS's read-only attribute; on Linux a file that its owner
  // may not write, for every user) is left alone. 0 or the error number.
  int DeleteOpenedFile(std::string_view dosPath, File& file);

  // The entry of a file that is not a directory once links are followed.
  bool FindEntry(std::string_view dosPath, DosEntry& entry);
  bool CanEnterDirectory(std::string_view dosPath);
  // One level; 0 or the error number.
  int MakeDirectory(std::string_view dosPath);

  // Calls visit for each entry of dosDir that is not a directory and whose
  // name matches the DOS wildcard pattern, in the order of the directory;
  // visit returns false to stop. 0 or the error number of opening dosDir.
  // A search for names only leaves Size and WriteTime 0: the file system is
  // then asked about an entry only when the directory does not tell its
  // type (or it is a link), not once per entry.
  enum class SearchDetail { SizeAndDate, NamesOnly };
  using Visitor = FunctionRef<bool(const DosEntry& entry)>;
  int SearchDirectory(std::string_view dosDir, std::string_view pattern, Visitor visit,
                      SearchDetail detail = SearchDetail::SizeAndDate);

  // Replaces dosPath with data without ever losing the old file: writes a
  // new file named tempName in the same directory, syncs it, renames it
  // over dosPath and syncs the directory. Whatever stands under tempName
  // is removed first (a link is removed, never followed). The old file
  // must be a regular file, not a link, that its owner may write (DOS's
  // read-only attribute holds for every user): otherwise it is left as it
  // is. The new file keeps the old one's owner and group where this user
  // may give them (root always, anyone else his own and his groups) and
  // its permission bits without set-user-ID, set-group-ID, sticky and the
  // write bits of group and others; a first file takes the usual bits less
  // the same, and the group of its folder, as in a set-group-ID folder. No
  // one else may open the new file before its people and mode are set. On
  // failure
  // the new file is removed and the old one is untouched. 0 or the error
  // number.
  int ReplaceContents(std::string_view dosPath, std::string_view tempName, const void* data, size_t size);

  // Finds the program at dosPath to start it (Linux): a regular file, which
  // with its folder passes the rule of program_trust.h, judged on the
  // descriptor that program gets (the caller's to close), through which
  // it is started. path gets its path, for its argument 0 only, which
  // holds until the next lookup. 0 or the DOS error code of the failure.
  int FindProgram(std::string_view dosPath, FileHandle& program, char*& path);

  // Frees the directories read so far, and gives their memory back to the
  // system; later lookups read them again.
  void ForgetDirectories();

 private:
  friend class DirectoryLock;
  // What the lookups have learnt of the directories they looked in
  // (Linux); none on Windows, whose file system ignores case itself.
  struct DirectoryCache;

  std::string_view DriveRoot(char letter) const override;
  // Found once for the current directory, the one every path starts from.
  CurrentDrive CurrentDriveOf(std::string_view currentDir) const override;
#if !defined(_WIN32)
  // A drive's folder as the system names it, its links followed.
  bool FollowLinks(const char* folder, char* out, size_t outSize) const override;
#endif
  // The current directory, or the fatal-error exit when it is unknown.
  const char* CurrentDirectory() const;
  // Reads the process's own current directory into its place.
  void KeepOwnCurrentDirectory();
  // Looks name up in the Linux directory dir without regard to case.
  // writtenTried: the caller has already found that the name as written is
  // not there.
  bool FindInDirectory(const char* dir, std::string_view name, char* match, size_t matchSize,
                       bool writtenTried = false);
  bool ResolveComponents(const char* normal, char* out, size_t outSize, bool& fits);
  // Opens the folder normal (a normalised Linux path, the case as written)
  // through the trust rule, or finds it open already; 0 or the error
  // number. slot: where it is kept.
  int OpenFolder(const char* normal, int& slot);
  // OpenFolder for a DOS path.
  int OpenDosFolder(std::string_view dosDir, int& slot);
  // The folder that holds the last component of dosPath, and that
  // component's name as written.
  int OpenParent(std::string_view dosPath, int& slot, char* name, size_t nameSize);
  // Replaces name, an entry of the slot's folder that is not there as
  // written, with its first spelling without regard to case; false when
  // there is none.
  bool FindSpelling(int slot, char* name, size_t nameSize);
  // What an entry of a walked folder is, judged by the trust rule: its
  // status (a trusted link's target's), and whether it is a link, whose
  // target is then the name to open it by (in RarePath).
  struct JudgedEntry;
  // Judges the entry name of the slot's folder, found by its first
  // spelling without regard to case when it is not there as written (name
  // then holds that spelling); 0 or the error number.
  int JudgeEntry(int slot, char* name, size_t nameSize, JudgedEntry& entry);
  // The same for the entry itself, never following a link (for a file that
  // is replaced or deleted): only Status is set.
  int LookAtEntry(int slot, char* name, size_t nameSize, JudgedEntry& entry);
  // Where a judged link leads: its target walked by the rule as a path is,
  // and judged in turn; slot and name become the folder and the entry
  // that is no link, whose status entry then holds. 0 or the error number.
  int FollowLinks(int& slot, char* name, size_t nameSize, JudgedEntry& entry);
  // How long the part of normal is that the sysop chose.
  size_t TrustedPrefixLength(const char* normal) const;
  void ForgetDirectory(const char* dir);

  // The small members first, then the texts, each of which touches only
  // the pages its length needs.
  const Environment& Env;
  std::unique_ptr<DirectoryCache> Directories;  // made at the first lookup that needs it
  // The DOSDRIVE_X variables, asked for once at the first need: every path
  // with a drive and every trusted-folder question asks for them (the
  // start-up rows of bench/run, noval help above all). Then the folders of
  // the drives that are set, normalised, one after another.
  mutable bool DrivesAsked = false;
  mutable const char* DriveValue[26];
  mutable bool DriveFoldersMade = false;
  mutable size_t DriveFoldersLength = 0;
  mutable bool CurrentDriveFound = false;
  mutable CurrentDrive CurrentDriveKept;
  int CurrentDirError = 0;
  // The current directory is the process's own (not one given to the
  // constructor), which a walk may then start from as the process holds it.
  bool CurrentIsTheProcesses = false;
  // The folders walked so far, each kept open with its owner: a
  // catalogue names many files in a few folders.
  static constexpr int FolderSlots = 8;
  FileHandle FolderHandle[FolderSlots] = {NoHandle, NoHandle, NoHandle, NoHandle,
                                          NoHandle, NoHandle, NoHandle, NoHandle};
  uint32_t FolderOwner[FolderSlots] = {};
  bool FolderIsLong[FolderSlots] = {};  // its paths in LongFolder, not ShortFolder
  int NextFolderSlot = 0;
  // Paths in one buffer of Bytes, each right after the one before: short
  // paths touch one page, not one each (the private memory of noval's rows
  // in bench/run, whose listing fills every folder slot). Left
  // uninitialised, as a text is: read only once SetFirst has run, so that
  // a run touches the pages of the pairs it uses only.
  template <size_t Bytes>
  struct PathPair {
    size_t SecondAt;  // before the texts, on their first page
    char Text[Bytes];
    const char* First() const { return Text; }
    const char* Second() const { return Text + SecondAt; }
    // Keeps first (length bytes, fewer than Bytes); the second path is then
    // written to SecondSpace, up to SecondSize bytes.
    void SetFirst(std::string_view first) {
      first.copy(Text, first.size());
      Text[first.size()] = '\0';
      SecondAt = first.size() + 1;
    }
    // Keeps the first path already written to FirstSpace.
    char* FirstSpace() { return Text; }
    void KeepFirst() { SecondAt = std::char_traits<char>::length(Text) + 1; }
    char* SecondSpace() { return Text + SecondAt; }
    size_t SecondSize() const { return Bytes - SecondAt; }
    // A third path, right after the second.
    char* ThirdSpace() { return Text + SecondAt + std::char_traits<char>::length(Text + SecondAt) + 1; }
  };
  // A folder slot's two paths, short: both fit when the path asked takes
  // less than half of ShortPairBytes, as almost every folder's does.
  static constexpr size_t ShortPairBytes = 256;
  using ShortPair = PathPair<ShortPairBytes>;
  using LongPair = PathPair<2 * MaxHostPath>;
  // The slots' short pairs, then the current directory, TrustFolder's
  // folder (or empty) and the path that a walk is finding (WalkPath, with
  // MaxHostPath kept for it): with the members above, on the one page that
  // every walk touches when its paths are short (the start-up and resident
  // rows of bench/run).
  ShortPair ShortFolder[FolderSlots];
  PathPair<3 * MaxHostPath> ChosenFolders;
  char* WalkPath() { return ChosenFolders.ThirdSpace(); }
  // A slot's path as asked, then as found on disk (as long, since only the
  // case of a letter can differ): in its short pair, or in its long one.
  LongPair LongFolder[FolderSlots];
  const char* FolderAsked(int slot) const {
    return FolderIsLong[slot] ? LongFolder[slot].First() : ShortFolder[slot].First();
  }
  const char* FolderOnDisk(int slot) const {
    return FolderIsLong[slot] ? LongFolder[slot].Second() : ShortFolder[slot].Second();
  }
  // Last, after the texts that every run uses: touched only as far as used.
  mutable char DriveFolders[26 * MaxHostPath];
  // A path that only a rare step needs, kept here and not on the stack,
  // whose pages the walk's usual path would touch (the start-up rows of
  // bench/run): a link's target while it is judged or entered, or a chosen
  // folder as written while its spelling is found. Each use ends before
  // the next begins.
  char RarePath[MaxHostPath];
};

// A write lock on one byte of the lock file LockFileName of a directory,
// held until it goes away. Each writer locks its own byte, so that writers
// of different files do not wait for each other. The lock file holds no
// data; it is created writable by whoever may write the directory and
// readable by nobody else, so that no reader can hold a lock that stops a
// writer.
class DirectoryLock {
 public:
  // A name that no search of the host's files ("*.GR") and no cleaning of
  // stale temporaries ("~...") ever takes.
  static constexpr const char* LockFileName = "LOCK.LCK";

  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();
  // Waits at most waitMilliseconds for the write lock on the one byte at
  // lockOffset of the lock file LockFileName in dosDir (created when
  // missing); 0, EWOULDBLOCK (Linux's number on either system) when another
  // holder kept it that long, or the error number.
  int Acquire(DosFileSystem& files, std::string_view dosDir, uint32_t lockOffset, int waitMilliseconds);

 private:
  FileHandle Handle = NoHandle;
};

// Starts the program at dosPath with an empty argument list, a copy of the
// environment and the signal dispositions found at start, and waits for
// it. Returns 0 when it ran, else the DOS error code of the failure.
int RunChildProgram(DosFileSystem& files, std::string_view dosPath);

// DOS error codes of a failed load-and-execute.
enum DosError {
  DosFileNotFound = 2,
  DosPathNotFound = 3,
  DosTooManyOpenFiles = 4,
  DosAccessDenied = 5,
  DosNotEnoughMemory = 8,
  DosBadEnvironment = 10,
  DosBadFormat = 11,
  DosGeneralFailure = 31,
};

// The one place where a system error number (errno on Linux, a Windows
// error code on Windows) becomes a DOS error code for a program that could
// not be started. directoryMissing tells a missing file
// (2) from a missing path (3).
int DosErrorFromSystem(int error, bool directoryMissing);

}  // namespace platform
