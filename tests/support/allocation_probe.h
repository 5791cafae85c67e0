// CAllocationProbe: watches the allocations made through operator new on its own thread for as
// long as it lives, and keeps the size of the largest. A test that must show an allocation grows
// with the data and is not made at the size a header claims holds one around the code it
// watches. It needs the replacement operator new of allocation_probe.cpp in the test program;
// while no probe lives, that replacement only allocates.
#pragma once

#include <cstddef>

class CAllocationProbe {
public:
  CAllocationProbe();
  ~CAllocationProbe();
  CAllocationProbe(const CAllocationProbe&) = delete;
  CAllocationProbe& operator=(const CAllocationProbe&) = delete;

  // The largest single allocation seen so far.
  size_t largest() const { return largest_; }

private:
  friend void NoteAllocation(size_t size) noexcept;
  size_t largest_ = 0;
  CAllocationProbe* outer_;
};
