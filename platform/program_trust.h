// SPDX-License-Identifier: MIT
// Whether a file that a program reads for its settings, or starts, was put
// there by someone trusted: the file and the folder that holds it are each
// owned by root, by the effective user or by the owner of the folder that
// holds them, and neither is writable by group or others. A last
// component that is a symbolic link is followed only when the link itself
// passes the same rule, and then its target must pass it too; a link on
// the way to the folder only when root, the effective user or the owner of
// the folder that holds it made it.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Whether the process sees uid (or gid) as a real user (group) of its own:
// an id outside its user namespace's map is never anyone's, and where the
// map leaves any id out (a sandbox's private users), the overflow id that
// every unmapped id shows as may be anyone. Such an owner is trusted for
// nothing.
bool KnownUser(uint32_t uid);
bool KnownGroup(uint32_t gid);
// The rule itself, on the text of a map (/proc/self/uid_map) and the
// overflow id; an empty text is a map that could not be read, where only
// the overflow id is unknown.
bool MappedIn(std::string_view mapText, uint32_t overflowId, uint32_t id);

// The kernel's protected-symlinks rule, for folders too: an entry of a
// trusted folder is trusted when root, the effective user or the folder's
// owner made it, none of them a stranger (KnownUser).
bool TrustedOwner(uint32_t owner, uint32_t folderOwner);
// The first two: an entry they made is trusted whoever owns its folder.
bool TrustedInAnyFolder(uint32_t owner);
// Whether anyone but root and the effective user may add an entry to a
// folder of this owner and mode (st_mode): there a second name of a file
// (a hard link) may be a stranger's, made to a file he may not read.
bool StrangersMayWriteFolder(uint32_t owner, uint32_t mode);

// 0, or an error number: EACCES when an owner or a mode fails the rule (or
// a regular file has more than one name in a folder that strangers may
// write), ELOOP for too many links, EINVAL for what is not a regular file,
// otherwise the system's error for the lookup (ENOENT, ENOTDIR, ...).
int CheckTrustedFile(const char* path);

// The same, and on success file gets a close-on-exec descriptor of the very
// file that was judged, the rule applied to what that descriptor shows:
// opened for reading where the process may read it, else for its path
// only (Linux), to be read or started through it, never by its name again.
int OpenTrustedFile(const char* path, intptr_t& file);
// The same for the entry name of a folder already open (a descriptor on
// Linux), judged through it.
int OpenTrustedEntry(intptr_t folder, const char* name, intptr_t& file);
// A descriptor (O_PATH, close-on-exec) of the folder path, to judge its
// entries through with OpenTrustedEntry: a symbolic link on its way, the
// folder itself included, is followed only when root, the effective user
// or the owner of the folder that holds it made it, as everywhere below.
int OpenTrustedFolder(const char* path, intptr_t& folder);

}  // namespace platform
