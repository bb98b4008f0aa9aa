/* The idle tick's functions (VMB_TICK_PATH) and variables (VMB_TICK_STATE,
   board/hotpath.h) each start a page of their own, so that each lies on as
   few pages as its size allows, however the code and data around them
   grow. Added to the linker's own script, not replacing it. */
SECTIONS
{
  .text.hot : ALIGN(4096) { *(.text.hot .text.hot.*) }
}
INSERT BEFORE .text;
SECTIONS
{
  vmb_tick_state : ALIGN(4096) { *(vmb_tick_state) }
}
INSERT AFTER .data;
