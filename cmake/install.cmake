# Installing and packaging: the program, its desktop entry, icons drawn by the
# program itself, AppStream metadata, the manual page and the documents, by
# GNUInstallDirs; `make install` (PREFIX, DESTDIR) and `make package` (a
# Debian package through CPack) use these rules.
include(GNUInstallDirs)

set(VX_APP_ID "org.draloq.vexaroon" CACHE STRING
    "Application id: desktop entry, icon, AppStream component and window class")
set(VX_HOMEPAGE "https://vexaroon.example/" CACHE STRING "The project's home page")
set(VX_SCREENSHOT_URL "${VX_HOMEPAGE}screenshots/fight.png" CACHE STRING
    "Address of the screenshot named in the AppStream metadata (tests/golden/game/fight.png)")
set(VX_MAINTAINER "Vexaroon developers <maintainers@vexaroon.example>" CACHE STRING
    "Maintainer of the Debian package")
# The date of this release, for the manual page, the metadata and the changelog.
set(VX_RELEASE_DATE "2026-12-23")
set(VX_RELEASE_DATE_RFC2822 "Wed, 23 Dec 2026 12:00:00 +0000")
target_compile_definitions(vx_hosts PUBLIC VX_APP_ID="${VX_APP_ID}")

# The icon, rendered by the program's own drawing at build time.
add_executable(vexaroon_icon tools/render_icon.cpp)
target_link_libraries(vexaroon_icon PRIVATE vx_hosts)
if(VX_FUZZ)
  # The fuzzing build instruments the libraries; the tool links their runtime.
  target_link_options(vexaroon_icon PRIVATE -fsanitize=address,undefined)
endif()
set(VX_ICON_SIZES 16 22 24 32 48 64 128 256)
set(VX_STAGE "${CMAKE_BINARY_DIR}/stage")
set(VX_ICON_ARGS)
set(VX_ICON_FILES)
foreach(size ${VX_ICON_SIZES})
  set(file "${VX_STAGE}/icons/hicolor/${size}x${size}/apps/${VX_APP_ID}.png")
  list(APPEND VX_ICON_ARGS ${size} "${file}")
  list(APPEND VX_ICON_FILES "${file}")
  file(MAKE_DIRECTORY "${VX_STAGE}/icons/hicolor/${size}x${size}/apps")
  install(FILES "${file}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
add_custom_command(
  OUTPUT ${VX_ICON_FILES}
  COMMAND vexaroon_icon ${VX_ICON_ARGS}
  DEPENDS vexaroon_icon
  COMMENT "Drawing the icons")

# Text files with the version, the id and the dates filled in.
configure_file(packaging/vexaroon.desktop.in "${VX_STAGE}/${VX_APP_ID}.desktop" @ONLY)
configure_file(packaging/vexaroon.metainfo.xml.in "${VX_STAGE}/${VX_APP_ID}.metainfo.xml" @ONLY)
configure_file(packaging/vexaroon.6.in "${VX_STAGE}/vexaroon.6" @ONLY)
configure_file(packaging/copyright.in "${VX_STAGE}/copyright" @ONLY)
configure_file(packaging/changelog.in "${VX_STAGE}/changelog" @ONLY)
# Compressed the way Debian keeps them: best compression, no name or time inside.
find_program(VX_GZIP gzip REQUIRED)
foreach(name vexaroon.6 changelog)
  add_custom_command(
    OUTPUT "${VX_STAGE}/${name}.gz"
    COMMAND "${VX_GZIP}" -9nc "${VX_STAGE}/${name}" > "${VX_STAGE}/${name}.gz"
    DEPENDS "${VX_STAGE}/${name}"
    COMMENT "Compressing ${name}")
endforeach()
add_custom_target(vexaroon_data ALL DEPENDS ${VX_ICON_FILES} "${VX_STAGE}/vexaroon.6.gz"
                                            "${VX_STAGE}/changelog.gz")

install(TARGETS vexaroon RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The video module, where the program looks for it (VX_VIDEO_MODULE_DIR); not
# executable, as Debian keeps shared objects.
install(TARGETS vexaroon_video LIBRARY DESTINATION "${VX_VIDEO_MODULE_INSTALL_DIR}"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES "${VX_STAGE}/${VX_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${VX_STAGE}/${VX_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${VX_STAGE}/vexaroon.6.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")
install(FILES README.md LICENSE "${VX_STAGE}/copyright" "${VX_STAGE}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# `make package`: a Debian package of the same files under /usr, with the
# dependencies that dpkg-shlibdeps finds for the binary and the video module
# (FFmpeg's libraries come in through the module alone).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "vexaroon")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Draloq")
set(CPACK_PACKAGE_CONTACT "${VX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-player, one-keyboard stick-figure fighting game")
set(CPACK_PACKAGE_HOMEPAGE_URL "${VX_HOMEPAGE}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "games")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
# CPack puts the summary above this as the description's first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Two white stick figures face each other in a lane across a 16-colour
screen: the left player fights with the letter keys, the right player with
the numeric keypad. Punches reach far, kicks hurt more, and six secret key
sequences fire special moves. The game keeps the pixels, the PC-speaker
sound and the pace of the DOS PC it was made for.

It plays in a window (SDL2), with game controllers, or headless for
scripted runs and screenshots.")
include(CPack)

# The window identity test failed now and then to reach its own X server while
# the other whole-program tests started and killed theirs beside it; like the
# other window tests it runs alone.
if(TEST script.window_identity)
  set_tests_properties(script.window_identity PROPERTIES RUN_SERIAL TRUE)
endif()
