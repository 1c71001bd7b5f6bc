# ntfs-3g's libntfs-3g as the imported target zx_ntfs3g: the files of an NTFS
# volume on an image disk, reached in process (src/ntfs/ntfslib.h).
#   linux:   the system's ntfs-3g-dev through pkg-config.
#   windows: built once from Debian's ntfs-3g source package with the cross
#            compiler (scripts/build-ntfs3g-mingw) and cached in the build
#            folder. The definitions it was built with go with its headers,
#            on the one file that includes them (ZX_NTFS3G_DEFINES).

add_library(zx_ntfs3g INTERFACE)
if(WIN32)
  set(ZX_NTFS3G_DIR ${CMAKE_BINARY_DIR}/ntfs3g-mingw)
  # Made again only when what it is made from changes: the build script and
  # the cross compiler (a stamp beside the library, as for libext2fs).
  set(ZX_NTFS3G_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/build-ntfs3g-mingw)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZX_NTFS3G_SCRIPT})
  file(SHA256 ${ZX_NTFS3G_SCRIPT} ZX_NTFS3G_INPUTS)
  string(APPEND ZX_NTFS3G_INPUTS " ${CMAKE_C_COMPILER_VERSION}")
  set(ZX_NTFS3G_STAMP ${ZX_NTFS3G_DIR}/inputs.stamp)
  if(EXISTS ${ZX_NTFS3G_STAMP})
    file(READ ${ZX_NTFS3G_STAMP} made_from)
    if(NOT made_from STREQUAL ZX_NTFS3G_INPUTS)
      file(REMOVE_RECURSE ${ZX_NTFS3G_DIR})
    endif()
  endif()
  if(NOT EXISTS ${ZX_NTFS3G_DIR}/lib/libntfs-3g.a OR NOT EXISTS ${ZX_NTFS3G_DIR}/defines.txt)
    message(STATUS "libntfs-3g for Windows: building it from the ntfs-3g source package (once)")
    execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/build-ntfs3g-mingw ${CMAKE_BINARY_DIR}
                    RESULT_VARIABLE ZX_NTFS3G_RESULT)
    if(NOT ZX_NTFS3G_RESULT EQUAL 0)
      message(FATAL_ERROR "libntfs-3g for Windows could not be built (scripts/build-ntfs3g-mingw)")
    endif()
  endif()
  file(WRITE ${ZX_NTFS3G_STAMP} "${ZX_NTFS3G_INPUTS}")
  file(READ ${ZX_NTFS3G_DIR}/defines.txt ZX_NTFS3G_DEFINES)
  string(STRIP "${ZX_NTFS3G_DEFINES}" ZX_NTFS3G_DEFINES)
  separate_arguments(ZX_NTFS3G_DEFINES)
  list(TRANSFORM ZX_NTFS3G_DEFINES REPLACE "^-D" "")
  target_include_directories(zx_ntfs3g SYSTEM INTERFACE ${ZX_NTFS3G_DIR}/include)
  target_link_libraries(zx_ntfs3g INTERFACE ${ZX_NTFS3G_DIR}/lib/libntfs-3g.a)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/ntfs/ntfslib.cpp PROPERTIES COMPILE_DEFINITIONS
                              "${ZX_NTFS3G_DEFINES}")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZX_NTFS3G REQUIRED IMPORTED_TARGET libntfs-3g)
  target_link_libraries(zx_ntfs3g INTERFACE PkgConfig::ZX_NTFS3G)
endif()
