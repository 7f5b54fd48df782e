# What `cmake --install` puts under the prefix: the library, its public headers, the CMake
# package (Imaging::imaging through find_package(Imaging)), the pkg-config file and the two
# programs; and the Debian package `cpack -G DEB` makes of them.

include(CMakePackageConfigHelpers)

set(IMAGING_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Imaging)

install(TARGETS imaging EXPORT ImagingTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Every public header, those added later included, and the generated version header.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/imaging/include/imaging ${PROJECT_BINARY_DIR}/imaging/include/imaging
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

# The programs find a shared library in the prefix's library folder.
set_target_properties(VelornTool VelornList PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS VelornTool VelornList RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT ImagingTargets NAMESPACE Imaging:: DESTINATION ${IMAGING_CMAKE_DIR})
# The build tree as a package too, for a consumer pointed at it with Imaging_DIR.
export(EXPORT ImagingTargets NAMESPACE Imaging:: FILE ${PROJECT_BINARY_DIR}/ImagingTargets.cmake)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ImagingConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ImagingConfig.cmake INSTALL_DESTINATION ${IMAGING_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ImagingConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ImagingConfig.cmake ${PROJECT_BINARY_DIR}/ImagingConfigVersion.cmake
        DESTINATION ${IMAGING_CMAKE_DIR})

# A static library needs zlib and libjpeg on every link line; a shared one only on its own.
if(BUILD_SHARED_LIBS)
  set(IMAGING_PC_REQUIRES "")
  set(IMAGING_PC_REQUIRES_PRIVATE "zlib libjpeg")
else()
  set(IMAGING_PC_REQUIRES "zlib libjpeg")
  set(IMAGING_PC_REQUIRES_PRIVATE "")
endif()
# The file finds the prefix from its own place, so that an install into another prefix
# (cmake --install --prefix, a package) needs no other file.
file(RELATIVE_PATH IMAGING_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" IMAGING_PC_PREFIX "${IMAGING_PC_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/imaging.pc.in ${PROJECT_BINARY_DIR}/imaging.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/imaging.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(PROJECT_IS_TOP_LEVEL)
  set(CPACK_PACKAGE_NAME velorntool)
  set(CPACK_PACKAGE_VENDOR "VelornTool developers")
  set(CPACK_PACKAGE_CONTACT "VelornTool developers <dev@velorn.invalid>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Batch converter for texture images, and the imaging library under it")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "zlib1g, libjpeg62-turbo")
  include(CPack)
endif()
