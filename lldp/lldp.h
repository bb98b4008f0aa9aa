// LLDP agent on the Ethernet port.
#pragma once

// Starts the agent; 0 when it runs.
int LLDPService();
