# What `cmake --install` puts under the prefix, and the two Debian packages made from it.
# Every file is installed under its final name: install_manifest.txt lists what is there.
#
# Component `viewer`, the package ornilo:
#   bin/ornilo, bin/ornilo-c        launchers: the program on the data root, argument 0 kept
#   lib/ornilo/{CPP,C}/ornilo       the two programs, private
#   lib/ornilo/data-root.sh         the data root check of the launchers and fly
#   share/ornilo/{CPP,C}/           the data trees (DATA/ and PIXEL/)
#   share/man/man1/                 ornilo.1 (the version filled in) and its ornilo-c.1 link
#   share/doc/ornilo/               README.md, LICENSE, copyright, and docs/*.md that it links
#   share/applications, icons       the menu entry and its icon
# Component `tools`, the package ornilo-tools (built only with ORNILO_TOOLS):
#   bin/ornilo-datagen, -check,     the tools
#   -replay
#   bin/ornilo-fly                  link to lib/ornilo/fly
#   lib/ornilo/fly, fly-script.sh,  the fly tool and the scripts it sources (and
#   private-x.sh, packages.sh       data-root.sh, from the viewer)
#   share/man/man1/                 ornilo-fly.1, ornilo-datagen.1, ornilo-check.1,
#                                   ornilo-replay.1 (help2man)
#   share/doc/ornilo-tools/         copyright
set(ORNILO_PRIVATE_DIR lib/ornilo)
set(ORNILO_DATA_DIR share/ornilo)
set(ORNILO_MAN_DIR share/man/man1)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# install_link NAME TARGET DIR: DIR/NAME, a relative symbolic link to TARGET.
function(install_link name target dir)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/links)
  file(CREATE_LINK ${target} ${CMAKE_BINARY_DIR}/links/${name} SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/links/${name} DESTINATION ${dir})
endfunction()

# ---------------------------------------------------------------------------------------
# The viewer: everything a flight needs, and nothing that needs GDAL.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME viewer)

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

configure_file(ornilo.1 ${CMAKE_BINARY_DIR}/ornilo.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/ornilo.1 DESTINATION ${ORNILO_MAN_DIR})
install_link(ornilo-c.1 ornilo.1 ${ORNILO_MAN_DIR})
install(FILES scripts/data-root.sh DESTINATION ${ORNILO_PRIVATE_DIR})  # sourced by fly, launchers

install(FILES README.md LICENSE packaging/copyright DESTINATION share/doc/ornilo)
# The README is the front door; the documents it links keep their place beside it.
file(GLOB ornilo_documents ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${ornilo_documents} DESTINATION share/doc/ornilo/docs)
install(FILES packaging/ornilo.desktop DESTINATION share/applications)
install(FILES packaging/ornilo.png DESTINATION share/icons/hicolor/128x128/apps)

# ---------------------------------------------------------------------------------------
# The tools: the generator and the checker (GDAL comes in with the generator), and fly.
if(ORNILO_TOOLS)
  set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tools)

  install(PROGRAMS tools/fly DESTINATION ${ORNILO_PRIVATE_DIR})
  # Sourced by fly: its key script, the private X server, and the package names its messages
  # give.
  install(FILES scripts/fly-script.sh scripts/private-x.sh scripts/packages.sh
    DESTINATION ${ORNILO_PRIVATE_DIR})
  install_link(ornilo-fly ../${ORNILO_PRIVATE_DIR}/fly bin)

  # The build keeps the names ornilo_datagen, ornilo_check and ornilo_replay; the commands are
  # ornilo-datagen, ornilo-check and ornilo-replay. A file installed with RENAME is not stripped by `--strip`: the package
  # strips every program itself (packaging/deb-staging.cmake).
  foreach(tool datagen check replay)
    install(PROGRAMS $<TARGET_FILE:ornilo_${tool}> DESTINATION bin RENAME ornilo-${tool})
  endforeach()

  # Made by help2man from each tool's --help (tools/man).
  foreach(command ornilo-fly ornilo-datagen ornilo-check ornilo-replay)
    install(FILES ${CMAKE_BINARY_DIR}/man/${command}.1 DESTINATION ${ORNILO_MAN_DIR})
  endforeach()
  install(FILES packaging/copyright DESTINATION share/doc/ornilo-tools)
endif()

# ---------------------------------------------------------------------------------------
# The Debian packages: `cpack -G DEB` in the build folder writes one package per component,
# ornilo_<version>-1_amd64.deb and ornilo-tools_<version>-1_amd64.deb.
set(CPACK_PACKAGE_NAME ornilo)
set(CPACK_PACKAGE_VENDOR "The ornilo developers")
set(CPACK_PACKAGE_CONTACT "The ornilo developers <ornilo@example.org>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_VIEWER_PACKAGE_NAME ornilo)
set(CPACK_DEBIAN_VIEWER_DESCRIPTION "interactive OpenGL flight view for X11\n\
ornilo opens one OpenGL window and draws, as fast as the machine allows,\n\
a textured landscape (forest, desert and a translucent sea, with clouds if\n\
asked) or the same ground as a grid, with a cockpit in front of the viewer.\n\
The keyboard steers.")
# The launchers are bash scripts; bash is essential, so lintian wants a version with it.
set(CPACK_DEBIAN_VIEWER_PACKAGE_DEPENDS "bash (>= 5)")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ornilo-tools)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "terrain generator and test tools for the ornilo flight view\n\
ornilo-datagen writes the terrain layers, grid and pictures that ornilo flies\n\
over, from a seed or from an elevation raster of a real place (read with\n\
GDAL). ornilo-check reports the records of data files that ornilo cannot read\n\
whole. ornilo-fly flies ornilo without a screen: it plays a key script to the\n\
window and saves screenshots and videos.")
set(CPACK_COMPONENT_TOOLS_DEPENDS viewer)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# What ornilo-fly runs: a virtual X server, keys, screenshots and videos.
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "xvfb, xdotool, x11-apps, imagemagick, ffmpeg")

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Strips the programs, compresses the manual pages and adds the Debian changelog of each
# package in the staging folder.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/deb-staging.cmake)
set(CPACK_ORNILO_CHANGELOG ${CMAKE_SOURCE_DIR}/packaging/changelog)
set(CPACK_ORNILO_STRIP ${CMAKE_STRIP})
set(CPACK_GENERATOR DEB)
include(CPack)
