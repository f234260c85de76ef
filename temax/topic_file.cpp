// SPDX-License-Identifier: MIT
#include "temax/topic_file.h"

#include <cstdio>

#include "bbsutil/bbsutil.h"

namespace topics {

namespace {

using bbsutil::ShortText;
using bbsutil::WriteAnswer;

// Both searches of PG\LE want names only: a folder of thousands of users
// is then read without a question to the file system per file.
constexpr auto NamesOnly = platform::DosFileSystem::SearchDetail::NamesOnly;

constexpr size_t MemberOffset = 10;
constexpr size_t MemberStride = MemberSize + 1;
constexpr size_t LastViewedOffset = 280;

// Behind the length NUL bytes are written: what a cleared text held before
// does not reach the file, and equal sets give equal files.
template <size_t Size>
void PutText(unsigned char* field, const StoredText<Size>& text) {
  field[0] = text.Length;
  for (size_t i = 0; i < Size; ++i) field[1 + i] = i < text.Length ? static_cast<unsigned char>(text.Chars[i]) : 0;
}

template <size_t Size>
void GetText(const unsigned char* field, StoredText<Size>& text) {
  text.Length = static_cast<uint8_t>(field[0] <= Size ? field[0] : Size);
  for (size_t i = 0; i < Size; ++i) text.Chars[i] = static_cast<char>(field[1 + i]);
}

bool HasMembers(const GlobalTopic& topic) {
  for (const auto& member : topic.Members)
    if (member.Length != 0) return true;
  return false;
}

std::string_view Cut(std::string_view text, size_t size) {
  return text.substr(0, size < text.size() ? size : text.size());
}

// The name of the new file a save writes first: "~" + the callsign part of
// the file name + ".TMP". It never matches "*.GR", so neither the listing
// of all files nor the host's search sees a half-written file.
ShortText TemporaryName(std::string_view fileName) {
  size_t start = fileName.rfind('\\');
  start = start == std::string_view::npos ? 0 : start + 1;
  std::string_view base = fileName.substr(start);
  base = base.substr(0, base.find('.'));
  ShortText name;
  name.Append('~');
  name.Append(base);
  name.Append(".TMP");
  return name;
}

struct FileListing {
  platform::Console* Out;
  long Count;
};

bool ListOneFile(const platform::DosEntry& entry, FileListing* listing) {
  std::string_view name(entry.Name);
  // What stands in the folder reaches the user's terminal: only the names
  // that a save makes, never control bytes or other odd names.
  constexpr std::string_view Extension = ".GR";
  constexpr size_t LongestCallsign = MaxFileName - TopicDirectory.size() - 1 - Extension.size();
  if (name.size() <= Extension.size()) return true;
  std::string_view callsign = name.substr(0, name.size() - Extension.size());
  if (callsign.empty() || callsign.size() > LongestCallsign || !bbsutil::AllLettersOrDigits(callsign)) return true;
  ShortText padded;
  padded.Append(name.substr(0, name.find('.')));
  while (padded.Length < 9) padded.Append(' ');
  ++listing->Count;
  WriteAnswer(*listing->Out, padded.View(), listing->Count % 8 == 0);
  return true;
}

}  // namespace

void EncodeTopicSet(const TopicStore& store, unsigned char (&bytes)[TopicFileSize]) {
  for (int k = 0; k < TopicCount; ++k) {
    const GlobalTopic& topic = store.TopicSet[k];
    unsigned char* record = bytes + GlobalTopicSize * static_cast<size_t>(k);
    PutText(record, topic.Name);
    for (int i = 0; i < MemberCount; ++i)
      PutText(record + MemberOffset + MemberStride * static_cast<size_t>(i), topic.Members[i]);
    uint32_t viewed = static_cast<uint32_t>(topic.LastViewed);
    for (size_t b = 0; b < 4; ++b) record[LastViewedOffset + b] = static_cast<unsigned char>(viewed >> (8 * b));
  }
}

void DecodeTopicSet(const unsigned char (&bytes)[TopicFileSize], TopicStore& store) {
  for (int k = 0; k < TopicCount; ++k) {
    GlobalTopic& topic = store.TopicSet[k];
    const unsigned char* record = bytes + GlobalTopicSize * static_cast<size_t>(k);
    GetText(record, topic.Name);
    for (int i = 0; i < MemberCount; ++i)
      GetText(record + MemberOffset + MemberStride * static_cast<size_t>(i), topic.Members[i]);
    uint32_t viewed = 0;
    for (size_t b = 0; b < 4; ++b) viewed |= static_cast<uint32_t>(record[LastViewedOffset + b]) << (8 * b);
    topic.LastViewed = static_cast<int32_t>(viewed);
  }
}

void SetTopicFileName(TopicStore& store, std::string_view callsign) {
  ShortText name;
  name.Append(TopicDirectory);
  name.Append('\\');
  name.Append(callsign);
  name.Append(".GR");
  std::string_view cut = Cut(name.View(), MaxFileName);
  for (size_t i = 0; i < cut.size(); ++i) store.FileName[i] = cut[i];
  store.FileNameLength = static_cast<uint8_t>(cut.size());
}

void EnsureTopicDirectory(platform::DosFileSystem& files) {
  if (!files.CanEnterDirectory(TopicDirectory)) files.MakeDirectory(TopicDirectory);
}

void LoadTopicSet(TopicStore& store, platform::DosFileSystem& files, bool deleteWrongSize) {
  for (int k = 1; k <= TopicCount; ++k) ClearTopic(store, k);
  platform::File file;
  // A link planted in PG\LE could show another file to the caller.
  if (files.OpenRead(store.FileNameView(), file, platform::FinalLink::Refuse) != 0) return;
  uint64_t size = 0;
  if (int error = file.Size(size)) throw platform::FatalIoError{error};
  if (size != TopicFileSize) {
    if (!deleteWrongSize) return;
    // A listing takes no lock: a save may have renamed a whole new file
    // into place since this one was opened, and that one stays. A
    // read-only file stays too and is read as no topics (a save then
    // fails on it), where a failed delete would end every run of this
    // user.
    if (int error = files.DeleteOpenedFile(store.FileNameView(), file)) throw platform::FatalIoError{error};
    return;
  }
  // The exception to the read-error rule that the topic file has always
  // had: a failed read or close is not reported, and what a failed read
  // leaves unread stays zero (empty texts).
  unsigned char bytes[TopicFileSize] = {};
  size_t got = 0;
  (void)file.Read(bytes, sizeof bytes, got);
  (void)file.Close();
  DecodeTopicSet(bytes, store);
}

int SaveTopicSet(const TopicStore& store, platform::DosFileSystem& files) {
  unsigned char bytes[TopicFileSize];
  EncodeTopicSet(store, bytes);
  return files.ReplaceContents(store.FileNameView(), TemporaryName(store.FileNameView()).View(), bytes, sizeof bytes);
}

uint32_t LockOffset(std::string_view callsign) {
  // FNV-1a, kept below 2^31 so that every system's file offsets reach it.
  uint32_t hash = 2166136261u;
  for (char c : callsign) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash & 0x7FFFFFFFu;
}

void ClearTopic(TopicStore& store, int k) {
  GlobalTopic& topic = store.Slot(k);
  topic.Name.Length = 0;
  for (auto& member : topic.Members) member.Length = 0;
  topic.LastViewed = 0;
}

void SelectOrCreateTopic(TopicStore& store, std::string_view name) {
  store.CurrentTopic = 0;
  for (int k = 1; k <= TopicCount; ++k) {
    if (store.Slot(k).Name.View() == name) {
      store.CurrentTopic = k;
      return;
    }
  }
  for (int k = 1; k <= TopicCount; ++k) {
    if (store.Slot(k).Name.Length == 0) {
      store.Slot(k).Name.Set(name);
      store.CurrentTopic = k;
      return;
    }
  }
}

void AddMember(TopicStore& store, std::string_view pattern) {
  pattern = Cut(pattern, MemberSize);
  GlobalTopic& topic = store.Slot(store.CurrentTopic);
  for (const auto& member : topic.Members)
    if (member.View() == pattern) return;
  for (auto& member : topic.Members) {
    if (member.Length == 0) {
      member.Set(pattern);
      return;
    }
  }
}

void RemoveMember(TopicStore& store, std::string_view pattern) {
  pattern = Cut(pattern, MemberSize);
  for (auto& member : store.Slot(store.CurrentTopic).Members) {
    if (member.View() == pattern) {
      member.Length = 0;
      return;
    }
  }
}

void ShowTopicOrClearEmpty(TopicStore& store, platform::Console& out, int k, int32_t offset) {
  GlobalTopic& topic = store.Slot(k);
  ShortText piece;
  if (!HasMembers(topic)) {
    piece.Append("Globalni rubrika ");
    piece.Append(topic.Name.View());
    piece.Append(" nic neobsahuje a bude zrusena.");
    WriteAnswer(out, piece.View(), true);
    ClearTopic(store, k);
    return;
  }
  // Written in pieces: a topic of 30 long members makes a line longer than
  // one answer text may be.
  piece.Append(topic.Name.View());
  piece.Append(':');
  WriteAnswer(out, piece.View(), false);
  for (const auto& member : topic.Members) {
    if (member.Length == 0) continue;
    piece.Length = 0;
    piece.Append(' ');
    piece.Append(member.View());
    WriteAnswer(out, piece.View(), false);
  }
  piece.Length = 0;
  piece.Append(" (");
  piece.Append(bbsutil::UnixToText(bbsutil::ShiftTime(topic.LastViewed, offset)).View());
  piece.Append(')');
  WriteAnswer(out, piece.View(), true);
}

void ListTopics(TopicStore& store, platform::Console& out, std::string_view callsign, int32_t offset) {
  bool any = false;
  for (int k = 1; k <= TopicCount; ++k) {
    if (store.Slot(k).Name.Length == 0) continue;
    any = true;
    ShowTopicOrClearEmpty(store, out, k, offset);
  }
  if (any) return;
  ShortText line;
  line.Append(callsign);
  line.Append(" nema definovanou zadnou globalni rubriku.");
  WriteAnswer(out, line.View(), true);
}

void ListTopicFiles(platform::DosFileSystem& files, platform::Console& out) {
  FileListing listing{&out, 0};
  files.SearchDirectory(
      TopicDirectory, "*.GR", [&listing](const platform::DosEntry& entry) { return ListOneFile(entry, &listing); },
      NamesOnly);
  WriteAnswer(out, "", true);
  char line[48];
  snprintf(line, sizeof line, "Pocet uzivatelu: %ld", listing.Count);
  WriteAnswer(out, line, true);
}

}  // namespace topics
