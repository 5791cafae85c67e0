# zlib and libbz2 are used as installed libraries, never copied into the tree.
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
