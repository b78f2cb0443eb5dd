# Warnings for our own code only. GCC 12's optimiser reports -Wrestrict and -Wstringop-overflow
# inside libstdc++'s string and vector code that is called correctly, and -Wnull-dereference on
# paths it cannot rule out; those three are left off so that a warning always means our code.
set(GAME_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND GAME_WARNINGS -Wno-restrict -Wno-stringop-overflow)
endif()

# game_library(<name> SOURCES ... DEPS ...): one static library per folder, includable
# from the repository root ("engine/core/log.h", "host/GameLoop.h").
function(game_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${GAME_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# game_test(<name> SOURCES ... DEPS ...): one GoogleTest executable registered with CTest.
function(game_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${GAME_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "GAME_TEST_DATA=${CMAKE_CURRENT_BINARY_DIR}/data")
endfunction()

# game_bench(<name> SOURCES ... DEPS ...): one Google Benchmark program.
function(game_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${GAME_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# game_copy_files(<target> DEST <dir> FILES ...): copies the files into DEST at build time,
# again whenever one of them changes.
function(game_copy_files target)
  cmake_parse_arguments(ARG "" "DEST" "FILES" ${ARGN})
  set(outputs)
  foreach(src IN LISTS ARG_FILES)
    get_filename_component(n ${src} NAME)
    add_custom_command(OUTPUT ${ARG_DEST}/${n}
      COMMAND ${CMAKE_COMMAND} -E copy ${src} ${ARG_DEST}/${n}
      DEPENDS ${src} VERBATIM)
    list(APPEND outputs ${ARG_DEST}/${n})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
