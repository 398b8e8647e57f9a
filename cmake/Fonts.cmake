# The HUD's fonts: Debian's DejaVu faces (fonts-dejavu-core), staged into
# Data/Fonts/ of the run-time tree under the face names the scripts ask for,
# and the Chinese configuration's one face, the Ming collection of
# fonts-arphic-uming, staged as "mingliu.ttc".
set(GH_DEJAVU_DIR /usr/share/fonts/truetype/dejavu)
set(GH_FONT_NAMES
  "arial=DejaVuSans.ttf"
  "arialbd=DejaVuSans-Bold.ttf"
  "times=DejaVuSerif.ttf"
  "timesbd=DejaVuSerif-Bold.ttf"
  "cour=DejaVuSansMono.ttf"
  "courbd=DejaVuSansMono-Bold.ttf"
  "tahomabd=DejaVuSans-Bold.ttf"
  "credits=DejaVuSerif.ttf")
set(GH_STAGED_FONTS)
foreach(pair IN LISTS GH_FONT_NAMES)
  string(REPLACE "=" ";" parts ${pair})
  list(GET parts 0 face)
  list(GET parts 1 file)
  if(NOT EXISTS ${GH_DEJAVU_DIR}/${file})
    message(FATAL_ERROR "${GH_DEJAVU_DIR}/${file} is missing: install fonts-dejavu-core")
  endif()
  set(ext ttf)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/Data/Fonts/${face}.${ext}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${GH_DEJAVU_DIR}/${file} ${CMAKE_BINARY_DIR}/Data/Fonts/${face}.${ext}
    DEPENDS ${GH_DEJAVU_DIR}/${file}
    COMMENT "" VERBATIM)
  list(APPEND GH_STAGED_FONTS ${CMAKE_BINARY_DIR}/Data/Fonts/${face}.${ext})
endforeach()
set(GH_MING_FACE /usr/share/fonts/truetype/arphic/uming.ttc)
if(NOT EXISTS ${GH_MING_FACE})
  message(FATAL_ERROR "${GH_MING_FACE} is missing: install fonts-arphic-uming")
endif()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/Data/Fonts/mingliu.ttc
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${GH_MING_FACE} ${CMAKE_BINARY_DIR}/Data/Fonts/mingliu.ttc
  DEPENDS ${GH_MING_FACE}
  COMMENT "" VERBATIM)
list(APPEND GH_STAGED_FONTS ${CMAKE_BINARY_DIR}/Data/Fonts/mingliu.ttc)
add_custom_target(StageFonts ALL DEPENDS ${GH_STAGED_FONTS})
