# The HUD's sample pictures (panel frame, gauges), made by our tool into the
# run-time tree's Data/Textures/HUD/.
add_executable(HudPictures ${CMAKE_SOURCE_DIR}/Tools/HudPictures/HudPictures.cpp
  ${CMAKE_SOURCE_DIR}/Tools/HudPictures/MenuPictures.cpp
  ${CMAKE_SOURCE_DIR}/Tools/HudPictures/OverlayPictures.cpp
  ${CMAKE_SOURCE_DIR}/Tools/HudPictures/LoadingPictures.cpp)
set_target_properties(HudPictures PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/Tools)
set(GH_HUD_PICTURES_STAMP ${CMAKE_BINARY_DIR}/Data/Textures/HUD/.pictures)
add_custom_command(OUTPUT ${GH_HUD_PICTURES_STAMP}
  COMMAND HudPictures ${CMAKE_BINARY_DIR}/Data/Textures
  COMMAND ${CMAKE_COMMAND} -E touch ${GH_HUD_PICTURES_STAMP}
  DEPENDS HudPictures
  COMMENT "HUD pictures" VERBATIM)
add_custom_target(StageHudPictures ALL DEPENDS ${GH_HUD_PICTURES_STAMP})
