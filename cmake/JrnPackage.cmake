# A .deb of the installation laid out by JrnInstall.cmake, built with
# "cpack -G DEB" in the build folder (scripts/package-test.sh). Its
# dependencies come from the shared libraries the shipped programs link
# (dpkg-shlibdeps), so no list is kept by hand.

set(JRN_PACKAGE_MAINTAINER "DovuVuzi maintainers <maintainers@platform.test>" CACHE STRING
    "Maintainer field of the package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dovuvuzi)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The DovuVuzi developers")
set(CPACK_PACKAGE_CONTACT ${JRN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${JRN_PACKAGE_INSTALL_PREFIX})
set(CPACK_COMPONENTS_ALL launcher)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop launcher of a game-account rental platform")

set(CPACK_DEBIAN_PACKAGE_NAME dovuvuzi)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${JRN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The skins name a Chinese font; any CJK font fontconfig knows will do.
# pkexec lets a user's updater install an update of the package.
# The libav decoders play the web client's H.264 video.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-wqy-microhei | fonts-noto-cjk, pkexec, gstreamer1.0-libav, gstreamer1.0-plugins-good")
# The long description; CPack puts the summary above it and turns the
# empty line into Debian's paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"The launcher shows the platform's web client (WebKitGTK) in a skin-drawn
window, keeps a tray icon, opens the customer-service chat and hands the
page's requests to the game-session plug-in that ships beside it. It checks
for updates and hands over to its updater, and writes crash dumps for its
crash reporter.

On a Wayland session it runs through XWayland.")
set(JRN_PACKAGE_PROGRAM_DIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${JRN_INSTALL_PROGRAM_DIR})
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/postrm.in
               ${CMAKE_BINARY_DIR}/packaging/debian/postrm @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Debian's documentation files: the copyright and a compressed changelog.
set(jrn_doc_dir ${CMAKE_BINARY_DIR}/packaging/doc)
file(MAKE_DIRECTORY ${jrn_doc_dir})
string(TIMESTAMP jrn_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${jrn_doc_dir}/changelog.Debian
"dovuvuzi (${PROJECT_VERSION}-1) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${JRN_PACKAGE_MAINTAINER}  ${jrn_changelog_date}
")
add_custom_command(
  OUTPUT ${jrn_doc_dir}/changelog.Debian.gz
  COMMAND gzip -9nf -k ${jrn_doc_dir}/changelog.Debian
  DEPENDS ${jrn_doc_dir}/changelog.Debian
  VERBATIM)
add_custom_target(jrn_package_docs ALL DEPENDS ${jrn_doc_dir}/changelog.Debian.gz)
add_dependencies(jrn_installable jrn_package_docs)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${jrn_doc_dir}/changelog.Debian.gz
        DESTINATION share/doc/dovuvuzi COMPONENT launcher)

include(CPack)
