// The one allocator for records that cross the DLL boundary and may change owner: the process
// heap. A host may release into it what the plug-in allocated and allocate what the plug-in
// releases (for example the records a host returns through callback slot 106), and tests count
// the live blocks and make an allocation fail on purpose.
#pragma once

#include <cstddef>

namespace records {

// A zero-filled block of size bytes, or null.
void* Allocate(std::size_t size);
// Releases a block from Allocate (or from HeapAlloc on the process heap); null is ignored.
void Release(void* block);

// For tests: blocks allocated and not yet released through this allocator.
long LiveBlocks();
// For tests: the n-th allocation from now fails (1 = the next one); 0 turns it off.
void FailAllocation(long n);

}  // namespace records
