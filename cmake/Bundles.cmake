# game_pack_bundles(<target> SOURCES <dir> OUT <dir>): packs every "*.bundle.json" below SOURCES
# into bundle files and the manifest "StreamingAssets" in OUT at build time, with the build's
# bundle key (GAME_BUNDLE_KEY). Re-packs when a source file changes.
function(game_pack_bundles target)
  cmake_parse_arguments(ARG "" "SOURCES;OUT" "" ${ARGN})
  if(NOT ARG_SOURCES OR NOT ARG_OUT)
    message(FATAL_ERROR "game_pack_bundles(${target}): SOURCES and OUT are required")
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_SOURCES}/*)
  set(stamp ${ARG_OUT}/StreamingAssets)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E env "GAME_BUNDLE_KEY=${GAME_BUNDLE_KEY}"
            $<TARGET_FILE:bundle_packer> --sources ${ARG_SOURCES} --out ${ARG_OUT}
    DEPENDS bundle_packer ${sources}
    COMMENT "Packing bundles of ${ARG_SOURCES}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${stamp})
endfunction()
