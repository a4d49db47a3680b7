# gateway_add_test(<target> [ARGS...]): one CTest test per GoogleTest binary
# (every Wine start costs). Windows binaries run under Wine in the build's own
# prefix and X display (tests/wine-run); every test in that prefix holds the
# resource lock "wineprefix", so ctest -j runs them one at a time and only
# suites with a prefix of their own (the setup's) beside them.
function(gateway_add_test target)
  if(WIN32)
    add_test(NAME ${target}
      COMMAND ${CMAKE_SOURCE_DIR}/tests/wine-run $<TARGET_FILE:${target}> ${ARGN})
    set_tests_properties(${target} PROPERTIES RESOURCE_LOCK wineprefix)
  else()
    add_test(NAME ${target} COMMAND ${target} ${ARGN})
  endif()
  set_tests_properties(${target} PROPERTIES
    ENVIRONMENT "GATEWAY_BUILD_DIR=${CMAKE_BINARY_DIR};GATEWAY_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    TIMEOUT 900)
endfunction()

# gateway_sources(CORE <files...> APP <files...> WIN <files...>): adds a folder's
# files to the portable core, the application units or our Win32 layer. A
# listed file that does not exist fails the configuration. Portable files live
# in a folder named core (core/, queue/core/, ...) and only there, so the tree
# shows what builds natively; a file on the wrong side of that rule fails too.
function(gateway_sources)
  cmake_parse_arguments(arg "" "" "CORE;APP;WIN" ${ARGN})
  foreach(kind CORE APP WIN)
    foreach(file ${arg_${kind}})
      set(path ${CMAKE_CURRENT_SOURCE_DIR}/${file})
      if(NOT EXISTS ${path})
        message(FATAL_ERROR "gateway_sources: ${path} is listed but does not exist")
      endif()
      file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
      if(relative MATCHES "(^|/)core/")
        set(portable TRUE)
      else()
        set(portable FALSE)
      endif()
      if(kind STREQUAL "CORE" AND NOT portable)
        message(FATAL_ERROR "gateway_sources: portable ${relative} must lie in a core/ folder")
      elseif(NOT kind STREQUAL "CORE" AND portable)
        message(FATAL_ERROR "gateway_sources: Windows-only ${relative} must not lie in a core/ folder")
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

# gateway_test_code(<targets...>): test programs and the code only they use
# (GoogleTest, the tests' helpers) compile at -O1 in every tree. What they
# test (the core, the library, the programs) keeps its tree's optimisation;
# the tests' own code only drives it, and at -O2 or -O3 it took a third more
# compile time, mostly GoogleTest's macros and cpp-httplib's templates.
function(gateway_test_code)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    foreach(target ${ARGN})
      target_compile_options(${target} PRIVATE -O1)
    endforeach()
  endif()
endfunction()
