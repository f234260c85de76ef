// SPDX-License-Identifier: MIT
// Small Windows helpers shared by the platform's own files: texts between
// the host's bytes (the OEM code page) and the wide API, and the error
// numbers that both builds report alike. Included only by the platform's
// Windows files.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The numbers of the Linux build for the same conditions, so that a fatal
// error exit and every code a program passes on read the same on both.
enum LinuxError {
  LinuxNotPermitted = 1,      // EPERM
  LinuxNoEntry = 2,           // ENOENT
  LinuxIo = 5,                // EIO
  LinuxBadHandle = 9,         // EBADF
  LinuxWouldBlock = 11,       // EWOULDBLOCK, EAGAIN
  LinuxNoMemory = 12,         // ENOMEM
  LinuxAccess = 13,           // EACCES
  LinuxBusy = 16,             // EBUSY
  LinuxExists = 17,           // EEXIST
  LinuxNotDirectory = 20,     // ENOTDIR
  LinuxIsDirectory = 21,      // EISDIR
  LinuxInvalid = 22,          // EINVAL
  LinuxTooManyFiles = 24,     // EMFILE
  LinuxFileTooBig = 27,       // EFBIG
  LinuxNoSpace = 28,          // ENOSPC
  LinuxReadOnly = 30,         // EROFS
  LinuxBrokenPipe = 32,       // EPIPE
  LinuxNameTooLong = 36,      // ENAMETOOLONG
  LinuxNoLock = 37,           // ENOLCK
  LinuxNoSystem = 38,         // ENOSYS
  LinuxNotEmpty = 39,         // ENOTEMPTY
  LinuxLoop = 40,             // ELOOP
  LinuxIllegalSequence = 84,  // EILSEQ
  LinuxNotSupported = 95,     // EOPNOTSUPP
  LinuxTimedOut = 110,        // ETIMEDOUT
};

// The one place where a Windows error code becomes the Linux number.
int LinuxErrorFromWindows(unsigned long error);
// The same for the calling thread's last error.
int LastLinuxError();

// OEM bytes to a wide text, terminated; false when it does not fit or does
// not convert.
bool OemToWide(std::string_view text, wchar_t* out, size_t outSize);
// A wide text (size in wide characters, or -1 for a terminated one) to OEM
// bytes, terminated; false when it does not fit or holds a character that
// the OEM code page cannot write (a name that no DOS text can name).
bool WideToOem(const wchar_t* text, int size, char* out, size_t outSize, size_t& length);
// The same for a text that reaches the programs whatever it holds (the
// current directory, a variable, the command line): a character that the
// code page cannot write becomes the code page's replacement, and exact
// says whether any did. False only when it does not fit.
bool WideToOemReplacing(const wchar_t* text, int size, char* out, size_t outSize, size_t& length, bool& exact);
// Both conversions for any code page (the OEM one is GetOEMCP()): every
// code page takes the flags that it allows, UTF-8 and the stateful ones
// none, and a character is judged written only when it converts back.
bool WideToCodePage(unsigned codePage, const wchar_t* text, int size, char* out, size_t outSize, size_t& length,
                    bool& exact);
bool CodePageToWide(unsigned codePage, std::string_view text, wchar_t* out, size_t outSize);

// A text from the system that the programs got with replacements, and the
// wide text that it stands for: a host path that starts with the first
// (its whole components, letter case aside) is opened through the second,
// so that a host folder whose name the code page cannot write still works.
void KeepWideOrigin(std::string_view oem, const wchar_t* wide);

// The wide form of a host path ("C:\DIR\NAME" or "\\SERVER\SHARE\NAME",
// as NormalizeToWindows gives it) for the file API: with the "\\?\" prefix,
// so that no length limit applies and every name is taken as written.
constexpr size_t MaxWidePath = 4096 + 8;
bool ToWidePath(const char* hostPath, wchar_t* out, size_t outSize);
// The same without the prefix: the path as a program's argument 0 names it.
bool ToPlainWidePath(const char* hostPath, wchar_t* out, size_t outSize);

// Whether an entry with these attributes and reparse tag is a link: a
// symbolic link or a mount point (a junction) leads elsewhere; any other
// reparse point (a cloud placeholder, a deduplicated or compressed file) is
// the file itself.
bool IsLinkEntry(unsigned long attributes, unsigned long reparseTag);
// The same for an open handle (opened as itself); a tag that cannot be
// read counts as a link.
bool HandleIsLink(void* handle, unsigned long attributes);

// Writes all bytes to a handle; 0 or the Linux error number.
int WriteAllTo(void* handle, const void* data, size_t size);

}  // namespace platform
