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
)
