# Registers a GoogleTest program's tests with CTest, one CTest test per test suite (its tests run
# in order in one process), or, with EACH_TEST, one per test. Starting a test process costs more
# than most tests take (the dynamic loader maps some 80 libraries; the process then connects to
# the display), so a suite shares one start; the long program tests keep one process each, which
# also lets them run side by side.
#
# The tests are listed when CTest starts (the program's --gtest_list_tests, again only after the
# program was rebuilt), as gtest_discover_tests does in its PRE_TEST mode. A test whose name
# matches LOCK_MATCHING takes RESOURCE_LOCK LOCK, and so does the whole suite that holds it.
# A process whose every test was skipped ends with KV_SKIPPED_EXIT_CODE (support/kvtestmain.cpp),
# which CTest reports as skipped; a suite with some tests skipped and none failed passes.
#
# kv_add_test_suites(target [EACH_TEST] [ENVIRONMENT vars...] [LOCK_MATCHING regex LOCK name]
#                    [COST seconds])
function(kv_add_test_suites target)
  cmake_parse_arguments(ARG "EACH_TEST" "LOCK_MATCHING;LOCK;COST" "ENVIRONMENT" ${ARGN})
  set(skip_code 77)
  set(env "KV_SKIPPED_EXIT_CODE=${skip_code}" ${ARG_ENVIRONMENT})
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_ctest_list.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_ctest_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT "
set(kv_program [==[$<TARGET_FILE:${target}>]==])
set(kv_list [==[${list_file}]==])
if(EXISTS \"\${kv_program}\")
  if(NOT EXISTS \"\${kv_list}\" OR NOT \"\${kv_list}\" IS_NEWER_THAN \"\${kv_program}\" OR
     NOT \"\${kv_list}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    include([==[${KV_TEST_SUITES_SCRIPT}]==])
    kv_write_test_suites(PROGRAM \"\${kv_program}\" OUTPUT \"\${kv_list}\"
                         WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
                         EACH_TEST ${ARG_EACH_TEST} ENVIRONMENT [==[${env}]==]
                         SKIP_CODE ${skip_code} LOCK_MATCHING [==[${ARG_LOCK_MATCHING}]==]
                         LOCK [==[${ARG_LOCK}]==] COST [==[${ARG_COST}]==])
  endif()
  include(\"\${kv_list}\")
else()
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

set(KV_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/TestSuitesList.cmake")
