# Sources that only vmboard takes: the main tree's file of each function
# that the older build replaces (its twin is in apps/vmboard-legacy.cmake),
# and the folders of the subsystems the older build does not have (an
# entry ending in "/"). Every source not named in either list goes into
# both programs.
set(VMB_OWN_vmboard
  lldp/
  mail/tls.cpp
  mail/devnode.cpp
  mail/mailtest.cpp
  mail/worker.cpp
  mail/smtp_table.cpp
  mail/smtp_session.cpp
  mail/compose_send.cpp
  mail/order_entry.cpp
  mail/mdq_delete.cpp
  runtime/base64.cpp
  web/linkvars.cpp
  web/pagevars.cpp
  web/uploadname.cpp
  web/sgexport.cpp
  web/packs/bootmem.cpp
  apps/bind_own.cpp
  channel/dsp/frametag.cpp
  channel/dsp/spu_trace.cpp
  channel/end_play.cpp
  channel/record_refusal.cpp
  channel/admin/volume_full.cpp
  prompts/order.cpp
  prompts/nation_dispatch.cpp
  prompts/play_all_bound.cpp
  prompts/set_nations.cpp
  prompts/enter_pwd.cpp
  prompts/families/variants.cpp
  prompts/families/australian.cpp
  prompts/families/french.cpp
  prompts/families/german.cpp
  prompts/families/italian.cpp
  prompts/families/polish.cpp
  control/main.cpp
  control/gpioinit.cpp
  control/msgservice.cpp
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
)
