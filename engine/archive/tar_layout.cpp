// The tar block layout shared by the reader and the writer, and the header checksum.
#include "engine/archive/tar_layout.h"

uint32_t TarChecksum(const unsigned char* block) {
  uint32_t sum = 0;
  for (int i = 0; i < tar::BlockSize; ++i) sum += block[i];
  for (int i = tar::ChecksumOffset; i < tar::ChecksumOffset + tar::ChecksumWidth; ++i)
    sum -= block[i];
  return sum + tar::ChecksumWidth * ' ';
}
