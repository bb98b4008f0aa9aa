# Sources that only vmboard takes: the main tree's file of each function
# that the older build replaces (its twin is in apps/vmboard-legacy.cmake),
# and the folders of the subsystems the older build does not have (an
# entry ending in "/"). Every source not named in either list goes into
# both programs.
set(VMB_OWN_vmboard
  lldp/
  mail/tls.cpp
  web/linkvars.cpp
  apps/bind_own.cpp
  control/main.cpp
  control/gpioinit.cpp
  control/timedservice.cpp
  control/polling.cpp
  control/cadence.cpp
  control/callserver.cpp
  control/statustail.cpp
  control/systime.cpp
  console/cmdtable.cpp
  console/version.cpp
  console/revhistory.cpp
  console/helplines.cpp
  console/banner.cpp
  console/ping.cpp
  console/udtrace.cpp
  runtime/tcpline_task.cpp
  runtime/phymodes.cpp
  runtime/umsread.cpp
  runtime/arpask.cpp
  runtime/ifconfig.cpp
)
