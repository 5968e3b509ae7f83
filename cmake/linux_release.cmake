# Install rules and the Linux packages, made by CPack (scripts/release):
#
#   .deb     (component "deb"): the show with its music library and content
#            in /usr/lib/zo3, where it finds them beside itself, a launcher
#            /usr/games/zo3, zo3-tool in /usr/bin, a desktop entry, an icon and
#            man pages; its dependencies computed by dpkg-shlibdeps.
#   .tar.gz  (component "viewer"): one folder a viewer unpacks anywhere: the
#            show, its music library and content, and in lib/ the shared
#            libraries a desktop may lack, found through $ORIGIN.

set(ZO3_PACKAGE_DIR lib/zo3)

# --- the .deb -------------------------------------------------------------

install(TARGETS zo3 zo3-tool RUNTIME DESTINATION ${ZO3_PACKAGE_DIR} COMPONENT deb)
install(TARGETS bass LIBRARY DESTINATION ${ZO3_PACKAGE_DIR} COMPONENT deb)
set(zo3_content_files ${ZO3_BIN_DIR}/zo3.dat ${ZO3_BIN_DIR}/zo3.it ${ZO3_BIN_DIR}/zo3.plg)
install(FILES ${zo3_content_files} DESTINATION ${ZO3_PACKAGE_DIR} COMPONENT deb)
# The packaged programs find their libraries where Debian puts them: the
# viewer's search path ($ORIGIN/lib) is left out of them.
install(CODE [[
  foreach(program zo3 zo3-tool libbass.so)
    file(RPATH_REMOVE FILE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/zo3/${program}")
  endforeach()
  # The show opens its files beside the real executable (it resolves the
  # links), so links on the search path are launcher enough.
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/games"
                      "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
  file(CREATE_LINK ../lib/zo3/zo3 "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/games/zo3" SYMBOLIC)
  file(CREATE_LINK ../lib/zo3/zo3-tool "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/zo3-tool"
       SYMBOLIC)
]] COMPONENT deb)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zo3.desktop DESTINATION share/applications
        COMPONENT deb)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zo3.svg DESTINATION share/icons/hicolor/scalable/apps
        COMPONENT deb)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/zo3 COMPONENT deb)

# Man pages, compressed as Debian keeps them (no name or time in the header,
# so the package's bytes do not depend on when it was built).
find_program(ZO3_GZIP gzip REQUIRED)
foreach(page zo3.6 zo3-tool.1)
  string(REGEX REPLACE ".*\\." "" section ${page})
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${ZO3_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/packaging/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${page}
    VERBATIM)
  list(APPEND zo3_man_pages ${CMAKE_BINARY_DIR}/man/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION share/man/man${section}
          COMPONENT deb)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${zo3_man_pages})

# --- the viewer's tarball -------------------------------------------------

# DT_RPATH rather than DT_RUNPATH: it also serves the libraries' own
# dependencies (libopenmpt's decoders), not only the program's.
set_target_properties(zo3 bass PROPERTIES INSTALL_RPATH "$ORIGIN/lib")
target_link_options(zo3 PRIVATE -Wl,--disable-new-dtags)
target_link_options(bass PRIVATE -Wl,--disable-new-dtags)

install(TARGETS zo3 bass RUNTIME_DEPENDENCY_SET zo3_viewer_libs
        RUNTIME DESTINATION . COMPONENT viewer
        LIBRARY DESTINATION . COMPONENT viewer)
install(FILES ${zo3_content_files} DESTINATION . COMPONENT viewer)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/README-linux.txt DESTINATION . RENAME README.txt
        COMPONENT viewer)
# The libraries a desktop may lack: SDL2 and the less common ones it links,
# the module decoder and its codecs, the picture codecs and GLU. The C and C++
# runtimes, X11, Wayland, the sound servers and the GL driver are the
# desktop's own (a bundled GL would not match its driver).
install(RUNTIME_DEPENDENCY_SET zo3_viewer_libs
        DESTINATION lib COMPONENT viewer
        PRE_INCLUDE_REGEXES "^libSDL2-2\\.0\\.so" "^libsamplerate\\.so" "^libXss\\.so"
                            "^libdecor-0\\.so" "^libopenmpt\\.so" "^libmpg123\\.so"
                            "^libvorbis\\.so" "^libvorbisfile\\.so" "^libogg\\.so"
                            "^libpng16\\.so" "^libjpeg\\.so" "^libGLU\\.so"
        PRE_EXCLUDE_REGEXES ".*")
# Their licences travel with them: Debian's copyright file of each.
install(CODE "
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/packaging/bundled-licences.sh
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib\"
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/licences\"
                  COMMAND_ERROR_IS_FATAL ANY)
" COMPONENT viewer)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION licences RENAME zo3
        COMPONENT viewer)

# --- CPack ------------------------------------------------------------------

set(CPACK_PACKAGE_NAME zo3)
set(CPACK_PACKAGE_VENDOR "ZO3 makers")
set(CPACK_PACKAGE_CONTACT "ZO3 makers <zo3@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time audiovisual show")
set(CPACK_PACKAGE_DESCRIPTION
    "ZO3 is a real-time audiovisual show: one OpenGL program that plays a tracker\n"
    "module and, in step with the music, shows five lit 3D scenes with vector\n"
    "overlays and fading pictures. It is watched, not operated: Escape ends it.\n"
    "zo3-tool, the makers' companion, inspects, renders and captures it.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# zo3-tool capture writes videos through the ffmpeg program.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)

# Each generator packs its own component (cmake/cpack_generators.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack_generators.cmake)
include(CPack)

# The version the packages are named by is the one the programs print.
add_test(NAME release.tool_version COMMAND zo3-tool --version)
add_test(NAME release.show_version COMMAND zo3 --version)
set_tests_properties(release.tool_version PROPERTIES
                     PASS_REGULAR_EXPRESSION "^zo3-tool ${PROJECT_VERSION}\n$")
set_tests_properties(release.show_version PROPERTIES
                     PASS_REGULAR_EXPRESSION "^zo3 ${PROJECT_VERSION}\n$")
