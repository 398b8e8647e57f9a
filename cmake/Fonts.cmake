# The HUD's fonts: Debian's DejaVu faces (fonts-dejavu-core), staged into
# Data/Fonts/ of the run-time tree under the face names the scripts ask for.
set(GH_DEJAVU_DIR /usr/share/fonts/truetype/dejavu)
set(GH_FONT_NAMES
  "arial=DejaVuSans.ttf"
  "arialbd=DejaVuSans-Bold.ttf"
  "times=DejaVuSerif.ttf"
  "timesbd=DejaVuSerif-Bold.ttf"
  "cour=DejaVuSansMono.ttf"
  "courbd=DejaVuSansMono-Bold.ttf"
  "mingliu=DejaVuSans.ttf"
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
  # The scalable glyph pages open their one face as a collection file.
  set(ext ttf)
  if(face STREQUAL "mingliu")
    set(ext ttc)
  endif()
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/Data/Fonts/${face}.${ext}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${GH_DEJAVU_DIR}/${file} ${CMAKE_BINARY_DIR}/Data/Fonts/${face}.${ext}
    DEPENDS ${GH_DEJAVU_DIR}/${file}
    COMMENT "" VERBATIM)
  list(APPEND GH_STAGED_FONTS ${CMAKE_BINARY_DIR}/Data/Fonts/${face}.${ext})
endforeach()
add_custom_target(StageFonts ALL DEPENDS ${GH_STAGED_FONTS})
