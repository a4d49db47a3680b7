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

# gateway_sources(CORE <files...> APP <files...> WIN <files...>): adds a folder's
# files to the portable core, the application units or our Win32 layer. Files
# not yet written are skipped, so folders can grow file by file.
function(gateway_sources)
  cmake_parse_arguments(arg "" "" "CORE;APP;WIN" ${ARGN})
  foreach(kind CORE APP WIN)
    foreach(file ${arg_${kind}})
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
        continue()
      endif()
      if(kind STREQUAL "CORE")
        target_sources(gateway_core PRIVATE ${file})
      elseif(WIN32 AND kind STREQUAL "APP")
        target_sources(gateway_app PRIVATE ${file})
      elseif(WIN32)
        target_sources(gateway_win PRIVATE ${file})
      endif()
    endforeach()
  endforeach()
endfunction()
