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
  install(FILES "${file}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
          COMPONENT game)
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

# Two components, two packages: the game, and the video module (FFmpeg's
# libraries come in through it alone), which the game recommends.
install(TARGETS vexaroon RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT game)
# The video module, where the program looks for it (VX_VIDEO_MODULE_DIR); not
# executable, as Debian keeps shared objects.
if(VX_VIDEO)
  install(TARGETS vexaroon_video LIBRARY DESTINATION "${VX_VIDEO_MODULE_INSTALL_DIR}"
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT video)
  # Every Debian package keeps its copyright and changelog in its own folder
  # (the package's alone: `make install` puts them in the game's).
  install(FILES "${VX_STAGE}/copyright" "${VX_STAGE}/changelog.gz"
          DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${VX_VIDEO_MODULE_NAME}" COMPONENT video
          EXCLUDE_FROM_ALL)
endif()
install(FILES "${VX_STAGE}/${VX_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications"
        COMPONENT game)
install(FILES "${VX_STAGE}/${VX_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo"
        COMPONENT game)
install(FILES "${VX_STAGE}/vexaroon.6.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man6" COMPONENT game)
install(FILES README.md LICENSE "${VX_STAGE}/copyright" "${VX_STAGE}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT game)

# `make package`: Debian packages of the same files under /usr, vexaroon and
# vexaroon-video, each with the dependencies that dpkg-shlibdeps finds for
# its binary (FFmpeg's libraries for the module alone), so the game installs
# without FFmpeg and --video names the package that brings the module.
set(CPACK_GENERATOR "DEB")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game)
if(VX_VIDEO)
  list(APPEND CPACK_COMPONENTS_ALL video)
endif()
set(CPACK_DEBIAN_GAME_PACKAGE_NAME "vexaroon")
set(CPACK_DEBIAN_GAME_PACKAGE_RECOMMENDS "${VX_VIDEO_MODULE_NAME}")
set(CPACK_DEBIAN_VIDEO_PACKAGE_NAME "${VX_VIDEO_MODULE_NAME}")
set(CPACK_DEBIAN_VIDEO_PACKAGE_DEPENDS "vexaroon (= ${PROJECT_VERSION})")
set(CPACK_PACKAGE_NAME "vexaroon")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Draloq")
set(CPACK_PACKAGE_CONTACT "${VX_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${VX_HOMEPAGE}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "games")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
# Each package's description, its first line the summary (CPack's own
# summary, left at its default, would stand above both).
set(CPACK_COMPONENT_GAME_DESCRIPTION
    "two-player, one-keyboard stick-figure fighting game
Two white stick figures face each other in a lane across a 16-colour
screen: the left player fights with the letter keys, the right player with
the numeric keypad. Punches reach far, kicks hurt more, and six secret key
sequences fire special moves. The game keeps the pixels, the PC-speaker
sound and the pace of the DOS PC it was made for.

It plays in a window (SDL2), with game controllers, or headless for
scripted runs and screenshots.")
set(CPACK_COMPONENT_VIDEO_DESCRIPTION "video writer of the vexaroon fighting game
The encoders behind vexaroon's --video option, which writes a scripted or
replayed run as an MP4, WebM or GIF video with its sound, through FFmpeg's
libraries. The game plays without it.")
include(CPack)

# The window identity test failed now and then to reach its own X server while
# the other whole-program tests started and killed theirs beside it; like the
# other window tests it runs alone.
if(TEST script.window_identity)
  set_tests_properties(script.window_identity PROPERTIES RUN_SERIAL TRUE)
endif()
