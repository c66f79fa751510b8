# The packages, made by CPack: the Debian package (cd build && cpack -G DEB) and, for Windows,
# a ZIP of the programs and their documents (cd build-windows && cpack -G ZIP).
set(CPACK_PACKAGE_NAME recpack)
set(CPACK_PACKAGE_CONTACT "recpack maintainers <maintainers@recpack.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pack content files into binary record files")
file(READ ${PROJECT_SOURCE_DIR}/packaging/description CPACK_PACKAGE_DESCRIPTION)
# Every package's programs are stripped.
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  include(CPack)
  return()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package holds the plain install and the Debian-only files.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};recpack;Unspecified;/;${PROJECT_BINARY_DIR};recpack;debian;/")
include(CPack)
