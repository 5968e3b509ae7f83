# Install rules and the Linux packages, made by CPack (scripts/release):
#
#   zo3 .deb        (component "show"): the show with its music library and
#                   content in /usr/lib/zo3, where it finds them beside itself,
#                   a launcher /usr/games/zo3, a desktop entry, an icon and its
#                   man page: all a viewer installs.
#   zo3-tools .deb  (component "tools"): the makers' zo3-tool beside the show in
#                   /usr/lib/zo3 (it reads the show's files from its own
#                   folder), linked from /usr/bin, and its man page; it depends
#                   on the zo3 package of the same version.
#   .tar.gz         (component "viewer"): one folder a viewer unpacks anywhere:
#                   the show, its music library and content, and in lib/ the
#                   shared libraries a desktop may lack, found through $ORIGIN.
#
# Each .deb's other dependencies are computed by dpkg-shlibdeps from its own
# programs only, so a viewer never installs the makers' libraries.

set(ZO3_PACKAGE_DIR lib/zo3)

# --- the zo3 package ------------------------------------------------------

install(TARGETS zo3 RUNTIME DESTINATION ${ZO3_PACKAGE_DIR} COMPONENT show)
install(TARGETS bass LIBRARY DESTINATION ${ZO3_PACKAGE_DIR} COMPONENT show)
set(zo3_content_files ${ZO3_BIN_DIR}/zo3.dat ${ZO3_BIN_DIR}/zo3.it ${ZO3_BIN_DIR}/zo3.plg)
install(FILES ${zo3_content_files} DESTINATION ${ZO3_PACKAGE_DIR} COMPONENT show)
# The packaged programs find their libraries where Debian puts them: the
# viewer's search path ($ORIGIN/lib) is left out of them.
install(CODE [[
  foreach(program zo3 libbass.so)
    file(RPATH_REMOVE FILE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/zo3/${program}")
  endforeach()
  # The show opens its files beside the real executable (it resolves the
  # link), so a link on the search path is launcher enough.
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/games")
  file(CREATE_LINK ../lib/zo3/zo3 "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/games/zo3" SYMBOLIC)
]] COMPONENT show)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zo3.desktop DESTINATION share/applications
        COMPONENT show)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zo3.svg DESTINATION share/icons/hicolor/scalable/apps
        COMPONENT show)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/zo3 COMPONENT show)

# --- the zo3-tools package ------------------------------------------------

install(TARGETS zo3-tool RUNTIME DESTINATION ${ZO3_PACKAGE_DIR} COMPONENT tools)
install(CODE [[
  file(RPATH_REMOVE FILE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/zo3/zo3-tool")
  # Like the show, zo3-tool finds the show's files beside its real executable.
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
  file(CREATE_LINK ../lib/zo3/zo3-tool "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/zo3-tool"
       SYMBOLIC)
]] COMPONENT tools)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright-tools DESTINATION share/doc/zo3-tools
        RENAME copyright COMPONENT tools)

# Man pages, compressed as Debian keeps them (no name or time in the header,
# so the package's bytes do not depend on when it was built): each in the
# package of its program.
find_program(ZO3_GZIP gzip REQUIRED)
foreach(page zo3.6:show zo3-tool.1:tools)
  string(REPLACE ":" ";" page "${page}")
  list(GET page 1 component)
  list(GET page 0 page)
  string(REGEX REPLACE ".*\\." "" section ${page})
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${ZO3_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/packaging/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${page}
    VERBATIM)
  list(APPEND zo3_man_pages ${CMAKE_BINARY_DIR}/man/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION share/man/man${section}
          COMPONENT ${component})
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
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_SOURCE_GENERATOR "")

# One .deb per component, named by its package: zo3_VERSION_amd64.deb and
# zo3-tools_VERSION_amd64.deb.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_SHOW_PACKAGE_NAME zo3)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zo3-tools)
# Each description's first line is its package's summary.
string(CONCAT CPACK_DEBIAN_SHOW_DESCRIPTION
    "real-time audiovisual show\n"
    "ZO3 is a real-time audiovisual show: one OpenGL program that plays a tracker\n"
    "module and, in step with the music, shows five lit 3D scenes with vector\n"
    "overlays and fading pictures. It is watched, not operated: Escape ends it.\n"
    "The makers' companion zo3-tool is in the zo3-tools package.")
string(CONCAT CPACK_DEBIAN_TOOLS_DESCRIPTION
    "makers' companion of the ZO3 show\n"
    "zo3-tool inspects and packs the show's files, runs picture programs, renders\n"
    "single frames, plays the show from any moment, plots its timeline and\n"
    "captures the whole show to PNG frames or a video. It reads the show's files\n"
    "from the zo3 package. Making the content from its sources needs the show's\n"
    "repository.")
# zo3-tools: "zo3 (= VERSION)" before its own libraries.
set(CPACK_COMPONENT_TOOLS_DEPENDS show)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# zo3-tool capture writes videos through the ffmpeg program.
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS ffmpeg)

# Each generator packs its own components (cmake/cpack_generators.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack_generators.cmake)
include(CPack)

# The version the packages are named by is the one the programs print.
add_test(NAME release.tool_version COMMAND zo3-tool --version)
add_test(NAME release.show_version COMMAND zo3 --version)
set_tests_properties(release.tool_version PROPERTIES
                     PASS_REGULAR_EXPRESSION "^zo3-tool ${PROJECT_VERSION}\n$")
set_tests_properties(release.show_version PROPERTIES
                     PASS_REGULAR_EXPRESSION "^zo3 ${PROJECT_VERSION}\n$")
