include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS kavrone EXPORT KavroneTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/kavrone DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT KavroneTargets NAMESPACE Kavrone:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kavrone)

configure_package_config_file(cmake/KavroneConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KavroneConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kavrone)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KavroneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KavroneConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/KavroneConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kavrone)

# The pkg-config file finds its prefix relative to itself, so an installed
# tree can be moved: the path from <prefix>/<libdir>/pkgconfig back to
# <prefix>, worked out on a placeholder prefix.
file(RELATIVE_PATH KAVRONE_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(cmake/kavrone.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kavrone.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kavrone.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
