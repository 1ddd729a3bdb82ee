# Installing into a prefix: liborvane with a versioned SONAME, the stand-in
# library and its programs, the public headers, the example host, and the
# files a consumer finds them by (a CMake package and a pkg-config file).
#
#   <prefix>/lib/liborvane.so.<version>, .so.<major>, .so
#   <prefix>/lib/libovstandin.so
#   <prefix>/lib/standin-bin/        the stand-in's programs, beside its library
#   <prefix>/include/orvane/
#   <prefix>/bin/orvane-host, orvane-host.py   the example hosts, C and Python
#   <prefix>/lib/cmake/orvane/       find_package(orvane) -> orvane::orvane
#   <prefix>/lib/pkgconfig/orvane.pc
#
# Every RUNPATH is relative to $ORIGIN, so the installed tree (and a bundle
# made from it) can move.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(orvane PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

# The build tree's include folders stay the build's; an installed consumer
# sees the include folder of the prefix alone.
foreach(library orvane ovstandin)
  get_target_property(build_includes ${library} INTERFACE_INCLUDE_DIRECTORIES)
  set(includes "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  if(build_includes)
    foreach(folder ${build_includes})
      list(APPEND includes "$<BUILD_INTERFACE:${folder}>")
    endforeach()
  endif()
  set_target_properties(${library} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${includes}")
endforeach()
# A host linking liborvane calls the OV* object functions too; they live in
# the stand-in library.
target_link_libraries(orvane INTERFACE ovstandin)

# The build tree has the installed layout (bin/, lib/, lib/standin-bin/), so
# its programs carry the RUNPATH they are installed with: $ORIGIN first, for
# a copy inside an application bundle with the libraries beside it.
file(RELATIVE_PATH ORVANE_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(host_rpath "$ORIGIN" "$ORIGIN/${ORVANE_BIN_TO_LIB}")
if(NOT ORVANE_BIN_TO_LIB STREQUAL "../lib")
  list(APPEND host_rpath "$ORIGIN/../lib")
endif()
set_target_properties(orvane-host PROPERTIES INSTALL_RPATH "${host_rpath}")
set_target_properties(orvane orvane-host ${ORVANE_TOOL_TARGETS} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)

install(TARGETS orvane ovstandin EXPORT orvaneTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ${ORVANE_TOOL_TARGETS} RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/standin-bin)
install(TARGETS orvane-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/examples/host.py DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME orvane-host.py)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/orvane DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")

set(ORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/orvane)
install(EXPORT orvaneTargets NAMESPACE orvane:: DESTINATION ${ORVANE_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/orvaneConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/orvaneConfig.cmake INSTALL_DESTINATION ${ORVANE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/orvaneConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/orvaneConfig.cmake ${CMAKE_BINARY_DIR}/orvaneConfigVersion.cmake
        DESTINATION ${ORVANE_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so it moves with the tree.
set(ORVANE_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ORVANE_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${ORVANE_PKGCONFIG_DIR} ${CMAKE_INSTALL_PREFIX})
configure_file(${CMAKE_CURRENT_LIST_DIR}/orvane.pc.in ${CMAKE_BINARY_DIR}/orvane.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/orvane.pc DESTINATION ${ORVANE_PKGCONFIG_DIR})
