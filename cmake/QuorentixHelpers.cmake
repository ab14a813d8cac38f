# Collects the C++ sources of the given folders (relative to the current source folder).
# A library whose folders are still empty gets one empty source, so that it can be linked.
function(quorentix_collect_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp"
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h")
    list(APPEND result ${found})
  endforeach()
  if(NOT result)
    set(empty "${CMAKE_CURRENT_BINARY_DIR}/empty.cpp")
    file(WRITE "${empty}" "// no sources yet\n")
    list(APPEND result "${empty}")
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
