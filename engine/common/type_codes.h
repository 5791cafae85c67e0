// The archive type codes of the command language: one number for a container together with its
// compression. They are the words of the edges only: the command line sets one, create and read
// turn it into the engine's {container, compression} pair where they take the command
// (engine/archive/archive_format.h), and the progress record shows its display name.
#pragma once

#include <cstdint>

enum ArchiveType : int32_t {
  TypeUnknown = -1,     // none given: detect when reading
  TypeRaw = 0,          // one uncompressed file
  TypeTar = 1,
  TypeTarGzip = 2,
  TypeTarCompress = 3,
  TypeGzip = 4,
  TypeCompress = 5,
  TypeTarBzip2 = 6,
  TypeBzip2 = 7,
  TypeCpio = 32,
  TypeCpioGzip = 36,
  TypeCpioCompress = 37,
  TypeCpioBzip2 = 39,
  TypeAr = 48,
  TypeArGzip = 52,
  TypeArCompress = 53,
  TypeArBzip2 = 55,
};
