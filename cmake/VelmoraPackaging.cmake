# Debian packages, made in a Release build folder by `cpack -G DEB`.
#
# Two packages, not one: velmora (the window and velmora-upload) is what a
# desktop installs, and velmora-host is a server that belongs on another
# machine more often than not. Apart, a desktop gets no system service and a
# server pulls in no Qt; the CLI goes with the window because both upload to
# a host and share the history.
#
# Components: `client` and `host` are what `cmake --install` puts in the
# prefix. The package-only components (marked EXCLUDE_FROM_ALL, so a plain
# install leaves them out) add the Debian documents, the unit at the path
# Debian's systemd reads with ExecStart at /usr/bin, and the conffile
# /etc/default/velmora-host.

set(VELMORA_MAINTAINER "Velmora developers <velmora@example.org>"
    CACHE STRING "Maintainer of the Debian packages")

# Where the packages put things: the Debian layout, whatever prefix this
# build folder was configured with for `cmake --install`.
set(velmora_package_prefix /usr)

# copyright and changelog.gz in /usr/share/doc/PACKAGE, as Debian wants them.
set(velmora_doc_stage ${CMAKE_BINARY_DIR}/package-docs)
string(TIMESTAMP velmora_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(package velmora velmora-host)
  configure_file(${PROJECT_SOURCE_DIR}/dist/debian/copyright ${velmora_doc_stage}/${package}/copyright
                 COPYONLY)
  set(VELMORA_PACKAGE ${package})
  configure_file(${PROJECT_SOURCE_DIR}/dist/debian/changelog.in
                 ${velmora_doc_stage}/${package}/changelog @ONLY)
  execute_process(COMMAND gzip -n -9 -f ${velmora_doc_stage}/${package}/changelog
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/dist/debian/copyright ${PROJECT_SOURCE_DIR}/dist/debian/changelog.in)
install(FILES ${velmora_doc_stage}/velmora/copyright ${velmora_doc_stage}/velmora/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora COMPONENT client_package EXCLUDE_FROM_ALL)
install(FILES ${velmora_doc_stage}/velmora-host/copyright ${velmora_doc_stage}/velmora-host/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora-host COMPONENT host_package EXCLUDE_FROM_ALL)

# The packaged unit: Debian (12) keeps the units of packages in
# /lib/systemd/system.
file(READ ${PROJECT_SOURCE_DIR}/dist/velmora-host.service velmora_unit)
string(REPLACE "/usr/local/bin/velmora-host" "${velmora_package_prefix}/${CMAKE_INSTALL_BINDIR}/velmora-host"
               velmora_unit "${velmora_unit}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package-unit/velmora-host.service CONTENT "${velmora_unit}" @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package-unit/velmora-host.service DESTINATION /lib/systemd/system
        COMPONENT host_package EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/dist/velmora-host.default DESTINATION /etc/default RENAME velmora-host
        COMPONENT host_package EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VELMORA_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${VELMORA_HOMEPAGE}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${velmora_package_prefix})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL client client_package host host_package)
set(CPACK_COMPONENT_CLIENT_GROUP client)
set(CPACK_COMPONENT_CLIENT_PACKAGE_GROUP client)
set(CPACK_COMPONENT_HOST_GROUP host)
set(CPACK_COMPONENT_HOST_PACKAGE_GROUP host)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMORA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# libcurl is opened at the first request (dlopen), not linked, so
# dpkg-shlibdeps cannot see it: both packages name it themselves, and the
# computed dependencies are added to it.
set(velmora_dlopened_depends "libcurl4 (>= 7.88)")

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME velmora)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "${velmora_dlopened_depends}")
# The window's texts are Chinese; without a CJK font they show as boxes.
# Qt's own translations put its dialogs in the window's language.
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS
    "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei, qt6-translations-l10n")
set(CPACK_DEBIAN_CLIENT_DESCRIPTION
    "picture uploader for the desktop and the command line\n\
Velmora uploads pictures (JPEG, PNG, GIF, BMP, WebP) to an image host and\n\
gives their public links: drop files on its window, paste them, or run\n\
velmora-upload from a shell. Every upload is kept in a local history.")

set(CPACK_DEBIAN_HOST_PACKAGE_NAME velmora-host)
set(CPACK_DEBIAN_HOST_PACKAGE_SECTION web)
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS "${velmora_dlopened_depends}")
set(CPACK_DEBIAN_HOST_DESCRIPTION
    "self-hosted picture host for Velmora\n\
velmora-host takes picture uploads over HTTP and serves the pictures over\n\
HTTPS, from a folder or an S3-compatible object store. The package ships a\n\
hardened systemd unit, which is neither enabled nor started on install.")
# Only a daemon-reload, so that systemd sees the new unit: the service is
# not enabled or started by the package; its certificate and settings are
# for the administrator to put in place first.
set(CPACK_DEBIAN_HOST_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/dist/debian/velmora-host/postinst
    ${PROJECT_SOURCE_DIR}/dist/debian/velmora-host/postrm
    ${PROJECT_SOURCE_DIR}/dist/debian/velmora-host/conffiles)

include(CPack)
