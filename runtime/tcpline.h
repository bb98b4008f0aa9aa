// Operations of a COMM user line over a TCP socket (the remote maintenance
// line). The private data is the 4-byte socket; the socket is non-blocking.
#pragma once
#include "board/types.h"

int ETHER_Recv_Char(u8 *out, void *priv);
int ETHER_Send_Char(u32 character, void *priv);
int ETHER_Recv_Packet(u8 *buffer, u32 length, void *priv);
int ETHER_Send_Packet(const u8 *data, u32 length, void *priv);
int ETHER_Check_Rx_Bytes(void *priv);
int ETHER_Close(void *priv);
