# The Windows build (ZO3_SHOW_ONLY): the show and its music library.
# scripts/build-windows packs them with the content and DLLs into the zip.

# The show's own main() is the entry: SDL's WinMain wrapper (SDL2main, which
# sdl2.pc names) would ask for an SDL_main instead.
get_target_property(zo3_sdl_libs PkgConfig::SDL2 INTERFACE_LINK_LIBRARIES)
list(FILTER zo3_sdl_libs EXCLUDE REGEX "SDL2main")
set_target_properties(PkgConfig::SDL2 PROPERTIES INTERFACE_LINK_LIBRARIES "${zo3_sdl_libs}")

# The buffer-object calls beyond OpenGL 1.1, from the driver (the shell's
# platform file).
target_sources(zo3 PRIVATE ${CMAKE_SOURCE_DIR}/shell/gl_buffers_win32.cpp)
target_link_libraries(zo3 PRIVATE PkgConfig::SDL2)

# A windowed program without a console, as the show was designed.
set_target_properties(zo3 PROPERTIES WIN32_EXECUTABLE ON)
# SDL.h reaches main.cpp through the shell's headers, and sdl2.pc adds
# -Dmain=SDL_main: either would rename main to SDL_main.
target_compile_definitions(zo3 PRIVATE SDL_MAIN_HANDLED)
get_target_property(zo3_sdl_options PkgConfig::SDL2 INTERFACE_COMPILE_OPTIONS)
if(zo3_sdl_options)
  list(FILTER zo3_sdl_options EXCLUDE REGEX "^-Dmain=SDL_main$")
  set_target_properties(PkgConfig::SDL2 PROPERTIES INTERFACE_COMPILE_OPTIONS "${zo3_sdl_options}")
endif()
