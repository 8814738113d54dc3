# At install time: for each directory variable named, <var>_FULL holds it as an
# absolute path, a relative one taken from the prefix installed to.
macro(mofuron_full_paths)
  foreach(var ${ARGN})
    if(IS_ABSOLUTE "${${var}}")
      set(${var}_FULL "${${var}}")
    else()
      set(${var}_FULL "${CMAKE_INSTALL_PREFIX}/${${var}}")
    endif()
  endforeach()
endmacro()
