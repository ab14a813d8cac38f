# The library that tests preload into a real program to kill it at its Nth disk write
# (kill_at_step.c); tests find it through QUORENTIX_KILL_AT_STEP_LIB.
add_library(kill_at_step MODULE "${CMAKE_CURRENT_LIST_DIR}/kill_at_step.c")
target_link_libraries(kill_at_step PRIVATE ${CMAKE_DL_LIBS})
# A sanitizer build's flags would make the library need the sanitizer run-time in the program.
set_target_properties(kill_at_step PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
add_dependencies(test_support_common kill_at_step)
target_sources(test_support_common PRIVATE "${CMAKE_CURRENT_LIST_DIR}/run_preloaded.cpp")
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/run_preloaded.cpp" PROPERTIES
  COMPILE_DEFINITIONS "QUORENTIX_KILL_AT_STEP_LIB=\"$<TARGET_FILE:kill_at_step>\"")
