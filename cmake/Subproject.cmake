# recpack built inside another project: find_package(recpack) there finds this build's
# targets and recpack_add_record, with no step of the user's.
include(CMakePackageConfigHelpers)
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/recpack-config.cmake
     "include(\"${PROJECT_SOURCE_DIR}/cmake/RecpackAddRecord.cmake\")\n")
write_basic_package_version_file(${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/recpack-config-version.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
