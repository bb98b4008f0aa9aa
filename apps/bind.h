// The composition root's one step before the board starts.
#pragma once

// Binds every hook of the lower floors to the subsystem that serves it.
void vmboard_bind();
