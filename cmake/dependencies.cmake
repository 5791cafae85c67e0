# zlib and libbz2 are used as installed libraries, never copied into the tree.
# Native: Debian's zlib1g-dev and libbz2-dev. Windows: libz-mingw-w64-dev, and libbz2 compiled here
# from Debian's own bzip2 source package, which scripts/setup.sh fetches into build/deps.
find_package(ZLIB REQUIRED)

if(WIN32)
  file(GLOB _bzip2_dirs ${CMAKE_SOURCE_DIR}/build/deps/bzip2-*)
  set(KELPA_BZIP2_SOURCE "" CACHE PATH "Folder of the bzip2 source package")
  if(NOT KELPA_BZIP2_SOURCE)
    foreach(_d ${_bzip2_dirs})
      if(IS_DIRECTORY ${_d} AND EXISTS ${_d}/bzlib.c)
        set(KELPA_BZIP2_SOURCE ${_d})
      endif()
    endforeach()
  endif()
  if(NOT EXISTS ${KELPA_BZIP2_SOURCE}/bzlib.c)
    message(FATAL_ERROR "bzip2 source not found; run scripts/setup.sh")
  endif()
  add_library(bz2_static STATIC
    ${KELPA_BZIP2_SOURCE}/blocksort.c ${KELPA_BZIP2_SOURCE}/huffman.c
    ${KELPA_BZIP2_SOURCE}/crctable.c ${KELPA_BZIP2_SOURCE}/randtable.c
    ${KELPA_BZIP2_SOURCE}/compress.c ${KELPA_BZIP2_SOURCE}/decompress.c
    ${KELPA_BZIP2_SOURCE}/bzlib.c)
  target_include_directories(bz2_static SYSTEM PUBLIC ${KELPA_BZIP2_SOURCE})
  target_compile_options(bz2_static PRIVATE -w -O2)
  add_library(BZip2::BZip2 ALIAS bz2_static)
else()
  find_package(BZip2 REQUIRED)
endif()

# GoogleTest is compiled in every tree from Debian's source package.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
