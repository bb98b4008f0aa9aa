// Bench-only switch of the DSP link: while it is on, every command send is
// refused as a full or broken link would refuse it (the board has none).
#pragma once

void bench_dsplink_refuse_sends(bool on);
