// What the reading fuzzers share: walking an archive to its end (detection, headers, skipping and
// reading data), with the safety property of extraction checked on every name handed out.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/archive/archive.h"
#include "engine/common/type_codes.h"
#include "engine/common/kelpa_exception.h"
#include "engine/archive/entry_reader.h"
#include "engine/read/extract_path.h"
#include "engine/read/read_commands.h"
#include "engine/archive/detect_archive.h"
#include "tests/support/memory_file.h"

namespace fuzz {

// Whatever a name holds, its destination is refused or lies inside the base, with no ".."
// component on the way.
inline void CheckDestination(const std::string& name) {
  for (bool useDirectory : {true, false}) {
    std::string destination = ExtractPath("base", name, useDirectory);
    if (destination.empty()) continue;
    if (destination.compare(0, 5, "base\\") != 0 || destination.size() == 5) std::abort();
    size_t start = 5;
    for (size_t i = 5; i <= destination.size(); ++i) {
      if (i == destination.size() || destination[i] == '/' || destination[i] == '\\') {
        if (destination.compare(start, i - start, "..") == 0 && i - start == 2) std::abort();
        start = i + 1;
      }
    }
  }
}

// Every entry up to the end or the first damaged header; even entries are skipped, odd ones read
// through a CEntryReader (at most 16 MiB of each, so that a compression bomb ends in time).
inline void Walk(CArchive& archive) {
  try {
    CEntryHeader header;
    for (int i = 0; i < 100000 && archive.readHeader(header); ++i) {
      CheckDestination(header.name);
      if (i % 2 == 0) {
        archive.skipData();
        continue;
      }
      CEntryReader reader;
      reader.init(archive);
      static char buffer[65536];
      int64_t total = 0;
      int n;
      while (total < (int64_t{16} << 20) && (n = reader.read(buffer, sizeof buffer)) > 0) total += n;
      reader.finish();
    }
  } catch (const CKelpaException&) {
  }
}

// The bytes as a file on disk: kind detection, open as every reading command does, walk.
inline void WalkFile(const uint8_t* data, size_t size) {
  static const std::string path = "/dev/shm/kelpa_read_fuzz_" + std::to_string(getpid());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  DetectArchiveType(path);
  CArchive archive;
  // Damage met by the first read, which detection makes, is thrown as it is further on.
  try {
    if (!archive.openForReading(path)) return;
  } catch (const CKelpaException&) {
    return;
  }
  Walk(archive);
}

// The bytes as an archive of the given type, in memory: the reader is reached whatever detection
// would have said. Walked twice: as a list sees the entries, and as extraction does, with the
// names of one file resolved into a file and its links.
inline void WalkMemory(int32_t type, const uint8_t* data, size_t size) {
  for (bool resolve : {false, true}) {
    CArchive archive;
    archive.attach(std::make_unique<CMemoryFile>(std::string(reinterpret_cast<const char*>(data), size)),
                   FormatOfType(type).value());
    archive.resolveLinkGroups(resolve);
    Walk(archive);
  }
}

}  // namespace fuzz
