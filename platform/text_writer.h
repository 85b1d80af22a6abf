// Appending many small pieces to a text without a library call for each.
#ifndef KALVENOR_PLATFORM_TEXT_WRITER_H_
#define KALVENOR_PLATFORM_TEXT_WRITER_H_

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace kalvenor::platform {

// memcpy for pieces of any length; the short ones that most pieces are
// (fields, labels) are copied with two overlapping moves instead of a
// library call.
inline void CopyBytes(char* to, const char* from, size_t size) {
  auto pair = [&]<size_t kWidth>() {
    char head[kWidth];
    char tail[kWidth];
    std::memcpy(head, from, kWidth);
    std::memcpy(tail, from + size - kWidth, kWidth);
    std::memcpy(to, head, kWidth);
    std::memcpy(to + size - kWidth, tail, kWidth);
  };
  if (size > 32) {
    std::memcpy(to, from, size);
  } else if (size >= 16) {
    pair.template operator()<16>();
  } else if (size >= 8) {
    pair.template operator()<8>();
  } else if (size >= 4) {
    pair.template operator()<4>();
  } else {
    for (size_t i = 0; i < size; ++i) to[i] = from[i];
  }
}

// Writing at a bare cursor, into room taken beforehand (TextWriter::Room
// for the most that a run of pieces can need): each gives the cursor behind
// what it wrote. A local cursor stays in a register, where the writer's,
// which every byte written could alias, is read back from memory.
inline char* PutAt(char* at, std::string_view piece) {
  CopyBytes(at, piece.data(), piece.size());
  return at + piece.size();
}
template <size_t kSize>
char* PutAt(char* at, const char (&literal)[kSize]) {
  static_assert(kSize >= 1, "a string literal ends in its NUL");
  std::memcpy(at, literal, kSize - 1);
  return at + kSize - 1;
}

// Writes pieces to the end of a text through a cursor. The text is grown
// ahead of the cursor (into the memory it has reserved, where it can),
// pieces are copied in place, and Finish() cuts it back to what was
// written. Until Finish() the bytes behind the cursor are not part of the
// text's content. Growing may throw; the text then holds no useful content.
//
// A text used as a reusable buffer is written from a given offset instead
// and never cut back: Terminate() ends the piece written with a NUL, and
// the buffer keeps its size, so the next use neither shrinks nor clears it.
class TextWriter {
 public:
  explicit TextWriter(std::string* text) : text_(text), used_(text->size()) {}
  // Writes from `at` on; the bytes from there on are free room.
  TextWriter(std::string* text, size_t at) : text_(text), used_(at) {
    if (text->size() < at) Grow(0);
  }
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Room for `size` more bytes at the cursor; Advance() takes them.
  char* Room(size_t size) {
    if (text_->size() - used_ < size) Grow(size);
    return text_->data() + used_;
  }
  void Advance(size_t size) { used_ += size; }

  void Put(char c) {
    *Room(1) = c;
    ++used_;
  }
  void Put(std::string_view piece) {
    CopyBytes(Room(piece.size()), piece.data(), piece.size());
    used_ += piece.size();
  }
  void Finish() { text_->resize(used_); }

  // Puts a NUL at the cursor (behind it, for the next piece).
  void Terminate() { Put('\0'); }

 private:
  void Grow(size_t size) {
    const size_t wanted = std::max({used_ + size, text_->capacity(), 2 * text_->size()});
    text_->resize(wanted);
  }

  std::string* text_;
  size_t used_;
};

}  // namespace kalvenor::platform

#endif  // KALVENOR_PLATFORM_TEXT_WRITER_H_
