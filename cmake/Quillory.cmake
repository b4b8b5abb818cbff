# Shared helpers for the folders' CMakeLists.

# quillory_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [QT])
# One GoogleTest executable whose tests are registered with CTest one by one.
# QT: links the headless Qt test main from platform/tk instead of gtest_main.
function(quillory_test)
  if(NOT QUILLORY_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "QT" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  # The code under test keeps the build's optimisation; the test code itself
  # is compiled quickly, without debug information, in optimised builds.
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O0 -g0>)
  # Under the sanitizers the code under test is instrumented; the test code
  # itself is not (it compiles far faster), and line tables are enough for
  # its part of a report.
  if(QUILLORY_SANITIZE)
    target_compile_options(${T_NAME} PRIVATE -fno-sanitize=all -g1)
  endif()
  # Each run of a test program has a program folder of its own, so that
  # what the program writes beside itself stays out of the build's bin.
  if(NOT TARGET quillory_test_program_folder)
    add_library(quillory_test_program_folder OBJECT ${PROJECT_SOURCE_DIR}/tests/lib/private_program_folder.cpp)
    if(QUILLORY_SANITIZE)
      target_compile_options(quillory_test_program_folder PRIVATE -fno-sanitize=all -g1)
    endif()
  endif()
  target_link_libraries(${T_NAME} PRIVATE quillory_test_program_folder)
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} quillory_tk_testmain GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  endif()
  # Where the sources and the build are, for tests that need fixtures or
  # the programs built beside them.
  target_compile_definitions(${T_NAME} PRIVATE
    QUILLORY_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUILLORY_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${T_NAME}_TESTS
    PROPERTIES ${props})
  if(T_LABELS)
    # Test discovery passes property values through one flat list, which
    # splits a list of labels; a script run after discovery sets them whole.
    set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
    file(WRITE ${label_script}
      "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
  endif()
endfunction()

# quillory_fuzz(NAME fuzz_x SOURCES a.cpp ... LIBS lib ...)
# A libFuzzer target; built only with QUILLORY_FUZZ. Its kept corpus (seeds
# and the reproducer of every fault found) lives in fuzz/corpus/<name without
# the fuzz_ prefix>/ and its dictionary (when it has one) in fuzz/dict/<the
# same name>.dict; .ci/run runs each kept input, then each target briefly.
function(quillory_fuzz)
  if(NOT QUILLORY_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  # CI runs every kept input of a target before it fuzzes: a target without
  # its corpus would have nothing that a fault once found is tried again on.
  string(REGEX REPLACE "^fuzz_" "" corpus ${F_NAME})
  file(GLOB kept ${PROJECT_SOURCE_DIR}/fuzz/corpus/${corpus}/*)
  if(NOT kept)
    message(FATAL_ERROR "${F_NAME} has no kept corpus: put its seeds into fuzz/corpus/${corpus}/")
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  # `fuzz_all` builds the targets and only what they need (CI builds that).
  if(NOT TARGET fuzz_all)
    add_custom_target(fuzz_all)
  endif()
  add_dependencies(fuzz_all ${F_NAME})
endfunction()
