# The Debian packages, made with `cpack -G DEB` from a build folder (tools/package.sh does it):
#   ze-velor        the launcher players install: /usr/bin/ze-launcher, its faces, the desktop
#                   entry and the icon
#   ze-velor-tools  ze-update and the operators' and developers' programs (ze-publish,
#                   ze-devserver, ze-render), which players do not need
# Their dependencies are read from the programs by dpkg-shlibdeps; libcurl, which the programs
# load when the first exchange needs it, is named by hand. Each package carries its copyright and
# changelog where Debian's policy puts them.
# ZE_PACKAGE_VERSION, the upstream version, is the programs' own (CMakeLists.txt).
set(ZE_PACKAGE_REVISION 1 CACHE STRING "Debian revision of the packages")

set(ZE_PACKAGE_DOC_DIR ${CMAKE_BINARY_DIR}/package-doc)
string(TIMESTAMP ZE_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(component launcher tools)
  if(component STREQUAL "launcher")
    set(package ze-velor)
  else()
    set(package ze-velor-tools)
  endif()
  set(changelog ${ZE_PACKAGE_DOC_DIR}/${package}/changelog.Debian)
  file(WRITE ${changelog}
    "${package} (${ZE_PACKAGE_VERSION}-${ZE_PACKAGE_REVISION}) stable; urgency=medium\n\n"
    "  * Built from the launcher's sources.\n\n"
    " -- ZE Velor <support@zevelor.vn>  ${ZE_PACKAGE_DATE}\n")
  # gzip -n: no name or time in the header, as Debian's tools make it.
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND gzip -9nkf ${changelog}
    DEPENDS ${changelog}
    VERBATIM)
  list(APPEND ZE_PACKAGE_CHANGELOGS ${changelog}.gz)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/packaging/copyright ${changelog}.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
add_custom_target(package-doc ALL DEPENDS ${ZE_PACKAGE_CHANGELOGS})

# The server's configuration the tools package ships and the tests serve through: the nginx site
# (a conffile in /etc, in the package only, so that `cmake --install --prefix ~/.local` writes
# nothing outside its prefix; the same file is in the documentation folder), and the timestamp's
# service, timer and user.
set(ZE_SERVER_DIR ${CMAKE_SOURCE_DIR}/resources/server)
install(FILES ${ZE_SERVER_DIR}/ze-velor-nginx.conf DESTINATION /etc/nginx/sites-available RENAME ze-velor
        COMPONENT tools EXCLUDE_FROM_ALL)
install(FILES ${ZE_SERVER_DIR}/ze-velor-nginx.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ze-velor-tools/examples
        RENAME nginx-site COMPONENT tools)
install(FILES ${ZE_SERVER_DIR}/ze-timestamp.service ${ZE_SERVER_DIR}/ze-timestamp.timer
        DESTINATION lib/systemd/system COMPONENT tools)
install(FILES ${ZE_SERVER_DIR}/ze-velor-tools.sysusers DESTINATION lib/sysusers.d RENAME ze-velor-tools.conf
        COMPONENT tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA "${ZE_SERVER_DIR}/postinst;${ZE_SERVER_DIR}/conffiles")

# cpack (and `cmake --install`) install what is built, without building the tests first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ze-velor)
set(CPACK_PACKAGE_VENDOR "ZE Velor")
set(CPACK_PACKAGE_VERSION ${ZE_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "ZE Velor <support@zevelor.vn>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL launcher tools)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZE_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://zevelor.vn)
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_NAME ze-velor)
# Not "games": that section is for the games themselves, in /usr/games.
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_DEPENDS "libcurl4 (>= 7.74)")
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_RECOMMENDS "ca-certificates, xdg-utils")
# Loaded only while a screen reader runs; desktops that have one have it.
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_SUGGESTS "libatk-bridge2.0-0")
set(CPACK_COMPONENT_LAUNCHER_DESCRIPTION "launcher of the game ZE Velor
Installs, updates and repairs ZE Velor, shows its news and the state of its
servers, and starts the game. /usr/bin/ze-launcher keeps the player's own copy
of the launcher, and the game, in ~/.local/share/ze-velor, where the launcher
updates itself.")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ze-velor-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libcurl4 (>= 7.74)")
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "ca-certificates")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "update engine and publishing tools of ZE Velor
ze-update installs, updates or repairs a game folder from a terminal, a server
or a script. ze-publish makes the signed tree a web server or CDN serves to
launchers; ze-devserver serves one on loopback for tests; ze-render paints the
launcher's window for a given state into a picture.")
include(CPack)
