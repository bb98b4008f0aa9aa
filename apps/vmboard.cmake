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
  channel/dsp/frametag.cpp
  channel/dsp/spu_trace.cpp
  channel/end_play.cpp
  channel/record_refusal.cpp
  channel/admin/volume_full.cpp
  channel/admin/bulk_delete.cpp
  channel/admin/greeting_maps.cpp
  channel/admin/memory_report.cpp
  channel/admin/full_checks.cpp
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
)
