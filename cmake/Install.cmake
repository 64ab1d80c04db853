# What `cmake --install` puts where a Linux desktop finds it, and the Debian package built from that.

set(_lv_desktop "${PROJECT_SOURCE_DIR}/resources/desktop")
install(FILES "${_lv_desktop}/${LV_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_lv_desktop}/${LV_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${_lv_desktop}/${LV_APP_ID}.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${_lv_desktop}/lumbrevault.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

set(LV_PACKAGE_MAINTAINER "Lumbrevault developers <maintainers@lumbrevault.invalid>" CACHE STRING
    "Maintainer named in the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumbrevault)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Lumbrevault")
set(CPACK_PACKAGE_CONTACT "${LV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop investment-research workbench")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Watchlists, price charts with studies, drawings and bar replay, strategies with a daily\n"
    "backtest and walk-forward validation, research runs in which a language model writes only\n"
    "from measured price facts, a selection lab over SEC company facts, paper portfolios, price\n"
    "alerts, macro series and dated, hashed evidence from public feeds, in one program with no\n"
    "server. It places no real orders.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What no library links: the web chart's renderer process, the time zone database, the TLS roots, a
# Secret Service for the provider keys; a notification service is welcome but not needed.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6webenginecore6-bin, tzdata, ca-certificates, gnome-keyring | keepassxc, dbus-user-session | dbus-x11")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "notification-daemon, qt6-wayland")
set(CPACK_STRIP_FILES ON)
include(CPack)
