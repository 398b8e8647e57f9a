# The engine's effects: one source each under Effects/, staged into every
# folder the material system chooses from (both devices; without shadows,
# with shadows, with hardware shadow compare).
file(GLOB GH_EFFECT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Effects/*.fxo)
set(GH_STAGED_EFFECTS)
foreach(src IN LISTS GH_EFFECT_SOURCES)
  get_filename_component(name ${src} NAME)
  foreach(dir Effects Effects10)
    foreach(variant no_sh sh sh_hw)
      set(out ${CMAKE_BINARY_DIR}/Data/Materials/${dir}/${variant}/${name})
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${out}
        DEPENDS ${src}
        COMMENT "" VERBATIM)
      list(APPEND GH_STAGED_EFFECTS ${out})
    endforeach()
  endforeach()
endforeach()
add_custom_target(StageEffects ALL DEPENDS ${GH_STAGED_EFFECTS})
