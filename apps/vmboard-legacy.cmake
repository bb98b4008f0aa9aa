# Sources that only vmboard-legacy takes: its twin of each main-tree file
# named in apps/vmboard.cmake, under legacy/<folder of the subsystem>/, and
# the files of functions that only the older build has. A twin defines the
# same names as the file it replaces, so a file in the wrong list fails
# the link of one of the programs.
set(VMB_OWN_vmboard-legacy
  legacy/mail/worker.cpp
  legacy/mail/smtp_table.cpp
  legacy/mail/smtp_session.cpp
  legacy/mail/compose_send.cpp
  legacy/mail/order_entry.cpp
  legacy/mail/mdq_delete.cpp
  legacy/runtime/base64.cpp
  legacy/web/pagevars.cpp
  legacy/web/packs/bootmem.cpp
  legacy/web/virtualfile.cpp
  legacy/apps/bind_own.cpp
  legacy/channel/dsp/frametag.cpp
  legacy/channel/dsp/spu_trace.cpp
  legacy/channel/end_play.cpp
  legacy/channel/record_refusal.cpp
  legacy/channel/admin/volume_full.cpp
  legacy/channel/admin/free_size.cpp
  legacy/channel/admin/memory_own.cpp
  legacy/channel/admin/show_own.cpp
  legacy/channel/admin/greeting_refresh.cpp
  legacy/channel/admin/virtual_file.cpp
  legacy/prompts/order_own.cpp
  legacy/prompts/play_all_bound.cpp
  legacy/prompts/set_nations.cpp
  legacy/prompts/enter_pwd.cpp
  legacy/prompts/families/variants.cpp
  legacy/prompts/german.cpp
  legacy/control/startup_steps.cpp
  legacy/control/timedservice_own.cpp
  legacy/control/callserver.cpp
  legacy/control/statustail.cpp
  legacy/control/clockstep.cpp
  legacy/console/version_own.cpp
  legacy/console/revhistory.cpp
  legacy/console/banner.cpp
  legacy/console/ping_steps.cpp
  legacy/console/udtrace_own.cpp
  legacy/runtime/ping_older.cpp
  legacy/runtime/phymodes.cpp
  legacy/runtime/arpask.cpp
  legacy/runtime/sendtomac_wire.cpp
  legacy/runtime/arp_ownsender.cpp
  legacy/runtime/timediff.cpp
  legacy/channel/recstart_own.cpp
  legacy/channel/recpath_stop.cpp
  legacy/channel/dsp/chgain.cpp
  legacy/channel/routemac.cpp
  legacy/channel/disconnect.cpp
  legacy/channel/dsp/relaymac.cpp
)
