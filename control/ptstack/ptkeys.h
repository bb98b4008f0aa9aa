// Constants of the packet authenticator that every device of the telephone
// system shares: the mask constants of the main loop, the fixed key
// addresses of the Control, PPPP and MPMP classes, and the seeds of the key
// halves. Changing any of them cuts the board off from its peers.
#pragma once
#include <cstdint>

// Masks ORed into (A, B) and ANDed into (C, D) the two sums of each step.
constexpr std::uint16_t PT_MAA_A = 0x0801;
constexpr std::uint16_t PT_MAA_B = 0x4021;
constexpr std::uint16_t PT_MAA_C = 0x7FDF;
constexpr std::uint16_t PT_MAA_D = 0xFBFF;

// Key halves from the header and the key address a0.a1.a2.a3:
//   J = (ver<<8 | sndr) + (type<<8 | flags) + seq + (a0<<8 | a1) + PT_MAA_J_SEED
//   K = len + ref + checksum + (a2<<8 | a3) + PT_MAA_K_SEED      (all mod 2^16)
constexpr std::uint16_t PT_MAA_J_SEED = 0x5A3C;
constexpr std::uint16_t PT_MAA_K_SEED = 0xC3A5;

// Fixed key addresses (octets in the order written).
constexpr std::uint32_t PT_KEY_ADDR_CONTROL = 0xAC1F0A01; // 172.31.10.1
constexpr std::uint32_t PT_KEY_ADDR_PPPP = 0xAC1F0A02;    // 172.31.10.2
constexpr std::uint32_t PT_KEY_ADDR_MPMP = 0xAC1F0A03;    // 172.31.10.3
