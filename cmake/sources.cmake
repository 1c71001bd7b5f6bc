# Which sources belong to which build.
#   *_win32.cpp: the windows build only (the one mark of Win32-only code).
#   *_posix.cpp: the linux build only.
#   src/app: the program itself, src/afx, src/ui, src/dialogs, src/Wizard: the GUI (windows only).
function(zx_filter_platform out)
  set(kept)
  foreach(f IN LISTS ARGN)
    if(f MATCHES "_win32\\.(cpp|c|rc)$")
      if(WIN32)
        list(APPEND kept ${f})
      endif()
    elseif(f MATCHES "_posix\\.(cpp|c)$")
      if(NOT WIN32)
        list(APPEND kept ${f})
      endif()
    else()
      list(APPEND kept ${f})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

function(zx_collect_sources out dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  if(WIN32)
    file(GLOB_RECURSE rc CONFIGURE_DEPENDS ${dir}/*.rc)
    list(APPEND all ${rc})
  endif()
  if(NOT "ALL" IN_LIST ARGN)
    list(FILTER all EXCLUDE REGEX "/src/app/")
    set(gui)
    foreach(g afx ui dialogs Wizard)
      list(FILTER all EXCLUDE REGEX "/src/${g}/")
      if(WIN32)
        file(GLOB_RECURSE g_src CONFIGURE_DEPENDS ${dir}/${g}/*.cpp)
        list(APPEND gui ${g_src})
      endif()
    endforeach()
    list(APPEND all ${gui})
  endif()
  zx_filter_platform(kept ${all})
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# Unity builds: a target's sources are compiled one folder at a time, each
# folder's files included into one compiler run, so the common headers (the
# standard library, GoogleTest, windows.h) are read once per folder instead of
# once per file. That is most of a clean build's time on a two-core machine.
# Files in one folder therefore share one translation unit: names local to a
# file (anonymous namespaces, statics) must differ from its neighbours'. A file
# that cannot share is listed in cmake/unity-alone.txt and compiled by itself.
# ZX_UNITY=OFF compiles every file by itself.
option(ZX_UNITY "Compile each folder's sources in one run (unity build)" ON)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/unity-alone.txt ZX_UNITY_ALONE REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/unity-alone.txt)

function(zx_unity target)
  if(NOT ZX_UNITY)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(f IN LISTS srcs)
    if(NOT f MATCHES "\\.(cpp|c)$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${f})
      set(f ${dir}/${f})
    endif()
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
    if(rel IN_LIST ZX_UNITY_ALONE)
      continue()
    endif()
    get_filename_component(folder ${rel} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" group)
    set_source_files_properties(${f} PROPERTIES UNITY_GROUP ${group})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
