# Sources that only vmboard-legacy takes: its twin of each main-tree file
# named in apps/vmboard.cmake, under legacy/<folder of the subsystem>/, and
# the files of functions that only the older build has. A twin defines the
# same names as the file it replaces, so a file in the wrong list fails
# the link of one of the programs.
set(VMB_OWN_vmboard-legacy
  mail/legacy_notls.cpp
  legacy/web/linkvars.cpp
  legacy/apps/bind_own.cpp
  legacy/channel/dsp/passthru_cmds.cpp
  legacy/channel/dsp/udtrace.cpp
  legacy/dsp/vcore_apphooks.cpp
  legacy/channel/dsp/vlan.cpp
  legacy/channel/recstart.cpp
  legacy/channel/recpath.cpp
  legacy/channel/admin/memory.cpp
  legacy/channel/playend.cpp
  legacy/channel/playmode.cpp
  legacy/channel/dsp/chgain.cpp
  legacy/channel/routemac.cpp
  legacy/channel/disconnect.cpp
  legacy/channel/dsp/relaymac.cpp
  legacy/channel/admin/delall.cpp
  legacy/channel/admin/virtfile.cpp
  legacy/channel/connorder.cpp
)
