# Installation in the standard layout and the Debian packages made from it:
#   bin/brindlemoor, bin/brindlemoor-dict     the game and its dictionary tool
#   lib/brindlemoor/libbrindlemoor_plugin.so  the native plug-in
#   share/brindlemoor/res/                    resources (the game finds them from bin/../share)
#   share/applications, share/icons/hicolor   desktop entry and icon
# A program of its own folder adds itself with bm_install_program(<target> [COMPONENT <name>]).

function(bm_install_program target)
  cmake_parse_arguments(I "" "COMPONENT" "" ${ARGN})
  if(NOT I_COMPONENT)
    set(I_COMPONENT game)
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT ${I_COMPONENT})
endfunction()

set(BM_SHARE "${CMAKE_INSTALL_DATADIR}/brindlemoor")

bm_install_program(brindlemoor)
bm_install_program(brindlemoor-dict)
if(TARGET brindlemoor-server)
  bm_install_program(brindlemoor-server COMPONENT server)
endif()
# The native plug-in: a private library of the game, opened at run time from BIN/../lib/brindlemoor.
if(TARGET brindlemoor_plugin)
  install(TARGETS brindlemoor_plugin LIBRARY DESTINATION lib/brindlemoor COMPONENT game)
endif()

install(DIRECTORY "${CMAKE_SOURCE_DIR}/res/" DESTINATION "${BM_SHARE}/res" COMPONENT game
        REGEX "^${CMAKE_SOURCE_DIR}/res/db$" EXCLUDE)
install(FILES "${BM_BUILD_RES}/db/db.db" "${CMAKE_SOURCE_DIR}/res/db/NOTICE.md"
        DESTINATION "${BM_SHARE}/res/db" COMPONENT game)
install(FILES "${CMAKE_SOURCE_DIR}/packaging/brindlemoor.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT game)
install(FILES "${CMAKE_SOURCE_DIR}/res/images/logo_icon1.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps" RENAME brindlemoor.png COMPONENT game)
install(FILES "${CMAKE_SOURCE_DIR}/packaging/brindlemoor-192.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/192x192/apps" RENAME brindlemoor.png COMPONENT game)

# Debian packages: one per component (brindlemoor, brindlemoor-server); library dependencies
# are read off the executables by dpkg-shlibdeps, the rest are declared here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brindlemoor)
set(CPACK_PACKAGE_VENDOR "Brindlemoor")
set(CPACK_PACKAGE_CONTACT "Brindlemoor maintainers <maintainers@brindlemoor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quiz battle of Chinese four-character idioms")
set(CPACK_PACKAGE_INSTALL_DIRECTORY brindlemoor)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_GAME_PACKAGE_NAME brindlemoor)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
# The fallback font for text the pixel font lacks; libcurl, SDL_mixer and libcrypto, which the game
# opens at run time (so dpkg-shlibdeps does not see them; the versions are those of the calls made).
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS
    "fonts-wqy-zenhei, libcurl4 (>= 7.85.0), libsdl2-mixer-2.0-0 (>= 2.6.0), libssl3 (>= 3.0.0)")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME brindlemoor-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENTS_ALL game)
if(TARGET brindlemoor-server)
  list(APPEND CPACK_COMPONENTS_ALL server)
endif()
set(CPACK_COMPONENT_GAME_DESCRIPTION "Brindlemoor, a quiz battle of Chinese four-character idioms")
set(CPACK_COMPONENT_SERVER_DESCRIPTION "The Brindlemoor web server: remote configuration, cloud backup")
include(CPack)
