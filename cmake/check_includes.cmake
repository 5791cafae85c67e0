# Run by the build (cmake -P, see kelpa_check_includes in layers.cmake): fails when any file named
# in LIST (paths relative to SOURCE_DIR) holds an #include whose path has a ".." component, and
# names every such line.
file(STRINGS ${LIST} files)
set(found "")
foreach(relative ${files})
  file(STRINGS ${SOURCE_DIR}/${relative} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"]")
      set(path "${CMAKE_MATCH_1}")
      string(REPLACE "\\" "/" path "${path}")
      if(path MATCHES "(^|/)\\.\\.(/|$)")
        list(APPEND found "${relative}: ${line}")
      endif()
    endif()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "An #include may not climb out of its folder with \"..\"; include the "
                      "file by its path from the source root, through a library it links:\n  ${text}")
endif()
