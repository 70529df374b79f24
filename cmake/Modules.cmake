# The sources of a folder and of its rooms (sub-folders without a CMakeLists.txt of their own),
# shown in IDEs as source groups by room.
function(korvex_folder_sources out)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file ${nested})
    get_filename_component(dir ${list_file} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${dir}/")
  endforeach()
  source_group(TREE ${CMAKE_CURRENT_SOURCE_DIR} FILES ${sources})
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# One static library per module folder: every source of the folder and its rooms, the source
# root on the include path.
function(korvex_library name)
  korvex_folder_sources(sources)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(ARGN)
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# One GoogleTest executable per test folder: every .cpp of the folder and its rooms, and the
# shared test support of tests/support, and a temporary folder of the program's own (TMPDIR) from
# before main to exit. Tests find their fixtures through KORVEX_SOURCE_DIR.
function(korvex_test name)
  korvex_folder_sources(sources)
  add_executable(${name} ${sources} ${CMAKE_SOURCE_DIR}/tests/support/process_temp_folder.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN} korvex_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE KORVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                             KORVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(KORVEX_SANITIZE)
    # Runs the program again only when the leak checker's own tracer faults at exit.
    set_target_properties(${name} PROPERTIES
                          CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/sanitizer-retry)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES TIMEOUT 300)
endfunction()
