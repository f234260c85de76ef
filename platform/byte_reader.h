// SPDX-License-Identifier: MIT
// The one buffered reader of a file opened for reading: a block at a time,
// so that many small reads cost few system calls.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/dos_fs.h"

namespace platform {

// What a failed read does (CONTRIBUTING.md): the fatal-error exit, or, for
// the files whose answers name it, the end of the file after the bytes
// read before the failure.
enum class OnReadError { Fatal, EndOfFile };

class ByteReader {
 public:
  // block: the caller's buffer, whose size is the size of each read.
  ByteReader(File& file, void* block, size_t blockSize, OnReadError onError)
      : Source(file), Block(static_cast<unsigned char*>(block)), BlockSize(blockSize), OnError(onError) {}
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  // The next byte without taking it, or -1 at the end of the file.
  int Peek() { return Position < Filled || Refill() ? Block[Position] : -1; }
  // Takes the byte that Peek gave.
  void Skip() { ++Position; }
  // Copies up to size bytes into out; fewer only at the end of the file.
  size_t Read(void* out, size_t size) {
    size_t copied = 0;
    while (copied < size && (Position < Filled || Refill())) {
      size_t n = Filled - Position < size - copied ? Filled - Position : size - copied;
      std::memcpy(static_cast<unsigned char*>(out) + copied, Block + Position, n);
      Position += n;
      copied += n;
    }
    return copied;
  }

 private:
  bool Refill() {
    if (Ended) return false;
    size_t got = 0;
    int error = Source.Read(Block, BlockSize, got);
    if (error != 0 && OnError == OnReadError::Fatal) throw FatalIoError{error};
    // A read gives less than it was asked for only at the end of the file.
    if (error != 0 || got < BlockSize) Ended = true;
    Position = 0;
    Filled = got;
    return got > 0;
  }

  File& Source;
  unsigned char* Block;
  size_t BlockSize;
  OnReadError OnError;
  size_t Position = 0;
  size_t Filled = 0;
  bool Ended = false;
};

}  // namespace platform
