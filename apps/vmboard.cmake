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
  channel/dsp/passthru_cmds.cpp
  channel/dsp/udtrace.cpp
  dsp/vcore_apphooks.cpp
  channel/dsp/drainhook.cpp
  channel/dsp/vlan.cpp
  channel/recstart.cpp
  channel/recpath.cpp
  channel/admin/memory.cpp
  channel/playend.cpp
  channel/playmode.cpp
  channel/dsp/chgain.cpp
  channel/routemac.cpp
  channel/disconnect.cpp
  channel/dsp/relaymac.cpp
  channel/admin/delall.cpp
  channel/connorder.cpp
)
