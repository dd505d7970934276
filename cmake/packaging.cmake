# The Debian package (scripts/package): the program, the inspector and what
# they read at run time; the sample applications stay out (their install
# rules are excluded from the default installation).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantorel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vantorel")
# Whoever builds the package for others names themselves, as Debian's own
# tools do: -DVANTOREL_PACKAGE_MAINTAINER="Name <address>", else DEBFULLNAME
# and DEBEMAIL from the environment.
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if(DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(default_maintainer "Vantorel developers <$ENV{DEBEMAIL}>")
  endif()
else()
  set(default_maintainer "Vantorel developers <maintainers@vantorel.invalid>")
endif()
set(VANTOREL_PACKAGE_MAINTAINER "${default_maintainer}" CACHE STRING
  "The Debian package's Maintainer: Name <address>")
set(CPACK_PACKAGE_CONTACT "${VANTOREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search history for one application's search field")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Vantorel watches the search field of one desktop application through the\n"
  "desktop's accessibility interface (AT-SPI2) and gives it a search history:\n"
  "every committed search is recorded, and a menu of past searches pops up under\n"
  "the field when its text matches a trigger pattern.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, as dpkg-shlibdeps finds them; the
# accessibility bus itself is a service of the session.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "at-spi2-core, qt6-wayland")
# wtype types a choice back on sway where writing it needs keys.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wtype")
include(CPack)
