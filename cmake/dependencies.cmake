# zlib, libbz2, liblzma, libzstd and liblz4 are used as installed libraries or compiled from
# Debian's source packages, never copied into the tree.
# Native: Debian's zlib1g-dev and libbz2-dev. Windows: libz-mingw-w64-dev, and libbz2 compiled here
# from Debian's own bzip2 source package, which scripts/setup.sh fetches into build/deps.
if(WIN32)
  # kelpa.dll and kelpa.exe must load on a stock Windows, which has no zlib1.dll: zlib is linked
  # in from the package's static library, never through its import library (libz.dll.a), which
  # FindZLIB would prefer. A cache variable of our own, so that a tree configured before this
  # rule does not keep the import library it found then.
  find_library(KELPA_ZLIB_STATIC NAMES libz.a REQUIRED)
  find_path(KELPA_ZLIB_INCLUDE zlib.h REQUIRED)
  if(KELPA_ZLIB_STATIC MATCHES "\\.dll\\.a$")
    message(FATAL_ERROR "zlib for Windows must be the static library, not ${KELPA_ZLIB_STATIC}")
  endif()
  add_library(ZLIB::ZLIB STATIC IMPORTED)
  set_target_properties(ZLIB::ZLIB PROPERTIES
    IMPORTED_LOCATION ${KELPA_ZLIB_STATIC}
    INTERFACE_INCLUDE_DIRECTORIES ${KELPA_ZLIB_INCLUDE})
else()
  find_package(ZLIB REQUIRED)
endif()

# ISA-L (Debian's libisal-dev) for the native x86-64 build's inflate. Its 32-bit code is plain C,
# slower than zlib, so the Windows build never uses it. KELPA_ISAL=OFF builds without it.
option(KELPA_ISAL "Inflate with ISA-L where the library is installed (native x86-64)" ON)
set(KELPA_HAVE_ISAL OFF)
if(KELPA_ISAL AND NOT WIN32 AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  find_library(KELPA_ISAL_LIBRARY NAMES isal)
  find_path(KELPA_ISAL_INCLUDE isa-l/igzip_lib.h)
  if(KELPA_ISAL_LIBRARY AND KELPA_ISAL_INCLUDE)
    add_library(ISAL::ISAL UNKNOWN IMPORTED)
    set_target_properties(ISAL::ISAL PROPERTIES
      IMPORTED_LOCATION ${KELPA_ISAL_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${KELPA_ISAL_INCLUDE})
    set(KELPA_HAVE_ISAL ON)
  else()
    message(STATUS "ISA-L not found: gzip is inflated by zlib alone (scripts/setup.sh installs it)")
  endif()
endif()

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

# liblzma (xz, .lzma, lzip), libzstd and liblz4. Native: Debian's liblzma-dev, libzstd-dev and
# liblz4-dev. Windows: each compiled here, as libbz2 is, from Debian's own source package
# (scripts/setup.sh fetches xz-utils, libzstd and lz4 into build/deps), into a static library:
# kelpa.dll imports no codec DLL. Only what reading and writing the streams need is compiled.
function(kelpa_find_source var prefix marker)
  set(${var} "" CACHE PATH "Folder of the ${prefix} source package")
  if(NOT ${var})
    file(GLOB _dirs ${CMAKE_SOURCE_DIR}/build/deps/${prefix}-*)
    foreach(_d ${_dirs})
      if(IS_DIRECTORY ${_d} AND EXISTS ${_d}/${marker})
        set(${var} ${_d} CACHE PATH "Folder of the ${prefix} source package" FORCE)
      endif()
    endforeach()
  endif()
  if(NOT EXISTS ${${var}}/${marker})
    message(FATAL_ERROR "${prefix} source not found; run scripts/setup.sh")
  endif()
endfunction()

if(WIN32)
  # liblzma: the decoders of xz, .lzma and lzip, the xz encoder and its threads. The filters
  # beside LZMA1/2 (delta and the branch converters) are compiled too: an xz stream may use them.
  kelpa_find_source(KELPA_XZ_SOURCE xz-utils src/liblzma/api/lzma.h)
  set(_lz ${KELPA_XZ_SOURCE}/src/liblzma)
  file(GLOB _lzma_sources
    ${_lz}/common/*.c ${_lz}/check/*.c ${_lz}/lz/*.c ${_lz}/lzma/*.c ${_lz}/rangecoder/*.c
    ${_lz}/delta/*.c ${_lz}/simple/*.c)
  # Table generators and the small-size CRC variants, which the fast ones replace.
  list(FILTER _lzma_sources EXCLUDE REGEX "(_tablegen|crc32_small|crc64_small)\\.c$")
  add_library(lzma_static STATIC ${_lzma_sources}
    ${KELPA_XZ_SOURCE}/src/common/tuklib_physmem.c ${KELPA_XZ_SOURCE}/src/common/tuklib_cpucores.c)
  target_include_directories(lzma_static SYSTEM PUBLIC ${_lz}/api)
  target_include_directories(lzma_static PRIVATE ${_lz}/common ${_lz}/check ${_lz}/lz ${_lz}/lzma
    ${_lz}/rangecoder ${_lz}/delta ${_lz}/simple ${KELPA_XZ_SOURCE}/src/common)
  target_compile_definitions(lzma_static PUBLIC LZMA_API_STATIC)
  target_compile_definitions(lzma_static PRIVATE
    HAVE_CHECK_CRC32 HAVE_CHECK_CRC64 HAVE_CHECK_SHA256
    HAVE_DECODERS HAVE_DECODER_LZMA1 HAVE_DECODER_LZMA2 HAVE_DECODER_DELTA HAVE_DECODER_X86
    HAVE_DECODER_ARM HAVE_DECODER_ARMTHUMB HAVE_DECODER_ARM64 HAVE_DECODER_IA64
    HAVE_DECODER_POWERPC HAVE_DECODER_SPARC
    HAVE_ENCODERS HAVE_ENCODER_LZMA1 HAVE_ENCODER_LZMA2 HAVE_ENCODER_DELTA HAVE_ENCODER_X86
    HAVE_ENCODER_ARM HAVE_ENCODER_ARMTHUMB HAVE_ENCODER_ARM64 HAVE_ENCODER_IA64
    HAVE_ENCODER_POWERPC HAVE_ENCODER_SPARC
    HAVE_MF_BT2 HAVE_MF_BT3 HAVE_MF_BT4 HAVE_MF_HC3 HAVE_MF_HC4 HAVE_LZIP_DECODER
    HAVE_STDBOOL_H HAVE__BOOL HAVE_STDINT_H HAVE_INTTYPES_H HAVE_VISIBILITY=0
    HAVE_CPUID_H HAVE_IMMINTRIN_H
    MYTHREAD_WIN95 TUKLIB_SYMBOL_PREFIX=lzma_
    TUKLIB_FAST_UNALIGNED_ACCESS
    "PACKAGE_NAME=\"XZ Utils\"" "PACKAGE_URL=\"\"")
  target_compile_options(lzma_static PRIVATE -w -O2)
  add_library(LibLZMA::LibLZMA ALIAS lzma_static)

  # libzstd: compression, decompression and the worker pool; no legacy formats, no dictionary
  # builder.
  kelpa_find_source(KELPA_ZSTD_SOURCE libzstd lib/zstd.h)
  file(GLOB _zstd_sources ${KELPA_ZSTD_SOURCE}/lib/common/*.c ${KELPA_ZSTD_SOURCE}/lib/compress/*.c
    ${KELPA_ZSTD_SOURCE}/lib/decompress/*.c)
  add_library(zstd_static STATIC ${_zstd_sources})
  target_include_directories(zstd_static SYSTEM PUBLIC ${KELPA_ZSTD_SOURCE}/lib)
  target_compile_definitions(zstd_static PRIVATE ZSTD_MULTITHREAD ZSTD_LEGACY_SUPPORT=0 ZSTD_DISABLE_ASM
    XXH_NAMESPACE=ZSTD_)
  target_compile_options(zstd_static PRIVATE -w -O2)
  add_library(kelpa::zstd ALIAS zstd_static)

  # liblz4: the frame format's decoder and what it is built on.
  kelpa_find_source(KELPA_LZ4_SOURCE lz4 lib/lz4frame.c)
  set(_l4 ${KELPA_LZ4_SOURCE}/lib)
  add_library(lz4_static STATIC ${_l4}/lz4.c ${_l4}/lz4hc.c ${_l4}/lz4frame.c ${_l4}/xxhash.c)
  target_include_directories(lz4_static SYSTEM PUBLIC ${_l4})
  target_compile_definitions(lz4_static PRIVATE XXH_NAMESPACE=LZ4_)
  target_compile_options(lz4_static PRIVATE -w -O2)
  add_library(kelpa::lz4 ALIAS lz4_static)
else()
  find_package(LibLZMA REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KELPA_ZSTD REQUIRED IMPORTED_TARGET GLOBAL libzstd)
  pkg_check_modules(KELPA_LZ4 REQUIRED IMPORTED_TARGET GLOBAL liblz4)
  add_library(kelpa::zstd ALIAS PkgConfig::KELPA_ZSTD)
  add_library(kelpa::lz4 ALIAS PkgConfig::KELPA_LZ4)
endif()

# GoogleTest is compiled in every tree from Debian's source package.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The shipping outputs of the Windows build (kelpa.dll, kelpa.exe, kpehost.exe) carry no debug
# sections and no symbol table: a host maps kelpa.dll into its own 32-bit address space, and five
# of its six megabytes would be DWARF; a DLL is found through its export table, not its symbols.
# The debug information goes to NAME.debug beside the file, which the stripped file names in its
# .gnu_debuglink section, so that gdb finds it there. The test programs keep theirs.
if(WIN32)
  find_program(KELPA_OBJCOPY NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-objcopy objcopy REQUIRED)
endif()
function(kelpa_split_debug target)
  if(NOT WIN32)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${KELPA_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${KELPA_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
