/*
 * Defines the trace flags; only tr_bt_Flag starts switched on.
 */
#include "runtime/trace.h"

relaxed<u8> tr_bt_Flag{1};
relaxed<u8> tr1_Flag{0};
relaxed<u8> tr2_Flag{0};
relaxed<u8> tr3_Flag{0};
relaxed<u8> tr4_Flag{0};
relaxed<u8> tr5_Flag{0};
relaxed<u8> g_MultiCmd{0};
