# ntfs-3g's libntfs-3g as the imported target zx_ntfs3g: the files of an NTFS
# volume on an image disk, reached in process (src/ntfs/ntfslib.h).
#   linux:   the system's ntfs-3g-dev through pkg-config.
#   windows: not carried (src/ntfs/ntfslib_win32.cpp answers ENOSYS).

add_library(zx_ntfs3g INTERFACE)
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZX_NTFS3G REQUIRED IMPORTED_TARGET libntfs-3g)
  target_link_libraries(zx_ntfs3g INTERFACE PkgConfig::ZX_NTFS3G)
endif()
