// SPDX-License-Identifier: MIT
// The topic group file PG\LE\<callsign>.GR: one user's 30 global topics of
// up to 30 member patterns each, the working copy of it, and the operations
// on that copy, plus the listing of all users' files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos_fs.h"
#include "platform/services.h"

namespace topics {

constexpr int TopicCount = 30;   // slots of a TopicSet
constexpr int MemberCount = 30;  // member positions of a GlobalTopic
constexpr size_t NameSize = 9;
constexpr size_t MemberSize = 8;
constexpr size_t GlobalTopicSize = 284;
constexpr size_t TopicFileSize = GlobalTopicSize * TopicCount;  // 8520
constexpr size_t MaxFileName = 79;

// The directory of the topic group files, below the current directory.
constexpr std::string_view TopicDirectory = "PG\\LE";

// A length-prefixed text of a record. Characters after Length mean nothing:
// clearing a text only zeroes its length.
template <size_t Size>
struct StoredText {
  uint8_t Length = 0;
  char Chars[Size] = {};

  std::string_view View() const { return std::string_view(Chars, Length); }
  // Stores text cut to Size characters.
  void Set(std::string_view text) {
    Length = static_cast<uint8_t>(text.size() < Size ? text.size() : Size);
    for (size_t i = 0; i < Length; ++i) Chars[i] = text[i];
  }
};

// One 284-byte record: the name ("/" and up to 8 characters; empty for a
// free slot), members 1..30 (empty for a free position) and the time of the
// last viewing.
struct GlobalTopic {
  StoredText<NameSize> Name;
  StoredText<MemberSize> Members[MemberCount];
  int32_t LastViewed = 0;
};

// The working copy of one user's file, with the file name that loads and
// saves use and the slot that member changes apply to (1..30, or 0).
struct TopicStore {
  GlobalTopic TopicSet[TopicCount];  // slot k is TopicSet[k - 1]
  char FileName[MaxFileName] = {};
  uint8_t FileNameLength = 0;
  int CurrentTopic = 0;

  std::string_view FileNameView() const { return std::string_view(FileName, FileNameLength); }
  GlobalTopic& Slot(int k) { return TopicSet[k - 1]; }
  const GlobalTopic& Slot(int k) const { return TopicSet[k - 1]; }
};

// The record bytes, little-endian at their fixed offsets, NUL behind each
// text. A length byte above its field's size (a file written elsewhere) is
// taken as the size.
void EncodeTopicSet(const TopicStore& store, unsigned char (&bytes)[TopicFileSize]);
void DecodeTopicSet(const unsigned char (&bytes)[TopicFileSize], TopicStore& store);

// File name := "PG\LE\" + callsign + ".GR", cut to 79 characters.
void SetTopicFileName(TopicStore& store, std::string_view callsign);

// Creates PG\LE when it cannot be entered; failures are ignored.
void EnsureTopicDirectory(platform::DosFileSystem& files);

// Replaces the working set with the named file's content. A missing or
// unreadable file leaves it empty, and so does a symbolic link or anything
// but a regular file, which is never followed or read. A file of another
// size than 8520 bytes is deleted, unless deleteWrongSize is false (a run
// that must change no file). A failed size query or delete throws
// FatalIoError; a failed read or close of a whole-size file is not
// reported (what was not read stays empty), as the file's readers always
// took it.
void LoadTopicSet(TopicStore& store, platform::DosFileSystem& files, bool deleteWrongSize = true);

// Writes the working set to the named file through a new file that is
// renamed over the old one, so that the old file stays whole on failure;
// what a killed save of the same file left under the new file's name goes
// first. The caller holds the lock of the file's callsign. 0 or the system
// error number.
int SaveTopicSet(const TopicStore& store, platform::DosFileSystem& files);

// The byte of PG\LE's lock file that a save of this callsign's file
// locks: saves of different users wait for each other only when their
// callsigns happen to meet on one byte.
uint32_t LockOffset(std::string_view callsign);

void ClearTopic(TopicStore& store, int k);
// Makes the topic of that name current; when there is none, it is created
// in the first free slot (none is current when no slot is free).
void SelectOrCreateTopic(TopicStore& store, std::string_view name);
void AddMember(TopicStore& store, std::string_view pattern);
void RemoveMember(TopicStore& store, std::string_view pattern);

// The topic's line "NAME: M1 M2 (D.M.YYYY HH:MM)", or, without members, the
// message that it is empty and will be cancelled, after which it is cleared.
void ShowTopicOrClearEmpty(TopicStore& store, platform::Console& out, int k, int32_t offset);
// Each named topic as ShowTopicOrClearEmpty shows it (so the empty ones are
// cleared), or the line that the caller has none.
void ListTopics(TopicStore& store, platform::Console& out, std::string_view callsign, int32_t offset);
// The callsigns of all *.GR files in PG\LE, eight to a line, and their
// count; only names that a save makes are listed (letters and digits before
// ".GR", as long as a file name may take).
void ListTopicFiles(platform::DosFileSystem& files, platform::Console& out);

}  // namespace topics
