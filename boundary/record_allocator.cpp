// The process-heap allocator of every record that crosses the DLL boundary.
#include "boundary/record_allocator.h"

#include <windows.h>

namespace records {

namespace {
volatile LONG liveBlocks = 0;
volatile LONG failCountdown = 0;
}  // namespace

void* Allocate(std::size_t size) {
  if (failCountdown > 0 && InterlockedDecrement(&failCountdown) == 0) return nullptr;
  void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size ? size : 1);
  if (block) InterlockedIncrement(&liveBlocks);
  return block;
}

void Release(void* block) {
  if (!block) return;
  if (HeapFree(GetProcessHeap(), 0, block)) InterlockedDecrement(&liveBlocks);
}

long LiveBlocks() { return liveBlocks; }

void FailAllocation(long n) { InterlockedExchange(&failCountdown, n); }

}  // namespace records
