// SPDX-License-Identifier: MIT
// The check of libxcrypt, with a work area of its own per call.
#include "platform/password.h"

#include <crypt.h>
#include <string.h>

namespace platform {

bool PasswordMatches(const char* password, const char* hash) {
  if (hash[0] == '\0') return false;
  struct crypt_data data;
  memset(&data, 0, sizeof data);
  const char* result = ::crypt_r(password, hash, &data);
  // A failure is a result that begins with "*", never the hash itself.
  bool match = false;
  if (result != nullptr && result[0] != '*') {
    size_t length = strlen(hash);
    unsigned char difference = strlen(result) == length ? 0 : 1;
    for (size_t i = 0; i < length && result[i] != '\0'; ++i)
      difference |= static_cast<unsigned char>(result[i] ^ hash[i]);
    match = difference == 0;
  }
  explicit_bzero(&data, sizeof data);
  return match;
}

}  // namespace platform
