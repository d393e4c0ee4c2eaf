# The installed package: qobTargets.cmake with qob::sql and qob::driver (and what they
# link: qob::platform, qob::protocol, qob::driver_core, qob::driver_register), a config
# file that finds their dependencies, a version file, and qob.pc for pkg-config.
include(CMakePackageConfigHelpers)

set(QOB_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/qob)

install(EXPORT qobTargets NAMESPACE qob:: DESTINATION ${QOB_INSTALL_CMAKEDIR})

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/qobConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/qobConfig.cmake
  INSTALL_DESTINATION ${QOB_INSTALL_CMAKEDIR})
# Only the interface of the major version is promised to stay.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/package/qobConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/package/qobConfig.cmake
  ${PROJECT_BINARY_DIR}/package/qobConfigVersion.cmake
  DESTINATION ${QOB_INSTALL_CMAKEDIR})

# pkg-config has no notion of object files, so qob.pc names the installed registration
# object by its path. install(TARGETS ... OBJECTS) puts it under
# objects-<configuration>/<target>/; the consumer test links through this file, so a
# change of that layout shows there. MSVC users take the CMake package.
if(NOT MSVC)
  file(RELATIVE_PATH QOB_PC_PREFIX_FROM_PCFILEDIR
    /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" QOB_PC_PREFIX_FROM_PCFILEDIR "${QOB_PC_PREFIX_FROM_PCFILEDIR}")
  set(QOB_PC_REGISTER_OBJECT
    "qob/objects$<$<BOOL:$<CONFIG>>:-$<CONFIG>>/qob_driver_register/$<PATH:GET_FILENAME,$<TARGET_OBJECTS:qob_driver_register>>")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/qob.pc.in ${PROJECT_BINARY_DIR}/package/qob.pc.in
    @ONLY)
  file(GENERATE
    OUTPUT ${PROJECT_BINARY_DIR}/package/$<CONFIG>/qob.pc
    INPUT ${PROJECT_BINARY_DIR}/package/qob.pc.in)
  install(FILES ${PROJECT_BINARY_DIR}/package/$<CONFIG>/qob.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
