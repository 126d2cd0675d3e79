find_package(GTest REQUIRED)

# One precompiled header for every test program of the build folder. Per program
# it would cost as much as it saves, so one small target builds it and the test
# programs reuse it. The compiler takes a shared copy only where the flags that
# reach the header agree, so every test program links the same Qt modules as this
# target (and the linker keeps only the libraries a program uses).
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/velmora_test_pch.cpp"
  CONTENT "// Compiles the test programs' shared precompiled header.\n")
add_library(velmora_test_pch STATIC "${CMAKE_CURRENT_BINARY_DIR}/velmora_test_pch.cpp")
target_link_libraries(velmora_test_pch PUBLIC velmora_common Qt6::Widgets GTest::gtest)
target_precompile_headers(velmora_test_pch PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/TestPch.h")
# Test code is compiled without optimisation in every build folder: the product
# code it drives keeps the folder's flags, and a test file compiles in little more
# than half the time. The header shares the setting, or no program could reuse it.
target_compile_options(velmora_test_pch PRIVATE -O0)

# velmora_use_test_pch(TARGET): a test target (program or library) reuses the
# shared precompiled header.
function(velmora_use_test_pch name)
  target_link_libraries(${name} PRIVATE Qt6::Widgets GTest::gtest)
  target_precompile_headers(${name} REUSE_FROM velmora_test_pch)
  target_compile_options(${name} PRIVATE -O0)
  # Every translation unit pays about two seconds (loading the precompiled header,
  # gtest's registration) before its first line: the test files of a program are
  # compiled eight to a unit, which cuts the test code's compile time by more than
  # half. So names in a test file's anonymous namespace must differ from those of
  # the program's other test files; the compiler names both places when they do
  # not. GCC's warning about classes that use a type of the anonymous namespace is
  # meant for headers, and takes each file of a unit for one.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  # GCC 12 loses, for code that comes from a precompiled header, the rule that
  # keeps quiet about the standard headers, and then reports its known false
  # out-of-bounds copies inside std::string (for example in
  # `std::string("a") + "b"`). The product's own code keeps these warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE
      -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
  endif()
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${name} PRIVATE -Wl,--as-needed)
  endif()
endfunction()

# velmora_add_test(NAME SOURCES ... LIBS ... [QT])
# One GoogleTest program. With QT the program gets a main() that lists tests
# before it creates a QApplication, so discovery at build time needs no display.
function(velmora_add_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE velmora_common ${ARG_LIBS} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE VELMORA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE velmora_test_qtmain Qt6::Widgets)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  velmora_use_test_pch(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  velmora_discover_suites(${name})
endfunction()

# velmora_discover_suites(TARGET [TIMEOUT seconds-per-case] [LABELS ...])
# Registers one ctest test per GoogleTest suite of the program (named
# "program:Suite"), found when ctest starts; see GTestSuites.cmake.
function(velmora_discover_suites name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(cmake_command [==[${CMAKE_COMMAND}]==])
set(program [==[$<TARGET_FILE:${name}>]==])
set(prefix [==[${name}]==])
set(per_case_timeout ${ARG_TIMEOUT})
set(labels [==[${ARG_LABELS}]==])
set(environment [==[QT_QPA_PLATFORM=offscreen]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
