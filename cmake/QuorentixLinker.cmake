# The linker: lld (or mold) where the compiler can use it. The default GNU ld takes several times
# as long over programs of this size, and the tree links well over a hundred test programs.
# -DQUORENTIX_LINKER=default keeps the compiler's own choice.
include(CheckLinkerFlag)
set(QUORENTIX_LINKER "auto" CACHE STRING "Linker: auto (lld, then mold, when found), lld, mold or default")
set_property(CACHE QUORENTIX_LINKER PROPERTY STRINGS auto lld mold default)

set(quorentix_linker_candidates)
if(QUORENTIX_LINKER STREQUAL "auto")
  set(quorentix_linker_candidates lld mold)
elseif(NOT QUORENTIX_LINKER STREQUAL "default")
  set(quorentix_linker_candidates ${QUORENTIX_LINKER})
endif()

foreach(linker IN LISTS quorentix_linker_candidates)
  string(MAKE_C_IDENTIFIER "QUORENTIX_HAS_LD_${linker}" flag_var)
  check_linker_flag(CXX "-fuse-ld=${linker}" ${flag_var})
  if(${flag_var})
    add_link_options("-fuse-ld=${linker}")
    message(STATUS "Linker: ${linker}")
    break()
  elseif(NOT QUORENTIX_LINKER STREQUAL "auto")
    message(FATAL_ERROR "The linker ${linker} was asked for but the compiler cannot use it")
  endif()
endforeach()
