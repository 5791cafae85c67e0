// The replacement operator new behind CAllocationProbe. Linked only into the test programs that
// list this file; it tells the probe that watches this thread, if any, and allocates with malloc.
#include "tests/support/allocation_probe.h"

#include <cstdlib>
#include <new>

namespace {
thread_local CAllocationProbe* watching = nullptr;
}  // namespace

void NoteAllocation(size_t size) noexcept {
  if (watching && size > watching->largest_) watching->largest_ = size;
}

CAllocationProbe::CAllocationProbe() : outer_(watching) { watching = this; }
CAllocationProbe::~CAllocationProbe() { watching = outer_; }

void* operator new(size_t size) {
  NoteAllocation(size);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
