// The console's memory windows: the register window (mapped by the runtime,
// buls_getregmemory_va) and the DSP's spare and SMI areas, which
// BULS_Initialize maps once at start-up and never unmaps. An area whose
// mapping failed is absent: its address is null and its size 0.
#pragma once
#include "board/types.h"

u32 buls_getregmemory_pa();
u32 buls_getregmemory_size();

u32 buls_getmspmemory_pa();
void *buls_getmspmemory_va();
u32 buls_getmspmemory_size();
bool buls_valid_mspmemory();

u32 buls_getmspsmi_pa();
const void *buls_getmspsmi_va();
u32 buls_getmspsmi_size();
bool buls_valid_mspsmi();
