# cmake --install lays the launcher out as it ships:
#
#   <prefix>/lib/dovuvuzi/          the program's own folder (the launcher
#     DovuVuzi                      finds everything beside itself through
#     libVornUI.so                  /proc/self/exe)
#     Update, BugReport             the updater, the crash reporter
#     engine/libjrn_engine_extension.so
#     Config/config.ini, ver.ini, deployment.ini
#     dovuvuzi-install-update       the updater's root helper (pkexec)
#   <prefix>/bin/dovuvuzi           symbolic link to the program
#   <prefix>/share/man/man1/dovuvuzi.1.gz
#   <prefix>/share/applications/<app id>.desktop
#   <prefix>/share/metainfo/<app id>.metainfo.xml
#   <prefix>/share/icons/hicolor/<n>x<n>/apps/dovuvuzi.png
#   <prefix>/share/polkit-1/actions/<app id>.update.policy
#
# The skins and the window icon live inside the executable. User data stays
# in the XDG folders (browser cache under $XDG_CACHE_HOME); the registry
# stand-in and the optional system-wide deployment file live under the
# first $XDG_CONFIG_DIRS entry (/etc/xdg), and the package ships neither.

set(JRN_COMMAND dovuvuzi CACHE STRING "Name of the command installed on the PATH")
set(JRN_INSTALL_PROGRAM_DIR lib/dovuvuzi CACHE STRING
    "Folder of the program and its files, relative to the install prefix")
set(JRN_INSTALL_CONFIG_INI ${PROJECT_SOURCE_DIR}/packaging/config/config.ini CACHE FILEPATH
    "config.ini installed as the Config default (the channel of this build)")
set(JRN_INSTALL_DEPLOYMENT_INI ${PROJECT_SOURCE_DIR}/deploy/demo/Config/deployment.ini
    CACHE FILEPATH "deployment.ini installed as the Config default")
set(JRN_APP_ID test.platform.DovuVuzi CACHE STRING
    "Reverse-DNS id of the desktop entry and the AppStream metadata")
set(JRN_ICON_NAME dovuvuzi)
# The package's prefix (JrnPackage.cmake): the polkit action and the
# updater name the root helper by its absolute installed path.
set(JRN_PACKAGE_INSTALL_PREFIX /usr)
set(JRN_UPDATE_HELPER dovuvuzi-install-update)
set(JRN_UPDATE_HELPER_PATH ${JRN_PACKAGE_INSTALL_PREFIX}/${JRN_INSTALL_PROGRAM_DIR}/${JRN_UPDATE_HELPER})
target_compile_definitions(jrn_updater_core PRIVATE JRN_UPDATE_HELPER="${JRN_UPDATE_HELPER_PATH}")
set(JRN_ICON_SIZES 16 22 24 32 48 64 128 256)

# Release date of the AppStream metadata; reproducible with SOURCE_DATE_EPOCH.
string(TIMESTAMP JRN_RELEASE_DATE "%Y-%m-%d" UTC)

set(jrn_pkg_dir ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${jrn_pkg_dir})
configure_file(${PROJECT_SOURCE_DIR}/packaging/app.desktop.in
               ${jrn_pkg_dir}/${JRN_APP_ID}.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/app.metainfo.xml.in
               ${jrn_pkg_dir}/${JRN_APP_ID}.metainfo.xml @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/update.policy.in
               ${jrn_pkg_dir}/${JRN_APP_ID}.update.policy @ONLY)

# Its manual page, compressed as Debian wants it.
string(TOUPPER ${JRN_COMMAND} JRN_COMMAND_UPPER)
configure_file(${PROJECT_SOURCE_DIR}/packaging/dovuvuzi.1.in ${jrn_pkg_dir}/${JRN_COMMAND}.1 @ONLY)
add_custom_command(
  OUTPUT ${jrn_pkg_dir}/${JRN_COMMAND}.1.gz
  COMMAND gzip -9nf -k ${jrn_pkg_dir}/${JRN_COMMAND}.1
  DEPENDS ${jrn_pkg_dir}/${JRN_COMMAND}.1
  VERBATIM)
add_custom_target(jrn_manual_page ALL DEPENDS ${jrn_pkg_dir}/${JRN_COMMAND}.1.gz)

# The command on the PATH: a relative link, so the tree can be moved whole.
file(RELATIVE_PATH jrn_link_target ${CMAKE_INSTALL_PREFIX}/bin
     ${CMAKE_INSTALL_PREFIX}/${JRN_INSTALL_PROGRAM_DIR}/DovuVuzi)
file(REMOVE ${jrn_pkg_dir}/${JRN_COMMAND})
file(CREATE_LINK ${jrn_link_target} ${jrn_pkg_dir}/${JRN_COMMAND} SYMBOLIC)

# Theme icons from the built-in icon (the .ico embedded as resource 202).
add_executable(jrn_icon_export ${PROJECT_SOURCE_DIR}/packaging/icon_export.cc)
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
target_link_libraries(jrn_icon_export PRIVATE PkgConfig::GDK_PIXBUF)
set_target_properties(jrn_icon_export PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(jrn_icon_source ${PROJECT_SOURCE_DIR}/Launcher/UI/skin/app.ico)
set(jrn_icon_outputs)
foreach(size ${JRN_ICON_SIZES})
  list(APPEND jrn_icon_outputs ${jrn_pkg_dir}/icons/${size}x${size}/apps/${JRN_ICON_NAME}.png)
endforeach()
add_custom_command(
  OUTPUT ${jrn_icon_outputs}
  COMMAND jrn_icon_export ${jrn_icon_source} ${jrn_pkg_dir}/icons ${JRN_ICON_NAME} ${JRN_ICON_SIZES}
  DEPENDS jrn_icon_export ${jrn_icon_source}
  COMMENT "Theme icons from the built-in icon"
  VERBATIM)
add_custom_target(jrn_desktop_icons ALL DEPENDS ${jrn_icon_outputs})

# Everything the package ships, built by one target.
add_custom_target(jrn_installable)
add_dependencies(jrn_installable DovuVuzi BugReport vornui_sample
                 jrn_engine_extension jrn_desktop_icons jrn_manual_page)
# The updater ships once Updater/ makes its program; the tests' double never.
set(jrn_shipped_programs DovuVuzi BugReport)
if(TARGET Update)
  add_dependencies(jrn_installable Update)
  list(APPEND jrn_shipped_programs Update)
endif()

set(jrn_prog ${JRN_INSTALL_PROGRAM_DIR})
install(TARGETS ${jrn_shipped_programs} RUNTIME DESTINATION ${jrn_prog} COMPONENT launcher)
install(TARGETS vornui_sample LIBRARY DESTINATION ${jrn_prog} COMPONENT launcher)
# The extension alone: the developer-tools switch file of the build folder
# stays out of an installation.
install(TARGETS jrn_engine_extension LIBRARY DESTINATION ${jrn_prog}/engine COMPONENT launcher)
# ver.ini carries the version being installed, as an installer writes it.
file(WRITE ${jrn_pkg_dir}/ver.ini "[basic]\nver=${PROJECT_VERSION}\n")
install(FILES ${JRN_INSTALL_CONFIG_INI} DESTINATION ${jrn_prog}/Config RENAME config.ini
        COMPONENT launcher)
install(FILES ${jrn_pkg_dir}/ver.ini DESTINATION ${jrn_prog}/Config COMPONENT launcher)
install(FILES ${JRN_INSTALL_DEPLOYMENT_INI} DESTINATION ${jrn_prog}/Config
        RENAME deployment.ini COMPONENT launcher)
# The updater's root helper and the polkit action that lets pkexec run it.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/${JRN_UPDATE_HELPER} DESTINATION ${jrn_prog}
        COMPONENT launcher)
install(FILES ${jrn_pkg_dir}/${JRN_APP_ID}.update.policy DESTINATION share/polkit-1/actions
        COMPONENT launcher)
install(FILES ${jrn_pkg_dir}/${JRN_COMMAND} DESTINATION bin COMPONENT launcher)
install(FILES ${jrn_pkg_dir}/${JRN_COMMAND}.1.gz DESTINATION share/man/man1 COMPONENT launcher)
install(FILES ${jrn_pkg_dir}/${JRN_APP_ID}.desktop DESTINATION share/applications
        COMPONENT launcher)
install(FILES ${jrn_pkg_dir}/${JRN_APP_ID}.metainfo.xml DESTINATION share/metainfo
        COMPONENT launcher)
install(DIRECTORY ${jrn_pkg_dir}/icons/ DESTINATION share/icons/hicolor COMPONENT launcher)
