# Installation beyond the programs themselves, and the Debian package.
#
# The programs and the usage page have their install rules beside their targets (app/, cli/).
# This file adds what a desktop needs to show the window in its menu (the .desktop file, the
# icon in the hicolor theme, the AppStream metainfo), the manual pages, the licence statement
# and changelog in share/doc/trawler/, and the CPack set-up for `scripts/package`. The
# installed tree looks like the build tree's bin/ and share/, so the window finds its usage
# page at ../share/trawler/ in both.
#
# Generated here at configure time, from the templates in docs/ and packaging/ and the
# file COPYRIGHT:
#   share/man/man1/trawler{,-cli,-feed}.1.gz         the manual pages (gzip -9n, as Debian
#   share/man/man5/trawler-sites.5.gz                wants them), with the version filled in
# and at build time share/doc/trawler/examples/sites/{1,2,3}.toml (the built-in sites).
#   share/metainfo/<id>.metainfo.xml                 with the version's release entry
#   share/doc/trawler/copyright                      machine-readable (DEP-5)
#   share/doc/trawler/changelog.Debian.gz            one entry: this version
# and installed as they are: the desktop entry, the icon, lintian's overrides for the
# package (packaging/lintian-overrides, each with the reason it does not apply).
# The licence statement is the paragraph of COPYRIGHT that starts "No licence is granted";
# the metainfo and the copyright file carry it word for word.

# One id names the desktop entry and the metainfo component; software centres join the two
# through it. All lower case: AppStream's validator asks for that.
set(TRAWLER_APP_ID "io.github.trawler.trawler")
# Who answers for the project: the metainfo's contact, the copyright file's and, unless a
# packager sets another, the Debian package's maintainer. A no-reply address under the
# domain that the AppStream id names (io.github.trawler = trawler.github.io).
set(TRAWLER_DEVELOPERS "The trawler developers")
set(TRAWLER_CONTACT "noreply@trawler.github.io")
set(TRAWLER_PACKAGE_MAINTAINER "${TRAWLER_DEVELOPERS} <${TRAWLER_CONTACT}>"
    CACHE STRING "Maintainer field of the Debian package")
# The Debian revision: the package is built from the project's own release, so its version
# is the project's version with revision 1 (a package with changelog.Debian.gz).
set(TRAWLER_PACKAGE_REVISION 1)
set(TRAWLER_PACKAGE_VERSION "${PROJECT_VERSION}-${TRAWLER_PACKAGE_REVISION}")

# Writes a gzip -9n copy of `source` to `target`: no name and no time stamp inside, so the
# same text always gives the same bytes.
function(trawler_gzip source target)
  get_filename_component(dir ${target} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND gzip -9 -n -c ${source} OUTPUT_FILE ${target}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${source} failed (${result})")
  endif()
endfunction()

# The licence statement, from COPYRIGHT: one line for the metainfo, and as a DEP-5 licence
# text (each line indented by one space) for the copyright file.
file(READ ${PROJECT_SOURCE_DIR}/COPYRIGHT copyright_text)
string(REGEX MATCH "No licence is granted[^\n]*(\n[^\n]+)*" TRAWLER_LICENCE_STATEMENT_DEP5
       "${copyright_text}")
if(NOT TRAWLER_LICENCE_STATEMENT_DEP5)
  message(FATAL_ERROR "COPYRIGHT holds no paragraph that starts 'No licence is granted'")
endif()
string(REPLACE "\n" " " TRAWLER_LICENCE_STATEMENT "${TRAWLER_LICENCE_STATEMENT_DEP5}")
string(REPLACE "\n" "\n " TRAWLER_LICENCE_STATEMENT_DEP5 " ${TRAWLER_LICENCE_STATEMENT_DEP5}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/COPYRIGHT)

# The release date as a Debian changelog wants it (RFC 2822, with the day of the week).
execute_process(COMMAND date -u -R -d "${TRAWLER_RELEASE_DATE}"
                OUTPUT_VARIABLE TRAWLER_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "TRAWLER_RELEASE_DATE '${TRAWLER_RELEASE_DATE}' is not a date")
endif()

# The plain texts go to packaging/ in the build tree; share/ gets what is installed.
set(generated ${PROJECT_BINARY_DIR}/packaging)
set(doc_dir ${PROJECT_BINARY_DIR}/share/doc/trawler)
set(man_pages trawler-cli trawler-feed)
if(TARGET trawler)
  list(APPEND man_pages trawler)
endif()
foreach(page ${man_pages})
  configure_file(${PROJECT_SOURCE_DIR}/docs/${page}.1.in ${generated}/${page}.1 @ONLY)
  trawler_gzip(${generated}/${page}.1 ${PROJECT_BINARY_DIR}/share/man/man1/${page}.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/share/man/man1/${page}.1.gz DESTINATION share/man/man1)
endforeach()
# The site file format, section 5.
configure_file(${PROJECT_SOURCE_DIR}/docs/trawler-sites.5.in ${generated}/trawler-sites.5 @ONLY)
trawler_gzip(${generated}/trawler-sites.5 ${PROJECT_BINARY_DIR}/share/man/man5/trawler-sites.5.gz)
install(FILES ${PROJECT_BINARY_DIR}/share/man/man5/trawler-sites.5.gz DESTINATION share/man/man5)
# The three built-in sites as site files, the start of a mend: written at build time by
# trawler-cli itself (`sites --show N`, with no site folder read), so they are the rows the
# program holds.
set(examples_dir ${PROJECT_BINARY_DIR}/share/doc/trawler/examples/sites)
add_custom_command(
  OUTPUT ${examples_dir}/1.toml ${examples_dir}/2.toml ${examples_dir}/3.toml
  COMMAND ${CMAKE_COMMAND} -E make_directory ${examples_dir}
  COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_DIRS=/nonexistent XDG_CONFIG_HOME=/nonexistent
          --unset=TRAWLER_SITES_DIR sh -c
          "for n in 1 2 3; do \"$0\" sites --show $n > \"$1/$n.toml\" || exit 1; done"
          $<TARGET_FILE:trawler-cli> ${examples_dir}
  DEPENDS trawler-cli
  COMMENT "Writing the built-in sites as example site files"
  VERBATIM)
add_custom_target(trawler_site_examples ALL
                  DEPENDS ${examples_dir}/1.toml ${examples_dir}/2.toml ${examples_dir}/3.toml)
install(FILES ${examples_dir}/1.toml ${examples_dir}/2.toml ${examples_dir}/3.toml
        DESTINATION share/doc/trawler/examples/sites)

configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${doc_dir}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in ${generated}/changelog.Debian
               @ONLY)
trawler_gzip(${generated}/changelog.Debian ${doc_dir}/changelog.Debian.gz)
install(FILES ${doc_dir}/copyright ${doc_dir}/changelog.Debian.gz DESTINATION share/doc/trawler)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION share/lintian/overrides
        RENAME trawler)

# trawler-feed's systemd user unit (`systemctl --user enable --now trawler-feed`).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/trawler-feed.service
        DESTINATION lib/systemd/user)

# Shell completions of trawler-cli are installed beside the program (cli/CMakeLists.txt).
# The qBittorrent search plugins are written and installed by cmake/qbittorrent_plugin.cmake
# (share/trawler/qbittorrent/trawler_siteN.py).

if(TARGET trawler)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/${TRAWLER_APP_ID}.desktop
          DESTINATION share/applications)
  set(metainfo ${PROJECT_BINARY_DIR}/share/metainfo/${TRAWLER_APP_ID}.metainfo.xml)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${TRAWLER_APP_ID}.metainfo.xml.in ${metainfo}
                 @ONLY)
  install(FILES ${metainfo} DESTINATION share/metainfo)

  # The icon: the SVG for desktops that scale it, and PNGs rendered from it at build time
  # for those that look up fixed sizes. Rendering at build time keeps the PNGs in step with
  # the SVG, which the window also shows as its own icon.
  set(icon_svg ${PROJECT_SOURCE_DIR}/app/trawler.svg)
  install(FILES ${icon_svg} DESTINATION share/icons/hicolor/scalable/apps)

  find_program(TRAWLER_RSVG_CONVERT rsvg-convert)
  if(NOT TRAWLER_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert renders the PNG icons: install the Debian package "
                        "librsvg2-bin, or configure with -DTRAWLER_BUILD_GUI=OFF")
  endif()
  set(icon_pngs "")
  foreach(size 16 32 48 64 128 256)
    set(dir share/icons/hicolor/${size}x${size}/apps)
    set(png ${PROJECT_BINARY_DIR}/${dir}/trawler.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/${dir}
      COMMAND ${TRAWLER_RSVG_CONVERT} --width ${size} --height ${size} --format png
              --output ${png} ${icon_svg}
      DEPENDS ${icon_svg}
      COMMENT "Rendering the ${size}x${size} icon"
      VERBATIM)
    list(APPEND icon_pngs ${png})
    install(FILES ${png} DESTINATION ${dir})
  endforeach()
  add_custom_target(trawler_icons DEPENDS ${icon_pngs})
  # Whoever builds the window also gets the icons that its installation needs.
  add_dependencies(trawler trawler_icons)
endif()

# The Debian package: `cpack -G DEB` in a build directory, or `scripts/package`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trawler)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TRAWLER_PACKAGE_REVISION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search torrent index sites for a keyword")
# The long description, in lines that fit the 80 columns of package tools.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "trawler searches three torrent index sites for a keyword and lists the hits:"
  "name, size, date and link. A click on a hit shows its download address, ready"
  "to copy. The package holds the window, trawler, the same search for the"
  "terminal, trawler-cli, and trawler-feed, which serves the sites as a Torznab"
  "feed for RSS readers and indexer clients.")
set(CPACK_PACKAGE_CONTACT "${TRAWLER_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps reads the libraries the programs are linked against and names the Debian
# packages that hold them, with their minimum versions (Qt, libcurl, PCRE2, ICU, the C++
# runtime). What is loaded at run time without being linked is named here: Qt's X11
# platform plugin, without which the window cannot open.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# trawler-cli hands addresses to the desktop: --open runs xdg-open (xdg-utils), --copy runs
# xclip under X or wl-copy under Wayland (wl-clipboard). Without them the rest still works.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, xclip | wl-clipboard")
if(TARGET trawler)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  # The captions are Chinese: without a CJK font they show as boxes. The SVG image plugin
  # draws the window's own icon; without it the window still works.
  string(PREPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, libqt6svg6, ")
endif()
include(CPack)

# A stripped install (CPack's, or `cmake --install --strip`) also drops the .comment and
# .note sections from the programs, as Debian's own packages do: they only name the
# compilers that built them. Kept last, so that every program installed before it is
# covered, whichever folder installs it and wherever it goes.
install(CODE "set(trawler_strip \"${CMAKE_STRIP}\")")
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    # The list names each file as installed, without the staging DESTDIR in front.
    foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      set(file "$ENV{DESTDIR}${file}")
      file(READ "${file}" magic LIMIT 4 HEX)
      if(NOT magic STREQUAL "7f454c46")  # not an ELF file
        continue()
      endif()
      execute_process(COMMAND "${trawler_strip}" --remove-section=.comment
                              --remove-section=.note "${file}" RESULT_VARIABLE result)
      if(NOT result EQUAL 0)
        message(FATAL_ERROR "${trawler_strip} could not strip ${file}")
      endif()
    endforeach()
  endif()
]])
