# e2fsprogs' libext2fs (with com_err) as the imported target zx_ext2fs.
#   linux:   the system's libext2fs-dev through pkg-config.
#   windows: built once from Debian's e2fsprogs source package with the cross
#            compiler (scripts/build-ext2fs-mingw) and cached in the build folder.

if(WIN32)
  set(ZX_EXT2FS_DIR ${CMAKE_BINARY_DIR}/ext2fs-mingw)
  set(ZX_EXT2FS_LIBS ${ZX_EXT2FS_DIR}/lib/libext2fs.a ${ZX_EXT2FS_DIR}/lib/libcom_err.a
                     ${ZX_EXT2FS_DIR}/lib/libe2uuid.a)
  # Made again only when what it is made from changes: the build script and
  # the cross compiler (a stamp beside the libraries).
  set(ZX_EXT2FS_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/build-ext2fs-mingw)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZX_EXT2FS_SCRIPT})
  file(SHA256 ${ZX_EXT2FS_SCRIPT} ZX_EXT2FS_INPUTS)
  string(APPEND ZX_EXT2FS_INPUTS " ${CMAKE_C_COMPILER_VERSION}")
  set(ZX_EXT2FS_STAMP ${ZX_EXT2FS_DIR}/inputs.stamp)
  set(ZX_EXT2FS_READY TRUE)
  if(EXISTS ${ZX_EXT2FS_STAMP})
    file(READ ${ZX_EXT2FS_STAMP} made_from)
    if(NOT made_from STREQUAL ZX_EXT2FS_INPUTS)
      file(REMOVE_RECURSE ${ZX_EXT2FS_DIR})
    endif()
  endif()
  foreach(lib IN LISTS ZX_EXT2FS_LIBS)
    if(NOT EXISTS ${lib})
      set(ZX_EXT2FS_READY FALSE)
    endif()
  endforeach()
  if(NOT ZX_EXT2FS_READY)
    message(STATUS "libext2fs for Windows: building it from the e2fsprogs source package (once)")
    execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/build-ext2fs-mingw ${CMAKE_BINARY_DIR}
                    RESULT_VARIABLE ZX_EXT2FS_RESULT)
    if(NOT ZX_EXT2FS_RESULT EQUAL 0)
      message(FATAL_ERROR "libext2fs for Windows could not be built (scripts/build-ext2fs-mingw)")
    endif()
  endif()
  file(WRITE ${ZX_EXT2FS_STAMP} "${ZX_EXT2FS_INPUTS}")
  add_library(zx_ext2fs INTERFACE)
  target_include_directories(zx_ext2fs SYSTEM INTERFACE ${ZX_EXT2FS_DIR}/include ${ZX_EXT2FS_DIR}/include/et)
  target_link_libraries(zx_ext2fs INTERFACE ${ZX_EXT2FS_LIBS})
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZX_EXT2FS REQUIRED IMPORTED_TARGET ext2fs com_err)
  add_library(zx_ext2fs INTERFACE)
  target_link_libraries(zx_ext2fs INTERFACE PkgConfig::ZX_EXT2FS)
endif()
