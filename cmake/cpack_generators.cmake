# Read by cpack once per generator: the .deb packs the installed system
# layout (install component "deb"), the tarball the viewer's folder
# (component "viewer"). Each installs its one component, not the other.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(zo3_component deb)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(zo3_component viewer)
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-linux-x86_64")
endif()
if(zo3_component)
  # Build folder; project; component; subfolder.
  list(TRANSFORM CPACK_INSTALL_CMAKE_PROJECTS REPLACE "^ALL$" ${zo3_component})
endif()
