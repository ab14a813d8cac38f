# The test command runs every fuzz target briefly: on its seed corpus plus mutations, with a fixed
# seed, in the clang build of its own that tools/fuzz.sh configures under this build folder.
find_program(QUORENTIX_CLANGXX clang++)
if(QUORENTIX_CLANGXX)
  add_test(NAME fuzz_readers_brief COMMAND bash "${PROJECT_SOURCE_DIR}/tools/fuzz.sh" --runs 2000)
  quorentix_test_timeout(fuzz_readers_brief 1800)
  set_tests_properties(fuzz_readers_brief PROPERTIES
    ENVIRONMENT "QUORENTIX_FUZZ_BUILD_DIR=${PROJECT_BINARY_DIR}/fuzz;QUORENTIX_FUZZ_JOBS=2")
else()
  message(WARNING "clang++ not found: the brief fuzz run is not part of the tests (tools/setup.sh installs it)")
endif()
