# game_pack_archives(<target> [SCRIPTS <dir>] [CONFIG <dir>] OUT <dir>
#                    [LUAS_PASSWORD <pw>] [CFG_PASSWORD <pw>])
# Packs <dir>/**.lua into <OUT>/Luas.zip and the zone folders of CONFIG into <OUT>/cfg.zip at
# build time, again whenever a file of either folder changes. Without a password argument the
# packer takes the build settings (GAME_LUAS_ZIP_PASSWORD, GAME_CFG_ZIP_PASSWORD).
function(game_pack_archives target)
  cmake_parse_arguments(ARG "" "SCRIPTS;CONFIG;OUT;LUAS_PASSWORD;CFG_PASSWORD" "" ${ARGN})
  if(NOT ARG_OUT)
    message(FATAL_ERROR "game_pack_archives(${target}): OUT is required")
  endif()
  get_filename_component(out ${ARG_OUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  set(outputs)
  foreach(kind SCRIPTS CONFIG)
    if(NOT ARG_${kind})
      continue()
    endif()
    get_filename_component(dir ${ARG_${kind}} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${dir}/*)
    if(kind STREQUAL "SCRIPTS")
      set(mode luas)
      set(file ${out}/Luas.zip)
      set(pwvar ARG_LUAS_PASSWORD)
    else()
      set(mode cfg)
      set(file ${out}/cfg.zip)
      set(pwvar ARG_CFG_PASSWORD)
    endif()
    set(password)
    if(DEFINED ${pwvar})
      set(password "--password=${${pwvar}}")
    endif()
    add_custom_command(OUTPUT ${file}
      COMMAND archive_packer ${mode} ${dir} ${file} ${password}
      DEPENDS archive_packer ${inputs}
      COMMENT "Packing ${file}"
      VERBATIM)
    list(APPEND outputs ${file})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
