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
