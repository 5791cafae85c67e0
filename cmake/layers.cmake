# The engine's layers as libraries of their own, each of which sees only the layers below it.
#
# Every header is included by its path from the source root ("engine/archive/archive.h"), but
# no engine library gets the source root itself as an include directory. Each library instead
# exposes an include root of its own under the build tree that holds one symbolic link, to its
# own folder: build/<tree>/include_roots/kelpa_archive/engine/archive -> engine/archive. A
# library sees its own root and the roots of the libraries it links, and links only the layers
# below it, PRIVATE, so that a layer above stays out of reach: an include against the direction
# finds no file and the build stops there.

# kelpa_include_root(TARGET FOLDER): TARGET's sources and its direct users see FOLDER (a folder
# of the source tree, such as engine/archive) by its path from the source root.
function(kelpa_include_root target folder)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# kelpa_check_include_roots(): refuses, when the build is configured, any target of the product
# (every library, the plug-in, the ANSI adapter and the tools; not the tests, fuzzers and
# benchmarks) whose include directories name a folder of the source tree: with the source root
# in reach, a file could include any layer and no direction would hold. The host interface's
# folder (include/, kpe.h alone) and the fetched dependencies under build/ are not layers.
function(kelpa_check_include_roots)
  set(folders ${CMAKE_SOURCE_DIR})
  set(refused "")
  while(folders)
    list(POP_FRONT folders folder)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${folder})
    if(relative MATCHES "^(tests|fuzz|bench)(/|$)")
      continue()
    endif()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(kind ${target} TYPE)
      if(NOT kind MATCHES "LIBRARY$|^EXECUTABLE$")
        continue()
      endif()
      get_target_property(own ${target} INCLUDE_DIRECTORIES)
      get_target_property(given ${target} INTERFACE_INCLUDE_DIRECTORIES)
      foreach(dir ${own} ${given})
        if(NOT dir OR dir MATCHES "-NOTFOUND$")
          continue()
        endif()
        string(FIND "${dir}/" "${CMAKE_SOURCE_DIR}/" at)
        if(at EQUAL 0 AND NOT dir STREQUAL "${CMAKE_SOURCE_DIR}/include"
           AND NOT dir MATCHES "^${CMAKE_SOURCE_DIR}/build/")
          list(APPEND refused "${target}: ${dir}")
        endif()
      endforeach()
    endforeach()
  endwhile()
  if(refused)
    list(JOIN refused "\n  " text)
    message(FATAL_ERROR "These targets see folders of the source tree beyond what they link "
                        "(give them an include root with kelpa_include_root and link the "
                        "libraries they use):\n  ${text}")
  endif()
endfunction()

# kelpa_check_includes(): a step of every build that refuses an #include holding "..": a path
# that climbs out of a folder reaches whatever lies beside it, around the include roots
# ("../read/read_commands.h" from engine/archive would find its file through the source folder,
# not through any root). It looks at every source and header of the tree, tests included, and
# runs again whenever one of them changes. Every library depends on it, so the build stops there.
function(kelpa_check_includes)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       RELATIVE ${CMAKE_SOURCE_DIR}
       ${CMAKE_SOURCE_DIR}/*.c ${CMAKE_SOURCE_DIR}/*.cpp ${CMAKE_SOURCE_DIR}/*.h
       ${CMAKE_SOURCE_DIR}/*.rc)
  list(FILTER sources EXCLUDE REGEX "^build/")
  set(list_file ${CMAKE_BINARY_DIR}/include_check_sources.txt)
  string(REPLACE ";" "\n" text "${sources}")
  file(WRITE ${list_file}.new "${text}\n")
  file(COPY_FILE ${list_file}.new ${list_file} ONLY_IF_DIFFERENT)
  list(TRANSFORM sources PREPEND ${CMAKE_SOURCE_DIR}/)
  set(stamp ${CMAKE_BINARY_DIR}/include_check.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DLIST=${list_file}
            -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${list_file} ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking that no #include climbs out of its folder"
    VERBATIM)
  add_custom_target(kelpa_include_check ALL DEPENDS ${stamp})
endfunction()
