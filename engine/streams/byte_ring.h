// CByteRing: a growable ring of bytes, the compress stream's output not yet handed to read.
// The capacity is a power of two, starting at 2; a ring of capacity C holds at most C - 1 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class CByteRing {
public:
  CByteRing() : data_(2) {}

  size_t size() const { return (write_ - read_) & (data_.size() - 1); }
  bool empty() const { return read_ == write_; }
  size_t capacity() const { return data_.size(); }

  // Stores n bytes behind those held, first doubling the capacity as often as n does not fit
  // into the free room.
  void append(const uint8_t* bytes, size_t n) {
    while (n >= data_.size() - size()) grow();
    size_t first = data_.size() - write_;
    if (n <= first) {
      std::memcpy(&data_[write_], bytes, n);
    } else {
      std::memcpy(&data_[write_], bytes, first);
      std::memcpy(&data_[0], bytes + first, n - first);
    }
    write_ = (write_ + n) & (data_.size() - 1);
  }

  // Moves up to n of the oldest bytes to out; the count moved.
  size_t take(uint8_t* out, size_t n) {
    size_t held = size();
    if (n > held) n = held;
    size_t first = data_.size() - read_;
    if (n <= first) {
      std::memcpy(out, &data_[read_], n);
    } else {
      std::memcpy(out, &data_[read_], first);
      std::memcpy(out + first, &data_[0], n - first);
    }
    read_ = (read_ + n) & (data_.size() - 1);
    return n;
  }

  // Room for n bytes in one piece at the write index, for a producer that writes in place and
  // then calls commit with the count it wrote. Grows (moving the held bytes to the start) as
  // often as the room is smaller.
  uint8_t* reserve(size_t n) {
    while (contiguousRoom() < n) {
      if (empty()) {
        read_ = write_ = 0;
        if (contiguousRoom() >= n) break;
      }
      grow();
    }
    return &data_[write_];
  }
  void commit(size_t n) { write_ = (write_ + n) & (data_.size() - 1); }

  void clear() {
    read_ = 0;
    write_ = 0;
  }

private:
  // Free bytes from the write index up to the read index or the end of the array, one byte
  // always left free so that a full ring is not mistaken for an empty one.
  size_t contiguousRoom() const {
    if (write_ < read_) return read_ - write_ - 1;
    return data_.size() - write_ - (read_ == 0 ? 1 : 0);
  }

  // Doubles the capacity; the bytes held move in order to the start.
  void grow() {
    std::vector<uint8_t> bigger(data_.size() * 2);
    size_t held = size();
    take(bigger.data(), held);
    data_.swap(bigger);
    read_ = 0;
    write_ = held;
  }

  std::vector<uint8_t> data_;
  size_t read_ = 0;
  size_t write_ = 0;
};
