# A faster linker for the test programs: lld (or mold) where the compiler can use it. The
# default GNU ld takes several times as long over programs of this size, and the tree links well
# over a hundred test programs. The programs that are shipped and staged (launcher, updater, the
# fake product, the tools) keep the default linker: release tools find the version stamp in their
# bytes, and their layout stays the one those tools were made for.
# -DQUORENTIX_TEST_LINKER=default keeps the compiler's own choice for the tests too.
include(CheckLinkerFlag)
set(QUORENTIX_TEST_LINKER "auto" CACHE STRING
  "Linker of the test programs: auto (lld, then mold, when found), lld, mold or default")
set_property(CACHE QUORENTIX_TEST_LINKER PROPERTY STRINGS auto lld mold default)

set(QUORENTIX_TEST_LINK_OPTIONS)
set(quorentix_linker_candidates)
if(QUORENTIX_TEST_LINKER STREQUAL "auto")
  set(quorentix_linker_candidates lld mold)
elseif(NOT QUORENTIX_TEST_LINKER STREQUAL "default")
  set(quorentix_linker_candidates ${QUORENTIX_TEST_LINKER})
endif()
foreach(linker IN LISTS quorentix_linker_candidates)
  string(MAKE_C_IDENTIFIER "QUORENTIX_HAS_LD_${linker}" flag_var)
  check_linker_flag(CXX "-fuse-ld=${linker}" ${flag_var})
  if(${flag_var})
    set(QUORENTIX_TEST_LINK_OPTIONS "-fuse-ld=${linker}")
    message(STATUS "Linker of the test programs: ${linker}")
    break()
  elseif(NOT QUORENTIX_TEST_LINKER STREQUAL "auto")
    message(FATAL_ERROR "The linker ${linker} was asked for but the compiler cannot use it")
  endif()
endforeach()

# quorentix_test_program(<target>): links a test program with the test linker.
function(quorentix_test_program target)
  if(QUORENTIX_TEST_LINK_OPTIONS)
    target_link_options(${target} PRIVATE ${QUORENTIX_TEST_LINK_OPTIONS})
  endif()
endfunction()
