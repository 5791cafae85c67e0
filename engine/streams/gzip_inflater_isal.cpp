// ISA-L's inflater, built where the library is (the native x86-64 build).
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "engine/streams/gzip_inflater.h"

namespace {

class CIsalInflater : public CInflater {
public:
  // The state holds the window and the decoding tables, some 40 KiB: on the heap with the rest.
  CIsalInflater() {
    try {
      state_.reset(new inflate_state);
    } catch (const std::bad_alloc&) {
      return;   // not ready: every inflate fails
    }
    isal_inflate_init(state_.get());
  }

  bool ready() const override { return state_ != nullptr; }
  bool reset() override {
    if (!state_) return false;
    isal_inflate_reset(state_.get());
    state_->crc_flag = IGZIP_DEFLATE;   // raw deflate: the gzip framing and its check are ours
    return true;
  }

  Status inflate(const unsigned char*& in, size_t& inLength, unsigned char*& out,
                 size_t& outLength) override {
    if (!state_) return Status::Damaged;
    inflate_state& s = *state_;
    // ISA-L refuses a distance reaching before the first byte it made, counted in total_out,
    // which is 32 bits wide: past 4 GiB it would wrap and refuse good data. It counts nothing
    // else for raw deflate, so it is kept far above the window instead.
    if (s.total_out >= 0x80000000u) s.total_out -= 0x40000000u;
    s.next_in = const_cast<uint8_t*>(in);
    s.avail_in = static_cast<uint32_t>(std::min<size_t>(inLength, UINT32_MAX));
    s.next_out = out;
    s.avail_out = static_cast<uint32_t>(std::min<size_t>(outLength, UINT32_MAX));
    const uint32_t inGiven = s.avail_in, outGiven = s.avail_out;
    const int result = isal_inflate(&s);
    const size_t took = inGiven - s.avail_in, made = outGiven - s.avail_out;
    in += took;
    inLength -= took;
    out += made;
    outLength -= made;
    if (result < 0) return Status::Damaged;
    if (s.block_state != ISAL_BLOCK_FINISH) return Status::Progress;
    // ISA-L reads its input eight bytes at a time, and at the stream's end its bit buffer still
    // holds the padding of the last byte and the whole bytes behind it (the gzip trailer): those
    // go back, so that in stands where the deflate data end.
    const size_t behind = static_cast<size_t>(s.read_in_length) / 8;
    in -= behind;
    inLength += behind;
    s.read_in = 0;
    s.read_in_length = 0;
    return Status::End;
  }

  bool atFlushPoint() const override {
    if (!state_) return false;
    const inflate_state& s = *state_;
    return s.block_state == ISAL_BLOCK_NEW_HDR && !s.bfinal && s.read_in_length == 0 &&
           s.tmp_in_size == 0 && s.tmp_out_valid == s.tmp_out_processed;
  }

private:
  std::unique_ptr<inflate_state> state_;
};

}  // namespace

std::unique_ptr<CInflater> MakeIsalInflater() {
  auto inflater = std::make_unique<CIsalInflater>();
  inflater->reset();
  return inflater;
}
