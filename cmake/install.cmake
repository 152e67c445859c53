# `cmake --install <build> --prefix P`: a relocatable install of the system.
#   P/lib/vexx2400d/        the libraries, the server, the simulating module and the
#                           message catalogues, side by side (each finds the others,
#                           the module and the catalogues beside itself)
#   P/bin/                  the command-line tools
#   P/include/vexx2400d/    the public headers: the automation interfaces (vexcore/),
#                           the component runtime and library fronts (platform/, std/,
#                           acq/) and the server's identifiers (automation/server_ids.h)
#   P/lib/cmake/vexx2400d/  find_package(vexx2400d): imported targets vexx2400d::...
#   P/lib/pkgconfig/        vexx2400d.pc
#   P/lib/python3/dist-packages/vexauto   the Python client (when built)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VEX_INSTALL_PKGLIBDIR ${CMAKE_INSTALL_LIBDIR}/vexx2400d)
set(VEX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/vexx2400d)
set(VEX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vexx2400d)
set(VEX_INSTALL_PYDIR ${CMAKE_INSTALL_LIBDIR}/python3/dist-packages CACHE STRING
    "Where the Python package vexauto is installed, below the prefix")

# Libraries and modules find their neighbours through $ORIGIN.
set(vex_install_libs vexplat vexqvl vexacq vexxstd vexx2400d)
set_target_properties(${vex_install_libs} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${vex_install_libs} LIBRARY DESTINATION ${VEX_INSTALL_PKGLIBDIR})
if(TARGET simvexnv2400d_)
  set_target_properties(simvexnv2400d_ PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS simvexnv2400d_ LIBRARY DESTINATION ${VEX_INSTALL_PKGLIBDIR})
endif()
foreach(dir server/catalogues std/except/catalogues)
  file(GLOB txts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.txt)
  foreach(txt ${txts})
    get_filename_component(stem ${txt} NAME_WE)
    install(FILES ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${stem}.so DESTINATION ${VEX_INSTALL_PKGLIBDIR})
  endforeach()
endforeach()

# Tools.
file(RELATIVE_PATH vex_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${VEX_INSTALL_PKGLIBDIR})
foreach(tool vexacq_tool vexccf vexcom)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/${vex_bin_to_lib}")
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Public headers, at the paths the tree includes them by.
foreach(dir platform std acq)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/ DESTINATION ${VEX_INSTALL_INCLUDEDIR}/${dir}
          FILES_MATCHING PATTERN "*.h")
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/core/include/vexcore DESTINATION ${VEX_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/automation/server_ids.h DESTINATION ${VEX_INSTALL_INCLUDEDIR}/automation)

# find_package(vexx2400d) and pkg-config, both relocatable.
file(RELATIVE_PATH VEX_CMAKEDIR_TO_PREFIX /${VEX_INSTALL_CMAKEDIR} /)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vexx2400dConfig.cmake.in
               ${PROJECT_BINARY_DIR}/install/vexx2400dConfig.cmake @ONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/vexx2400dConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/install/vexx2400dConfig.cmake
              ${PROJECT_BINARY_DIR}/install/vexx2400dConfigVersion.cmake
        DESTINATION ${VEX_INSTALL_CMAKEDIR})
file(RELATIVE_PATH VEX_PCDIR_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vexx2400d.pc.in ${PROJECT_BINARY_DIR}/install/vexx2400d.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install/vexx2400d.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Python package.
if(TARGET _vexauto)
  file(RELATIVE_PATH vex_py_to_lib /${VEX_INSTALL_PYDIR}/vexauto /${VEX_INSTALL_PKGLIBDIR})
  set_target_properties(_vexauto PROPERTIES INSTALL_RPATH "$ORIGIN/${vex_py_to_lib}")
  install(TARGETS _vexauto LIBRARY DESTINATION ${VEX_INSTALL_PYDIR}/vexauto)
  file(GLOB vex_py_files ${PROJECT_SOURCE_DIR}/python/vexauto/*.py)
  install(FILES ${vex_py_files} DESTINATION ${VEX_INSTALL_PYDIR}/vexauto)
  set(VEXAUTO_SERVER_DIR_EXPR "\"${vex_py_to_lib}\"")
  configure_file(${PROJECT_SOURCE_DIR}/python/paths.py.in ${PROJECT_BINARY_DIR}/install/_paths.py @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/install/_paths.py DESTINATION ${VEX_INSTALL_PYDIR}/vexauto)
endif()
