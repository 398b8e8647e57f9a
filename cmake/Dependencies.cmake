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

add_library(gh_deps INTERFACE)
add_library(gh::deps ALIAS gh_deps)
target_link_libraries(gh_deps INTERFACE
  PkgConfig::LUA PkgConfig::MINIZIP PkgConfig::DEFLATE PkgConfig::SODIUM PkgConfig::SDL2
  ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
