# What `cmake --install` puts down: the header, the shared library, svac3dec, a
# pkg-config file and a CMake package with the imported target svac3d::svac3d.
# The static library, the tests and the benchmarks stay in the build tree.
include(CMakePackageConfigHelpers)

set(SVAC3D_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/svac3d)

install(TARGETS svac3d EXPORT svac3dTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/svac3d.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# svac3dec finds the library beside its own prefix wherever the tree is moved.
if(NOT WIN32)
  file(RELATIVE_PATH svac3d_bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(svac3dec PROPERTIES INSTALL_RPATH "$ORIGIN/${svac3d_bin_to_lib}")
endif()
install(TARGETS svac3dec RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT svac3dTargets NAMESPACE svac3d:: DESTINATION ${SVAC3D_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/svac3dConfig.cmake.in
  ${CMAKE_BINARY_DIR}/svac3dConfig.cmake INSTALL_DESTINATION ${SVAC3D_CMAKE_DIR})
# A 1.x host works with any later 1.x library.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/svac3dConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/svac3dConfig.cmake ${CMAKE_BINARY_DIR}/svac3dConfigVersion.cmake
  DESTINATION ${SVAC3D_CMAKE_DIR})

# The pkg-config file finds its prefix from its own place, so an installed tree can be
# moved, or installed with --prefix into another place than the configured one.
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR} OR IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
  message(FATAL_ERROR "svac3d.pc needs CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR relative to the prefix")
endif()
file(RELATIVE_PATH svac3d_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" svac3d_pc_to_prefix "${svac3d_pc_to_prefix}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/svac3d.pc.in ${CMAKE_BINARY_DIR}/svac3d.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/svac3d.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
