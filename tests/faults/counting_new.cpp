/*
 * Sends the replaced forms of operator new and delete through Allocate and Release, which put a
 * small header before each block and look at it again when the block is freed. Open resets the
 * counters and starts the window; Close leaves them as they are, so results can be read
 * afterwards. Pause and Resume switch counting within the window.
 */
#include "tests/faults/counting_new.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace kalvenor::faults::counting_new {
namespace {

// Every block gets a header in front of it; 16 bytes keep malloc's alignment.
constexpr size_t kHeader = 16;
constexpr uint32_t kPlain = 0x504C4149;   // made outside the window
constexpr uint32_t kMarked = 0x4D41524B;  // made inside it

bool g_open = false;
bool g_paused = false;
bool g_sticky = false;
long g_fail_at = 0;
long g_counted = 0;
long g_live = 0;
long g_failed = 0;

bool Counting() { return g_open && !g_paused; }

void* Allocate(size_t size, bool nothrow) {
  bool marked = false;
  if (Counting()) {
    ++g_counted;
    // With fail_at 3, the third counted allocation fails and the fourth is tried as usual; with
    // sticky, the fourth and later ones fail too. A failed attempt still counts in g_counted.
    if (g_fail_at > 0 && (g_counted == g_fail_at || (g_sticky && g_counted > g_fail_at))) {
      ++g_failed;
      if (nothrow) return nullptr;
      throw std::bad_alloc();
    }
    marked = true;
  }
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  *static_cast<uint32_t*>(block) = marked ? kMarked : kPlain;
  if (marked) ++g_live;
  return static_cast<char*>(block) + kHeader;
}

void Release(void* pointer) {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  // The header decides, not the window, so a marked block freed after Close or during a Pause
  // still lowers g_live.
  if (*static_cast<uint32_t*>(block) == kMarked) --g_live;
  std::free(block);
}

}  // namespace

void Open(long fail_at, bool sticky) {
  g_fail_at = fail_at;
  g_sticky = sticky;
  g_counted = 0;
  // Blocks marked in an earlier window would lower this new count when freed, so free them before
  // opening again.
  g_live = 0;
  g_failed = 0;
  g_paused = false;
  g_open = true;
}

void Close() { g_open = false; }

long Counted() { return g_counted; }
long Live() { return g_live; }
long Failed() { return g_failed; }

// Restoring the saved value rather than false lets the two classes nest: when a Resume inside a
// Pause ends, counting is paused again.
Pause::Pause() : saved_(g_paused) { g_paused = true; }
Pause::~Pause() { g_paused = saved_; }
Resume::Resume() : saved_(g_paused) { g_paused = false; }
Resume::~Resume() { g_paused = saved_; }

}  // namespace kalvenor::faults::counting_new

namespace cn = kalvenor::faults::counting_new;

void* operator new(size_t size) { return cn::Allocate(size, false); }
void* operator new[](size_t size) { return cn::Allocate(size, false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return cn::Allocate(size, true);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return cn::Allocate(size, true);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* pointer) noexcept { cn::Release(pointer); }
void operator delete[](void* pointer) noexcept { cn::Release(pointer); }
void operator delete(void* pointer, size_t) noexcept { cn::Release(pointer); }
void operator delete[](void* pointer, size_t) noexcept { cn::Release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { cn::Release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { cn::Release(pointer); }
