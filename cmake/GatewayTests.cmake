# gateway_add_test(<target> [ARGS...]): one CTest test per GoogleTest binary
# (every Wine start costs). Windows binaries run under Wine in the build's own
# prefix and X display (tests/wine-run).
function(gateway_add_test target)
  if(WIN32)
    add_test(NAME ${target}
      COMMAND ${CMAKE_SOURCE_DIR}/tests/wine-run $<TARGET_FILE:${target}> ${ARGN})
  else()
    add_test(NAME ${target} COMMAND ${target} ${ARGN})
  endif()
  set_tests_properties(${target} PROPERTIES
    ENVIRONMENT "GATEWAY_BUILD_DIR=${CMAKE_BINARY_DIR};GATEWAY_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    TIMEOUT 900)
endfunction()
