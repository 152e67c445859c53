# Included by tools/vexacq/CMakeLists.txt, in the scope of vexacq_cli, which
# the generated page source joins.
# vexacq view: the live viewer joins the tool's subcommand library, with its
# HTTP server (cpp-httplib), JPEG encoder (libjpeg-turbo), JSON
# (nlohmann-json) and the page built in from page/.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEX_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(VEX_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
find_package(nlohmann_json REQUIRED)

set(page_dir ${CMAKE_CURRENT_LIST_DIR}/page)
set(page_cpp ${CMAKE_CURRENT_BINARY_DIR}/view_page_files.cpp)
add_custom_command(OUTPUT ${page_cpp}
                   COMMAND ${CMAKE_COMMAND} -DDIR=${page_dir} -DOUT=${page_cpp} -P ${CMAKE_CURRENT_LIST_DIR}/embed_page.cmake
                   DEPENDS ${page_dir}/index.html ${page_dir}/viewer.css ${page_dir}/viewer.js
                           ${CMAKE_CURRENT_LIST_DIR}/embed_page.cmake
                   COMMENT "Building the viewer's page into the tool" VERBATIM)

target_sources(vexacq_cli PRIVATE
               ${CMAKE_CURRENT_LIST_DIR}/view_cmd.cpp
               ${CMAKE_CURRENT_LIST_DIR}/live_camera.cpp
               ${CMAKE_CURRENT_LIST_DIR}/frame_mailbox.cpp
               ${CMAKE_CURRENT_LIST_DIR}/frame_encoder.cpp
               ${CMAKE_CURRENT_LIST_DIR}/view_server.cpp
               ${page_cpp})
target_link_libraries(vexacq_cli PRIVATE PkgConfig::VEX_HTTPLIB PkgConfig::VEX_TURBOJPEG nlohmann_json::nlohmann_json)
