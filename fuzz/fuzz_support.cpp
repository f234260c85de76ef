// SPDX-License-Identifier: MIT
#include "fuzz/fuzz_support.h"

namespace fuzzsupport {

testsupport::HostDir& Host() {
  // Built on the first call and kept until the process exits, so callers may hold the reference.
  static testsupport::HostDir host;
  return host;
}

std::vector<std::string> SplitInput(const uint8_t* data, size_t size, size_t parts) {
  static const std::string_view kSeparator = "\n--8<--\n";
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> result;
  // Cuts at most parts - 1 times: with parts 2, a second separator stays in the last part.
  while (result.size() + 1 < parts) {
    size_t at = rest.find(kSeparator);
    if (at == std::string_view::npos) break;
    result.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + kSeparator.size());
  }
  result.emplace_back(rest);
  // Pads with empty strings, so indexes below parts exist for short input too.
  result.resize(parts);
  return result;
}

std::vector<std::string> Words(std::string_view text, size_t max) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size() && words.size() < max) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    // Trailing blanks leave i == start: "a  " gives one word, not two.
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace fuzzsupport
