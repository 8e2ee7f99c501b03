# zaro_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
# One test executable per source module; each gtest case becomes a CTest test
# named <name>.<Suite>.<Case>, so `ctest -R <prefix>` selects a folder's tests.
function(zaro_add_gtest name)
  cmake_parse_arguments(T "" "WORKING_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  target_compile_definitions(${name} PRIVATE
    ZARO_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tests"
    ZARO_SAMPLES_DIR="${CMAKE_SOURCE_DIR}/../shared/samples"
    ZARO_RUNTIME_DIR="${ZARO_RUNTIME_DIR}")
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
  # Each program gets a scratch folder of its own (gtest's TempDir()), so
  # programs of different build trees never share a file.
  set(tmp ${CMAKE_BINARY_DIR}/tests/tmp/${name})
  file(MAKE_DIRECTORY ${tmp})
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${T_WORKING_DIRECTORY}
    PROPERTIES ENVIRONMENT "TEST_TMPDIR=${tmp}/")
endfunction()

# zaro_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
function(zaro_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz/bin)
endfunction()

# zaro_glob_library(<target> [SHARED|STATIC] LIBS <public deps...>)
# A folder's library is every .cpp in it; its public headers are included as
# "<folder>/<header>.h" from the project root.
function(zaro_glob_library target)
  cmake_parse_arguments(L "SHARED" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    # Headers only, so far.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    if(L_LIBS)
      target_link_libraries(${target} INTERFACE ${L_LIBS})
    endif()
    return()
  endif()
  if(L_SHARED)
    add_library(${target} SHARED ${srcs})
  else()
    add_library(${target} STATIC ${srcs})
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  if(L_LIBS)
    target_link_libraries(${target} PUBLIC ${L_LIBS})
  endif()
endfunction()

# zaro_glob_tests(<prefix> LIBS <targets...>)
# One test program per source module: test_<module>.cpp -> <prefix>_<module>.
function(zaro_glob_tests prefix)
  cmake_parse_arguments(G "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "^test_" "" module ${stem})
    zaro_add_gtest(${prefix}_${module} SOURCES ${src} LIBS ${G_LIBS})
    target_include_directories(${prefix}_${module} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  endforeach()
endfunction()

# zaro_add_plugin(<target> SOURCES <files...> EXPORTS <static libs...> LIBS <other libs...>)
# A plug-in: a shared library named <target>.so (no "lib" prefix) beside the
# deliverables. The EXPORTS libraries are linked whole, so that everything in
# them is exported for the host, not only what the plug-in's own code calls.
function(zaro_add_plugin target)
  cmake_parse_arguments(P "" "" "SOURCES;EXPORTS;LIBS" ${ARGN})
  add_library(${target} SHARED ${P_SOURCES})
  set_target_properties(${target} PROPERTIES PREFIX "")
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  set(whole)
  foreach(lib ${P_EXPORTS})
    list(APPEND whole $<TARGET_FILE:${lib}>)
  endforeach()
  target_link_libraries(${target} PRIVATE zaro_protocol
    "-Wl,--whole-archive" ${whole} "-Wl,--no-whole-archive" ${P_EXPORTS} ${P_LIBS})
  # Every reference resolved inside the plug-in: the host provides nothing.
  # (Sanitizer runtimes may live in the program, so not checked there.)
  if(NOT ZARO_SANITIZE)
    target_link_options(${target} PRIVATE "-Wl,--no-undefined")
  endif()
endfunction()
