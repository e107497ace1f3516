# What `cmake --install` puts under the prefix, and the Debian package made from it.
#
#   bin/ornilo, bin/ornilo-c        launchers: the program on the data root, argument 0 kept
#   bin/ornilo-fly                  link to lib/ornilo/fly
#   bin/ornilo-datagen, -check      the tools
#   lib/ornilo/{CPP,C}/ornilo       the two programs, private
#   lib/ornilo/fly, private-x.sh    the fly tool and the script it sources
#   lib/ornilo/data-root.sh         the data root check of fly and the launchers
#   share/ornilo/{CPP,C}/           the data trees (DATA/ and PIXEL/)
#   share/man/man1/                 ornilo.1, linked as the page of every command
#   share/doc/ornilo/               README.md, LICENSE, copyright
#   share/applications, icons       the menu entry and its icon
set(ORNILO_PRIVATE_DIR lib/ornilo)
set(ORNILO_DATA_DIR share/ornilo)
set(ORNILO_MAN_DIR share/man/man1)
set(ORNILO_DOC_DIR share/doc/ornilo)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

foreach(flavour CPP C)
  string(TOLOWER ${flavour} suffix)
  install(TARGETS ornilo_${suffix} RUNTIME DESTINATION ${ORNILO_PRIVATE_DIR}/${flavour})
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${flavour}/DATA ${CMAKE_SOURCE_DIR}/${flavour}/PIXEL
    DESTINATION ${ORNILO_DATA_DIR}/${flavour})
endforeach()

# launcher COMMAND FLAVOUR: bin/COMMAND, which runs the FLAVOUR program.
function(add_launcher command flavour)
  set(private_dir ${ORNILO_PRIVATE_DIR})
  set(data_dir ${ORNILO_DATA_DIR})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/launcher.in ${CMAKE_BINARY_DIR}/launchers/${command}
    @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/launchers/${command} DESTINATION bin)
endfunction()
add_launcher(ornilo CPP)
add_launcher(ornilo-c C)

install(PROGRAMS tools/fly DESTINATION ${ORNILO_PRIVATE_DIR})
install(FILES scripts/private-x.sh DESTINATION ${ORNILO_PRIVATE_DIR})  # sourced by fly
install(FILES scripts/data-root.sh DESTINATION ${ORNILO_PRIVATE_DIR})  # sourced by fly, launchers

# The tools keep their build names (ornilo_datagen, ornilo_check) in the build and get the
# commands' names once installed (as targets, so that an installation with --strip and the
# package strip them).
foreach(tool datagen check)
  install(TARGETS ornilo_${tool} RUNTIME DESTINATION bin)
  install(CODE "file(RENAME \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/ornilo_${tool}\"
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/ornilo-${tool}\")")
endforeach()

# install_link NAME TARGET DIR: DIR/NAME, a relative symbolic link to TARGET.
function(install_link name target dir)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/links)
  file(CREATE_LINK ${target} ${CMAKE_BINARY_DIR}/links/${name} SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/links/${name} DESTINATION ${dir})
endfunction()
install_link(ornilo-fly ../${ORNILO_PRIVATE_DIR}/fly bin)

install(FILES ornilo.1 DESTINATION ${ORNILO_MAN_DIR})
foreach(command ornilo-c ornilo-fly ornilo-datagen ornilo-check)
  install_link(${command}.1 ornilo.1 ${ORNILO_MAN_DIR})
endforeach()

install(FILES README.md LICENSE packaging/copyright DESTINATION ${ORNILO_DOC_DIR})
install(FILES packaging/ornilo.desktop DESTINATION share/applications)
install(FILES packaging/ornilo.png DESTINATION share/icons/hicolor/128x128/apps)

# The Debian package: `cpack -G DEB` in the build folder writes ornilo_1.4-1_amd64.deb.
set(CPACK_PACKAGE_NAME ornilo)
set(CPACK_PACKAGE_VENDOR "The ornilo developers")
set(CPACK_PACKAGE_CONTACT "The ornilo developers <ornilo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interactive OpenGL flight view for X11")
set(CPACK_PACKAGE_DESCRIPTION
  "ornilo opens one OpenGL window and draws, as fast as the machine allows,\n\
a textured landscape (forest, desert and a translucent sea, with clouds if\n\
asked) or the same ground as a grid, with a cockpit in front of the viewer.\n\
The keyboard steers. The package also holds the tools that fly it without a\n\
screen, generate terrain and check data files.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xvfb, xdotool, x11-apps, imagemagick, ffmpeg")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Compresses the manual pages and adds the Debian changelog in the staging folder.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/deb-staging.cmake)
set(CPACK_ORNILO_CHANGELOG ${CMAKE_SOURCE_DIR}/packaging/changelog)
set(CPACK_GENERATOR DEB)
include(CPack)
