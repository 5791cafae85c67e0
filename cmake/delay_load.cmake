# The window libraries (user32, comctl32), linked for delay-loading on Windows: the loader maps
# them only when the first of their functions is called, which a command without a window or a
# dialog never does. Under Wine, user32 at start-up costs kelpa.exe a good part of its start
# (its initialisation reaches for the display driver), and a list or an extract on a console
# has no use for it.
#
# The delay-import libraries are made at configure time by the toolchain's dlltool, from every
# function the toolchain's own import library names (so no function is missed and falls back to
# the ordinary import), with the toolchain's delay-load helper (libdelayimp) resolving them.
# kelpa_window_libraries is what a target links in place of user32 and comctl32.
if(NOT WIN32)
  add_library(kelpa_window_libraries INTERFACE)
  return()
endif()

find_program(KELPA_DLLTOOL NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool dlltool REQUIRED)
find_program(KELPA_NM NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-nm nm REQUIRED)
find_library(KELPA_DELAYIMP NAMES libdelayimp.a REQUIRED)

set(_delay_dir ${CMAKE_BINARY_DIR}/delay_load)
file(MAKE_DIRECTORY ${_delay_dir})
set(_delay_libs)
foreach(_name user32 comctl32)
  find_library(KELPA_${_name}_IMPORT NAMES lib${_name}.a REQUIRED)
  set(_lib ${_delay_dir}/lib${_name}_delay.a)
  if(NOT EXISTS ${_lib} OR ${KELPA_${_name}_IMPORT} IS_NEWER_THAN ${_lib})
    execute_process(COMMAND ${KELPA_NM} -g ${KELPA_${_name}_IMPORT}
                    OUTPUT_VARIABLE _symbols RESULT_VARIABLE _status ERROR_QUIET)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "nm could not read ${KELPA_${_name}_IMPORT}")
    endif()
    # "__imp__Name@N" is the import of Name, with its stdcall argument bytes.
    string(REGEX MATCHALL " I __imp__[A-Za-z0-9_@]+" _imports "${_symbols}")
    list(TRANSFORM _imports REPLACE " I __imp__" "")
    list(REMOVE_DUPLICATES _imports)
    list(JOIN _imports "\n" _exports)
    file(WRITE ${_delay_dir}/${_name}.def "LIBRARY ${_name}.dll\nEXPORTS\n${_exports}\n")
    execute_process(COMMAND ${KELPA_DLLTOOL} -d ${_delay_dir}/${_name}.def -D ${_name}.dll -k -y ${_lib}
                    RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "dlltool could not make the delay-import library of ${_name}.dll")
    endif()
  endif()
  list(APPEND _delay_libs ${_lib})
endforeach()

add_library(kelpa_window_libraries INTERFACE)
target_link_libraries(kelpa_window_libraries INTERFACE ${_delay_libs} ${KELPA_DELAYIMP})
