# The qBittorrent search plugin (packaging/qbittorrent/trawler.py.in): Python that runs
# trawler-cli. The build writes it to share/trawler/trawler.py in the build tree (tests use
# that copy, with trawler-cli found on PATH); installation writes it again under the
# installation's share/trawler/, naming the trawler-cli installed beside it, so the copy that
# qBittorrent makes of the plugin still finds the program when PATH lacks it.

# qBittorrent reads a plugin's version as MAJOR.MINOR.
set(TRAWLER_PLUGIN_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
set(TRAWLER_PLUGIN_SOURCE ${PROJECT_SOURCE_DIR}/packaging/qbittorrent/trawler.py.in)

set(TRAWLER_CLI_INSTALLED "")
configure_file(${TRAWLER_PLUGIN_SOURCE} ${PROJECT_BINARY_DIR}/share/trawler/trawler.py @ONLY)

# At install time CMAKE_INSTALL_PREFIX is the prefix really installed to (/usr for the
# Debian package), which configure time cannot know.
install(CODE "
  set(TRAWLER_PLUGIN_VERSION \"${TRAWLER_PLUGIN_VERSION}\")
  set(TRAWLER_SITE1_HOST \"${TRAWLER_SITE1_HOST}\")
  set(TRAWLER_CLI_INSTALLED \"\${CMAKE_INSTALL_PREFIX}/bin/trawler-cli\")
  set(plugin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/trawler/trawler.py\")
  message(STATUS \"Installing: \${plugin}\")
  configure_file(\"${TRAWLER_PLUGIN_SOURCE}\" \"\${plugin}\" @ONLY)
")
