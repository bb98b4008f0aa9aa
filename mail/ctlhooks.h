// Mail's and the transfer client's side of what board control asks of
// them (control/upper.h); apps/ binds these.
#pragma once
#include "board/types.h"

void mail_TransferInit();
i32 mail_BusyTransfer(i32 *state);
void mail_TakeSender(const u8 *value, u32 length);
