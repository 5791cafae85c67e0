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
  // The compressions that came later: a single file has an even code, its tar form the next one;
  // cpio adds 64 to the single file's code, ar 96.
  TypeXz = 8,
  TypeTarXz = 9,
  TypeZstd = 10,
  TypeTarZstd = 11,
  TypeLzma = 12,
  TypeTarLzma = 13,
  TypeLzip = 14,
  TypeTarLzip = 15,
  TypeLz4 = 16,
  TypeTarLz4 = 17,
  TypeCpioXz = 72,
  TypeCpioZstd = 74,
  TypeCpioLzma = 76,
  TypeCpioLzip = 78,
  TypeCpioLz4 = 80,
  TypeArXz = 104,
  TypeArZstd = 106,
  TypeArLzma = 108,
  TypeArLzip = 110,
  TypeArLz4 = 112,
};
