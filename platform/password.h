// SPDX-License-Identifier: MIT
// Passwords as the system keeps them: a hash of crypt(3), such as
// "$y$..." (yescrypt) or "$6$..." (SHA-512), as mkpasswd makes it.
#pragma once

namespace platform {

// Whether the password is the one that the hash was made from. A hash
// that the system cannot check ("*", "!", an unknown method) matches no
// password. What was worked out is wiped.
bool PasswordMatches(const char* password, const char* hash);

}  // namespace platform
