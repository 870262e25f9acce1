# Installation: the two programs and the mail command's own program, the launcher the desktop
# menu runs, the desktop entry, the icon in the hicolor theme, the AppStream metainfo, the
# manual pages and the default settings file. `cmake --install <build> --prefix <dir>` (or `make install PREFIX=<dir>`).
include(GNUInstallDirs)

# The application id names the desktop entry and the metainfo file (reverse-DNS form).
set(MAVELO_APP_ID "io.github.mavelo.mavelo" CACHE STRING "AppStream id and desktop entry name")
# The project's licence (LICENSE) as an SPDX expression, for the metainfo file.
set(MAVELO_PROJECT_LICENSE "MIT")

install(TARGETS mavelo mavelo-conv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The mail command's own program, which mavelo-conv finds from its folder (cli/CMakeLists.txt).
install(TARGETS mavelo-conv-mail RUNTIME DESTINATION ${MAVELO_HELPER_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/Mavelo1.prf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mavelo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/mavelo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The 48 px icon, drawn from the SVG at build time.
find_program(MAVELO_RSVG_CONVERT rsvg-convert)
if(MAVELO_RSVG_CONVERT)
    set(mavelo_png ${PROJECT_BINARY_DIR}/desktop/48x48/mavelo.png)
    add_custom_command(
        OUTPUT ${mavelo_png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/desktop/48x48
        COMMAND ${MAVELO_RSVG_CONVERT} --width 48 --height 48 --format png
                --output ${mavelo_png} ${PROJECT_SOURCE_DIR}/resources/mavelo.svg
        DEPENDS ${PROJECT_SOURCE_DIR}/resources/mavelo.svg
        COMMENT "Drawing the 48 px icon from mavelo.svg"
        VERBATIM)
    add_custom_target(mavelo_icon_png ALL DEPENDS ${mavelo_png})
    install(FILES ${mavelo_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
else()
    message(WARNING "rsvg-convert (package librsvg2-bin) not found: the 48 px icon is not "
                    "built or installed; scripts/install-deps installs it")
endif()

# The files that name install paths are written when installing, for the prefix given then.
install(CODE "
    set(MAVELO_TEMPLATES \"${PROJECT_SOURCE_DIR}/desktop\")
    set(MAVELO_STAGE \"${PROJECT_BINARY_DIR}/desktop/staged\")
    set(MAVELO_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(MAVELO_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
    set(MAVELO_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
    set(MAVELO_HELPER_DIR \"${MAVELO_HELPER_DIR}\")
    set(MAVELO_APP_ID \"${MAVELO_APP_ID}\")
    set(MAVELO_PROJECT_LICENSE \"${MAVELO_PROJECT_LICENSE}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    include(\"${PROJECT_SOURCE_DIR}/desktop/install-generated.cmake\")
")
