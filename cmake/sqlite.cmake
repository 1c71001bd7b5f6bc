# SQLite as the imported target zx_sqlite (the app mover's task and log databases).
#   linux:   the system's libsqlite3-dev (built thread-safe).
#   windows: built once from Debian's sqlite3 source package with the cross
#            compiler (scripts/build-sqlite-mingw) and cached in the build folder.

if(WIN32)
  set(ZX_SQLITE_DIR ${CMAKE_BINARY_DIR}/sqlite-mingw)
  set(ZX_SQLITE_LIB ${ZX_SQLITE_DIR}/lib/libsqlite3.a)
  # Made again only when what it is made from changes: the build script and
  # the cross compiler (a stamp beside the library).
  set(ZX_SQLITE_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/build-sqlite-mingw)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZX_SQLITE_SCRIPT})
  file(SHA256 ${ZX_SQLITE_SCRIPT} ZX_SQLITE_INPUTS)
  string(APPEND ZX_SQLITE_INPUTS " ${CMAKE_C_COMPILER_VERSION}")
  set(ZX_SQLITE_STAMP ${ZX_SQLITE_DIR}/inputs.stamp)
  if(EXISTS ${ZX_SQLITE_STAMP})
    file(READ ${ZX_SQLITE_STAMP} made_from)
    if(NOT made_from STREQUAL ZX_SQLITE_INPUTS)
      file(REMOVE_RECURSE ${ZX_SQLITE_DIR})
    endif()
  endif()
  if(NOT EXISTS ${ZX_SQLITE_LIB} OR NOT EXISTS ${ZX_SQLITE_DIR}/include/sqlite3.h)
    message(STATUS "SQLite for Windows: building it from the sqlite3 source package (once)")
    execute_process(COMMAND bash ${ZX_SQLITE_SCRIPT} ${CMAKE_BINARY_DIR} RESULT_VARIABLE ZX_SQLITE_RESULT)
    if(NOT ZX_SQLITE_RESULT EQUAL 0)
      message(FATAL_ERROR "SQLite for Windows could not be built (scripts/build-sqlite-mingw)")
    endif()
  endif()
  file(WRITE ${ZX_SQLITE_STAMP} "${ZX_SQLITE_INPUTS}")
  add_library(zx_sqlite INTERFACE)
  target_include_directories(zx_sqlite SYSTEM INTERFACE ${ZX_SQLITE_DIR}/include)
  target_link_libraries(zx_sqlite INTERFACE ${ZX_SQLITE_LIB})
else()
  find_package(SQLite3 REQUIRED)
  add_library(zx_sqlite INTERFACE)
  target_link_libraries(zx_sqlite INTERFACE SQLite::SQLite3)
endif()
