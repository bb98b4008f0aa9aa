// The random device the TLS library reads.
#include "mail/mail.h"

#include "board/kernel.h"

void create_tls_dev_node() { board_random_node(); }
