# The optimised linux build (no sanitizers) links the system libraries'
# static archives where Debian ships them beside the shared ones: the same
# libraries, bound when the program is linked instead of at every start
# (a console run spent a tenth of its time in the dynamic loader mapping
# five libraries and binding their symbols). The sanitized build keeps the
# shared libraries: its own runtime is shared anyway.
function(zx_prefer_static_archives)
  foreach(t IN LISTS ARGN)
    if(NOT TARGET ${t})
      continue()
    endif()
    foreach(prop INTERFACE_LINK_LIBRARIES IMPORTED_LOCATION)
      get_target_property(libs ${t} ${prop})
      if(NOT libs)
        continue()
      endif()
      set(out)
      foreach(l IN LISTS libs)
        # (The match is read in an if of its own: the arguments of one if
        # are expanded before any of its tests runs.)
        set(archive)
        if(l MATCHES "^(/.*)\\.so(\\.[0-9.]+)?$")
          set(archive "${CMAKE_MATCH_1}.a")
        endif()
        if(archive AND EXISTS "${archive}")
          list(APPEND out "${archive}")
        else()
          list(APPEND out "${l}")
        endif()
      endforeach()
      set_target_properties(${t} PROPERTIES ${prop} "${out}")
    endforeach()
  endforeach()
endfunction()
