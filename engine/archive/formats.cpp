// The table of container formats.
#include "engine/archive/formats.h"

#include "engine/archive/tar_layout.h"

namespace {

// In the order detection tries them: a tar header is recognised by its checksum, which no cpio
// or ar archive's first bytes happen to satisfy.
const ContainerFormat Formats[] = {
    {Container::Tar, "tar", TarBid, NewTarReader, tar::BlockSize},
    {Container::Cpio, "cpio", CpioBid, NewCpioReader, 4},
    {Container::Ar, "ar", ArBid, NewArReader, 2},
    {Container::None, "single file", nullptr, NewSingleFileReader, 1},
};

}  // namespace

const ContainerFormat& FormatOf(Container container) {
  for (const ContainerFormat& f : Formats) {
    if (f.container == container) return f;
  }
  return Formats[sizeof Formats / sizeof Formats[0] - 1];
}

Container BidForContainer(const unsigned char* head, int n) {
  for (const ContainerFormat& f : Formats) {
    if (f.bid && f.bid(head, n)) return f.container;
  }
  return Container::None;
}
