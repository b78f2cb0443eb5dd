# Warnings for our own code only. GCC 12's optimiser reports -Wrestrict and -Wstringop-overflow
# inside libstdc++'s string and vector code that is called correctly, and -Wnull-dereference on
# paths it cannot rule out; those three are left off so that a warning always means our code.
set(GAME_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND GAME_WARNINGS -Wno-restrict -Wno-stringop-overflow)
endif()
if(GAME_WERROR)
  list(APPEND GAME_WARNINGS -Werror)
endif()

# Every dependency named in DEPS must be a target: a typo fails the configure instead of turning
# into a "-l<typo>" link flag. Checked once every folder is read (game_check_all_deps), so a
# folder may name a library declared in a later folder.
function(game_check_deps owner)
  foreach(dep IN LISTS ARGN)
    set_property(GLOBAL APPEND PROPERTY GAME_DEP_CHECKS "${owner}|${dep}")
  endforeach()
endfunction()

function(game_check_all_deps)
  get_property(checks GLOBAL PROPERTY GAME_DEP_CHECKS)
  foreach(check IN LISTS checks)
    string(REPLACE "|" ";" pair "${check}")
    list(GET pair 0 owner)
    list(GET pair 1 dep)
    # Namespaced names (Pkg::Lib) are checked by CMake itself, in their own folder's scope.
    if(NOT dep MATCHES "::" AND NOT TARGET ${dep})
      message(FATAL_ERROR "${owner}: dependency '${dep}' is not a target (misspelt?)")
    endif()
  endforeach()
endfunction()

# game_library(<name> SOURCES ... [HEADERS ...] DEPS ...): one static library, includable from
# the repository root ("engine/core/log.h", "host/GameLoop.h"). A folder may hold several
# libraries (layers); the first one declared in a folder owns the folder's headers that no
# library lists and that have no listed .cpp of the same name. Every library is recorded for
# the include-rules test (see game_write_layers).
function(game_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;DEPS" ${ARGN})
  game_check_deps(${name} ${ARG_DEPS})
  add_library(${name} STATIC ${ARG_SOURCES} ${ARG_HEADERS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${GAME_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(files)
  foreach(f IN LISTS ARG_SOURCES ARG_HEADERS)
    get_filename_component(abs ${f} ABSOLUTE)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    list(APPEND files ${rel})
  endforeach()
  set(deps)
  foreach(dep IN LISTS ARG_DEPS)
    if(dep MATCHES "^(engine_|game_|archive_|bundle_)")
      list(APPEND deps ${dep})
    endif()
  endforeach()
  list(JOIN deps " " deps)
  list(JOIN files " " files)
  set_property(GLOBAL APPEND PROPERTY GAME_LAYER_LINES
    "library ${name}" "folder ${folder}" "deps ${deps}" "files ${files}" "end")
endfunction()

# Writes every library with its folder, direct game dependencies and files, one item per line,
# for the include-rules test.
function(game_write_layers out)
  get_property(lines GLOBAL PROPERTY GAME_LAYER_LINES)
  string(REPLACE ";" "\n" text "${lines}")
  file(GENERATE OUTPUT ${out} CONTENT "${text}\n")
endfunction()

# game_other_variant(<name> FILE <prefix> LINK <library>): compiles <prefix>_<variant>.cpp of the
# host variant the build does not use (phone or desktop) as an object library that is never
# linked, so the other variant cannot rot unseen.
function(game_other_variant name)
  cmake_parse_arguments(ARG "" "FILE;LINK" "" ${ARGN})
  if(GAME_HOST_PLATFORM STREQUAL "phone")
    set(other desktop)
  else()
    set(other phone)
  endif()
  add_library(${name} OBJECT ${ARG_FILE}_${other}.cpp)
  target_compile_options(${name} PRIVATE ${GAME_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
endfunction()

# game_test(<name> SOURCES ... DEPS ...): one GoogleTest executable registered with CTest.
function(game_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  game_check_deps(${name} ${ARG_DEPS})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${GAME_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} engine_test_main GTest::gmock GTest::gtest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "GAME_TEST_DATA=${CMAKE_CURRENT_BINARY_DIR}/data")
endfunction()

# game_bench(<name> SOURCES ... DEPS ...): one Google Benchmark program.
function(game_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  game_check_deps(${name} ${ARG_DEPS})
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
