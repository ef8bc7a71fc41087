# The qBittorrent search plugins (packaging/qbittorrent/trawler.py.in): Python that runs
# trawler-cli, one plugin per site. trawler-cli carries the template (with the version filled
# in) and writes the plugins of the sites in effect (`trawler-cli sites
# --qbittorrent-plugins DIR`). The build writes those of the built-in sites to
# share/trawler/qbittorrent/ in the build tree (tests use them, with trawler-cli found on
# PATH); installation writes them again under the installation's share/trawler/qbittorrent/,
# naming the trawler-cli installed beside them, so the copies that qBittorrent makes of the
# plugins still find the program when PATH lacks it.

# qBittorrent reads a plugin's version as two numbers (MAJOR.MINOR, each at most 32767),
# keeps the installed plugin unless the new one's version is higher, and refuses an equal
# one. The patch release goes into the second number, so every release's plugins are higher
# than the last: 0.1.0 -> 0.100, 0.1.1 -> 0.101, 1.2.3 -> 1.203.
if(PROJECT_VERSION_PATCH GREATER 99 OR PROJECT_VERSION_MINOR GREATER 326
   OR PROJECT_VERSION_MAJOR GREATER 32767)
  message(FATAL_ERROR "the qBittorrent plugin version MAJOR.(MINOR*100+PATCH) cannot hold "
                      "${PROJECT_VERSION}: PATCH must stay below 100 and MINOR below 327")
endif()
math(EXPR TRAWLER_PLUGIN_MINOR "${PROJECT_VERSION_MINOR} * 100 + ${PROJECT_VERSION_PATCH}")
set(TRAWLER_PLUGIN_VERSION "${PROJECT_VERSION_MAJOR}.${TRAWLER_PLUGIN_MINOR}")
set(TRAWLER_PLUGIN_SOURCE ${PROJECT_SOURCE_DIR}/packaging/qbittorrent/trawler.py.in)

# The template as a C++ raw string literal for cli/qbittorrent_plugins.cc; rewritten only
# when it changes, and cmake runs again when the template does.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TRAWLER_PLUGIN_SOURCE})
file(READ ${TRAWLER_PLUGIN_SOURCE} template)
string(REPLACE "@TRAWLER_PLUGIN_VERSION@" "${TRAWLER_PLUGIN_VERSION}" template "${template}")
if(template MATCHES "\\)TRAWLERPLUGIN\"")
  message(FATAL_ERROR "${TRAWLER_PLUGIN_SOURCE} holds the raw string's end mark")
endif()
set(generated ${PROJECT_BINARY_DIR}/generated)
file(WRITE ${generated}/cli/qbittorrent_plugin_template.inc.new
     "R\"TRAWLERPLUGIN(${template})TRAWLERPLUGIN\"\n")
configure_file(${generated}/cli/qbittorrent_plugin_template.inc.new
               ${generated}/cli/qbittorrent_plugin_template.inc COPYONLY)
target_include_directories(trawler_cli PRIVATE ${generated})

# The plugins of the built-in sites, as a user without site files or host overrides gets them.
set(TRAWLER_PLUGIN_ENV ${CMAKE_COMMAND} -E env --unset=TRAWLER_HOSTS --unset=TRAWLER_SITES_DIR
    XDG_CONFIG_HOME=/nonexistent XDG_DATA_DIRS=/nonexistent)
set(plugins)
foreach(site 1 2 3)
  list(APPEND plugins ${PROJECT_BINARY_DIR}/share/trawler/qbittorrent/trawler_site${site}.py)
endforeach()
add_custom_command(OUTPUT ${plugins}
  COMMAND ${TRAWLER_PLUGIN_ENV} $<TARGET_FILE:trawler-cli> sites --qbittorrent-plugins
          ${PROJECT_BINARY_DIR}/share/trawler/qbittorrent
  DEPENDS trawler-cli
  COMMENT "Writing the qBittorrent plugins of the built-in sites"
  VERBATIM)
add_custom_target(qbittorrent_plugins ALL DEPENDS ${plugins})

# At install time CMAKE_INSTALL_PREFIX is the prefix really installed to (/usr for the
# Debian package), which configure time cannot know: the build's trawler-cli writes the
# plugins, and the program they fall back to becomes the installed one.
install(CODE "
  set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/trawler/qbittorrent\")
  file(MAKE_DIRECTORY \"\${folder}\")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=TRAWLER_HOSTS --unset=TRAWLER_SITES_DIR
            XDG_CONFIG_HOME=/nonexistent XDG_DATA_DIRS=/nonexistent
            \"$<TARGET_FILE:trawler-cli>\" sites --qbittorrent-plugins \"\${folder}\"
    OUTPUT_VARIABLE written RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR \"trawler-cli could not write the qBittorrent plugins\")
  endif()
  string(REPLACE \"\\n\" \";\" written \"\${written}\")
  foreach(plugin IN LISTS written)
    if(plugin)
      message(STATUS \"Installing: \${plugin}\")
      file(READ \"\${plugin}\" text)
      string(REPLACE \"WRITER_CLI = \\\"$<TARGET_FILE:trawler-cli>\\\"\"
             \"WRITER_CLI = \\\"\${CMAKE_INSTALL_PREFIX}/bin/trawler-cli\\\"\" text \"\${text}\")
      file(WRITE \"\${plugin}\" \"\${text}\")
    endif()
  endforeach()
")
