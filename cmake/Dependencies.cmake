# Third-party libraries, all from Debian packages. Everything the engine
# library links is gathered in the interface target gh::deps.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)

pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.1)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# Bullet stands behind the physics kit layer only (Platform/PhysicsKit).
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)

add_library(gh_deps INTERFACE)
add_library(gh::deps ALIAS gh_deps)
target_link_libraries(gh_deps INTERFACE
  PkgConfig::LUA PkgConfig::MINIZIP PkgConfig::DEFLATE PkgConfig::SODIUM PkgConfig::SDL2
  PkgConfig::OPENAL PkgConfig::SNDFILE PkgConfig::FREETYPE PkgConfig::FFMPEG
  ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})

# OpenGL for the render-device plug-ins (through glvnd's libOpenGL; contexts
# come from SDL on our windows), and DevIL for the images the second device
# decodes.
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
pkg_check_modules(DEVIL REQUIRED IMPORTED_TARGET IL)
add_library(gh_gl INTERFACE)
add_library(gh::gl ALIAS gh_gl)
target_link_libraries(gh_gl INTERFACE OpenGL::OpenGL)
target_compile_definitions(gh_gl INTERFACE GL_GLEXT_PROTOTYPES)
add_library(gh_devil INTERFACE)
add_library(gh::devil ALIAS gh_devil)
target_link_libraries(gh_devil INTERFACE PkgConfig::DEVIL)
