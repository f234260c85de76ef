// SPDX-License-Identifier: MIT
// Whether a file that a program reads for its settings, or starts, was put
// there by someone trusted: the file and the folder that holds it are each
// owned by root, by the effective user or by the owner of the folder that
// holds them, and neither is writable by group or others. A last
// component that is a symbolic link is followed only when the link itself
// passes the same rule, and then its target must pass it too.
#pragma once

#include <cstdint>

namespace platform {

// The kernel's protected-symlinks rule, for folders too: an entry of a
// trusted folder is trusted when root, the effective user or the folder's
// owner made it.
bool TrustedOwner(uint32_t owner, uint32_t folderOwner);
// The first two: an entry they made is trusted whoever owns its folder.
bool TrustedInAnyFolder(uint32_t owner);

// 0, or an error number: EACCES when an owner or a mode fails the rule,
// ELOOP for too many links, otherwise the system's error for the lookup
// (ENOENT, ENOTDIR, ...).
int CheckTrustedFile(const char* path);
// The same for the entry name of a folder already open (a descriptor on
// Linux), judged through it.
int CheckTrustedEntry(intptr_t folder, const char* name);

}  // namespace platform
