# What an install puts where, and the CMake package that finds the programs again.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(recpack_cmake_dir ${CMAKE_INSTALL_DATADIR}/cmake/recpack)
install(TARGETS recpack recpack-inspect EXPORT recpackTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT recpackTargets NAMESPACE recpack:: DESTINATION ${recpack_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/recpackConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/recpackConfig.cmake INSTALL_DESTINATION ${recpack_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/recpackConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/recpackConfig.cmake ${PROJECT_BINARY_DIR}/recpackConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/RecpackAddRecord.cmake
        DESTINATION ${recpack_cmake_dir})
if(WIN32)
  # The programs, the CMake package, a README for Windows users at the top, the licence (which
  # goes with every copy) and the manual pages as text. The developers' README.md stays out.
  install(FILES ${PROJECT_BINARY_DIR}/text/README.txt DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/text/recpack.txt ${PROJECT_BINARY_DIR}/text/recpack-inspect.txt
          DESTINATION doc)
  install(FILES ${PROJECT_BINARY_DIR}/text/LICENSE.txt DESTINATION doc)
  return()
endif()
install(FILES ${PROJECT_BINARY_DIR}/compressed/recpack.1.gz ${PROJECT_BINARY_DIR}/compressed/recpack-inspect.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
set(recpack_completions ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/completion/recpack.bash DESTINATION ${recpack_completions} RENAME recpack)
install(FILES ${PROJECT_SOURCE_DIR}/completion/recpack-inspect.bash DESTINATION ${recpack_completions}
        RENAME recpack-inspect)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/recpack)
# Files that only a Debian package holds: installed when the "debian" component is asked for,
# as the package does (cmake/Packaging.cmake), never by a plain install.
install(FILES ${PROJECT_BINARY_DIR}/compressed/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/recpack
        RENAME changelog.Debian.gz COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME recpack COMPONENT debian EXCLUDE_FROM_ALL)
