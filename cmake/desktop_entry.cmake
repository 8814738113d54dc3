# Writes the menu entry into the install tree, with Exec naming the game where
# it is installed: run at install time, so that `cmake --install --prefix P`
# gives P's path, not the prefix known when the build was configured.
# Told: MOFURON_DESKTOP_IN (the template), MOFURON_DESKTOP_NAME (the file's name),
# MOFURON_BINDIR and MOFURON_DATADIR (relative to the prefix, or absolute).
include("${CMAKE_CURRENT_LIST_DIR}/full_paths.cmake")
mofuron_full_paths(MOFURON_BINDIR MOFURON_DATADIR)
set(MOFURON_DESKTOP_EXEC "${MOFURON_BINDIR_FULL}/mofuron")
# A path with characters the entry's syntax reserves is quoted and escaped the
# way it asks.
if(NOT MOFURON_DESKTOP_EXEC MATCHES "^[A-Za-z0-9/._+,:=@-]+$")
  string(REPLACE "\\" "\\\\\\\\" MOFURON_DESKTOP_EXEC "${MOFURON_DESKTOP_EXEC}")
  string(REGEX REPLACE "([\"`$])" "\\\\\\1" MOFURON_DESKTOP_EXEC "${MOFURON_DESKTOP_EXEC}")
  string(REPLACE "%" "%%" MOFURON_DESKTOP_EXEC "${MOFURON_DESKTOP_EXEC}")
  set(MOFURON_DESKTOP_EXEC "\"${MOFURON_DESKTOP_EXEC}\"")
endif()
set(dir "$ENV{DESTDIR}${MOFURON_DATADIR_FULL}/applications")
message(STATUS "Installing: ${dir}/${MOFURON_DESKTOP_NAME}")
configure_file("${MOFURON_DESKTOP_IN}" "${dir}/${MOFURON_DESKTOP_NAME}" @ONLY)
