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
  legacy/mail/mailtest.cpp
  legacy/runtime/base64.cpp
  legacy/web/pagevars.cpp
  legacy/web/uploadname.cpp
  legacy/web/sgexport.cpp
  legacy/web/packs/bootmem.cpp
  legacy/web/virtualfile.cpp
  legacy/apps/bind_own.cpp
)
