# Sources that only vmboard-legacy takes: its twin of each main-tree file
# named in apps/vmboard.cmake, under legacy/<folder of the subsystem>/, and
# the files of functions that only the older build has. A twin defines the
# same names as the file it replaces, so a file in the wrong list fails
# the link of one of the programs.
set(VMB_OWN_vmboard-legacy
  mail/legacy_notls.cpp
  legacy/web/linkvars.cpp
  legacy/apps/bind_own.cpp
  legacy/control/main.cpp
  legacy/control/gpioinit.cpp
  legacy/control/timedservice.cpp
  legacy/control/polling.cpp
  legacy/control/cadence.cpp
  legacy/control/callserver.cpp
  legacy/control/statustail.cpp
  legacy/control/systime.cpp
  legacy/console/cmdtable.cpp
  legacy/console/version.cpp
  legacy/console/revhistory.cpp
  legacy/console/helplines.cpp
  legacy/console/banner.cpp
  legacy/console/ping.cpp
  legacy/console/udtrace.cpp
  legacy/runtime/tcpline_task.cpp
  legacy/runtime/ping_older.cpp
  legacy/runtime/phymodes.cpp
  legacy/runtime/umsread.cpp
  legacy/runtime/arpask.cpp
  legacy/runtime/ifconfig.cpp
)
