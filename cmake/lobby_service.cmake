# Writes the lobby's systemd unit into the install tree, naming the lobby, its
# options file and its TURN secret where they are installed: run at install
# time, like the menu entry (desktop_entry.cmake), for the same reason.
# Told: MOFURON_LOBBY_SERVICE_IN (the template), MOFURON_BINDIR,
# MOFURON_SYSCONFDIR and MOFURON_UNITDIR (relative to the prefix, or absolute).
include("${CMAKE_CURRENT_LIST_DIR}/full_paths.cmake")
mofuron_full_paths(MOFURON_BINDIR MOFURON_SYSCONFDIR MOFURON_UNITDIR)
set(MOFURON_LOBBY_EXEC "${MOFURON_BINDIR_FULL}/mofuron-lobby")
set(MOFURON_LOBBY_DEFAULTS "${MOFURON_SYSCONFDIR_FULL}/default/mofuron-lobby")
set(MOFURON_LOBBY_SECRET "${MOFURON_SYSCONFDIR_FULL}/mofuron-lobby/turn-secret")
# systemd reads "%" as a specifier in every path; in the command line "$" is
# a variable, and white space or quotes need the program quoted.
foreach(path MOFURON_LOBBY_EXEC MOFURON_LOBBY_DEFAULTS MOFURON_LOBBY_SECRET)
  string(REPLACE "%" "%%" ${path} "${${path}}")
endforeach()
if(NOT MOFURON_LOBBY_EXEC MATCHES "^[A-Za-z0-9/._+,:=@%-]+$")
  string(REPLACE "\\" "\\\\" MOFURON_LOBBY_EXEC "${MOFURON_LOBBY_EXEC}")
  string(REPLACE "\"" "\\\"" MOFURON_LOBBY_EXEC "${MOFURON_LOBBY_EXEC}")
  string(REPLACE "$" "$$" MOFURON_LOBBY_EXEC "${MOFURON_LOBBY_EXEC}")
  set(MOFURON_LOBBY_EXEC "\"${MOFURON_LOBBY_EXEC}\"")
endif()
set(dir "$ENV{DESTDIR}${MOFURON_UNITDIR_FULL}")
message(STATUS "Installing: ${dir}/mofuron-lobby.service")
configure_file("${MOFURON_LOBBY_SERVICE_IN}" "${dir}/mofuron-lobby.service" @ONLY)
