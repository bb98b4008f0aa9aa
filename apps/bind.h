// The composition root's one step before the board starts.
#pragma once

// Binds every hook of the lower floors to the subsystem that serves it.
void vmboard_bind();
// The hooks of the subsystems that one program alone has; vmboard_bind
// calls it last.
void vmboard_bind_own();
