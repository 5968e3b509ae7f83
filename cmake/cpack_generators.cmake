# Read by cpack once per generator: the .deb packages are the installed
# system layout, one package per component ("show" is zo3, "tools" is
# zo3-tools); the tarball is the viewer's folder (component "viewer").
# Each generator installs only its own components.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL show tools)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # Each package's summary is the first line of its own description.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-linux-x86_64")
  # Build folder; project; component; subfolder.
  list(TRANSFORM CPACK_INSTALL_CMAKE_PROJECTS REPLACE "^ALL$" viewer)
endif()
