// SPDX-License-Identifier: MIT
// A node session over any bytes from the peer, in any terminal mode, with
// a program whose answer is any bytes too: it ends, and what it sent keeps
// to its mode (valid UTF-8 with charset = utf-8, no CR LF with
// newline = cr where the answer has no LF of its own).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "teldanode/session.h"
#include "tests/fake_link.h"

namespace {

bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static node::NodeConfig config;
  strcpy(config.HostDirectory, "/h");
  strcpy(config.ProgramDirectory, "/p");
  config.LineLength = 16 + data[1] % 64;
  config.Terminal.Telnet = data[0] & 1;
  config.Terminal.Utf8 = data[0] & 2;
  config.Terminal.CarriageReturnOnly = data[0] & 4;
  config.SysopCount = 1;
  strcpy(config.Sysops[0], "OK1SYS");
  // The rest: the peer's bytes, then after a NUL NUL the program's answer.
  std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  size_t split = rest.find(std::string("\0\0", 2));
  std::string typed = rest.substr(0, split);
  std::string answer = split == std::string::npos ? "" : rest.substr(split + 2);
  nodetest::FakeLink link;
  link.PeerEndsInput = data[0] & 8;
  // Two chunks, as a program writes them (a real read is never empty).
  std::vector<std::string> chunks;
  for (const std::string& chunk : {answer.substr(0, answer.size() / 2), answer.substr(answer.size() / 2)})
    if (!chunk.empty()) chunks.push_back(chunk);
  for (const char* program : {"noval", "temax", "derarade", "kalendo", "statrun"})
    link.Programs[program] = nodetest::Answering(chunks);
  link.Peer.push_back({0, typed});
  node::RunSession(link, config, (data[0] & 16) ? "OK1SYS" : "");
  // Telnet's answers are bytes of their own: the check is for the rest.
  if (config.Terminal.Utf8 && !config.Terminal.Telnet && !ValidUtf8(link.Sent)) __builtin_trap();
  // A lone LF of the answer stays, even right after a CR LF's CR.
  if (config.Terminal.CarriageReturnOnly && answer.find('\n') == std::string::npos &&
      link.Sent.find("\r\n") != std::string::npos)
    __builtin_trap();
  return 0;
}
