// SPDX-License-Identifier: MIT
// The topic command over any topic group file bytes and any words: the
// file is decoded, listed and changed, and what is saved decodes again to
// the same set.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "temax/topic_command.h"
#include "temax/topic_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Part 1: the caller's callsign and the user's words; part 2: the file.
  std::vector<std::string> parts = fuzzsupport::SplitInput(data, size, 2);
  testsupport::HostDir& host = fuzzsupport::Host();
  static bool ready = false;
  if (!ready) {
    host.Write("INIT.SRV", testsupport::InitSrv("C:\\BBS\\", "1"));
    host.MakeDir("PG/LE");
    ready = true;
  }
  host.Write("PG/LE/N0CALL.GR", parts[1]);

  // Decoding any 8520 bytes and encoding them again is stable.
  if (parts[1].size() == topics::TopicFileSize) {
    static topics::TopicStore first, second;
    static unsigned char bytes[topics::TopicFileSize], again[topics::TopicFileSize];
    std::memcpy(bytes, parts[1].data(), sizeof bytes);
    topics::DecodeTopicSet(bytes, first);
    topics::EncodeTopicSet(first, again);
    topics::DecodeTopicSet(again, second);
    topics::EncodeTopicSet(second, bytes);
    if (std::memcmp(bytes, again, sizeof bytes) != 0) __builtin_trap();
  }

  std::vector<std::string> words = fuzzsupport::Words(parts[0], 40);
  std::vector<std::string> args = {words.empty() ? std::string("N0CALL") : words[0], "1", "2", "3"};
  for (size_t i = 1; i < words.size(); ++i) args.push_back(words[i]);
  testsupport::FixedClock clock;
  testsupport::RunInProcess(topics::Run, host.Path(), args, clock);
  return 0;
}
