# Sources that only vmboard-legacy takes: its twin of each main-tree file
# named in apps/vmboard.cmake, under legacy/<folder of the subsystem>/, and
# the files of functions that only the older build has. A twin defines the
# same names as the file it replaces, so a file in the wrong list fails
# the link of one of the programs.
set(VMB_OWN_vmboard-legacy
  mail/legacy_notls.cpp
  legacy/web/linkvars.cpp
  legacy/apps/bind_own.cpp
  legacy/channel/dsp/frametag.cpp
  legacy/channel/dsp/spu_trace.cpp
  legacy/channel/end_play.cpp
  legacy/channel/record_refusal.cpp
  legacy/channel/admin/volume_full.cpp
  legacy/channel/admin/bulk_delete.cpp
  legacy/channel/admin/greeting_maps.cpp
  legacy/channel/admin/memory_report.cpp
  legacy/channel/admin/full_checks.cpp
  legacy/channel/admin/virtual_file.cpp
  legacy/prompts/order.cpp
  legacy/prompts/nation_dispatch.cpp
  legacy/prompts/play_all_bound.cpp
  legacy/prompts/set_nations.cpp
  legacy/prompts/enter_pwd.cpp
  legacy/prompts/families/variants.cpp
  legacy/prompts/german.cpp
)
